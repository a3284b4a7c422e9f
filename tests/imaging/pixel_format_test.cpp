/*
 * Pins down the imaging library's pixel formats byte by byte: what each plain format stores and
 * reads back, how sizes are computed, when an image counts as valid, and how floats become halves.
 * Most tests fetch a format's row with GetFormatInfo and call the accessors in that row directly
 * on a small byte buffer. The generic readers, the image-level accessors and the size check are
 * then held to the same rows. kPixelCases is the central table, and a sweep over all 256 ids ties
 * it to the library's own list, so the two have to change together. The tests share only constant
 * data and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "base/format.h"
#include "imaging/image_data.h"
#include "imaging/pixel_access.h"

namespace {

using namespace imaging;
using Bytes = std::vector<std::uint8_t>;

TColor32Rec C(std::uint32_t argb) { return TColor32Rec::FromColor(argb); }

// A palette whose entry 1 is the colour the Index8 row writes.
TPalette32 TestPalette() {
    // Entry 1 equals the colour written in the ifIndex8 row, so that row must store index 1 and
    // read the same colour back, alpha included.
    TPalette32 palette(256);
    palette[0] = C(0xFF000000);
    palette[1] = C(0x80FF0000);
    return palette;
}

// Bytes stand in memory order, low byte first: ifA4R4G4B4 packs 0x80FF0000 into the word 0x8F00,
// listed as 00 8F. In ifR3G3B2, 0x804020 keeps red 4, green 2 and blue 0, which is binary 100 010
// 00 or 0x88. The value read may differ from the one written, because narrow channels drop low
// bits, grey formats drop the hue and formats without alpha read as opaque.
struct PixelCase {
    TImageFormat format;
    std::uint32_t written;  // $AARRGGBB through the row's 32-bit writer
    Bytes bytes;            // the pixel afterwards, starting from zero bytes
    std::uint32_t read;     // the row's 32-bit reader on those bytes
};

// clang-format off
const PixelCase kPixelCases[] = {
    {ifIndex8,          0x80FF0000, {0x01},                         0x80FF0000},
    {ifGray8,           0x80FF0000, {0x4C},                         0xFF4C4C4C},  // Round(255 x 0.299) = 76
    {ifA8Gray8,         0x80FF0000, {0x4C, 0x80},                   0x804C4C4C},
    {ifGray16,          0x80FF0000, {0x4C, 0x4C},                   0xFF4C4C4C},
    {ifGray32,          0x80FF0000, {0x00, 0x00, 0x4C, 0x4C},       0xFF4C4C4C},
    {ifGray64,          0x80FF0000, {0, 0, 0, 0, 0, 0, 0x4C, 0x4C}, 0xFF4C4C4C},
    {ifA16Gray16,       0x80FF0000, {0x4C, 0x4C, 0x80, 0x80},       0x804C4C4C},
    {ifX5R1G1B1,        0xFFFFFFFF, {0x07},                         0xFFFEFEFE},
    {ifR3G3B2,          0xFF804020, {0x88},                         0xFF904700},
    {ifR5G6B5,          0xFFFFFFFF, {0xFF, 0xFF},                   0xFFFEFEFE},  // packed path enters x 256
    {ifA1R5G5B5,        0x80FF0000, {0x00, 0xFC},                   0xFEFE0000},
    {ifA4R4G4B4,        0x80FF0000, {0x00, 0x8F},                   0x87FE0000},
    {ifX1R5G5B5,        0xFFFFFFFF, {0xFF, 0x7F},                   0xFFFEFEFE},
    {ifX4R4G4B4,        0xFFFFFFFF, {0xFF, 0x0F},                   0xFFFEFEFE},
    {ifR8G8B8,          0xFFFFFFFF, {0xFF, 0xFF, 0xFF},             0xFFFFFFFF},
    {ifR8G8B8,          0x80FF4020, {0x20, 0x40, 0xFF},             0xFFFF4020},
    {ifA8R8G8B8,        0x80FF4020, {0x20, 0x40, 0xFF, 0x80},       0x80FF4020},
    {ifX8R8G8B8,        0x80FF4020, {0x20, 0x40, 0xFF, 0x00},       0xFFFF4020},  // X byte untouched
    {ifR16G16B16,       0x80FF4020, {0x20, 0x20, 0x40, 0x40, 0xFF, 0xFF},             0xFFFF4020},
    {ifA16R16G16B16,    0x80FF4020, {0x20, 0x20, 0x40, 0x40, 0xFF, 0xFF, 0x80, 0x80}, 0x80FF4020},
    {ifB16G16R16,       0x80FF4020, {0xFF, 0xFF, 0x40, 0x40, 0x20, 0x20},             0xFFFF4020},  // red in word 0
    {ifA16B16G16R16,    0x80FF4020, {0xFF, 0xFF, 0x40, 0x40, 0x20, 0x20, 0x80, 0x80}, 0x80FF4020},
    {ifR32F,            0x80FF0000, {0x87, 0x16, 0x99, 0x3E},       0xFF4C4C4C},  // grey 0.299
    {ifA32R32G32B32F,   0xFFFF0000, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F}, 0xFFFF0000},
    {ifA32B32G32R32F,   0xFFFF0000, {0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F}, 0xFFFF0000},
    {ifR16F,            0x80FF0000, {0xC9, 0x34},                   0xFF4C4C4C},
    {ifA16R16G16B16F,   0xFFFF0000, {0, 0, 0, 0, 0x00, 0x3C, 0x00, 0x3C}, 0xFFFF0000},
    {ifA16B16G16R16F,   0xFFFF0000, {0x00, 0x3C, 0, 0, 0, 0, 0x00, 0x3C}, 0xFFFF0000},
    {ifR32G32B32F,      0xFFFF0000, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F}, 0xFFFF0000},
    {ifB32G32R32F,      0xFFFF0000, {0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0}, 0xFFFF0000},
};
// clang-format on

TEST(PixelFormat, EveryPlainFormatWritesAndReadsItsBytes) {
    const TPalette32 palette = TestPalette();
    // Indexed by format id, so the sweep below can compare the table with what the library
    // registers.
    std::vector<bool> covered(256, false);
    for (const PixelCase& c : kPixelCases) {
        SCOPED_TRACE(FormatDisplayName(c.format));
        const TImageFormatInfo* info = GetFormatInfo(c.format);
        ASSERT_NE(nullptr, info);
        // Must hold before the setter runs: the buffer gets its length from the table row, and a
        // format with wider pixels would write past its end.
        ASSERT_EQ(static_cast<std::size_t>(info->BytesPerPixel), c.bytes.size());
        // The zero start is part of the expectation: the ifX8R8G8B8 setter skips its X byte, so
        // the 00 listed there is this initial value.
        Bytes pixel(c.bytes.size(), 0);
        info->SetPixel32(pixel.data(), *info, palette.data(), C(c.written));
        EXPECT_EQ(c.bytes, pixel);
        EXPECT_EQ(c.read, info->GetPixel32(pixel.data(), *info, palette.data()).Color());
        // The generic path must agree with the row's own reader.
        EXPECT_EQ(c.read, ReadPixel32Any(pixel.data(), *info, palette.data()).Color());
        covered[c.format] = true;
    }
    // Checks coverage in both directions. A plain format without a row in kPixelCases fails here,
    // and so does a special format that has one.
    for (int id = 0; id < 256; ++id) {
        const TImageFormatInfo* info = GetFormatInfo(static_cast<TImageFormat>(id));
        // ifDefault resolves to the row of another format, so it has no table row of its own and
        // would fail the coverage check.
        if (info == nullptr || id == ifDefault) continue;
        EXPECT_EQ(!info->IsSpecial, covered[static_cast<std::size_t>(id)]) << id;
        // A plain format needs all four accessors; a special one must lack at least one, which
        // keeps callers from treating its data as single pixels.
        const bool hasAccessors = info->GetPixel32 && info->SetPixel32 && info->GetPixelFP && info->SetPixelFP;
        EXPECT_EQ(!info->IsSpecial, hasAccessors) << id;
    }
}

// The one-channel float formats hold grey: a grey value, even beyond 0..1,
// is kept as it is and read back on all three channels; colour goes in as
// its grey; alpha reads as opaque.
TEST(PixelFormat, OneChannelFloatFormatsHoldGrey) {
    const TImageFormatInfo& r32f = *GetFormatInfo(ifR32F);
    Bytes pixel(4, 0);
    // The arguments run alpha, red, green, blue. 1.75 is exact in binary, so equality can be
    // demanded, and a setter that clamped to 1 would be caught. The alpha of 0.25 is lost and
    // comes back as 1.
    r32f.SetPixelFP(pixel.data(), r32f, nullptr, MakeColorFP(0.25f, 1.75f, 1.75f, 1.75f));
    EXPECT_EQ(MakeColorFP(1.0f, 1.75f, 1.75f, 1.75f), r32f.GetPixelFP(pixel.data(), r32f, nullptr));
    r32f.SetPixelFP(pixel.data(), r32f, nullptr, MakeColorFP(0.25f, 0.75f, 0.5f, 0.125f));
    // Computed with the library's own function rather than written as a literal, so that the exact
    // comparison does not fail on the last bit of a float.
    const float grey = GrayOfFloats(0.75f, 0.5f, 0.125f);
    EXPECT_EQ(MakeColorFP(1.0f, grey, grey, grey), ReadPixelFPAny(pixel.data(), r32f, nullptr));

    const TImageFormatInfo& r16f = *GetFormatInfo(ifR16F);
    // The buffer is still the four bytes of the single-precision pixel; the half format uses just
    // the first two.
    r16f.SetPixelFP(pixel.data(), r16f, nullptr, MakeColorFP(0.25f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(MakeColorFP(1.0f, 0.5f, 0.5f, 0.5f), ReadPixelFPAny(pixel.data(), r16f, nullptr));
}

TEST(PixelFormat, FloatWritesRoundHalvesToEvenClampAndMapNaNToZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float scaled;
        std::uint32_t expected;
    };
    // The ties tell the rounding modes apart: rounding halves up would turn 0.5 into 1, 2.5 into 3
    // and 254.5 into 255. The second argument of RoundClampFloat is the upper limit, so 300 and
    // infinity both end at 255.
    for (const Case& c : {Case{0.5f, 0}, Case{1.5f, 2}, Case{2.5f, 2}, Case{254.5f, 254}, Case{254.51f, 255},
                          Case{-3.0f, 0}, Case{300.0f, 255}, Case{nan, 0}, Case{inf, 255}, Case{-inf, 0}})
        EXPECT_EQ(c.expected, RoundClampFloat(c.scaled, 255)) << c.scaled;

    // NaN through a real setter of each integer kind lands as 0, not as garbage.
    for (TImageFormat format : {ifA8R8G8B8, ifR8G8B8, ifA8Gray8, ifA16R16G16B16, ifGray16, ifR5G6B5}) {
        const TImageFormatInfo& info = *GetFormatInfo(format);
        // Filled with 0xAA so that a byte the setter failed to write shows up instead of passing
        // as zero.
        Bytes pixel(static_cast<std::size_t>(info.BytesPerPixel), 0xAA);
        info.SetPixelFP(pixel.data(), info, nullptr, MakeColorFP(nan, nan, nan, nan));
        EXPECT_EQ(Bytes(pixel.size(), 0), pixel) << FormatDisplayName(format);
    }
}

TEST(PixelFormat, GreyFromFloatWeighsTheChannels) {
    // The ifA16Gray16 case has the same value in every channel, so it proves the tie rule for grey
    // and alpha but not which of them comes first. The kPixelCases row of that format shows grey
    // in the low word.
    struct Case {
        TImageFormat format;
        TColorFPRec color;
        Bytes bytes;
    };
    // Pure red: 0.299 x 65535 = 19594.97 -> 19595 ($4C8B); 0.299 x 255 = 76.245 -> 76.
    // Mid grey: 0.5 x 65535 = 32767.5, a tie, to the even 32768.
    for (const Case& c : {Case{ifGray16, MakeColorFP(1, 1, 0, 0), {0x8B, 0x4C}},
                          Case{ifGray8, MakeColorFP(1, 1, 0, 0), {0x4C}},
                          Case{ifA16Gray16, MakeColorFP(0.5f, 0.5f, 0.5f, 0.5f), {0x00, 0x80, 0x00, 0x80}}}) {
        const TImageFormatInfo& info = *GetFormatInfo(c.format);
        Bytes pixel(c.bytes.size(), 0);
        info.SetPixelFP(pixel.data(), info, nullptr, c.color);
        EXPECT_EQ(c.bytes, pixel) << FormatDisplayName(c.format);
    }
}

TEST(PixelFormat, Gray32AndGray64KeepEveryBitThroughTheGreyCarrier) {
    const TImageFormatInfo& gray32 = *GetFormatInfo(ifGray32);
    const TImageFormatInfo& gray64 = *GetFormatInfo(ifGray64);
    // Every byte differs, so a lost or swapped one is noticed. A carrier holding just the top 16
    // bits would return 00 00 56 78 here.
    const Bytes src32{0x12, 0x34, 0x56, 0x78};
    Bytes dst32(4, 0);
    WriteGrayPixel16(dst32.data(), gray32, ReadGrayPixel16(src32.data(), gray32));
    EXPECT_EQ(src32, dst32);
    const Bytes src64{1, 2, 3, 4, 5, 6, 7, 8};
    Bytes dst64(8, 0);
    WriteGrayPixel16(dst64.data(), gray64, ReadGrayPixel16(src64.data(), gray64));
    EXPECT_EQ(src64, dst64);
}

TEST(PixelFormat, IndexWriterStoresNearestEntryOrLowByteOfNoMatch) {
    const TPalette32 palette = TestPalette();
    const TImageFormatInfo& index8 = *GetFormatInfo(ifIndex8);
    Bytes pixel(1, 0);
    // One step away from entry 1 in red, green and blue, so no entry matches exactly and the
    // nearest one has to be searched for.
    index8.SetPixel32(pixel.data(), index8, palette.data(), C(0x80FE0101));
    EXPECT_EQ(1, pixel[0]);
    // A count of zero or a null palette gives -1 rather than an index, and the entries are not
    // touched.
    EXPECT_EQ(-1, FindPaletteColor(palette.data(), 0, C(0)));
    EXPECT_EQ(-1, FindPaletteColor(nullptr, 256, C(0)));
    // Every entry at the largest distance: the first is still the nearest.
    const TPalette32 black(256, C(0x00000000));
    // The pixel still holds 1 from the earlier write, so the 0 expected next proves that the
    // setter really stored an index.
    index8.SetPixel32(pixel.data(), index8, black.data(), C(0xFFFFFFFF));
    EXPECT_EQ(0, pixel[0]);
}

TEST(PixelFormat, LookupsByIdIncludingDefaultAndUnknown) {
    TImageFormatInfo info;
    ASSERT_TRUE(FetchFormatInfo(ifDefault, info));
    EXPECT_EQ(ifA8R8G8B8, info.Format);
    EXPECT_FALSE(FetchFormatInfo(static_cast<TImageFormat>(7), info));
    // The record was filled by the successful lookup above; a failed lookup has to clear it, or a
    // caller could go on using the accessors of the previous format.
    EXPECT_EQ(nullptr, info.GetPixelsSize);
    EXPECT_EQ("Unknown and unsupported format", FormatDisplayName(static_cast<TImageFormat>(255)));
    EXPECT_EQ("A16B16G16R16F", FormatDisplayName(ifA16B16G16R16F));
    // The red-blue swap must point both ways, so that swapping twice leads back to the starting
    // format.
    EXPECT_EQ(ifA16R16G16B16F, GetFormatInfo(ifA16B16G16R16F)->RBSwapFormat);
    EXPECT_EQ(ifA16B16G16R16F, GetFormatInfo(ifA16R16G16B16F)->RBSwapFormat);
    EXPECT_EQ(ifGray8, GetFormatInfo(ifBinary)->SpecialNearestFormat);
    int known = 0;
    for (int id = 0; id < 256; ++id) known += IsFormatKnown(static_cast<TImageFormat>(id)) ? 1 : 0;
    // Adding or removing a format changes this count; a new plain format also needs a row in
    // kPixelCases.
    EXPECT_EQ(37, known);  // 36 rows plus the default id
}

TEST(PixelFormat, SizesOfBlockAndBitFormats) {
    struct Case {
        TImageFormat format;
        std::int64_t width, height, size;
    };
    // Partial blocks count as whole ones: 10 x 10 pixels take 3 x 3 blocks of 4 x 4, giving 9 x 8
    // = 72 bytes for ifDXT1, 9 x 16 = 144 for ifDXT5 and 9 x 4 = 36 for ifBTC. Rows of ifBinary
    // are padded to full bytes, so 10 x 3 pixels take 2 x 3 = 6.
    for (const Case& c : {Case{ifDXT1, 10, 10, 72}, Case{ifATI1N, 10, 10, 72}, Case{ifDXT5, 10, 10, 144},
                          Case{ifBTC, 10, 10, 36}, Case{ifBinary, 10, 3, 6}, Case{ifBinary, 1, 1, 1},
                          Case{ifA8R8G8B8, 10, 10, 400}, Case{ifDefault, 10, 10, 400}})
        EXPECT_EQ(c.size, CheckedImageSize(c.format, c.width, c.height)) << FormatDisplayName(c.format);
}

TEST(PixelFormat, SizeCheckRefusesWhatWouldOverflowOrIsEmpty) {
    struct Case {
        TImageFormat format;
        std::int64_t width, height;
    };
    const std::int64_t maxInt = std::numeric_limits<std::int32_t>::max();
    // Several sizes would look harmless after wrapping: 65536 x 65536 pixels of 16 bytes is 2^36,
    // whose low 32 bits are zero. ifGray8 at 65536 x 32768 is 2^31, one more than a signed 32-bit
    // size can hold, and a width of 0xFFFFFFFF would turn into -1 if narrowed before the check.
    for (const Case& c : {Case{ifA8R8G8B8, 0, 10}, Case{ifA8R8G8B8, 10, -1}, Case{ifA8R8G8B8, maxInt, maxInt},
                          Case{ifA32R32G32B32F, 65536, 65536}, Case{ifGray8, 65536, 32768},
                          Case{ifGray8, 0xFFFFFFFFll, 1}, Case{ifDXT1, maxInt, maxInt},
                          Case{static_cast<TImageFormat>(7), 10, 10}})
        EXPECT_EQ(-1, CheckedImageSize(c.format, c.width, c.height)) << c.width << " x " << c.height;
    EXPECT_EQ(2147450880, CheckedImageSize(ifGray8, 65535, 32768));  // just below the limit
    // The row functions themselves saturate rather than wrap.
    EXPECT_GT(StdPixelsSize(ifA32R32G32B32F, std::numeric_limits<std::int32_t>::max(),
                            std::numeric_limits<std::int32_t>::max()),
              kMaxImageSize);
}

// Builds a zero-filled image whose size, buffer and palette agree, so each test can break one of
// them alone. The format must be known and the dimensions acceptable: CheckedImageSize answers -1
// otherwise, which would become an enormous buffer length.
TImageData MakeImage(TImageFormat format, std::int32_t width, std::int32_t height) {
    TImageData image;
    image.Width = width;
    image.Height = height;
    image.Format = format;
    image.Size = static_cast<std::int32_t>(CheckedImageSize(format, width, height));
    image.Bits.assign(static_cast<std::size_t>(image.Size), 0);
    const std::int32_t entries = GetFormatInfo(format)->PaletteEntries;
    if (entries > 0) image.Palette.assign(static_cast<std::size_t>(entries), TColor32Rec{});
    return image;
}

TEST(PixelFormat, ValidityNeedsConsistentSizeBufferAndPalette) {
    EXPECT_FALSE(IsImageValid(TImageData{}));
    TImageData image = MakeImage(ifR8G8B8, 5, 4);
    EXPECT_TRUE(IsImageValid(image));
    image.Size += 1;
    EXPECT_FALSE(IsImageValid(image));
    // Restores the correct 60 bytes (5 x 4 x 3), so that the next refusal is due to the shortened
    // buffer alone.
    image.Size -= 1;
    image.Bits.pop_back();
    EXPECT_FALSE(IsImageValid(image));

    TImageData indexed = MakeImage(ifIndex8, 3, 3);
    EXPECT_TRUE(IsImageValid(indexed));
    indexed.Palette.clear();
    EXPECT_FALSE(IsImageValid(indexed));

    TImageData empty;
    empty.Format = ifA8R8G8B8;  // zero by zero "fits" its size function, but is no image
    EXPECT_FALSE(IsImageValid(empty));
}

TEST(PixelFormat, ImagePixelsGoThroughTheGenericPaths) {
    TImageData image = MakeImage(ifX8R8G8B8, 3, 2);
    // Pixel (2, 1) starts at byte (1 x 3 + 2) x 4 = 20 and is the last of the 24-byte image.
    SetImagePixel32(image, 2, 1, C(0x80FF4020));
    // The row's own writer leaves the X byte alone; the generic one stores alpha there.
    EXPECT_EQ((Bytes{0x20, 0x40, 0xFF, 0x80}), Bytes(image.Bits.begin() + 20, image.Bits.end()));
    EXPECT_EQ(0xFFFF4020u, GetImagePixel32(image, 2, 1).Color());
    // An untouched pixel reads as opaque black, so a result of plain 0 in the checks below can
    // only mean that the access was refused.
    EXPECT_EQ(0xFF000000u, GetImagePixel32(image, 0, 0).Color());

    TImageData gray = MakeImage(ifGray8, 2, 2);
    SetImagePixelFP(gray, 1, 0, MakeColorFP(1, 1, 1, 1));
    EXPECT_EQ(255, gray.Bits[1]);
    EXPECT_FLOAT_EQ(1.0f, GetImagePixelFP(gray, 1, 0).G);

    // Stray coordinates and a short buffer are refused instead of reaching past the pixels.
    for (const auto& [x, y] : {std::pair{-1, 0}, std::pair{3, 0}, std::pair{0, 2}, std::pair{0, -1}}) {
        SetImagePixel32(image, x, y, C(0xFFFFFFFF));
        EXPECT_EQ(0u, GetImagePixel32(image, x, y).Color());
    }
    // Leaves two pixels of the first row while width and height stay as they were, so the
    // coordinates alone would still allow pixel (2, 1), which needs bytes 20 to 23.
    image.Bits.resize(8);
    SetImagePixel32(image, 2, 1, C(0xFFFFFFFF));
    EXPECT_EQ(0u, GetImagePixel32(image, 2, 1).Color());
    TImageData indexed = MakeImage(ifIndex8, 2, 2);
    // Index 0 would still find an entry among the 16, yet the read is refused: the palette must
    // have its full length whatever index the pixel holds.
    indexed.Palette.resize(16);
    EXPECT_EQ(0u, GetImagePixel32(indexed, 0, 0).Color());

    // A 4 x 4 ifDXT1 image is a single block of 8 bytes with no separately addressable pixels, so
    // the write has to leave it alone and the read gives 0.
    TImageData block = MakeImage(ifDXT1, 4, 4);
    SetImagePixel32(block, 0, 0, C(0xFFFFFFFF));
    EXPECT_EQ(Bytes(8, 0), block.Bits);
    EXPECT_EQ(0u, GetImagePixel32(block, 0, 0).Color());
}

TEST(PixelFormat, HalfFloatConversion) {
    struct Case {
        float value;
        std::uint16_t half;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Ties go up here, unlike in RoundClampFloat: 1 + 2^-11 lies midway between 0x3C00 and 0x3C01,
    // and rounding to even would pick the former. 65520 is midway between the largest half, 65504,
    // and 65536, so it becomes infinity. Denormals count in units of 2^-24, so 1023.5 units round
    // to 1024, which is the bit pattern 0x0400.
    for (const Case& c : {Case{1.0f + std::ldexp(1.0f, -11), 0x3C01},  // tie rounds up
                          Case{65520.0f, 0x7C00}, Case{65519.0f, 0x7BFF}, Case{65504.0f, 0x7BFF},
                          Case{-2.0f, 0xC000}, Case{-0.0f, 0x8000}, Case{inf, 0x7C00}, Case{-inf, 0xFC00},
                          Case{std::ldexp(1.0f, -24), 0x0001},   // smallest denormal
                          Case{std::ldexp(1.0f, -25), 0x0001},   // half of it rounds up
                          Case{std::ldexp(1.0f, -26), 0x0000},   // below: zero
                          Case{-std::ldexp(1.0f, -30), 0x8000},  // keeps its sign
                          Case{std::ldexp(1023.5f, -24), 0x0400}})  // carries into the smallest normal
        EXPECT_EQ(c.half, SingleToHalf(c.value)) << c.value;

    // Every half survives the way to single and back; NaNs stay NaN.
    for (std::uint32_t h = 0; h <= 0xFFFF; ++h) {
        const auto half = static_cast<std::uint16_t>(h);
        const float single = HalfToSingle(half);
        // An exponent of all ones with a nonzero fraction is a NaN. Just the NaN property is
        // required to survive, not the fraction bits; infinities take the exact comparison below.
        if ((half & 0x7C00) == 0x7C00 && (half & 0x03FF) != 0) {
            ASSERT_TRUE(std::isnan(single)) << h;
            const std::uint16_t back = SingleToHalf(single);
            ASSERT_TRUE((back & 0x7C00) == 0x7C00 && (back & 0x03FF) != 0) << h;
        } else {
            ASSERT_EQ(half, SingleToHalf(single)) << h;
        }
    }
}

TEST(PixelFormat, DescribeImageShowsSizeInBytesOrKiB) {
    TImageData small = MakeImage(ifGray8, 10, 10);
    const std::string text = DescribeImage(small);
    EXPECT_NE(std::string::npos, text.find("info: Width = 10px, Height = 10px, Format = Gray8, Size = 100 B, Bits @"))
        << text;
    // The description opens with the address of the image record itself, so it is compared with
    // the text cut off before " info".
    EXPECT_EQ(base::Format("Image @%p", {static_cast<const void*>(&small)}), text.substr(0, text.find(" info")));
    EXPECT_NE(std::string::npos,
              text.find(base::Format("Palette @%p.", {static_cast<const void*>(nullptr)})));

    // 100 x 100 x 4 = 40000 bytes, which is 39.06 KiB and is shown without the fraction.
    TImageData large = MakeImage(ifA8R8G8B8, 100, 100);
    EXPECT_NE(std::string::npos, DescribeImage(large).find("Size = 39 KiB"));
    // Even an image that was never set up must yield a description, with the placeholder format
    // name and zero bytes.
    TImageData unknown;
    EXPECT_NE(std::string::npos, DescribeImage(unknown).find("Format = Unknown and unsupported format, Size = 0 B"));
}

}  // namespace
