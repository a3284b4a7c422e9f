/*
 * Checks the imaging helpers for file names, checksums, byte fills, powers, level counts and
 * rectangle clipping against fixed expected values. Several tests run a local table of cases
 * through one function and stream the input on failure, so that the failing row can be found. Many
 * of the helpers change their arguments in place; the clipping tests therefore copy each case to
 * fresh variables, and the fill tests compare the whole buffer afterwards. The tests share no
 * state and need no order.
 */
#include "imaging/utility.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using base::TRect;

TEST(Utility, ExtractFileExtNoDot) {
    struct Case {
        const char* name;
        const char* ext;
    };
    // Only a dot in the last path part counts, after either kind of slash, so "dir.x/name" gives
    // an empty result. A name that ends in its dot gives ".", which tells it from a name without
    // one.
    for (const Case& c : {Case{"a.tar.gz", "gz"}, Case{"name", ""}, Case{"name.", "."}, Case{"dir.x/name", ""},
                          Case{"C:\\dir.x\\name", ""}, Case{"/p/photo.JPG", "JPG"}, Case{".hidden", "hidden"}})
        EXPECT_EQ(c.ext, imaging::ExtractFileExtNoDot(c.name)) << c.name;
}

TEST(Utility, MatchWildcardMask) {
    // The table keeps only the pointer from c_str(), so this string has to outlive it. With this
    // many stars, a matcher that tried every split of 2000 letters would not finish in practice.
    const std::string longName(2000, 'a');
    struct Case {
        const char* name;
        const char* mask;
        bool caseSensitive;
        bool match;
    };
    // In "abcabd" against "*ab?" the first "ab" leaves "cabd", too much for one "?", so the star
    // has to grow until the second "ab" leaves just "d". The accented rows need case folding
    // beyond ASCII.
    const Case cases[] = {
        {"photo.JPG", "*.jpg", false, true},
        {"photo.JPG", "*.jpg", true, false},
        {"ab", "ab?", false, true},  // trailing "?" may match nothing
        {"abc", "a?c", false, true},
        {"ac", "a?c", false, false},
        {"anything", "", true, true},
        {"", "", true, true},
        {"", "*", true, true},
        {"", "a", true, false},
        {"abc", "ab", true, false},
        {"ab", "abc", true, false},
        {"image.tar.gz", "*.gz", true, true},
        {"image.gz.tar", "*.gz", true, false},
        {"aXbYb", "a*b", true, true},  // needs the later "b" after the first fails
        {"abcabd", "*ab?", true, true},
        {"xa", "*a?", true, true},
        {"mississippi", "m*iss*ppi", true, true},
        {"mississippi", "m*iss*x*", true, false},
        {"ÉTÉ.png", "été.PNG", false, true},
        {"été.png", "ÉTÉ.png", true, false},
        {longName.c_str(), "*a*a*a*a*a*a*a*a*a*a*b", true, false},  // stays fast
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.match, imaging::MatchWildcardMask(c.name, c.mask, c.caseSensitive))
            << c.name << " ~ " << c.mask;
}

TEST(Utility, Crc32) {
    EXPECT_EQ(0x77073096u, imaging::Crc32Table[1]);
    struct Case {
        const char* text;
        std::uint32_t crc;
    };
    // UpdateCrc32 neither sets the start value nor inverts the result; the caller does both. Empty
    // text leaves all bits set, and the inverse of that is 0.
    for (const Case& c : {Case{"IEND", 0xAE426082u}, Case{"123456789", 0xCBF43926u}, Case{"", 0u}}) {
        std::uint32_t crc = 0xFFFFFFFFu;
        imaging::UpdateCrc32(crc, c.text, static_cast<std::int64_t>(std::strlen(c.text)));
        EXPECT_EQ(c.crc, ~crc) << c.text;
    }
    // Running in pieces gives the same as running at once.
    std::uint32_t a = 0xFFFFFFFFu, b = 0xFFFFFFFFu;
    imaging::UpdateCrc32(a, "IEND", 4);
    imaging::UpdateCrc32(b, "IE", 2);
    imaging::UpdateCrc32(b, "ND", 2);
    // A negative size has to leave b alone, or the comparison below fails.
    imaging::UpdateCrc32(b, "x", -5);
    EXPECT_EQ(a, b);
}

