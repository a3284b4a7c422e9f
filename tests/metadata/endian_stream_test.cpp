/*
 * Checks how numbers and texts pass between memory streams and values in a chosen byte order, and
 * how tag values with a missing flag parse and compare. The stream tests build their own streams,
 * so nothing carries over between tests, but within a test the position moves on with each
 * successful read, hence the many SetPosition calls. A short read has two outcomes: the TryRead
 * calls answer false, the plain ones throw EStreamError. The last two tests use no stream.
 */
#include "metadata/endian_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "base/exception.h"

namespace {

using metadata::TEndianness;
using base::TMemoryStream;

// Fills the buffer through Data() rather than by writing, so the position is still 0 and a test
// can read at once.
TMemoryStream StreamOf(std::vector<std::uint8_t> bytes) {
    TMemoryStream s;
    s.Data() = std::move(bytes);
    return s;
}

TEST(EndianStream, ReadsInEitherByteOrder) {
    std::vector<std::uint8_t> bytes = {0x12, 0x34, 0x56, 0x78};
    auto le = StreamOf(bytes), be = StreamOf(bytes);
    EXPECT_EQ(metadata::ReadWord(le, TEndianness::SmallEndian), 0x3412);
    EXPECT_EQ(metadata::ReadWord(be, TEndianness::BigEndian), 0x1234);
    // The word reads used two of the four bytes; without the rewind too few would be left for a
    // long word.
    le.SetPosition(0);
    be.SetPosition(0);
    EXPECT_EQ(metadata::ReadLongWord(le, TEndianness::SmallEndian), 0x78563412u);
    EXPECT_EQ(metadata::ReadLongWord(be, TEndianness::BigEndian), 0x12345678u);
    // High byte first this is 0xFFFFFFFE, so -2; low byte first it would be 0xFEFFFFFF, -16777217.
    auto neg = StreamOf({0xFF, 0xFF, 0xFF, 0xFE});
    EXPECT_EQ(metadata::ReadLongInt(neg, TEndianness::BigEndian), -2);

    // 1.5 is 3FF8000000000000.
    auto d = StreamOf({0x3F, 0xF8, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(metadata::ReadDouble(d, TEndianness::BigEndian), 1.5);
}

TEST(EndianStream, ShortReadsAnswerFalseOrRaise) {
    auto s = StreamOf({0x01});
    std::uint16_t w = 0;
    std::uint32_t l = 0;
    std::int32_t i = 0;
    EXPECT_FALSE(metadata::TryReadWord(s, TEndianness::SmallEndian, w));
    // Rewinding before each attempt gives every call the same single byte, wherever the failed
    // read left the position.
    s.SetPosition(0);
    EXPECT_FALSE(metadata::TryReadLongWord(s, TEndianness::SmallEndian, l));
    s.SetPosition(0);
    EXPECT_FALSE(metadata::TryReadLongInt(s, TEndianness::BigEndian, i));
    s.SetPosition(0);
    EXPECT_THROW(metadata::ReadWord(s, TEndianness::SmallEndian), base::EStreamError);
    s.SetPosition(0);
    EXPECT_THROW(metadata::ReadDouble(s, TEndianness::SmallEndian), base::EStreamError);
    // Position 1 is the end of this stream, so even one byte is too many.
    s.SetPosition(1);
    EXPECT_THROW(metadata::ReadByte(s), base::EStreamError);
}

TEST(EndianStream, CheckSignatureRestoresPositionUnlessItMatches) {
    auto s = StreamOf({'A', 'B'});
    EXPECT_FALSE(metadata::CheckSignature(s, "ABCD", 4));  // only 2 bytes there
    EXPECT_EQ(s.Position(), 0);
    // Enough bytes this time, but the second differs. The position goes back to 0, so a caller can
    // try another signature at the same place.
    EXPECT_FALSE(metadata::CheckSignature(s, "AX", 2));
    EXPECT_EQ(s.Position(), 0);
    EXPECT_TRUE(metadata::CheckSignature(s, "AB", 2));
    EXPECT_EQ(s.Position(), 2);
}

TEST(EndianStream, WritesInEitherByteOrder) {
    TMemoryStream s;
    metadata::WriteWord(s, 0x1234, TEndianness::BigEndian);
    metadata::WriteWord(s, 0x1234, TEndianness::SmallEndian);
    metadata::WriteLongWord(s, 0x01020304, TEndianness::BigEndian);
    metadata::WriteLongInt(s, -2, TEndianness::SmallEndian);
    metadata::WriteByte(s, 0xAB);
    // WriteDouble takes the byte order before the value, the other writers after it.
    metadata::WriteDouble(s, TEndianness::BigEndian, 1.5);
    std::vector<std::uint8_t> expected = {0x12, 0x34, 0x34, 0x12, 1, 2, 3, 4, 0xFE, 0xFF, 0xFF, 0xFF, 0xAB,
                                          0x3F, 0xF8, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(s.Data(), expected);

    // The double lies behind 2 + 2 + 4 + 4 + 1 = 13 bytes.
    s.SetPosition(13);
    EXPECT_EQ(metadata::ReadDouble(s, TEndianness::BigEndian), 1.5);
}

TEST(EndianStream, WritesTexts) {
    TMemoryStream s;
    // "é" and U+1F600 (a surrogate pair in UTF-16).
    metadata::WriteUTF16Text(s, "\xC3\xA9\xF0\x9F\x98\x80", true);
    metadata::WriteUTF16Text(s, "A", false);
    metadata::WriteUTF8Text(s, "\xC3\xA9");
    // The length is given because the text starts with a zero byte, where a view made from the
    // pointer alone would end.
    metadata::WriteRawBytes(s, std::string_view("\x00\xFF", 2));
    metadata::WriteFormattedText(s, "%d-%s", {7, "x"});
    std::vector<std::uint8_t> expected = {0x00, 0xE9, 0xD8, 0x3D, 0xDE, 0x00, 'A', 0x00, 0xC3, 0xA9,
                                          0x00, 0xFF, '7',  '-',  'x'};
    EXPECT_EQ(s.Data(), expected);
}

TEST(EndianStream, Swaps) {
    EXPECT_EQ(metadata::SwapLongWord(0x11223344u), 0x44332211u);
    EXPECT_EQ(metadata::SwapLongInt(0x00000080), static_cast<std::int32_t>(0x80000000u));
    EXPECT_EQ(metadata::SwapDouble(metadata::SwapDouble(3.25)), 3.25);
    // Looked at as bytes, since the swapped pattern no longer means 1.5. On a little-endian host
    // 3F is the last byte in memory and the swap brings it to the front.
    double swapped = metadata::SwapDouble(1.5);
    std::uint8_t bytes[8];
    std::memcpy(bytes, &swapped, 8);
    EXPECT_EQ(bytes[0], 0x3F);
    EXPECT_EQ(bytes[1], 0xF8);
}

TEST(EndianStream, UserMemoryStreamIsReadOnly) {
    std::uint8_t memory[4] = {1, 2, 3, 4};
    metadata::TUserMemoryStream s(memory, 4);
    // A refused write answers 0 instead of throwing, and moves neither the position nor the
    // memory.
    EXPECT_EQ(s.Write("zz", 2), 0);
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(memory[0], 1);
    EXPECT_EQ(s.Size(), 4);
    EXPECT_EQ(metadata::ReadLongWord(s, TEndianness::BigEndian), 0x01020304u);
    // The long word took all four bytes, so at the end a read answers 0.
    EXPECT_EQ(s.Read(memory, 1), 0);
    EXPECT_EQ(s.Memory(), memory);
}

TEST(EndianStream, UserMemoryStreamRefusesSeeksBeyondSixtyFourBits) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::uint8_t memory[4] = {1, 2, 3, 4};
    metadata::TUserMemoryStream s(memory, 4);
    s.SetPosition(2);
    // Origin 1 counts from the position, 2 from the end: 2 + kMax and 4 + kMax - 1 both overflow.
    // Such a seek answers -1 and stays put, while -1 from the end gives 4 - 1 = 3.
    EXPECT_EQ(s.Seek(kMax, 1), -1);
    EXPECT_EQ(s.Seek(kMax - 1, 2), -1);
    EXPECT_EQ(s.Position(), 2);
    EXPECT_EQ(s.Seek(-1, 2), 3);
}

TEST(TagValues, FromStringKeepsTheTypesRange) {
    struct Case {
        const char* text;
        bool wordMissing, longWordMissing, longIntMissing;
    } cases[] = {
        {"0", false, false, false},          {"65535", false, false, false},
        {"65536", true, false, false},       {"-1", true, true, false},
        {"4294967295", true, false, true},   {"4294967296", true, true, true},
        {"-2147483648", true, true, false},  {"12a", true, true, true},
        {"", true, true, true},              {" 5", true, true, true},
    };
    // The whole text must be a number within the type's range: "-1" suits only the signed type,
    // "4294967295" only the unsigned long word, and a trailing letter or leading blank fails for
    // all three.
    for (const Case& c : cases) {
        EXPECT_EQ(metadata::TWordTagValue::CreateFromString(c.text).MissingOrInvalid(), c.wordMissing) << c.text;
        EXPECT_EQ(metadata::TLongWordTagValue::CreateFromString(c.text).MissingOrInvalid(), c.longWordMissing)
            << c.text;
        EXPECT_EQ(metadata::TLongIntTagValue::CreateFromString(c.text).MissingOrInvalid(), c.longIntMissing)
            << c.text;
    }
    // A refused text leaves the value 0, so only the flag tells it from a real "0".
    EXPECT_EQ(metadata::TWordTagValue::CreateFromString("65536").FValue, 0);
    EXPECT_EQ(metadata::TLongIntTagValue::CreateFromString("-7").FValue, -7);
}

// Equality looks at the flag as well as the number. Between missing and five both > and <= are
// false, so one must not be taken as the negation of the other.
TEST(TagValues, MissingValuesCompareEqualButNotLess) {
    using metadata::TWordTagValue;
    TWordTagValue missing = TWordTagValue::CreateMissingOrInvalid(), alsoMissing = TWordTagValue::CreateMissingOrInvalid();
    TWordTagValue zero(0), five(5);
    EXPECT_TRUE(missing == alsoMissing);
    EXPECT_TRUE(missing <= alsoMissing);
    EXPECT_TRUE(missing >= alsoMissing);
    EXPECT_FALSE(missing < alsoMissing);
    EXPECT_FALSE(missing == zero);  // same value, different flag
    EXPECT_TRUE(missing != zero);
    EXPECT_FALSE(missing <= five);
    EXPECT_FALSE(five >= missing);
    EXPECT_FALSE(missing > five);
    EXPECT_TRUE(zero < five);
    EXPECT_TRUE(five == 5);  // a plain number counts as present
    EXPECT_TRUE(five > 4);
    EXPECT_EQ(static_cast<std::uint16_t>(missing), 0);

    // Converting to a wider type carries the flag along, and so does negation below.
    metadata::TLongIntTagValue widened = missing;
    EXPECT_TRUE(widened.MissingOrInvalid());
    metadata::TLongWordTagValue widenedWord = five;
    EXPECT_EQ(widenedWord, 5u);
    EXPECT_FALSE(widenedWord.MissingOrInvalid());

    EXPECT_EQ((-metadata::TLongIntTagValue(7)).FValue, -7);
    EXPECT_TRUE((-metadata::TLongIntTagValue::CreateMissingOrInvalid()).MissingOrInvalid());
}

}  // namespace
