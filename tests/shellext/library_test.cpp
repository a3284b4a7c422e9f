// The built library loaded the way a file manager loads it, and the
// registration tool run the way the program runs it.
#include <dlfcn.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "tests/shellext/harness.h"

namespace shellexttest {
namespace {

using TGetClassObject = HRESULT (*)(const CLSID*, const IID*, void**);
using TEntryPoint = HRESULT (*)();

// A copy of the built library in a folder of its own beside a stand-in for
// the program, which writes down its arguments.
class LibraryTest : public ::testing::Test {
protected:
    // A loaded library shares this process and its environment, so the variable reaches its
    // registry code too. The folder is created because a case selects it as a folder.
    void SetUp() override {
        setenv(shellext::platform::kRegistryVariable, dir.File("registry.txt").c_str(), 1);
        std::filesystem::create_directories(Photos());
    }
    void TearDown() override { unsetenv(shellext::platform::kRegistryVariable); }

    std::string Photos() const { return dir.File("Photos"); }

    /// The library copied into folder (with the stand-in program); each copy
    /// is a library of its own to the loader.
    std::string Install(const std::string& folder) {
        std::filesystem::create_directories(folder);
        const std::string library = folder + "/Halvine64.so";
        std::filesystem::copy_file(QV_HALVINE64_FILE, library);
        const std::string program = folder + "/quorvane";
        // The script writes the number of its arguments, then each argument on a line of its own:
        // a single "/src:a b" gives 1, a split one would give 2. It fills a .tmp file and renames
        // it, so a waiting test finds the .args file either absent or complete.
        const std::string script =
            "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n";
        testsupport::WriteAll(program, std::vector<std::uint8_t>(script.begin(), script.end()));
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        return library;
    }

    /// Loads a library; it stays loaded, as it asks to be.
    static void* Load(const std::string& library) {
        // Each copy exports the same names, so RTLD_LOCAL keeps them out of the scope in which
        // later libraries are resolved, and Entry asks the handle for them. RTLD_NOW makes an
        // unresolved symbol fail here, not at a later call.
        void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(nullptr, handle) << ::dlerror();
        return handle;
    }
    template <typename T>
    static T Entry(void* handle, const char* name) {
        auto entry = reinterpret_cast<T>(::dlsym(handle, name));
        EXPECT_NE(nullptr, entry) << name;
        return entry;
    }

    /// What a started stand-in program wrote, once it has.
    static std::string AwaitArguments(const std::string& program) {
        // Polls up to 400 times, 25 ms apart, so a program that does not start costs about 10
        // seconds. The answer is then a text the script does not write, and the caller's
        // comparison shows it.
        const std::string name = program + ".args";
        for (int i = 0; i < 400 && !std::filesystem::exists(name); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (!std::filesystem::exists(name)) return "(not started)";
        std::vector<std::uint8_t> bytes = testsupport::ReadAll(name);
        return {bytes.begin(), bytes.end()};
    }

    static std::string ReadText(const std::string& name) {
        // A missing file reads as empty text without an exception, which leaves the failure to the
        // caller's comparison.
        std::ifstream in(name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    testsupport::TempDir dir;
};

// The entry points are fetched through the handle, so the calls reach the loaded copy and not code
// linked into the test program.
TEST_F(LibraryTest, FileManagerStartsTheProgramBesideTheLibrary) {
    const std::string folder = dir.File("My Apps");
    void* library = Load(Install(folder));
    ASSERT_NE(nullptr, library);
    ASSERT_EQ(S_OK, Entry<TEntryPoint>(library, "DllRegisterServer")());
    shellext::platform::TRegistryData registry = shellext::platform::TRegistryFile(dir.File("registry.txt")).Read();
    EXPECT_EQ(folder + "/Halvine64.so",
              registry.Value("HKEY_CLASSES_ROOT\\CLSID\\" + GuidToString(shellext::Class_ContextMenu) +
                                 "\\InprocServer32",
                             ""));
    // The factory made at load keeps the library loaded.
    EXPECT_EQ(S_FALSE, Entry<TEntryPoint>(library, "DllCanUnloadNow")());

    TComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, Entry<TGetClassObject>(library, "DllGetClassObject")(&shellext::Class_ContextMenu,
                                                                          &IID_IClassFactory, factory.Out()));
    TComPtr<IShellExtInit> init;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IShellExtInit, init.Out()));
    const std::string photo = Photos() + "/M\xC3\xBCller.jpg";  // a file manager's UTF-8 name
    // Only the photo and the folder are expected in the argument; notes.txt must be dropped
    // without failing the whole selection.
    TFakeDataObject selection({photo, Photos() + "/notes.txt", Photos()});
    ASSERT_EQ(S_OK, init->Initialize(nullptr, &selection, nullptr));
    TComPtr<IContextMenu> menu;
    // Selection and menu are two interfaces of one object. A second CreateInstance would give an
    // object that was handed no selection.
    ASSERT_EQ(S_OK, init->QueryInterface(IID_IContextMenu, menu.Out()));
    shellext::platform::TMenu popup;
    // Ids 1 to 10 are on offer. A successful QueryContextMenu answers the highest offset used plus
    // one, so 1 means a single command at offset 0. The pick below uses that offset, not the id.
    ASSERT_EQ(1, menu->QueryContextMenu(&popup, 0, 1, 10, CMF_NORMAL));
    ASSERT_EQ(1u, popup.Items().size());
    EXPECT_EQ("Quorvane", popup.Items()[0].Text);
    CMINVOKECOMMANDINFO pick = PickCommand(0);
    ASSERT_EQ(S_OK, menu->InvokeCommand(&pick));

