/*
 * Builds small images from known pixels, converts them in place and compares the resulting bytes,
 * palette, size or damage text with values worked out by hand or by a second route. The helpers at
 * the top spell pixels as raw memory, so expectations cover byte order and rounding as well as
 * colour. Because a conversion overwrites its input, a test that needs the earlier picture clones
 * it first. Two tests guard the cost and the numeric range of colour reduction, and one guards the
 * state left behind by a conversion that throws. The last tests call the single-pixel, unpacking
 * and alpha helpers directly on raw arrays.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "imaging/format_conversion.h"
#include "imaging/image_functions.h"
#include "imaging/pixel_access.h"
#include "imaging/resample.h"

namespace {

using namespace imaging;
using Bytes = std::vector<std::uint8_t>;

// Takes alpha in the top byte, then red, green and blue; in an A8R8G8B8 image the same colour lies
// in memory as B, G, R, A. So 0x80FF4020 appears in the byte tables below as 0x20, 0x40, 0xFF,
// 0x80.
TColor32Rec C(std::uint32_t argb) { return TColor32Rec::FromColor(argb); }

// Writes each word low byte first: 0x1234 becomes 0x34, 0x12. Colour words are therefore listed
// blue first, as the bytes are.
Bytes Words(std::initializer_list<std::uint16_t> words) {
    Bytes out;
    for (std::uint16_t w : words) {
        out.push_back(static_cast<std::uint8_t>(w));
        out.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return out;
}

// Copies the bit patterns rather than converting, so a NaN survives and expected floats are
// compared bit for bit.
Bytes Floats(std::initializer_list<float> values) {
    Bytes out(values.size() * 4);
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

// A 1 x 1 image of the format holding the given pixel bytes (and palette).
TImageData OnePixel(TImageFormat format, const Bytes& bytes, const TPalette32& palette = {}) {
    TImageData image;
    EXPECT_TRUE(CreateImageData(1, 1, format, image));
    // The bytes replace the whole buffer on the next line, so a wrong count in a test case would
    // leave an image whose buffer does not fit its format.
    EXPECT_EQ(bytes.size(), image.Bits.size());
    image.Bits = bytes;
    // Bounded by both sizes: a two-entry palette fills entries 0 and 1 and leaves the rest as
    // created, and an empty one changes nothing.
    for (std::size_t i = 0; i < palette.size() && i < image.Palette.size(); ++i) image.Palette[i] = palette[i];
    return image;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// One row of the table below. The bytes are in memory order on both sides, and name labels the
// failure messages.
struct KindCase {
    const char* name;
    TImageFormat src;
    Bytes srcBytes;
    TImageFormat dst;
    Bytes expected;
};

// Worked rows: B 0x20, G 0x40, R 0xFF gives grey 0.114 x 32 + 0.587 x 64 + 0.299 x 255 = 117.46,
// stored as 117. Packed white enters as 255 x 256 = 65280, which is 254 when scaled from 65535
// back to 255. Float alpha 0.5 gives 127.5 and is stored as 127. Bytes widen to words by 257 from
// a plain colour format, but by 256 from a palette or from Gray8.
TEST(ConvertImageFormat, OnePixelPerKindPair) {
    // Built with the same multiplication the expected pixels stand for, because the product need
    // not be exactly 1.0f and the comparison is on bits.
    const float one = 65535.0f * kOneDiv65535;
    // clang-format off
    const KindCase cases[] = {
        {"3 to 4 bytes sets alpha",      ifR8G8B8,  {10, 20, 30},          ifA8R8G8B8,  {10, 20, 30, 255}},
        {"3 to X8 leaves the X byte",    ifR8G8B8,  {10, 20, 30},          ifX8R8G8B8,  {10, 20, 30, 0}},
        {"4 to 3 bytes",                 ifA8R8G8B8, {10, 20, 30, 40},     ifR8G8B8,    {10, 20, 30}},
        {"bytes to 16-bit words x 257",  ifA8R8G8B8, {1, 2, 3, 4},         ifA16R16G16B16, Words({257, 514, 771, 1028})},
        {"packed white enters x 256",    ifR5G6B5,  {0xFF, 0xFF},          ifR8G8B8,    {254, 254, 254}},
        {"colour bytes to Gray8",        ifR8G8B8,  {0x20, 0x40, 0xFF},    ifGray8,     {117}},
        {"16-bit red to Gray16",         ifR16G16B16, Words({0, 0, 65535}), ifGray16,   Words({19595})},
        {"channel to float",             ifA8R8G8B8, {0, 0, 255, 255},     ifA32R32G32B32F, Floats({0, 0, one, one})},
        {"Gray8 to Gray16 x 256",        ifGray8,   {0x80},                ifGray16,    Words({0x8000})},
        {"Gray16 to Gray8 takes the high byte", ifGray16, Words({0x12FF}), ifGray8,     {0x12}},
        {"Gray8 to A8Gray8",             ifGray8,   {0x80},                ifA8Gray8,   {0x80, 0xFF}},
        {"Gray8 to colour bytes",        ifGray8,   {7},                   ifX8R8G8B8,  {7, 7, 7, 0}},
        {"grey and alpha to 16-bit colour", ifA16Gray16, Words({0x1234, 0x5678}), ifA16R16G16B16,
                                                                    Words({0x1234, 0x1234, 0x1234, 0x5678})},
        {"grey to float",                ifGray16,  Words({65535}),        ifR32G32B32F, Floats({one, one, one})},
        {"float clamps 1.5, -0.2, NaN",  ifA32R32G32B32F, Floats({1.5f, -0.2f, kNaN, 1}), ifR8G8B8, {255, 0, 255}},
        {"float to grey with alpha",     ifA32R32G32B32F, Floats({1, 1, 1, 0.5f}), ifA8Gray8, {255, 127}},
        {"float NaN grey is full",       ifR32F,    Floats({kNaN}),        ifGray8,     {255}},
        {"grey float to half float",     ifR32F,    Floats({0.25f}),       ifA16R16G16B16F,
                                                                    Words({0x3400, 0x3400, 0x3400, 0x3C00})},
        {"grey float to colour bytes",   ifR32F,    Floats({0.2f}),        ifA8R8G8B8,  {51, 51, 51, 255}},
        {"grey half float to Gray16",    ifR16F,    Words({0x3C00}),       ifGray16,    Words({65535})},
        {"colour float to grey float",   ifR32G32B32F, Floats({0, 0, 1}),  ifR32F,      Floats({0.299f})},
        {"grey to grey float",           ifGray8,   {255},                 ifR32F,      Floats({one})},
        {"palette entry to bytes",       ifIndex8,  {1},                   ifA8R8G8B8,  {0x20, 0x40, 0xFF, 0x80}},
        {"palette entry to words x 256", ifIndex8,  {1},                   ifR16G16B16, Words({0x2000, 0x4000, 0xFF00})},
        {"palette entry to Gray8",       ifIndex8,  {1},                   ifGray8,     {117}},
        {"palette entry to A16Gray16",   ifIndex8,  {1},                   ifA16Gray16, Words({117 * 257, 0x8000})},
        {"palette entry to float",       ifIndex8,  {1},                   ifA32R32G32B32F,
                                                     Floats({0x20 * kOneDiv255, 0x40 * kOneDiv255, 1.0f * 255 * kOneDiv255, 0x80 * kOneDiv255})},
        {"Gray8 to Index8 keeps the value", ifGray8, {9},                  ifIndex8,    {9}},
        {"Gray16 to Index8 by the high byte", ifGray16, Words({0x12FF}),   ifIndex8,    {0x12}},
        {"RB twins exchange red and blue", ifA16R16G16B16, Words({1, 2, 3, 4}), ifA16B16G16R16, Words({3, 2, 1, 4})},
    };
    // clang-format on
    const TPalette32 palette = {C(0xFF000000), C(0x80FF4020)};
    for (const KindCase& c : cases) {
        TImageData image = OnePixel(c.src, c.srcBytes, c.src == ifIndex8 ? palette : TPalette32{});
        // A failed conversion ends the whole test here, since the checks after it would describe
        // an unconverted image.
        ASSERT_TRUE(ConvertImageFormat(image, c.dst)) << c.name;
        EXPECT_EQ(image.Format, c.dst) << c.name;
        EXPECT_TRUE(IsImageValid(image)) << c.name;
        EXPECT_EQ(image.Bits, c.expected) << c.name;
    }
}

TEST(ConvertImageFormat, IndexedDestinationsGetTheirPalette) {
    // Reducing grey needs no colour search: the pixel value stays as the index and the palette
    // becomes a grey ramp, so entry 9 is opaque 9, 9, 9 and entry 255 is white.
    TImageData gray = OnePixel(ifGray8, {9});
    ASSERT_TRUE(ConvertImageFormat(gray, ifIndex8));
    EXPECT_EQ(gray.Palette[9].Color(), 0xFF090909u);
    EXPECT_EQ(gray.Palette[255].Color(), 0xFFFFFFFFu);

    TImageData indexed = OnePixel(ifIndex8, {1}, {C(0xFF000000), C(0x80FF4020)});
    // The snapshot is taken before the call, as the palette to compare with would otherwise be the
    // one just processed.
    TImageData clone;
    ASSERT_TRUE(CloneImageData(indexed, clone));
    ASSERT_TRUE(ConvertImageFormat(indexed, ifIndex8));  // same format: nothing happens
    EXPECT_EQ(indexed.Palette, clone.Palette);
}

TEST(ConvertImageFormat, TrivialAnswers) {
    TImageData image = OnePixel(ifA8R8G8B8, {1, 2, 3, 4});
    // Comparing the buffer address shows that the pixels were not even reallocated, which equal
    // contents alone would not prove.
    const std::uint8_t* bits = image.Bits.data();
    EXPECT_TRUE(ConvertImageFormat(image, ifDefault));
    EXPECT_EQ(image.Bits.data(), bits);  // own format: the pixels stay where they are
    // A number that is not accepted as a format, and below an image that was never created, are
    // answered with false and not with an exception.
    EXPECT_FALSE(ConvertImageFormat(image, static_cast<TImageFormat>(2)));
    TImageData invalid;
    EXPECT_FALSE(ConvertImageFormat(invalid, ifR8G8B8));

    // Through R8G8B8 and back: alpha comes back full.
    ASSERT_TRUE(ConvertImageFormat(image, ifR8G8B8));
    ASSERT_TRUE(ConvertImageFormat(image, ifA8R8G8B8));
    EXPECT_EQ(image.Bits, (Bytes{1, 2, 3, 255}));
}

// Every hot pair's row converter against the per-pixel rules, over every
// value the source pixel can take per channel.
TEST(ConvertImageFormat, RowShortcutsMatchThePixelRules) {
    const TImageFormat sources[] = {ifR8G8B8, ifA8R8G8B8, ifX8R8G8B8, ifIndex8, ifGray8, ifR5G6B5, ifA1R5G5B5,
                                    ifX1R5G5B5, ifA4R4G4B4, ifX4R4G4B4};
    const TImageFormat destinations[] = {ifR8G8B8, ifA8R8G8B8, ifX8R8G8B8, ifGray8};
    TPalette32 palette(256);
    // Multiplying by an odd number keeps the entries distinct, and the lowest byte, blue, takes
    // each of its 256 values once. Alpha varies too, so a shortcut that mishandles palette alpha
    // shows up.
    for (std::uint32_t i = 0; i < 256; ++i) palette[i] = C(i * 0x9E3779B1u);
    int pairs = 0;
    for (TImageFormat s : sources) {
        const TImageFormatInfo& si = *GetFormatInfo(s);
        // 65536 pixels: every 16-bit value, or for byte channels every
        // value of every channel against a spread of the others.
        const std::int64_t count = 65536;
        Bytes src(static_cast<std::size_t>(count) * static_cast<std::size_t>(si.BytesPerPixel));
        for (std::int64_t i = 0; i < count; ++i) {
            std::uint8_t* p = src.data() + i * si.BytesPerPixel;
            // The first two bytes are the pixel number itself, so a 16-bit format meets each of
            // its 65536 values once and a one-byte format each value 256 times. For pixel 0x0102
            // the four bytes are 2, 1, 2 x 7 + 1 x 13 = 27 and 1 ^ 2 = 3; narrower formats take
            // the leading ones.
            const auto lo = static_cast<std::uint8_t>(i), hi = static_cast<std::uint8_t>(i >> 8);
            const std::uint8_t v[4] = {lo, hi, static_cast<std::uint8_t>(lo * 7 + hi * 13), static_cast<std::uint8_t>(hi ^ lo)};
            std::memcpy(p, v, static_cast<std::size_t>(si.BytesPerPixel));
        }
        for (TImageFormat d : destinations) {
            if (s == d) continue;
            const TImageFormatInfo& di = *GetFormatInfo(d);
            // Both outputs start with the same filler, so a byte that one converter writes and the
            // other skips shows as a difference unless the written value happens to be 0xAA.
            Bytes fast(static_cast<std::size_t>(count) * static_cast<std::size_t>(di.BytesPerPixel), 0xAA);
            Bytes generic(fast.size(), 0xAA);
            // False means the pair has no shortcut and there is nothing to compare; the count
            // after the loops keeps this skip from hiding a lost shortcut.
            if (!detail::ConvertPixelsFast(src.data(), si, palette.data(), fast.data(), di, count)) continue;
            detail::ConvertPixelsGeneric(src.data(), si, palette.data(), generic.data(), di, count);
            ASSERT_EQ(fast, generic) << si.Name << " to " << di.Name;
            ++pairs;
        }
    }
    // Ten sources times four destinations, less the four identical pairs, leaves 36 candidates, of
    // which 19 have a shortcut. Adding or removing a shortcut among these formats changes this
    // number.
    EXPECT_EQ(pairs, 19);  // every hot pair was compared
}

TEST(ConvertImageFormat, TwoColoursReduceToATwoEntryPalette) {
    TImageData image;
    ASSERT_TRUE(CreateImageData(4, 2, ifA8R8G8B8, image));
    // Pixels 0 to 2 are blue and the other five red, so the rarer colour comes first in the image
    // and palette order by population differs from order of appearance.
    for (std::int32_t i = 0; i < 8; ++i) SetImagePixel32(image, i % 4, i / 4, C(i < 3 ? 0xFF0000FF : 0xFFFF0000));
    ASSERT_TRUE(ConvertImageFormat(image, ifIndex8));
    EXPECT_EQ(image.Palette[0].Color(), 0xFFFF0000u);  // the larger population first
    EXPECT_EQ(image.Palette[1].Color(), 0xFF0000FFu);
    // Entries without a colour are opaque black, not transparent or left over from earlier
    // contents.
    for (std::size_t i = 2; i < 256; ++i) ASSERT_EQ(image.Palette[i].Color(), 0xFF000000u);
    EXPECT_EQ(image.Bits, (Bytes{1, 1, 1, 0, 0, 0, 0, 0}));
}

TEST(ConvertImageFormat, ManyColoursReduceToCloseEntries) {
    // The picture holds 64 x 64 = 4096 different colours, sixteen for each of the 256 entries, so
    // they have to be merged.
    TImageData image;
    ASSERT_TRUE(CreateImageData(64, 64, ifR8G8B8, image));
    for (std::int32_t y = 0; y < 64; ++y)
        for (std::int32_t x = 0; x < 64; ++x)
            SetImagePixel32(image, x, y, MakeColor32(255, static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 4), 128));
    TImageData original;
    ASSERT_TRUE(CloneImageData(image, original));
    ASSERT_TRUE(ConvertImageFormat(image, ifIndex8));
    for (std::int32_t y = 0; y < 64; ++y) {
        for (std::int32_t x = 0; x < 64; ++x) {
            const TColor32Rec a = GetImagePixel32(original, x, y), b = GetImagePixel32(image, x, y);
            // The limit is the sum over three channels. An ideal split gives each entry a 4 x 4
            // patch of colours in steps of 4, at most 6 + 6 = 12 from its middle, so 24 allows
            // twice that.
            ASSERT_LE(std::abs(a.R - b.R) + std::abs(a.G - b.G) + std::abs(a.B - b.B), 24) << x << "," << y;
        }
    }
}

// 4200 x 4200 pixels of one colour: value x count passes 32 bits.
TEST(ConvertImageFormat, LargeUniformImageKeepsItsColourWhenReduced) {
    // That is 17,640,000 pixels, and 254 times that is about 4.48 thousand million, past the
    // 4,294,967,296 an unsigned 32-bit sum can hold. A wrapped sum would give a wrong average
    // colour.
    TImageData image;
    ASSERT_TRUE(CreateImageData(4200, 4200, ifR3G3B2, image));
    std::memset(image.Bits.data(), 0xFF, image.Bits.size());
    ASSERT_TRUE(ConvertImageFormat(image, ifIndex8));
    // White arrives as 254 and not 255 because packed formats enter the 16-bit range by x 256, as
    // in the packed row of the table above.
    EXPECT_EQ(image.Palette[0].Color(), 0xFFFEFEFEu);
    EXPECT_EQ(image.Bits.front(), 0);
    EXPECT_EQ(image.Bits.back(), 0);
}

TEST(ConvertImageFormat, ColoursSharingOneHistogramBucketReduceQuickly) {
    // Every colour with the same A + 11 B + 59 R + 119 G lands in one bucket
    // of the histogram; tens of thousands of them must not cost a search of
    // the whole chain each.
    std::vector<std::uint32_t> colours;
    for (std::int32_t g = 0; g < 256; ++g)
        for (std::int32_t r = 0; r < 256; ++r)
            for (std::int32_t b = 0; b < 256; ++b) {
                // Solves for the alpha that brings the sum to 24000 and keeps the colour when it
                // fits a byte. With g = 200, r = 1 and b = 2 it is 24000 - 22 - 59 - 23800 = 119,
                // so that colour is kept.
                const std::int32_t a = 24000 - 11 * b - 59 * r - 119 * g;
                if (a >= 0 && a <= 255)
                    colours.push_back(static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(r) << 16 |
                                      static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b));
            }
    // Guards the test itself: with few colours even a full search of the chain would finish in
    // time.
    ASSERT_GT(colours.size(), 60000u);
    TImageData image;
    ASSERT_TRUE(CreateImageData(static_cast<std::int32_t>(colours.size()), 1, ifA8R8G8B8, image));
    // Works because a 32-bit colour word on a little-endian machine has the B, G, R, A byte order
    // of the pixels.
    std::memcpy(image.Bits.data(), colours.data(), image.Bits.size());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ConvertImageFormat(image, ifIndex8));
    // A wide bound meant for slow machines. Searching a chain of 60000 entries for each new colour
    // would take around 1.8 thousand million steps.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A picture whose sides are no whole blocks keeps its size in a block
// format: the edge blocks are padded with its last column and row, not
// the picture stretched to fill them.
TEST(ConvertImageFormat, BlockFormatsKeepThePictureSize) {
    // Ten pixels need three blocks of four. The colour edge at x = 5 falls inside the second
    // block, so that block holds both colours, and stretching the picture to 12 would move the
    // edge.
    TImageData image;
    ASSERT_TRUE(CreateImageData(10, 10, ifA8R8G8B8, image));
    for (std::int32_t y = 0; y < 10; ++y)
        for (std::int32_t x = 0; x < 10; ++x) SetImagePixel32(image, x, y, C(x < 5 ? 0xFFFF0000 : 0xFF0000FF));
    for (TImageFormat format : {ifDXT1, ifDXT3, ifDXT5, ifBTC, ifATI1N}) {
        SCOPED_TRACE(FormatDisplayName(format));
        TImageData block;
        ASSERT_TRUE(CloneImageData(image, block));
        ASSERT_TRUE(ConvertImageFormat(block, format));
        EXPECT_EQ(block.Width, 10);
        EXPECT_EQ(block.Height, 10);
        // Storage covers the padded 12 x 12 area while Width and Height stay 10; for DXT1 that is
        // nine blocks of 8 bytes, 72 in total.
        EXPECT_EQ(block.Size, CheckedImageSize(format, 12, 12));
        EXPECT_TRUE(IsImageValid(block));
        ASSERT_TRUE(ConvertImageFormat(block, ifA8R8G8B8));
        ASSERT_EQ(block.Width, 10);
        TImageData expected;
        ASSERT_TRUE(CloneImageData(image, expected));
        // The expected picture takes the same detour through the format's nearest plain one, so a
        // loss of channels or precision there is not mistaken for moved pixels.
        ASSERT_TRUE(ConvertImageFormat(expected, GetFormatInfo(format)->SpecialNearestFormat));
        ASSERT_TRUE(ConvertImageFormat(expected, ifA8R8G8B8));
        // Two flat colours survive every block codec: no pixel moved.
        EXPECT_EQ(block.Bits, expected.Bits);
    }
}

TEST(ConvertImageFormat, FailedConversionLeavesTheImageIntact) {
    // 2^27 grey pixels fit the size limit; as 16-byte float pixels they do
    // not, so the conversion fails after it started.
    TImageData image;
    // As floats the pixels would need 2^27 x 16 = 2^31 bytes, one more than a signed 32-bit size
    // can hold.
    ASSERT_TRUE(CreateImageData(1 << 14, 1 << 13, ifGray8, image));
    // A marker away from the start, so that a buffer cleared or partly overwritten during the
    // failed attempt is noticed.
    image.Bits[12345] = 77;
    const std::uint8_t* bits = image.Bits.data();
    try {
        ConvertImageFormat(image, ifA32R32G32B32F);
        ADD_FAILURE() << "the conversion should fail";
    } catch (const EImagingError& e) {
        // Searching backwards from position 0 can match at the start alone, so this is a prefix
        // test; the text after the @ differs between runs and is left out.
        EXPECT_EQ(std::string(e.what()).rfind("Error while converting image to format \"A32R32G32B32F\". Image @", 0), 0u)
            << e.what();
    }
    EXPECT_EQ(image.Format, ifGray8);
    // The old buffer must still be in place, not a copy restored afterwards, so the new pixels may
    // replace it no earlier than the conversion has succeeded.
    EXPECT_EQ(image.Bits.data(), bits);
    EXPECT_EQ(image.Bits.size(), std::size_t{1} << 27);
    EXPECT_EQ(image.Bits[12345], 77);
    EXPECT_TRUE(IsImageValid(image));
}

// A picture read from a damaged source stays damaged whatever it becomes:
// a loader that converts or copies after decoding must not pass a cut file
// for a whole one.
TEST(ConvertImageFormat, DamageTravelsWithThePicture) {
    struct Case {
        const char* name;
        TImageFormat from;
        TImageFormat to;
    };
    // Each row takes a different kind of conversion, since a route that builds a fresh image has
    // to carry the damage text across itself.
    const Case cases[] = {
        {"plain", ifGray8, ifA8Gray8},         {"to indexed", ifR8G8B8, ifIndex8},
        {"to a block format", ifA8R8G8B8, ifDXT1}, {"from 1-bit", ifBinary, ifGray8},
        {"red and blue twins", ifR16G16B16, ifB16G16R16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TImageData image;
        ASSERT_TRUE(CreateImageData(8, 8, c.from, image));
        image.Damage = std::string(kDamageEndsEarly);
        ASSERT_TRUE(ConvertImageFormat(image, c.to));
        EXPECT_EQ(image.Format, c.to);
        EXPECT_EQ(image.Damage, kDamageEndsEarly);
    }
    TImageData image;
    ASSERT_TRUE(CreateImageData(8, 8, ifR8G8B8, image));
    image.Damage = std::string(kDamageCorrupt);
    TImageData clone;
    ASSERT_TRUE(CloneImageData(image, clone));
    EXPECT_EQ(clone.Damage, kDamageCorrupt);
    // Cloning and resizing are checked in a chain: the resize starts from the clone, so the mark
    // has to survive both.
    ASSERT_TRUE(ResizeImage(clone, 3, 5, rfNearest));
    EXPECT_EQ(clone.Damage, kDamageCorrupt);
}

TEST(ConvertPixel, ThroughTheFloatAccessors) {
    const std::uint8_t argb[4] = {0x20, 0x40, 0xFF, 0x80};
    float fp[4] = {};
    ConvertPixel(argb, fp, ifA8R8G8B8, ifA32R32G32B32F, nullptr, nullptr);
    // The float pixel keeps the byte order of the source, so element 2 is red, here 0xFF.
    EXPECT_EQ(fp[2], 255 * kOneDiv255);
    std::uint8_t index = 9;
    const TPalette32 palette = {C(0xFF000000), C(0x80FF4020)};
    // The destination palette is the last argument. The float colour is matched against it and
    // finds entry 1; index starts at 9 so that the result proves a write.
    ConvertPixel(fp, &index, ifA32R32G32B32F, ifIndex8, nullptr, palette.data());
    EXPECT_EQ(index, 1);
    std::uint8_t untouched = 5;
    // A block format has no storage for a single pixel, so the call leaves the destination alone.
    ConvertPixel(argb, &untouched, ifA8R8G8B8, ifDXT1, nullptr, nullptr);
    EXPECT_EQ(untouched, 5);
}

TEST(Unpacking, BitsToBytes) {
    // Two rows of 3 pixels, rows 2 bytes apart.
    const std::uint8_t ones[4] = {0b10100000, 0xEE, 0b01100000, 0xEE};
    Bytes out(6);
    Convert1To8(ones, out.data(), 3, 2, 2, false);
    EXPECT_EQ(out, (Bytes{1, 0, 1, 0, 1, 1}));
    // The last argument spreads the values over 0 to 255: one-bit pixels are multiplied by 255,
    // two-bit ones by 85 and four-bit ones by 17.
    Convert1To8(ones, out.data(), 3, 2, 2, true);
    EXPECT_EQ(out, (Bytes{255, 0, 255, 0, 255, 255}));
    // The first byte reads 3, 1, 2, 0 in pairs of bits. A row has three pixels, so the fourth pair
    // is skipped and the next row starts at a new byte.
    const std::uint8_t twos[2] = {0b11011000, 0b00011011};
    Convert2To8(twos, out.data(), 3, 2, 1, true);
    EXPECT_EQ(out, (Bytes{255, 85, 170, 0, 85, 170}));
    // The high half comes first, so 0xF1, 0x20 gives 15, 1, 2 and the low half of the second byte
    // is unused.
    const std::uint8_t fours[4] = {0xF1, 0x20, 0x3E, 0x00};
    Convert4To8(fours, out.data(), 3, 2, 2, true);
    EXPECT_EQ(out, (Bytes{255, 17, 34, 51, 238, 0}));
    // Rows of two bytes lie three bytes apart, and the third byte of each is dropped.
    const std::uint8_t padded[6] = {1, 2, 0xEE, 3, 4, 0xEE};
    Bytes packed(4);
    RemovePadding(padded, packed.data(), 2, 1, 3, 2);
    EXPECT_EQ(packed, (Bytes{1, 2, 3, 4}));
}

TEST(Unpacking, AlphaTests) {
    // The top bit of a word is its alpha. The count decides how many values are looked at, so the
    // same array answers false for one and true for two.
    const std::uint16_t words[2] = {0x7FFF, 0x8000};
    EXPECT_FALSE(Has16BitAlpha(1, words));
    EXPECT_TRUE(Has16BitAlpha(2, words));
    // For 32-bit pixels an alpha of 1 is already enough to count.
    const std::uint32_t longs[2] = {0xFFFFFF, 0x1000000};
    EXPECT_FALSE(Has32BitAlpha(1, longs));
    EXPECT_TRUE(Has32BitAlpha(2, longs));
    // A palette is judged the other way round: full alpha counts as none, and an entry just below
    // it, 0xFE, makes the answer true.
    const TColor32Rec pal[2] = {C(0xFF000000), C(0xFE000000)};
    EXPECT_FALSE(PaletteHasAlpha(pal, 1));
    EXPECT_TRUE(PaletteHasAlpha(pal, 2));
}

}  // namespace
