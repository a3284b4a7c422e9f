/*
 * Checks buffered file access, the file, memory and stream I/O tables, and the text line helpers
 * that work through such a table. A test opens a handle, moves and transfers data through the
 * table, then compares the returned counts and positions with values worked out by hand or from a
 * plain vector. File tests look at the finished file after Close, because written bytes may stay
 * in the window until then. Memory tests read the outcome from the handle record itself, and the
 * error tests put a stream with switchable failures under the buffer.
 */
#include "imaging/io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/exception.h"
#include "tests/support/test_support.h"

namespace {

using imaging::FileIOTable;
using imaging::MemoryIOTable;
using imaging::StreamIOTable;
using imaging::TIOHandle;
using imaging::TOpenMode;
using imaging::TSeekMode;
using Bytes = std::vector<std::uint8_t>;

// Widened to 64 bits so that products and sums with file offsets are not computed in a narrower
// type.
constexpr std::int64_t kWindow = imaging::TBufferedStream::kBufSize;

// The i / 251 term keeps the data from repeating every 256 bytes: with seed 0, b[0] is 0 but
// b[256] is 1792 + 1, which is 1 as a byte. Data taken from the wrong window therefore shows up as
// a mismatch.
Bytes Pattern(std::size_t size, std::uint8_t seed = 0) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + seed + i / 251);
    return b;
}

TIOHandle OpenFile(const std::string& name, TOpenMode mode) { return FileIOTable.Open(name.c_str(), mode); }

// Random seeks, reads and writes through the file table against a plain
// vector; every read must agree and the file must end up equal to the model.
TEST(BufferedStream, MatchesVectorModelUnderRandomAccess) {
    testsupport::TempDir dir;
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        std::mt19937 rng(seed);
        // Both bounds are inclusive, so pick(0, 3) has four outcomes.
        auto pick = [&rng](std::int64_t lo, std::int64_t hi) {
            return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
        };
        const std::string name = dir.File("model" + std::to_string(seed));
        // Seeds 3, 6, 9 and 12 start from an empty file, the others from 1 to 50000 bytes.
        Bytes model = Pattern(static_cast<std::size_t>(seed % 3 == 0 ? 0 : pick(1, 50000)), 3);
        testsupport::WriteAll(name, model);

        TIOHandle h = OpenFile(name, TOpenMode::omReadWrite);
        std::int64_t pos = 0;
        for (int step = 0; step < 400; ++step) {
            const auto size = static_cast<std::int64_t>(model.size());
            // Small counts near window edges find off-by-one faults; large
            // ones cross several windows.
            const std::int64_t count = pick(0, 3) == 0 ? pick(0, 40000) : pick(0, 20);
            // Values 2 and 3 both reach the default branch, so about half of the steps write.
            switch (pick(0, 3)) {
            case 0: {  // seek, also past the end and onto window edges
                std::int64_t target = pick(0, 1) ? pick(0, size + 40000) : kWindow * pick(0, 3) + pick(-3, 3);
                // An edge target can be as low as -3 when the window factor is 0; the model has no
                // position before the start.
                target = std::max<std::int64_t>(target, 0);
                const int origin = static_cast<int>(pick(0, 2));
                // The same target is expressed for the chosen origin. With size 100, pos 40 and
                // target 70 the offsets are 70, 30 and -30. The cast in the next line relies on 0,
                // 1 and 2 being the beginning, current and end modes.
                const std::int64_t offset = origin == 0 ? target : origin == 1 ? target - pos : target - size;
                ASSERT_EQ(target, FileIOTable.Seek(h, offset, static_cast<TSeekMode>(origin)));
                pos = target;
                break;
            }
            case 1: {
                // The extra byte keeps the vector non-empty, so data() points at real storage even
                // for a count of 0.
                Bytes got(static_cast<std::size_t>(count) + 1);
                // What is left, cut to the request. With size 100 and count 20, pos 95 expects 5
                // bytes, and pos 130 gives -30, which becomes 0.
                const std::int64_t expected = std::clamp<std::int64_t>(size - pos, 0, count);
                ASSERT_EQ(expected, FileIOTable.Read(h, got.data(), static_cast<std::int32_t>(count)))
                    << "seed " << seed << " step " << step;
                ASSERT_TRUE(std::equal(got.begin(), got.begin() + expected, model.begin() + pos))
                    << "seed " << seed << " step " << step;
                pos += expected;
                break;
            }
            default: {
                // Using the step as seed makes neighbouring writes differ, so a lost or misplaced
                // write is visible.
                const Bytes data = Pattern(static_cast<std::size_t>(count), static_cast<std::uint8_t>(step));
                ASSERT_EQ(count, FileIOTable.Write(h, data.data(), static_cast<std::int32_t>(count)));
                // A write of nothing must not extend the file, even when the position is past its
                // end. Otherwise resize fills the gap with zeros: size 10, pos 15 and count 3 give
                // 18 bytes, with 10 to 14 zero.
                if (count > 0) {
                    model.resize(std::max<std::size_t>(model.size(), static_cast<std::size_t>(pos + count)));
                    std::copy(data.begin(), data.end(), model.begin() + pos);
                    pos += count;
                }
                break;
            }
            }
            ASSERT_EQ(pos, FileIOTable.Tell(h));
            ASSERT_EQ(pos >= static_cast<std::int64_t>(model.size()), FileIOTable.Eof(h));
        }
        // Asked before Close, so the size has to include bytes that may still sit in the window.
        EXPECT_EQ(static_cast<std::int64_t>(model.size()), imaging::GetHandleSize(FileIOTable, h));
        FileIOTable.Close(h);
        EXPECT_EQ(model, testsupport::ReadAll(name)) << "seed " << seed;
    }
}