TEST(Utility, SwapsAndFills) {
    std::uint8_t words[] = {1, 2, 3, 4, 5};
    imaging::ByteSwapWords(words, 2);
    EXPECT_EQ((std::vector<std::uint8_t>{2, 1, 4, 3, 5}), std::vector<std::uint8_t>(words, words + 5));
    std::uint8_t longs[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    imaging::ByteSwapLongWords(longs, 2);
    imaging::ByteSwapLongWords(longs, 0);
    EXPECT_EQ((std::vector<std::uint8_t>{4, 3, 2, 1, 8, 7, 6, 5, 9}), std::vector<std::uint8_t>(longs, longs + 9));

    std::vector<std::uint8_t> buf(9, 0xEE);
    // The size is in bytes and the value goes in low byte first. Seven bytes hold three words and
    // one odd byte, which takes the low byte 0x34; the 0xEE bytes show that nothing is written
    // beyond the size.
    imaging::FillWordsWith(buf.data(), 7, 0x1234);
    EXPECT_EQ((std::vector<std::uint8_t>{0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0xEE, 0xEE}), buf);
    // Three bytes remain after one whole long word: they take the low word, 11 22, and then the
    // low byte, 11.
    imaging::FillLongWordsWith(buf.data(), 7, 0x44332211u);
    EXPECT_EQ((std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x11, 0xEE, 0xEE}), buf);
    imaging::FillBytesWith(buf.data(), 3, 7);
    imaging::FillBytesWith(buf.data(), -1, 9);
    EXPECT_EQ((std::vector<std::uint8_t>{7, 7, 7, 0x44, 0x11, 0x22, 0x11, 0xEE, 0xEE}), buf);

    std::int32_t x = 1, y = 2;
    imaging::ExchangeValues(x, y);
    EXPECT_EQ(2, x);
    EXPECT_EQ(1, y);
}

TEST(Utility, PowSingle) {
    EXPECT_FLOAT_EQ(8.0f, imaging::PowSingle(2.0f, 3.0f));
    EXPECT_FLOAT_EQ(0.5f, imaging::PowSingle(0.25f, 0.5f));
    // Exponent 0 gives 1 even for a negative or zero base, so these two calls must not end in the
    // errors checked below.
    EXPECT_EQ(1.0f, imaging::PowSingle(-2.0f, 0.0f));
    EXPECT_EQ(1.0f, imaging::PowSingle(0.0f, 0.0f));
    EXPECT_EQ(0.0f, imaging::PowSingle(0.0f, 2.2f));
    // No silent NaN or infinity.
    EXPECT_THROW(imaging::PowSingle(-2.0f, 2.0f), imaging::EMathError);
    EXPECT_THROW(imaging::PowSingle(0.0f, -1.0f), imaging::EMathError);
}

TEST(Utility, MipMapAndVolumeCounts) {
    EXPECT_EQ(9, imaging::CountMipMapLevels(256, 64));
    EXPECT_EQ(1, imaging::CountMipMapLevels(1, 1));
    EXPECT_EQ(3, imaging::CountMipMapLevels(5, 1));
    EXPECT_EQ(0, imaging::CountMipMapLevels(0, 5));
    EXPECT_EQ(0, imaging::CountMipMapLevels(5, -1));

    // Each level has half the slices of the one before, rounded down but at least 1, so a depth of
    // 8 adds one slice for each level past the fourth.
    EXPECT_EQ(8 + 4 + 2 + 1, imaging::CountVolumeLevels(8, 4));
    EXPECT_EQ(8 + 4 + 2 + 1 + 1 + 1, imaging::CountVolumeLevels(8, 6));
    EXPECT_EQ(5, imaging::CountVolumeLevels(5, 1));
    EXPECT_EQ(5, imaging::CountVolumeLevels(5, 0));
    EXPECT_EQ(0, imaging::CountVolumeLevels(0, 4));
    // A hostile level count neither loops for long nor shifts out of range.
    const std::int64_t full = 2147483647;  // halvings 2^30-1 .. 3, then one slice per level from 30 on
    // Levels 1 to 29 hold 2^30-1 down to 2^2-1 slices: together 2^31-4, less one for each of the
    // 29 levels. The total needs 64 bits.
    EXPECT_EQ(full + ((1LL << 31) - 4 - 29) + (full - 30), imaging::CountVolumeLevels(2147483647, 2147483647));
}