    // One argument, whatever blanks the paths hold.
    EXPECT_EQ("1\n/src:" + photo + ";" + Photos() + "\n", AwaitArguments(folder + "/quorvane"));
}

TEST_F(LibraryTest, ShowsNothingButItsFourEntryPoints) {
    if (!testsupport::HaveTool("nm")) GTEST_SKIP() << "nm is not installed";
    const std::string listing = dir.File("symbols.txt");
    ASSERT_EQ(0, testsupport::RunCommand(std::string("nm -D --defined-only '") + QV_HALVINE64_FILE + "' > '" +
                                         listing + "'"));
    std::set<std::string> names;
    std::istringstream lines(ReadText(listing));
    // A line ends in the symbol's name, as in "0000000000001139 T DllCanUnloadNow", so the text
    // after the last blank is the name.
    for (std::string line; std::getline(lines, line);) names.insert(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ((std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                     "DllUnregisterServer"}),
              names);
}

// Two copies tell the loaded library from the registered one: the second is loaded, but the log
// must appear beside the first, whose path stands in the registry.
TEST_F(LibraryTest, DebugSwitchIsReadWhenTheLibraryIsLoaded) {
    const std::string registered = Install(dir.File("first"));
    // The registry has to be filled before the load, because the factory made at load reads the
    // switch.
    shellext::platform::TRegistryFile(dir.File("registry.txt")).Change([&](shellext::platform::TRegistryData& data) {
        const std::string key = "HKEY_CLASSES_ROOT\\CLSID\\" + GuidToString(shellext::Class_ContextMenu) +
                                "\\InprocServer32";
        data.SetValue(key, "", registered);
        data.SetValue(key, "Debugging", "1");
        return true;
    });
    void* library = Load(Install(dir.File("second")));
    ASSERT_NE(nullptr, library);
    EXPECT_EQ(S_OK, Entry<TEntryPoint>(library, "DllRegisterServer")());
    const std::string log = ReadText(dir.File("first/Halvine64.log"));
    // Position 0 is required: the factory's line comes before the registration's, which shows that
    // loading made the factory and not a call of the test.
    EXPECT_EQ(0u, log.find("ContextMenuFactory.Create\r\nRegister Server\r\n >> CreateKey ")) << log;
}

// Runs the registration tool; answers its exit code and its error output.
std::pair<int, std::string> RunTool(const testsupport::TempDir& dir, const std::string& registry,
                                    const std::string& arguments) {
    // The variable is set for this one command, so a case can give the tool another registry than
    // the fixture's. The arguments reach the shell as they are, so the caller must quote its
    // paths.
    const std::string errors = dir.File("errors.txt");
    int code = testsupport::RunCommand(std::string(shellext::platform::kRegistryVariable) + "='" + registry + "' '" +
                                       QV_REGSVR_FILE + "' " + arguments + " > /dev/null 2> '" + errors + "'");
    std::vector<std::uint8_t> text = testsupport::ReadAll(errors);
    return {code, std::string(text.begin(), text.end())};
}

// A shared library the process has loaded that is not the extension.
std::string SomeOtherLibrary() {
    std::istringstream maps(std::string(std::istreambuf_iterator<char>(std::ifstream("/proc/self/maps").rdbuf()), {}));
    // The columns before the path hold no slash, so the path is the text from the first slash on.
    for (std::string line; std::getline(maps, line);)
        if (line.ends_with("/libc.so.6")) return line.substr(line.find('/'));
    return "";
}

// Each outcome has its own exit code: 0 for success, 1 for a wrong switch, 3 for a library that
// does not load, 4 for a missing entry point and 5 for a failure the library itself answered.
TEST_F(LibraryTest, RegistrationToolReportsWhatReallyHappened) {
    const std::string library = Install(dir.File("My Apps"));
    const std::string registry = dir.File("registry.txt");
    const std::string handler = "HKEY_CLASSES_ROOT\\*\\shellex\\ContextMenuHandlers\\Halvine64";

    EXPECT_EQ(0, RunTool(dir, registry, "/s '" + library + "'").first);
    EXPECT_TRUE(shellext::platform::TRegistryFile(registry).Read().KeyExists(handler));
    EXPECT_EQ(0, RunTool(dir, registry, "/u /s '" + library + "'").first);
    EXPECT_FALSE(shellext::platform::TRegistryFile(registry).Read().KeyExists(handler));

    auto [usage, usageText] = RunTool(dir, registry, "/x '" + library + "'");
    EXPECT_EQ(1, usage);
    EXPECT_NE(std::string::npos, usageText.find("usage:"));

    auto [missing, missingText] = RunTool(dir, registry, "'" + dir.File("nothing.so") + "'");
    EXPECT_EQ(3, missing);
    EXPECT_NE(std::string::npos, missingText.find("cannot load")) << missingText;

    const std::string other = SomeOtherLibrary();
    ASSERT_FALSE(other.empty());
    auto [noEntry, noEntryText] = RunTool(dir, registry, "'" + other + "'");
    EXPECT_EQ(4, noEntry);
    EXPECT_NE(std::string::npos, noEntryText.find("no entry point DllRegisterServer")) << noEntryText;

    // The library's own failure is passed on, not taken for success.
    testsupport::WriteAll(dir.File("blocker"), {});
    // The registry would lie below blocker, a plain file, so it cannot be created, while the
    // library itself still loads; that is why 5 is expected and not 3.
    auto [failed, failedText] = RunTool(dir, dir.File("blocker/registry.txt"), "/s '" + library + "'");
    EXPECT_EQ(5, failed);
    EXPECT_NE(std::string::npos, failedText.find("DllRegisterServer")) << failedText;
    // 0x80004005 is E_FAIL, the library's own answer.
    EXPECT_NE(std::string::npos, failedText.find("0x80004005")) << failedText;
}

}  // namespace
}  // namespace shellexttest