TEST(BufferedStream, ReadsAcrossWindowsAndStopsAtTheEnd) {
    testsupport::TempDir dir;
    const std::string name = dir.File("data");
    const Bytes content = Pattern(50000);
    testsupport::WriteAll(name, content);
    TIOHandle h = OpenFile(name, TOpenMode::omReadOnly);
    Bytes buf(40000);
    // Zero and negative counts read nothing and leave the position at 0.
    EXPECT_EQ(0, FileIOTable.Read(h, buf.data(), 0));
    EXPECT_EQ(0, FileIOTable.Read(h, buf.data(), -5));
    EXPECT_EQ(0, FileIOTable.Tell(h));
    FileIOTable.Seek(h, 10, TSeekMode::smFromBeginning);
    EXPECT_EQ(40000, FileIOTable.Read(h, buf.data(), 40000));
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), content.begin() + 10));
    EXPECT_EQ(40010, FileIOTable.Tell(h));
    // 50000 - 40010 leaves 9990 bytes, so the request is cut short without an error.
    EXPECT_EQ(9990, FileIOTable.Read(h, buf.data(), 40000));
    EXPECT_TRUE(FileIOTable.Eof(h));
    EXPECT_EQ(0, FileIOTable.Read(h, buf.data(), 1));
    // Past the end Eof stays true and nothing is read.
    FileIOTable.Seek(h, 100, TSeekMode::smFromEnd);
    EXPECT_TRUE(FileIOTable.Eof(h));
    EXPECT_EQ(0, FileIOTable.Read(h, buf.data(), 10));
    // A position before the start also reads as empty instead of raising an error.
    FileIOTable.Seek(h, -5, TSeekMode::smFromBeginning);
    EXPECT_EQ(0, FileIOTable.Read(h, buf.data(), 10));
    FileIOTable.Close(h);
}

