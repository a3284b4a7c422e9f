// The system's side of the desktop services: command lines, folders and
// starting programs.
#include "shellext/platform/shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/test_support.h"

namespace {

using shellext::platform::SplitCommandLine;
using Args = std::vector<std::string>;

// Checks the desktop services against the real system. Command lines are split into arguments,
// paths are tested for being folders or executable files, and a small script is started through
// SystemShell. The script reports its arguments in a file, which AwaitFile polls for because the
// start does not hand back the program's output.
TEST(Shell, CommandLinesSplitAtBlanksOutsideQuotes) {
    // Quotes join blanks into an argument without ending it, so a"b c"d is one word. An empty pair
    // still makes an argument, an unclosed quote runs to the end, and a backslash is an ordinary
    // character.
    const std::vector<std::pair<std::string, Args>> cases{
        {"\"/src:/a b/x.jpg;/c\"", {"/src:/a b/x.jpg;/c"}},
        {"  one\ttwo  \"three four\" ", {"one", "two", "three four"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\" x", {"", "x"}},
        {"\"unclosed rest", {"unclosed rest"}},
        {"back\\slash\\", {"back\\slash\\"}},
        {"", {}},
    };
    for (const auto& [line, args] : cases) EXPECT_EQ(args, SplitCommandLine(line)) << line;
}

TEST(Shell, FoldersAndPrograms) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir.File("folder"));
    std::filesystem::create_directory_symlink(dir.File("folder"), dir.File("link"));
    testsupport::WriteAll(dir.File("file.jpg"), {});
    EXPECT_TRUE(shellext::platform::IsListableFolder(dir.File("folder")));
    EXPECT_TRUE(shellext::platform::IsListableFolder(dir.File("folder/")));
    EXPECT_TRUE(shellext::platform::IsListableFolder(dir.File("link")));
    EXPECT_FALSE(shellext::platform::IsListableFolder(dir.File("file.jpg")));
    EXPECT_FALSE(shellext::platform::IsListableFolder(dir.File("missing")));
    EXPECT_FALSE(shellext::platform::IsListableFolder(""));

    EXPECT_FALSE(shellext::platform::IsExecutableFile(dir.File("file.jpg")));
    std::filesystem::permissions(dir.File("file.jpg"), std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    EXPECT_TRUE(shellext::platform::IsExecutableFile(dir.File("file.jpg")));
    // Folders usually carry execute bits too, so the permission alone must not decide.
    EXPECT_FALSE(shellext::platform::IsExecutableFile(dir.File("folder")));
}

// Waits for a file that a started program writes.
std::string AwaitFile(const std::string& name) {
    // Waits at most 200 x 25 ms = 5 seconds; after that the empty result fails the caller's
    // comparison instead of hanging the test.
    for (int i = 0; i < 200 && !std::filesystem::exists(name); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (!std::filesystem::exists(name)) return "";
    std::vector<std::uint8_t> bytes = testsupport::ReadAll(name);
    return {bytes.begin(), bytes.end()};
}

TEST(Shell, SystemStartsProgramsAndSaysWhyNot) {
    testsupport::TempDir dir;
    const std::string program = dir.File("tool");
    // Writes its arguments, one per line, and appears whole.
    testsupport::WriteAll(program, [] {
        // The argument count comes first, so a path split at its blank would show as 2. Renaming
        // the finished file keeps AwaitFile from reading half of it.
        std::string script = "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n";
        return std::vector<std::uint8_t>(script.begin(), script.end());
    }());
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    shellext::platform::TShellServices& shell = shellext::platform::SystemShell();

    // Values above 32 mean success, as with the Windows function.
    EXPECT_GT(shell.ShellExecute(nullptr, "open", program, "\"/src:/a b/x.jpg;/c\"", "", 1), 32);
    EXPECT_EQ("1\n/src:/a b/x.jpg;/c\n", AwaitFile(program + ".args"));

    EXPECT_EQ(2, shell.ShellExecute(nullptr, "open", dir.File("missing"), "", "", 1));
    std::filesystem::permissions(program, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Root may run anything with an execute bit; without one nobody may.
    EXPECT_EQ(5, shell.ShellExecute(nullptr, "open", program, "", "", 1));
    // The script still lacks its execute bit, so 31 and not 5 shows that the verb is judged before
    // the file's permissions.
    EXPECT_EQ(31, shell.ShellExecute(nullptr, "print", program, "", "", 1));
}

}  // namespace
