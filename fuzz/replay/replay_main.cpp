// Runs one fuzz target over every file of the folders (or files) given on
// the command line, so that the seeds are exercised by a normal build:
//     qv_fuzz_replay TARGET PATH...
// Every target is linked into this one program under its own entry name
// (targets.cpp, written by fuzz/CMakeLists.txt), which saves a link per
// target; each still runs as its own test.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "fuzz/replay/replay_targets.h"

namespace {

void RunFile(const TFuzzTarget& target, const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    target.Run(bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    const TFuzzTarget* target = nullptr;
    for (std::size_t i = 0; argc > 1 && i < kFuzzTargetCount; ++i)
        if (std::string_view(argv[1]) == kFuzzTargets[i].Name) target = &kFuzzTargets[i];
    if (target == nullptr) {
        std::fprintf(stderr, "usage: %s TARGET PATH...; targets:", argv[0]);
        for (std::size_t i = 0; i < kFuzzTargetCount; ++i) std::fprintf(stderr, " %s", kFuzzTargets[i].Name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    int count = 0;
    for (int i = 2; i < argc; ++i) {
        std::filesystem::path arg(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(arg, ec)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg))
                if (entry.is_regular_file()) {
                    RunFile(*target, entry.path());
                    ++count;
                }
        } else if (std::filesystem::exists(arg, ec)) {
            RunFile(*target, arg);
            ++count;
        } else {
            // A mistyped corpus must not pass as an empty one.
            std::fprintf(stderr, "%s: no such file or folder\n", argv[i]);
            return 2;
        }
    }
    // An empty input is a case every parser must survive as well.
    target->Run(nullptr, 0);
    std::printf("%s: replayed %d inputs\n", target->Name, count + 1);
    return 0;
}
