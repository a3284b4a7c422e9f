#include "base/stream.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>

#include "base/exception.h"
#include "tests/support/test_support.h"

namespace {

TEST(Streams, MemoryStreamGrowsAndReadsBack) {
    base::TMemoryStream s;
    EXPECT_EQ(5, s.Write("hello", 5));
    EXPECT_EQ(7, s.Seek(2, 1));
    EXPECT_EQ(1, s.Write("!", 1));
    EXPECT_EQ(8, s.Size());
    s.SetPosition(0);
    char buf[8];
    EXPECT_EQ(8, s.Read(buf, 100));
    EXPECT_EQ(std::string("hello\0\0!", 8), std::string(buf, 8));
    EXPECT_EQ(0, s.Read(buf, 1));
    EXPECT_EQ(0, s.Write("x", -1));
    EXPECT_EQ(-1, s.Seek(0, 3));
}

TEST(Streams, ReadOnlyMemoryStreamNeverWrites) {
    const std::uint8_t data[] = {1, 2, 3};
    base::TReadOnlyMemoryStream s(data);
    EXPECT_EQ(0, s.Write("x", 1));
    s.Seek(-1, 2);
    std::uint8_t b = 0;
    EXPECT_EQ(1, s.Read(&b, 5));
    EXPECT_EQ(3, b);
    s.Seek(10, 0);
    EXPECT_EQ(0, s.Read(&b, 1));
}

TEST(Streams, SeeksAndWritesBeyondSixtyFourBitsFailAndKeepThePosition) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    base::TMemoryStream s;
    s.Write("abc", 3);
    EXPECT_EQ(-1, s.Seek(kMax, 1));
    EXPECT_EQ(-1, s.Seek(kMax - 1, 2));
    EXPECT_EQ(3, s.Position());
    EXPECT_EQ(kMax, s.Seek(kMax, 0));
    EXPECT_EQ(0, s.Write("x", 1));
    EXPECT_EQ(3, s.Size());
    const std::uint8_t data[] = {1, 2, 3};
    base::TReadOnlyMemoryStream r(data);
    r.Seek(2, 0);
    EXPECT_EQ(-1, r.Seek(kMax, 1));
    EXPECT_EQ(2, r.Position());
}

TEST(Streams, CopyFromANegativeCountIsAReadError) {
    base::TMemoryStream source, target;
    source.Write("abc", 3);
    source.SetPosition(0);
    EXPECT_THROW(target.CopyFrom(source, -1), base::EStreamError);
    EXPECT_EQ(0, target.Size());
    EXPECT_EQ(2, target.CopyFrom(source, 2));
    EXPECT_THROW(target.CopyFrom(source, 5), base::EStreamError);
}

TEST(Streams, FileOpenFailuresNameTheFile) {
    testsupport::TempDir dir;
    try {
        base::TFileStream f(dir.File("missing.jpg"), base::TFileMode::fmOpenRead);
        FAIL();
    } catch (const base::EFOpenError& e) {
        EXPECT_NE(std::string(e.what()).find("missing.jpg"), std::string::npos);
    }
    EXPECT_THROW(base::TFileStream(dir.Path().string(), base::TFileMode::fmOpenRead), base::EFOpenError);
}

// A full disk is told as the system tells it, with the file it hit.
TEST(Streams, AWriteTheSystemRefusesNamesTheFileAndTheReason) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    base::TFileStream full("/dev/full", base::TFileMode::fmOpenReadWrite);
    const char bytes[16] = {};
    try {
        full.WriteBuffer(bytes, sizeof bytes);
        FAIL() << "the write did not fail";
    } catch (const base::EStreamError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write file \"/dev/full\". " + std::string(std::strerror(ENOSPC)));
    }
}

TEST(Streams, AtomicWriteKeepsTheOldFileOnFailure) {
    testsupport::TempDir dir;
    std::string target = dir.File("out.bin");
    base::WriteFileAtomically(target, std::vector<std::uint8_t>{1, 2, 3});
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 3}), base::ReadFileBytes(target));
    // A target that is a non-empty folder cannot be replaced: the rename fails.
    std::filesystem::create_directory(dir.File("folder"));
    testsupport::WriteAll(dir.File("folder/inside"), {9});
    EXPECT_THROW(base::WriteFileAtomically(dir.File("folder"), std::vector<std::uint8_t>{4}), base::EFOpenError);
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(2u, files);  // out.bin and folder: no temporary left behind
}

}  // namespace

namespace {

TEST(Streams, ReplacedFileKeepsItsPermissions) {
    testsupport::TempDir dir;
    std::string target = dir.File("private.jpg");
    testsupport::WriteAll(target, {1});
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    base::WriteFileAtomically(target, std::vector<std::uint8_t>{2, 3});
    EXPECT_EQ((std::vector<std::uint8_t>{2, 3}), base::ReadFileBytes(target));
    EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
              std::filesystem::status(target).permissions() & std::filesystem::perms::all);
}

}  // namespace

namespace {

// What a process killed mid-write leaves (registrations killed with -9 left
// registry.txt.<pid>.0.tmp files): removed by the next atomic write in the
// folder, unless the process that owns it still runs or it is not ours.
TEST(Streams, AtomicWriteRemovesTemporariesOfProcessesThatAreGone) {
    testsupport::TempDir dir;
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(gone, ::waitpid(gone, nullptr, 0));
    const std::string stale = dir.File("registry.txt." + std::to_string(gone) + ".0.tmp");
    const std::string running = dir.File("registry.txt." + std::to_string(::getppid()) + ".3.tmp");
    const std::string notOurs = dir.File("notes." + std::to_string(gone) + ".tmp");
    const std::string recent = dir.File("image.jpg." + std::to_string(gone) + ".7.tmp");
    for (const std::string& name : {stale, running, notOurs, recent}) testsupport::WriteAll(name, {1});
    // A crash is found later: only a file left for a while is taken as stale.
    for (const std::string& name : {stale, running, notOurs})
        std::filesystem::last_write_time(name, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));

    base::WriteFileAtomically(dir.File("registry.txt"), std::vector<std::uint8_t>{1});
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(running));
    EXPECT_TRUE(std::filesystem::exists(notOurs));
    EXPECT_TRUE(std::filesystem::exists(recent));
    EXPECT_EQ((std::vector<std::uint8_t>{1}), base::ReadFileBytes(dir.File("registry.txt")));
}

}  // namespace
