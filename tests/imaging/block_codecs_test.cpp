/*
 * Encodes small images, mostly single 4 x 4 blocks, into block-compressed and binary formats,
 * compares the packed bytes with values worked out by hand, then decodes them and checks pixels.
 * Conversion works in place: ConvertImageFormat replaces the format and the bytes of the image it
 * is given, so packed bytes have to be read before the image is turned back. Flipping and rotating
 * a compressed image are covered too, and there the format has to survive the edit.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/block_codecs.h"
#include "imaging/format_conversion.h"
#include "imaging/image_functions.h"
#include "imaging/pixel_access.h"

namespace {

using namespace imaging;
using Bytes = std::vector<std::uint8_t>;

TColor32Rec C(std::uint32_t argb) { return TColor32Rec::FromColor(argb); }

// A 4 x 4 A8R8G8B8 image with the given 16 colours, row by row.
TImageData Block(const std::vector<std::uint32_t>& colors) {
    TImageData image;
    EXPECT_TRUE(CreateImageData(4, 4, ifA8R8G8B8, image));
    // Pixel k lands at column k % 4 and row k / 4, so k = 6 is (2, 1). The vector needs at least
    // 16 entries, as the index is not checked.
    for (std::int32_t k = 0; k < 16; ++k) SetImagePixel32(image, k % 4, k / 4, C(colors[static_cast<std::size_t>(k)]));
    return image;
}

// Joins bytes 4 to 7, low byte first, so pixel k owns bits 2k and 2k + 1. Bytes 0 to 3 hold the
// two end colours.
std::uint32_t Indices(const TImageData& dxt1) {
    return std::uint32_t{dxt1.Bits[4]} | std::uint32_t{dxt1.Bits[5]} << 8 | std::uint32_t{dxt1.Bits[6]} << 16 |
           std::uint32_t{dxt1.Bits[7]} << 24;
}

constexpr std::uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kClear = 0x00000000;

TEST(BlockCodecs, Dxt1TwoColourBlockIsExact) {
    std::vector<std::uint32_t> colors(16, kRed);
    // Index 1 at pixels 1, 4, 10 and 15 sets bits 2, 8, 20 and 30, which together make 0x40100104.
    for (std::size_t k : {1u, 4u, 10u, 15u}) colors[k] = kBlue;
    TImageData image = Block(colors);
    ASSERT_TRUE(ConvertImageFormat(image, ifDXT1));
    ASSERT_EQ(image.Size, 8);
    EXPECT_EQ(image.Bits[0] | image.Bits[1] << 8, 0xF800);  // the larger word first: four colours
    EXPECT_EQ(image.Bits[2] | image.Bits[3] << 8, 0x001F);
    EXPECT_EQ(Indices(image), 0x40100104u);  // blue pixels index 1
    ASSERT_TRUE(ConvertImageFormat(image, ifA8R8G8B8));
    // Channels of 0 and 255 survive the cut to 5 and 6 bits, so the comparison can be exact.
    for (std::int32_t k = 0; k < 16; ++k)
        EXPECT_EQ(GetImagePixel32(image, k % 4, k / 4).Color(), colors[static_cast<std::size_t>(k)]) << k;
}

TEST(BlockCodecs, Dxt1TransparentPixelsGetIndex3) {
    std::vector<std::uint32_t> colors(16, kRed);
    colors[0] = colors[5] = kClear;
    colors[9] = kBlue;
    TImageData image = Block(colors);
    ASSERT_TRUE(ConvertImageFormat(image, ifDXT1));
    // Taken now because the conversion back replaces the bytes. Pixel 5 sits at bits 10 and 11.
    const std::uint32_t indices = Indices(image);
    EXPECT_EQ(indices & 3, 3u);
    EXPECT_EQ((indices >> 10) & 3, 3u);
    // The smaller word first selects the three-colour rule.
    EXPECT_LE(image.Bits[0] | image.Bits[1] << 8, image.Bits[2] | image.Bits[3] << 8);
    ASSERT_TRUE(ConvertImageFormat(image, ifA8R8G8B8));
    EXPECT_EQ(GetImagePixel32(image, 0, 0).A, 0);
    EXPECT_EQ(GetImagePixel32(image, 1, 1).A, 0);
    EXPECT_EQ(GetImagePixel32(image, 1, 2).Color(), kBlue);
    EXPECT_EQ(GetImagePixel32(image, 3, 3).Color(), kRed);
}

TEST(BlockCodecs, Dxt5AlphaModes) {
    // Alpha indices: pixel 0 -> 2, pixel 1 -> 6, pixel 2 -> 7, the rest 0.
    const std::uint64_t bits = 2u | 6u << 3 | 7u << 6;
    // Builds one block by hand, with the 3-bit indices packed low byte first into bytes 2 to 7,
    // and returns the alpha of the top row, which is the fourth byte of each pixel. Index 2 gives
    // 1303 / 7 = 186 for the ends 200 and 100, but 602 / 5 = 120 for 100 and 200.
    auto decode = [&](std::uint8_t a0, std::uint8_t a1) {
        Bytes block(16, 0);
        block[0] = a0;
        block[1] = a1;
        for (int i = 0; i < 6; ++i) block[2 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
        Bytes out(64);
        detail::DecodeBlockImage(ifDXT5, block.data(), 4, 4, out.data());
        return Bytes{out[3], out[7], out[11], out[15]};
    };
    // a1 < a0: six interpolated values.
    EXPECT_EQ(decode(200, 100), (Bytes{(6 * 200 + 1 * 100 + 3) / 7, (2 * 200 + 5 * 100 + 3) / 7, (1 * 200 + 6 * 100 + 3) / 7, 200}));
    // Otherwise four interpolated values, then 0 and 255.
    EXPECT_EQ(decode(100, 200), (Bytes{(4 * 100 + 1 * 200 + 2) / 5, 0, 255, 100}));

    // The encoder spans the block's alpha range.
    std::vector<std::uint32_t> colors(16, 0x80FF0000);
    colors[3] = 0x10FF0000;
    colors[12] = 0xF0FF0000;
    TImageData image = Block(colors);
    ASSERT_TRUE(ConvertImageFormat(image, ifDXT5));
    EXPECT_EQ(image.Bits[0], 0xF0);
    EXPECT_EQ(image.Bits[1], 0x10);
    ASSERT_TRUE(ConvertImageFormat(image, ifA8R8G8B8));
    EXPECT_EQ(GetImagePixel32(image, 3, 0).A, 0x10);
    EXPECT_EQ(GetImagePixel32(image, 0, 3).A, 0xF0);
    // The ends 240 and 16 give steps of 32, so 128 falls halfway between 112 and 144 and comes
    // back 16 off, inside the tolerance of 20.
    EXPECT_NEAR(GetImagePixel32(image, 1, 1).A, 0x80, 0x14);
}

TEST(BlockCodecs, OtherFormatsRoundTrip) {
    // Dxt3 keeps the top nibble of alpha; ATI2N keeps red and green exactly
    // when a block holds at most two values of each.
    std::vector<std::uint32_t> colors(16, 0x7FFF2000);
    colors[6] = 0xFF0040FF;
    // Alpha 0x7F is cut to the nibble 7 and widened to 0x77. ATI2N stores neither blue nor alpha,
    // so these come back as 0 and 255.
    for (TImageFormat format : {ifDXT3, ifATI2N}) {
        TImageData image = Block(colors);
        ASSERT_TRUE(ConvertImageFormat(image, format));
        ASSERT_TRUE(ConvertImageFormat(image, ifA8R8G8B8));
        const TColor32Rec a = GetImagePixel32(image, 0, 0), b = GetImagePixel32(image, 2, 1);
        if (format == ifDXT3) {
            EXPECT_EQ(a.A, 0x77);
            EXPECT_EQ(b.A, 0xFF);
        } else {
            EXPECT_EQ(a.Color(), 0xFFFF2000u);
            EXPECT_EQ(b.Color(), 0xFF004000u);
        }
    }
    // BTC: two greys, split at the mean.
    TImageData gray;
    ASSERT_TRUE(CreateImageData(4, 4, ifGray8, gray));
    // The mean is (5 x 200 + 11 x 40) / 16 = 90. The first five pixels lie above it and set bits 0
    // to 4, giving 0x1F.
    for (std::size_t k = 0; k < 16; ++k) gray.Bits[k] = k < 5 ? 200 : 40;
    ASSERT_TRUE(ConvertImageFormat(gray, ifBTC));
    EXPECT_EQ(gray.Bits, (Bytes{40, 200, 0x1F, 0x00}));
    ASSERT_TRUE(ConvertImageFormat(gray, ifATI1N));  // special to special through Gray8
    ASSERT_TRUE(ConvertImageFormat(gray, ifGray8));
    EXPECT_EQ(gray.Bits[4], 200);
    EXPECT_EQ(gray.Bits[5], 40);
}

TEST(BlockCodecs, BinaryThresholdAndRows) {
    TImageData gray;
    ASSERT_TRUE(CreateImageData(9, 2, ifGray8, gray));
    // The value 128 itself stays clear. The leftmost pixel takes the top bit, so pixels 4 to 7
    // (129 to 132) fill the low half of the first byte and pixel 8 opens the second.
    for (std::size_t i = 0; i < 9; ++i) gray.Bits[i] = static_cast<std::uint8_t>(125 + i);  // 125..133
    gray.Bits[17] = 255;
    ASSERT_TRUE(ConvertImageFormat(gray, ifBinary));
    // Rows of 2 bytes; greys above the default threshold 128 set their bit.
    EXPECT_EQ(gray.Bits, (Bytes{0b00001111, 0b10000000, 0, 0b10000000}));
    ASSERT_TRUE(ConvertImageFormat(gray, ifGray8));
    EXPECT_EQ(gray.Bits[3], 0);
    EXPECT_EQ(gray.Bits[4], 255);
    EXPECT_EQ(gray.Bits[17], 255);
}

TEST(BlockCodecs, EditingSpecialImagesGoesThroughA8R8G8B8) {
    std::vector<std::uint32_t> colors(16, kRed);
    for (std::size_t k = 0; k < 4; ++k) colors[k] = kBlue;  // top row
    TImageData image = Block(colors);
    ASSERT_TRUE(ConvertImageFormat(image, ifDXT1));
    ASSERT_TRUE(FlipImage(image));
    EXPECT_EQ(image.Format, ifDXT1);
    // A quarter turn to the left sends (x, y) to (y, 3 - x), so the bottom row y = 3 becomes
    // column 3.
    RotateImage(image, 90);
    EXPECT_EQ(image.Format, ifDXT1);
    ASSERT_TRUE(ConvertImageFormat(image, ifA8R8G8B8));
    // Flipped: blue at the bottom; turned left: blue on the right.
    EXPECT_EQ(GetImagePixel32(image, 3, 0).Color(), kBlue);
    EXPECT_EQ(GetImagePixel32(image, 0, 0).Color(), kRed);
}

}  // namespace