TEST(BufferedStream, WritesWholeWindowsAtOnceAndKeepsNeighbours) {
    testsupport::TempDir dir;
    const std::string name = dir.File("out");
    TIOHandle h = OpenFile(name, TOpenMode::omCreate);
    const Bytes window = Pattern(kWindow);
    EXPECT_EQ(kWindow, FileIOTable.Write(h, window.data(), static_cast<std::int32_t>(kWindow)));
    EXPECT_EQ(kWindow, FileIOTable.Tell(h));
    // The handle is still open here, so the size on disk shows that a full window does not wait
    // for Close.
    EXPECT_EQ(static_cast<std::uintmax_t>(kWindow), std::filesystem::file_size(name));  // flushed at once
    FileIOTable.Close(h);

    // Opening for read and write keeps the existing content. Changing three bytes in the middle
    // must load the rest of the window first, or its neighbours would be lost. The offset needs a
    // window of at least 5003 bytes.
    h = OpenFile(name, TOpenMode::omReadWrite);
    FileIOTable.Seek(h, 5000, TSeekMode::smFromBeginning);
    EXPECT_EQ(3, FileIOTable.Write(h, "XYZ", 3));
    FileIOTable.Close(h);
    Bytes expected = window;
    std::memcpy(expected.data() + 5000, "XYZ", 3);
    EXPECT_EQ(expected, testsupport::ReadAll(name));
}

TEST(BufferedStream, GapAfterSeekPastDataIsZeroNotStale) {
    testsupport::TempDir dir;
    const std::string name = dir.File("gap");
    TIOHandle h = OpenFile(name, TOpenMode::omCreate);
    const Bytes full(kWindow, 'x');
    FileIOTable.Write(h, full.data(), static_cast<std::int32_t>(kWindow));  // the buffer still holds x's
    FileIOTable.Seek(h, kWindow + 100, TSeekMode::smFromBeginning);
    FileIOTable.Write(h, "y", 1);
    FileIOTable.Close(h);
    Bytes expected = full;
    // The 100 skipped bytes must be zero, and 'y' lands at index kWindow + 100.
    expected.resize(kWindow + 100, 0);
    expected.push_back('y');
    EXPECT_EQ(expected, testsupport::ReadAll(name));
}

TEST(BufferedStream, DestroyCommitsAndPositionsTheStream) {
    base::TMemoryStream stream;
    stream.Write("0123456789", 10);
    {
        // The inner scope ends the buffered stream's life while the stream below it stays
        // available for checking.
        imaging::TBufferedStream buffered(stream);
        buffered.Seek(3, 0);
        EXPECT_EQ(5, buffered.Write("abcde", 5));
        EXPECT_EQ(10, stream.Position());  // nothing written through yet
    }
    // 3 + 5: the position the caller had reached, not the stream's end at 10.
    EXPECT_EQ(8, stream.Position());
    EXPECT_EQ("012abcde89", std::string(stream.Data().begin(), stream.Data().end()));
}

// A stream that fails on demand, to reach the buffered stream's error paths.
class FailingStream : public base::TStream {
public:
    // The flags can be switched after the buffered stream exists, so a test can fill the window
    // first and fail later.
    bool seekFails = false, readFails = false, writeFails = false;
    std::int64_t size = 0;
    // A failed read delivers 0 bytes and a failed write is one byte short; neither throws, so the
    // buffered stream has to detect the failure from the count. A successful read leaves the
    // buffer untouched.
    std::int64_t Read(void*, std::int64_t count) override { return readFails ? 0 : count; }
    std::int64_t Write(const void*, std::int64_t count) override { return writeFails ? count - 1 : count; }
    // The origin is ignored, so the result is correct just for offsets from the beginning.
    std::int64_t Seek(std::int64_t offset, int) override { return seekFails ? -1 : offset; }
    std::int64_t Size() override { return size; }
};

