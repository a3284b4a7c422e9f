#include "base/stream.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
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
        EXPECT_EQ(e.Code(), std::make_error_code(std::errc::no_space_on_device));
    }
}

// A test's fault of the writes, ended with the scope.
struct TWriteFaultScope {
    explicit TWriteFaultScope(base::TWriteFault fault) { base::SetWriteFault(std::move(fault)); }
    ~TWriteFaultScope() { base::SetWriteFault({}); }
};

std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Whatever step of a write the system refuses, the caller gets the
// system's reason with the error (a run decides by it whether the next
// file would fail too), the old file stays, and no temporary is left.
TEST(Streams, AFailedAtomicWriteCarriesTheSystemsReasonAndLeavesNoTemporary) {
    const struct {
        base::TWriteStep step;
        int error;
    } cases[] = {
        {base::TWriteStep::Open, EROFS},
        {base::TWriteStep::Open, EACCES},
        {base::TWriteStep::Write, ENOSPC},
        {base::TWriteStep::Write, EDQUOT},
        {base::TWriteStep::Replace, ENOSPC},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        const std::string target = dir.File("out.bin");
        testsupport::WriteAll(target, {1});
        testsupport::WriteAll(dir.File("source.bin"), {7, 8, 9});
        const TWriteFaultScope fault([&](const std::string&, base::TWriteStep step) {
            return step == c.step ? c.error : 0;
        });
        const std::function<void()> writes[] = {
            [&] { base::WriteFileAtomically(target, std::vector<std::uint8_t>{2, 3}); },
            [&] {
                base::TFileStream source(dir.File("source.bin"), base::TFileMode::fmOpenRead);
                base::CopyFileAtomically(source, target);
            },
        };
        for (const auto& write : writes) {
            try {
                write();
                ADD_FAILURE() << "the write did not fail: " << c.error;
            } catch (const base::EStreamError& e) {
                EXPECT_EQ(e.Code(), std::error_code(c.error, std::generic_category())) << e.what();
            }
            EXPECT_EQ(base::ReadFileBytes(target), (std::vector<std::uint8_t>{1}));
            EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"out.bin", "source.bin"})) << c.error;
        }
    }
}

// A temporary whose folder would not let it go under a failed write (made
// read-only meanwhile) is tried again later, and named while it stays.
TEST(Streams, ATemporaryThatCouldNotBeRemovedIsTriedAgain) {
    testsupport::TempDir dir;
    bool readOnly = true;
    const TWriteFaultScope fault([&](const std::string&, base::TWriteStep step) {
        if (step == base::TWriteStep::Remove) return readOnly ? EROFS : 0;
        return step == base::TWriteStep::Write ? EROFS : 0;
    });
    EXPECT_THROW(base::WriteFileAtomically(dir.File("out.bin"), std::vector<std::uint8_t>{2}), base::EStreamError);
    const std::vector<std::string> left = base::RemoveLeftTemporaries();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(std::filesystem::path(left[0]).parent_path(), dir.Path());
    EXPECT_TRUE(std::filesystem::exists(left[0]));
    readOnly = false;
    EXPECT_TRUE(base::RemoveLeftTemporaries().empty());
    EXPECT_TRUE(FolderEntries(dir.Path()).empty());
}

// A copy is the source byte for byte, private when the source is.
TEST(Streams, AnAtomicCopyKeepsTheBytesAndAPrivateSourcesPermissions) {
    testsupport::TempDir dir;
    std::vector<std::uint8_t> bytes(3 << 20);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    testsupport::WriteAll(dir.File("private.jpg"), bytes);
    std::filesystem::permissions(dir.File("private.jpg"), std::filesystem::perms::owner_read);
    base::TFileStream source(dir.File("private.jpg"), base::TFileMode::fmOpenRead);
    base::CopyFileAtomically(source, dir.File("copy.jpg"));
    EXPECT_EQ(base::ReadFileBytes(dir.File("copy.jpg")), bytes);
    EXPECT_EQ(std::filesystem::status(dir.File("copy.jpg")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read);
    EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"copy.jpg", "private.jpg"}));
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

// Runs fn in a child process that ends without cleaning up, as a killed run
// would; answers what the child wrote to its pipe and the child's pid, the
// child waiting on `hold` (when given) until the parent closes it.
std::string InChild(const std::function<std::string()>& fn, pid_t& child, int* hold = nullptr) {
    int out[2];
    int wait[2];
    if (::pipe(out) != 0 || ::pipe(wait) != 0) return {};
    child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        ::close(wait[1]);
        const std::string text = fn();
        if (::write(out[1], text.data(), text.size()) < 0) ::_exit(1);
        ::close(out[1]);
        char c = 0;
        if (hold) while (::read(wait[0], &c, 1) < 0 && errno == EINTR) {}
        ::_exit(0);
    }
    ::close(out[1]);
    ::close(wait[0]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;)
        if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR) break;
    ::close(out[0]);
    if (hold) *hold = wait[1];
    else {
        ::close(wait[1]);
        ::waitpid(child, nullptr, 0);
    }
    return text;
}

// What a process killed mid-write leaves is removed by the next atomic write
// in the folder however young it is; a person's file is never removed, even
// one shaped like an older form of our temporaries, and neither is the
// temporary of a process that still runs.
TEST(Streams, AtomicWriteRemovesOnlyItsOwnTemporariesOfProcessesThatAreGone) {
    testsupport::TempDir dir;
    auto leaveTemporary = [&dir] {
        const std::string name = base::TemporaryNameBeside(dir.File("photo.jpg"));
        testsupport::WriteAll(name, {1});
        return name;
    };
    pid_t live = 0;
    int release = -1;
    const std::string running = InChild(leaveTemporary, live, &release);
    pid_t gone = 0;
    const std::string stale = InChild(leaveTemporary, gone);
    ASSERT_TRUE(std::filesystem::exists(stale));
    ASSERT_TRUE(std::filesystem::exists(running));

    const std::string staleName = std::filesystem::path(stale).filename();
    const std::string gonePid = std::to_string(gone);
    std::string otherHost = staleName;
    char& hostDigit = otherHost[std::string(".quorvane-").size()];
    hostDigit = hostDigit == '0' ? '1' : '0';  // the same shape from another machine
    const std::vector<std::string> persons = {
        "report.2023.12.tmp",
        "Holiday.mp4.4000000.1.tmp",
        "registry.txt." + gonePid + ".0.tmp",
        staleName + ".bak",
        "copy of " + staleName,
        otherHost,
    };
    for (const std::string& name : persons) testsupport::WriteAll(dir.File(name), {7});

    base::WriteFileAtomically(dir.File("registry.txt"), std::vector<std::uint8_t>{1});
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(running));
    for (const std::string& name : persons) EXPECT_TRUE(std::filesystem::exists(dir.File(name))) << name;
    EXPECT_EQ((std::vector<std::uint8_t>{1}), base::ReadFileBytes(dir.File("registry.txt")));
    ::close(release);
    ::waitpid(live, nullptr, 0);
}

// The longest name a folder takes must still be writable: a temporary name
// made longer than the target's would be refused.
TEST(Streams, AtomicWriteTakesTheLongestFileName) {
    testsupport::TempDir dir;
    const std::string target = dir.File(std::string(250, 'n') + ".jpeg");
    base::WriteFileAtomically(target, std::vector<std::uint8_t>{4, 2});
    EXPECT_EQ((std::vector<std::uint8_t>{4, 2}), base::ReadFileBytes(target));
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()));
}

}  // namespace
