#include "base/text_encoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(TextEncoding, AnsiTableCoversEveryByte) {
    EXPECT_EQ("\xE2\x82\xAC", base::AnsiToUtf8("\x80"));      // euro sign
    EXPECT_EQ("\xC2\x81", base::AnsiToUtf8("\x81"));          // unassigned: C1 control
    EXPECT_EQ("\x7F", base::AnsiToUtf8("\x7F"));
    EXPECT_EQ("\xC3\xA9", base::AnsiToUtf8("\xE9"));          // e acute
    for (int b = 1; b < 256; ++b) {
        std::string one(1, static_cast<char>(b));
        EXPECT_EQ(one, base::Utf8ToAnsi(base::AnsiToUtf8(one))) << b;
    }
}

TEST(TextEncoding, UnmappableBecomesQuestionMark) {
    EXPECT_EQ("a?b", base::Utf8ToAnsi("a\xE4\xB8\xAD" "b"));  // a CJK character
    EXPECT_EQ("?", base::Utf8ToAnsi("\xF0\x9F\x98\x80"));      // outside the BMP
    EXPECT_EQ("?x", base::Utf8ToAnsi("\xC3x"));                // truncated sequence
}

TEST(TextEncoding, Utf16CountsUnits) {
    EXPECT_EQ(2u, base::Utf16Length("\xF0\x9F\x98\x80"));
    EXPECT_EQ(3u, base::Utf16Length("a\xC3\xA9z"));
    std::u16string wide = base::Utf8ToUtf16("x\xF0\x9F\x98\x80");
    ASSERT_EQ(3u, wide.size());
    EXPECT_EQ(0xD83D, wide[1]);
    EXPECT_EQ("x\xF0\x9F\x98\x80", base::Utf16ToUtf8(wide));
    EXPECT_EQ("\xEF\xBF\xBD", base::Utf16ToUtf8(u"\xD800"));
}

// Byte order decides which byte of a unit comes first; a lone last byte
// is no unit.
TEST(TextEncoding, Utf16BytesInEitherOrder) {
    const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80";  // a, e acute, a surrogate pair
    const std::vector<std::uint8_t> little = {0x61, 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE};
    const std::vector<std::uint8_t> big = {0, 0x61, 0, 0xE9, 0xD8, 0x3D, 0xDE, 0x00};
    EXPECT_EQ(base::Utf8ToUtf16Bytes(text, false), little);
    EXPECT_EQ(base::Utf8ToUtf16Bytes(text, true), big);
    EXPECT_EQ(base::Utf16BytesToUtf8(little, false), text);
    EXPECT_EQ(base::Utf16BytesToUtf8(big, true), text);
    const std::vector<std::uint8_t> odd = {0x61, 0, 0x62};
    EXPECT_EQ(base::Utf16BytesToUtf8(odd, false), "a");
}

}  // namespace