TEST(BufferedStream, FailuresRaiseWithTheirTexts) {
    // Runs the action and compares the message. An action that returns normally is recorded as a
    // failure, and other exception types pass through to the test framework.
    auto expectError = [](auto action, const char* text) {
        try {
            action();
            ADD_FAILURE() << "no error for " << text;
        } catch (const base::EStreamError& e) {
            EXPECT_STREQ(text, e.what());
        }
    };
    char b[4] = {};
    {
        FailingStream s;
        // The reported size gives the read something to fetch; at the end of an empty stream there
        // would be no data to ask for.
        s.size = 100;
        s.seekFails = true;
        imaging::TBufferedStream buffered(s);
        expectError([&] { buffered.Read(b, 1); }, "TBufferedStream.ReadBuffer: seek failed");
        // The origin message must appear although the stream's own seek is set to fail as well.
        expectError([&] { buffered.Seek(0, 3); }, "TBufferedStream.Seek: invalid origin");
    }
    {
        FailingStream s;
        s.size = 100;
        s.readFails = true;
        imaging::TBufferedStream buffered(s);
        expectError([&] { buffered.Read(b, 1); }, "TBufferedStream.ReadBuffer: read failed");
    }
    for (bool seekFails : {true, false}) {
        FailingStream s;
        imaging::TBufferedStream buffered(s);
        // Four bytes go into the window while the stream still works. Then exactly one flag is
        // set, so Commit fails first at its seek and, in the second pass, at its write. The
        // buffered stream is destroyed with the flag still set, and no exception may escape from
        // that.
        buffered.Write(b, 4);
        s.seekFails = seekFails;
        s.writeFails = !seekFails;
        expectError([&] { buffered.Commit(); },
                    seekFails ? "TBufferedStream.WriteBuffer: seek failed" : "TBufferedStream.WriteBuffer: write failed");
    }
}

TEST(FileIO, OpenModes) {
    testsupport::TempDir dir;
    const std::string missing = dir.File("missing");
    EXPECT_THROW(OpenFile(missing, TOpenMode::omReadOnly), base::EFOpenError);

    TIOHandle h = OpenFile(missing, TOpenMode::omReadWrite);  // creates
    FileIOTable.Write(h, "abc", 3);
    FileIOTable.Close(h);
    // The inner parentheses stop the macro from splitting the braced list at its commas.
    EXPECT_EQ((Bytes{'a', 'b', 'c'}), testsupport::ReadAll(missing));

    h = OpenFile(missing, TOpenMode::omCreate);  // truncates
    EXPECT_EQ(0, imaging::GetHandleSize(FileIOTable, h));
    FileIOTable.Close(h);
    EXPECT_TRUE(testsupport::ReadAll(missing).empty());
}

TEST(FileIO, CloseReportsALastWindowThatCannotBeWritten) {
    testsupport::TempDir dir;
    const std::string name = dir.File("ro");
    testsupport::WriteAll(name, Pattern(10));
    TIOHandle h = OpenFile(name, TOpenMode::omReadOnly);
    // The write is accepted even on a read-only handle, as it goes to the buffer. The error
    // surfaces at Close, so a caller who checks just the count from Write would miss it.
    EXPECT_EQ(2, FileIOTable.Write(h, "zz", 2));
    EXPECT_THROW(FileIOTable.Close(h), base::EStreamError);
    EXPECT_EQ(Pattern(10), testsupport::ReadAll(name));
}

// What a save onto a full disk reports: the system's reason and the file,
// not the buffer that could not be flushed.
TEST(FileIO, AFullDiskIsToldWithItsFile) {
    // On Linux, writes to this device fail with ENOSPC, which stands in for a full disk. Systems
    // without it skip the test.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TIOHandle h = OpenFile("/dev/full", TOpenMode::omReadWrite);
    const Bytes data(100, 7);
    EXPECT_EQ(100, FileIOTable.Write(h, data.data(), 100));  // kept in the buffer until the close
    try {
        FileIOTable.Close(h);
        FAIL() << "the writes did not fail";
    } catch (const base::EStreamError& e) {
        // The reason comes from strerror because its wording depends on the system.
        EXPECT_EQ(std::string(e.what()), "Cannot write file \"/dev/full\". " + std::string(std::strerror(ENOSPC)));
    }
}

