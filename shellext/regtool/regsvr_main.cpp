// The registration tool the program starts to register or unregister the
// context-menu extension: it loads the library, calls its registration
// entry point and exits with what really happened.
//
//   quorvane-regsvr [/u] [/s] <library>
//
// /u unregisters, /s keeps quiet about success. Exit codes: 0 done, 1 wrong
// arguments, 3 the library cannot be loaded, 4 it lacks the entry point,
// 5 the entry point answered a failure. Every failure is explained on the
// error output.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <strings.h>

namespace {

using TEntryPoint = std::int32_t (*)();

void Usage() {
    std::fprintf(stderr,
                 "usage: quorvane-regsvr [/u] [/s] <library>\n"
                 "  registers (or with /u unregisters) the context-menu extension in the registry\n"
                 "  file named by QUORVANE_REGISTRY (default: ~/.config/Quorvane/registry.txt)\n");
}

bool IsSwitch(std::string_view argument, char letter) {
    return argument.size() == 2 && (argument[0] == '/' || argument[0] == '-') &&
           (argument[1] | 0x20) == letter;
}

}  // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    bool silent = false;
    std::string library;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (IsSwitch(argument, 'u'))
            unregister = true;
        else if (IsSwitch(argument, 's'))
            silent = true;
        else if (library.empty() && !argument.empty())
            library = argument;
        else {
            Usage();
            return 1;
        }
    }
    if (library.empty()) {
        Usage();
        return 1;
    }
    // A bare name means the file in the current folder, never a library the
    // loader would find elsewhere under that name.
    if (library.find('/') == std::string::npos) library = "./" + library;

    const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    // Not closed again: the extension asks never to be unloaded, and the
    // process ends right after the call anyway.
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "quorvane-regsvr: cannot load %s: %s\n", library.c_str(), ::dlerror());
        return 3;
    }
    auto entry = reinterpret_cast<TEntryPoint>(::dlsym(handle, entryName));
    if (entry == nullptr) {
        std::fprintf(stderr, "quorvane-regsvr: %s has no entry point %s\n", library.c_str(), entryName);
        return 4;
    }
    std::int32_t result = entry();
    if (result < 0) {
        std::fprintf(stderr, "quorvane-regsvr: %s in %s failed with error 0x%08X\n", entryName, library.c_str(),
                     static_cast<unsigned>(result));
        return 5;
    }
    if (!silent) std::printf("%s in %s succeeded.\n", entryName, library.c_str());
    return 0;
}