TEST(Utility, ClipAreaToRect) {
    struct Case {
        int x, y, w, h;
        TRect clip;
        int ex, ey, ew, eh;
    };
    // A cut on the left moves x and shortens w by the same amount, as -3 with 10 becomes 0 with 7.
    // A cut on the right changes only w.
    const Case cases[] = {
        {5, 5, 10, 10, {0, 0, 100, 100}, 5, 5, 10, 10},
        {-3, 2, 10, 4, {0, 0, 100, 100}, 0, 2, 7, 4},
        {95, 98, 10, 10, {0, 0, 100, 100}, 95, 98, 5, 2},
        {-20, 0, 10, 5, {0, 0, 100, 100}, 0, 0, 0, 5},  // wholly outside: empty, never negative
        {150, 0, 10, 5, {0, 0, 100, 100}, 150, 0, 0, 5},
    };
    for (const Case& c : cases) {
        int x = c.x, y = c.y, w = c.w, h = c.h;
        imaging::ClipAreaToRect(x, y, w, h, c.clip);
        EXPECT_EQ((std::vector<int>{c.ex, c.ey, c.ew, c.eh}), (std::vector<int>{x, y, w, h}))
            << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
}

TEST(Utility, ClipCopyArea) {
    struct Case {
        int sx, sy, w, h, dx, dy, srcW, srcH;
        TRect clip;
        int esx, esy, ew, eh, edx, edy;
    };
    // Nothing is scaled, so a cut at the left or top moves source and destination alike. In the
    // last row the clip begins 5 pixels into the destination, so source 10 becomes 15.
    const Case cases[] = {
        // Source x -3 to destination x -2: 7 pixels from 0 to 1.
        {-3, 0, 10, 5, -2, 0, 100, 100, {0, 0, 100, 100}, 0, 0, 7, 5, 1, 0},
        {0, 0, 50, 50, 0, 0, 30, 20, {0, 0, 100, 100}, 0, 0, 30, 20, 0, 0},
        {0, 0, 50, 50, 80, 90, 100, 100, {0, 0, 100, 100}, 0, 0, 20, 10, 80, 90},
        {10, 10, 20, 20, 5, 5, 100, 100, {10, 10, 15, 12}, 15, 15, 5, 2, 10, 10},
    };
    for (const Case& c : cases) {
        int sx = c.sx, sy = c.sy, w = c.w, h = c.h, dx = c.dx, dy = c.dy;
        imaging::ClipCopyArea(sx, sy, w, h, dx, dy, c.srcW, c.srcH, c.clip);
        EXPECT_EQ((std::vector<int>{c.esx, c.esy, c.ew, c.eh, c.edx, c.edy}),
                  (std::vector<int>{sx, sy, w, h, dx, dy}));
    }
}

// Each cut is scaled to the other side. In the first row 200 destination pixels show 100 source
// pixels, so the 50 cut off on the left are worth 25 in the source, and 75 source pixels remain
// for 150.
TEST(Utility, ClipStretchArea) {
    struct Case {
        int sx, sw, dx, dw, srcImage;
        bool visible;
        int esx, esw, edx, edw;
    };
    // X axis cases; Y is the same code and gets one plain case.
    const Case cases[] = {
        {0, 100, -50, 200, 100, true, 25, 75, 0, 150},
        {0, 100, 10, 200, 100, true, 0, 100, 10, 200},
        {-10, 100, 0, 200, 100, true, 0, 90, 20, 180},
        {50, 100, 0, 200, 100, true, 50, 50, 0, 100},
        {0, 100, 900, 200, 1000, true, 0, 50, 900, 100},  // destination clip at 1000
        {0, 0, 0, 200, 100, false, 0, 0, 0, 0},          // zero source side: nothing, no division
        {0, 100, 0, 0, 100, false, 0, 0, 0, 0},
        {0, 100, 0, -5, 100, false, 0, 0, 0, 0},
        {0, 100, -300, 200, 100, false, 0, 0, 0, 0},     // clipped away before the later divisions
        {200, 10, 0, 20, 100, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int sx = c.sx, sy = 0, sw = c.sw, sh = 10, dx = c.dx, dy = 0, dw = c.dw, dh = 10;
        const bool visible =
            imaging::ClipStretchArea(sx, sy, sw, sh, dx, dy, dw, dh, c.srcImage, 100, TRect{0, 0, 1000, 1000});
        EXPECT_EQ(c.visible, visible) << c.sx << " " << c.sw << " " << c.dx << " " << c.dw;
        if (visible)
            EXPECT_EQ((std::vector<int>{c.esx, c.esw, c.edx, c.edw, 0, 10, 0, 10}),
                      (std::vector<int>{sx, sw, dx, dw, sy, sh, dy, dh}));
        else
            EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), (std::vector<int>{sw, sh, dw, dh}));
    }
    int sx = 0, sy = 0, sw = 10, sh = 100, dx = 0, dy = -50, dw = 10, dh = 200;
    EXPECT_TRUE(imaging::ClipStretchArea(sx, sy, sw, sh, dx, dy, dw, dh, 10, 100, TRect{0, 0, 1000, 1000}));
    EXPECT_EQ((std::vector<int>{25, 75, 0, 150}), (std::vector<int>{sy, sh, dy, dh}));
}

TEST(Utility, FitAspect) {
    struct Case {
        TRect source, target, expected;
    };
    // The result keeps the source's proportions and is centred: 200x100 in 100x100 becomes 100x50,
    // with 25 free above and below.
    const Case cases[] = {
        {{0, 0, 200, 100}, {0, 0, 100, 100}, {0, 25, 100, 75}},
        {{0, 0, 100, 200}, {10, 10, 110, 110}, {35, 10, 85, 110}},
        {{0, 0, 50, 50}, {0, 0, 300, 100}, {100, 0, 200, 100}},
        {{0, 0, 0, 100}, {5, 5, 100, 100}, {5, 5, 5, 5}},  // empty source: empty result, no division
        {{0, 0, 100, 0}, {5, 5, 100, 100}, {5, 5, 5, 5}},
        // Products beyond 32 bits.
        {{0, 0, 100000, 50000}, {0, 0, 100000, 100000}, {0, 25000, 100000, 75000}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, imaging::FitRectAspect(c.source, c.target));
    EXPECT_EQ((base::TSize{640, 480}), imaging::FitSizeAspect(4000, 3000, 640, 640));
}

TEST(Utility, NormalizeRectAndFormat) {
    TRect r{10, 20, 5, 30};
    imaging::NormalizeRect(r);
    EXPECT_EQ((TRect{5, 20, 10, 30}), r);
    EXPECT_EQ('.', imaging::GetFloatFormatSettings().DecimalSeparator);
}

}  // namespace