TEST(MemoryIO, StaysInsideTheBlockAndRecordsShortWrites) {
    Bytes block = Pattern(100);
    imaging::TMemoryHandleRec rec;
    // The record belongs to the caller and holds the position and the ShortWrite flag, so it must
    // outlive the handle opened on it.
    imaging::InitMemoryHandle(block.data(), 100, rec);
    TIOHandle h = MemoryIOTable.Open(&rec, TOpenMode::omReadWrite);
    EXPECT_EQ(100, imaging::GetHandleSize(MemoryIOTable, h));
    EXPECT_EQ(0, MemoryIOTable.Tell(h));

    Bytes buf(20, 0xAA);
    EXPECT_EQ(90, MemoryIOTable.Seek(h, 90, TSeekMode::smFromBeginning));
    EXPECT_EQ(10, MemoryIOTable.Read(h, buf.data(), 20));
    EXPECT_TRUE(MemoryIOTable.Eof(h));
    EXPECT_EQ(0, MemoryIOTable.Read(h, buf.data(), 20));
    // Running out of data while reading does not count as a short write, and neither do the empty
    // and negative writes below.
    EXPECT_FALSE(rec.ShortWrite);

    EXPECT_EQ(0, MemoryIOTable.Write(h, buf.data(), 0));
    EXPECT_EQ(0, MemoryIOTable.Write(h, buf.data(), -3));
    EXPECT_FALSE(rec.ShortWrite);
    // Back to 90, so 10 of the 20 bytes fit.
    MemoryIOTable.Seek(h, -10, TSeekMode::smFromEnd);
    const Bytes fill(20, 0xAA);
    EXPECT_EQ(10, MemoryIOTable.Write(h, fill.data(), 20));
    EXPECT_TRUE(rec.ShortWrite);  // the save into this block can tell it did not fit
    // The last byte was 99 * 7 = 693, or 0xB5 as a byte, so 0xAA proves the write reached the end
    // of the block.
    EXPECT_EQ(0xAA, block[99]);

    // Past either end nothing moves and Eof holds beyond the end.
    MemoryIOTable.Seek(h, 50, TSeekMode::smFromCurrent);
    EXPECT_TRUE(MemoryIOTable.Eof(h));
    EXPECT_EQ(0, MemoryIOTable.Read(h, buf.data(), 1));
    MemoryIOTable.Seek(h, -1, TSeekMode::smFromBeginning);
    EXPECT_EQ(0, MemoryIOTable.Read(h, buf.data(), 1));
    EXPECT_EQ(0, MemoryIOTable.Write(h, buf.data(), 1));
    MemoryIOTable.Close(h);
}

TEST(StreamIO, WorksOnTheCallersStream) {
    base::TMemoryStream stream;
    stream.Write("0123456789", 10);
    // Opening must keep this position and not rewind, as Tell confirms below.
    stream.SetPosition(5);
    TIOHandle h = StreamIOTable.Open(&stream, TOpenMode::omReadOnly);
    EXPECT_EQ(10, imaging::GetHandleSize(StreamIOTable, h));
    EXPECT_EQ(5, StreamIOTable.Tell(h));
    // Zeroed and larger than the 5 bytes read, so the text is terminated for the string
    // comparison.
    char buf[8] = {};
    EXPECT_EQ(5, StreamIOTable.Read(h, buf, 8));
    EXPECT_STREQ("56789", buf);
    EXPECT_TRUE(StreamIOTable.Eof(h));
    // Position 13 in a stream of 10 bytes.
    StreamIOTable.Seek(h, 3, TSeekMode::smFromEnd);
    EXPECT_TRUE(StreamIOTable.Eof(h));
    EXPECT_EQ(0, StreamIOTable.Write(h, buf, -1));
    StreamIOTable.Close(h);
    EXPECT_EQ(10, stream.Size());  // still there for its owner
}

