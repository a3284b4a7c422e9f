/*
 * Checks path splitting, wildcard masks, file and folder tests, folder listing and the lookup of
 * system folders. The string functions are given literals, while the file tests first build a
 * small tree under a temporary folder and then ask about it. The environment test changes
 * variables through a guard object that puts the old values back when it goes.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/find_files.h"
#include "platform/system_info.h"
#include "tests/support/test_support.h"

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    // The old value is copied before setenv runs, since the pointer getenv returns may not survive
    // the change. The name is kept as a bare pointer, so it must outlive the object; string
    // literals do.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        ::setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (m_old) ::setenv(m_name, m_old->c_str(), 1);
        else ::unsetenv(m_name);
    }

private:
    const char* m_name;
    // Empty when the variable was not set, which differs from set to "": the destructor then
    // removes it.
    std::optional<std::string> m_old;
};

TEST(Files, PathParts) {
    EXPECT_EQ("/a/b/", platform::IncludeTrailingPathDelimiter("/a/b"));
    EXPECT_EQ("/a/b/", platform::IncludeTrailingPathDelimiter("/a/b/"));
    // An empty path stays empty, as a slash added to it would name the root.
    EXPECT_EQ("", platform::IncludeTrailingPathDelimiter(""));
    EXPECT_EQ("/a/", platform::ExtractFilePath("/a/x.jpg"));
    EXPECT_EQ("x.jpg", platform::ExtractFileName("/a/x.jpg"));
    EXPECT_EQ("", platform::ExtractFilePath("x.jpg"));
}

TEST(Files, MasksMatchStarsAndQuestionMarksPerLetter) {
    EXPECT_TRUE(platform::MatchesMask("IMG_1.JPG", "*.jpg"));
    // The dot in "*.*" is not demanded: a name without one matches too.
    EXPECT_TRUE(platform::MatchesMask("noext", "*.*"));
    EXPECT_TRUE(platform::MatchesMask("a1b", "a?b"));
    EXPECT_FALSE(platform::MatchesMask("ab", "a?b"));
    EXPECT_TRUE(platform::MatchesMask("x.tar.gz", "*.*.gz"));
    EXPECT_FALSE(platform::MatchesMask("x.png", "*.jpg"));
    // Many stars before a letter that never comes must not take forever.
    // (Built in place: g++ 12 at -O2 wrongly reports the move of a
    // concatenated temporary as out of bounds.)
    std::string stars(30, '*');
    stars += 'b';
    EXPECT_FALSE(platform::MatchesMask(std::string(60, 'a'), stars));
    // "?" is one letter in any script, not one byte of it.
    EXPECT_TRUE(platform::MatchesMask("\xE6\x97\xA5\xE6\x9C\xAC.jpg", "??.jpg"));
    // The two characters take three bytes each, so six question marks would match if bytes were
    // counted.
    EXPECT_FALSE(platform::MatchesMask("\xE6\x97\xA5\xE6\x9C\xAC.jpg", "??????.jpg"));
    EXPECT_TRUE(platform::MatchesMask("\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0.jpg", "??????.jpg"));
    EXPECT_TRUE(platform::MatchesMask("caf\xC3\xA9.jpg", "*\xC3\xA9.jpg"));
    EXPECT_TRUE(platform::MatchesMask("\xFF\xC3", "??"));  // bytes that start no character count alone
}

TEST(Files, FileAndFolderTests) {
    testsupport::TempDir dir;
    std::string root = platform::IncludeTrailingPathDelimiter(dir.Path().string());
    testsupport::WriteAll(root + "photo.jpg", {1, 2, 3});
    testsupport::WriteAll(root + ".hidden.jpg", {1});
    platform::ForceDirectories(root + "sub/deeper/deepest");
    std::filesystem::create_directory(root + "empty");
    std::filesystem::create_directory(root + "onlydirs");
    std::filesystem::create_directory(root + "onlydirs/x.jpg");
    platform::ForceDirectories(root + "odd/dir*");
    testsupport::WriteAll(root + "odd/dir1", {1});
    testsupport::WriteAll(root + "odd/a?b.jpg", {1});

    EXPECT_TRUE(platform::DirectoryExists(root + "sub/deeper/deepest"));
    EXPECT_TRUE(platform::FileExists(root + "photo.jpg"));
    EXPECT_FALSE(platform::FileExists(root + "sub"));
    EXPECT_EQ(3, platform::GetFileSizeBytes(root + "photo.jpg"));
    EXPECT_EQ(0, platform::GetFileSizeBytes(root + "missing"));
    EXPECT_TRUE(platform::FolderHasEntries(root + "empty"));  // its "." counts
    EXPECT_FALSE(platform::FolderHasEntries(root + "missing"));
    // The hidden file is listed here, though IsFileOrMask below turns the same name down; folders
    // are left out.
    EXPECT_EQ((base::TStringList{".hidden.jpg", "photo.jpg"}), platform::ListPlainFiles(root));

    struct Case {
        std::string path;
        bool expected;
    };
    for (const Case& c : {Case{"", false}, Case{root + "photo.jpg", true}, Case{root + "sub", false},
                          Case{root + "sub/", false}, Case{root + "*.jpg", true}, Case{root + "*.JPG", true},
                          Case{root + "empty/*.*", false},     // only "." and ".." match
                          Case{root + "onlydirs/*.jpg", false}, Case{root + ".hidden.jpg", false},
                          Case{root + "not-yet.jpg", true}, Case{root + "nothing/*.png", true}, Case{"/", false},
                          Case{"/x", false},
                          // Names may hold "?" and "*": an existing one is that file or folder,
                          // though as a mask it would match a file.
                          Case{root + "odd/a?b.jpg", true}, Case{root + "odd/dir*", false},
                          Case{root + "odd/dir*/", false}, Case{root + "odd/dir*/*.png", true}}) {
        EXPECT_EQ(c.expected, platform::IsFileOrMask(c.path)) << c.path;
    }
}

// A folder deeper than the longest path the system takes is still listed,
// and one that is not there says why.
TEST(Files, FindFilesReachesFoldersDeeperThanTheLongestPath) {
    testsupport::TempDir dir;
    const std::vector<std::string> files = testsupport::MakeDeepTree(dir.Path(), 20, "deep.jpg");
    const std::string deepest = platform::ExtractFilePath(files.back());
    // Stops the test if the tree came out too shallow, since a shorter path would fit in a single
    // system call and prove nothing about the long ones.
    ASSERT_GT(deepest.size(), static_cast<std::size_t>(PATH_MAX));
    std::vector<std::string> names;
    const std::error_code listed = platform::FindFiles(deepest, "*.jpg", [&](const platform::TFoundItem& item) {
        EXPECT_TRUE(item.IsPlainFile);
        names.push_back(item.Name + ":" + std::to_string(item.Size));
        return true;
    });
    // An error_code is true when it holds an error, so false means the listing succeeded.
    EXPECT_FALSE(listed) << listed.message();
    EXPECT_EQ(names, std::vector<std::string>{"deep.jpg:1"});

    // The deepest path ends in a slash, so this names a child "gone" inside it. The path is over
    // the limit too, yet the answer must be that the folder is missing, not that its name is too
    // long.
    const std::error_code missing =
        platform::FindFiles(deepest + "gone", "*", [](const platform::TFoundItem&) { return true; });
    EXPECT_EQ(missing, std::errc::no_such_file_or_directory);
}

TEST(SystemInfo, NamesAndFolders) {
    EXPECT_FALSE(platform::ComputerName().empty());
    EXPECT_FALSE(platform::ProgramFolder().empty());
    EXPECT_EQ('/', platform::ProgramFolder().back());
    EXPECT_GE(platform::SystemProcessorCount(), 1);

    ScopedEnv config("XDG_CONFIG_HOME", "/some/config");
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ("/some/config", platform::ApplicationDataFolder());
    // This second guard saves "/some/config" as its old value. Locals are destroyed in reverse
    // order, so it restores that first, and the guard named config then brings back the value from
    // before the test.
    ScopedEnv relative("XDG_CONFIG_HOME", "relative");  // not absolute: ignored
    EXPECT_EQ("/home/someone/.config", platform::ApplicationDataFolder());
}

}  // namespace