TEST(TextLines, ReadTextLine) {
    // One call's result: the return value, the text handed back and the position left behind. A
    // false result can still carry text, such as an unterminated last line, and the position then
    // stays at the start of that line.
    struct Step {
        bool ok;
        std::string line;
        std::int64_t positionAfter;
    };
    struct Case {
        const char* name;
        std::string data;
        bool failOnControlChars;
        std::int64_t start;
        std::vector<Step> steps;
    };
    const std::string longLine(2000, 'a');
    // CR and LF each end a line on their own, so "abc\r\n" gives "abc" with position 4 and then an
    // empty line with position 5. A line is cut at 1024 characters and reported as false. With the
    // control character check on, CR and LF count as control characters too, so "abc\ndef" read
    // from 1 gives "bc" and false.
    const Case cases[] = {
        {"mixed endings", "abc\r\ndef\nx", false, 0,
         {{true, "abc", 4}, {true, "", 5}, {true, "def", 9}, {false, "x", 9}}},
        {"ending at the very end", "abc\n", false, 0, {{true, "abc", 4}, {false, "", 4}}},
        {"endings run to the end", "abc\n\n\r", false, 0,
         {{true, "abc", 4}, {true, "", 5}, {true, "", 6}, {false, "", 6}}},
        {"blank line between lines", "a\n\nb\n", false, 0, {{true, "a", 2}, {true, "", 3}, {true, "b", 5}}},
        {"empty data", "", false, 0, {{false, "", 0}}},
        {"past the end", "abc\n", false, 10, {{false, "", 10}}},
        {"too long", longLine, false, 0, {{false, longLine.substr(0, 1024), 0}}},
        {"binary", "ab\x01" "cd\n", true, 0, {{false, "ab", 0}}},
        {"control chars include endings", "abc\ndef", true, 1, {{false, "bc", 1}}},
    };
    for (const Case& c : cases) {
        Bytes data(c.data.begin(), c.data.end());
        imaging::TMemoryHandleRec rec;
        // In the empty case the size is 0 and data() may be null.
        imaging::InitMemoryHandle(data.data(), static_cast<std::int64_t>(data.size()), rec);
        MemoryIOTable.Seek(&rec, c.start, TSeekMode::smFromBeginning);
        // The calls share one record, so each step continues where the one before it stopped.
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            // Old text must be replaced even when the call returns false.
            std::string line = "stale";
            EXPECT_EQ(c.steps[i].ok, imaging::ReadTextLine(MemoryIOTable, &rec, line, c.failOnControlChars))
                << c.name << " call " << i + 1;
            EXPECT_EQ(c.steps[i].line, line) << c.name << " call " << i + 1;
            EXPECT_EQ(c.steps[i].positionAfter, rec.Position) << c.name << " call " << i + 1;
        }
    }
}

TEST(TextLines, WriteTextLineThenReadBack) {
    testsupport::TempDir dir;
    const std::string name = dir.File("lines");
    TIOHandle h = OpenFile(name, TOpenMode::omCreate);
    imaging::WriteTextLine(FileIOTable, h, "P6", "\n");
    imaging::WriteTextLine(FileIOTable, h, "# note", "\r\n");
    imaging::WriteTextLine(FileIOTable, h, "", "\n");
    // Reads through the same handle without closing it, so the lines just written must be visible.
    FileIOTable.Seek(h, 0, TSeekMode::smFromBeginning);
    std::string line;
    std::vector<std::string> lines;
    while (imaging::ReadTextLine(FileIOTable, h, line, false)) lines.push_back(line);
    FileIOTable.Close(h);
    // Three writes come back as four lines, because the LF of "\r\n" reads as an empty line of its
    // own.
    EXPECT_EQ((std::vector<std::string>{"P6", "# note", "", ""}), lines);

    Bytes small(4);
    imaging::TMemoryHandleRec rec;
    imaging::InitMemoryHandle(small.data(), 4, rec);
    // Five bytes into a block of four: the CR fits, the LF does not, and ShortWrite records the
    // loss.
    imaging::WriteTextLine(MemoryIOTable, &rec, "abc", "\r\n");
    EXPECT_TRUE(rec.ShortWrite);
    EXPECT_EQ((Bytes{'a', 'b', 'c', '\r'}), small);
}

}  // namespace
