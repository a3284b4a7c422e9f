/*
 * Checks the YCbCr and CMYK to RGB conversions against fixed results at the ends and middle of the
 * channel ranges. The 8-bit functions run over tables, with the inputs added to a failure message
 * so that the row can be found; the 16-bit ones are checked inline after each table. Both widths
 * are compared through the same int vectors.
 */
#include "imaging/colors.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> Rgb(int r, int g, int b) { return {r, g, b}; }

TEST(Colors, YCbCrCorners) {
    struct Case {
        int y, cb, cr, r, g, b;
    };
    const Case cases[] = {
        {0, 128, 128, 0, 0, 0},
        {255, 128, 128, 255, 255, 255},
        {128, 128, 128, 128, 128, 128},
        {0, 0, 0, 0, 135, 0},        // 0.34414*128 + 0.71414*128 = 135.4; R and B clamp at 0
        {255, 255, 255, 255, 121, 255},
        {76, 85, 255, 254, 0, 0},     // pure red, rounded back
    };
    for (const Case& c : cases) {
        std::uint8_t r = 0, g = 0, b = 0;
        imaging::YCbCrToRGB(static_cast<std::uint8_t>(c.y), static_cast<std::uint8_t>(c.cb),
                            static_cast<std::uint8_t>(c.cr), r, g, b);
        EXPECT_EQ(Rgb(c.r, c.g, c.b), Rgb(r, g, b)) << c.y << " " << c.cb << " " << c.cr;
    }
    std::uint16_t r = 0, g = 0, b = 0;
    imaging::YCbCrToRGB16(65535, 32768, 32768, r, g, b);
    EXPECT_EQ(Rgb(65535, 65535, 65535), Rgb(r, g, b));
    // Green gets 0.34414 * 32768 - 0.71414 * 32767, about -12123, and so ends at 0.
    imaging::YCbCrToRGB16(0, 0, 65535, r, g, b);
    EXPECT_EQ(Rgb(45939, 0, 0), Rgb(r, g, b));  // 1.402 * 32767, clamps elsewhere
}

TEST(Colors, CmykCorners) {
    struct Case {
        int c, m, y, k, r, g, b;
    };
    // The expected values fit (255 - ink) * (255 - K) / 255: with C and K at 128, red is 127 * 127
    // / 255 = 63.
    const Case cases[] = {
        {0, 0, 0, 0, 255, 255, 255},
        {255, 255, 255, 255, 0, 0, 0},
        {128, 0, 0, 128, 63, 127, 127},
        {0, 0, 0, 255, 0, 0, 0},
        {255, 0, 0, 0, 0, 255, 255},
    };
    for (const Case& c : cases) {
        std::uint8_t r = 0, g = 0, b = 0;
        imaging::CMYKToRGB(static_cast<std::uint8_t>(c.c), static_cast<std::uint8_t>(c.m),
                           static_cast<std::uint8_t>(c.y), static_cast<std::uint8_t>(c.k), r, g, b);
        EXPECT_EQ(Rgb(c.r, c.g, c.b), Rgb(r, g, b)) << c.c << " " << c.m << " " << c.y << " " << c.k;
    }
    std::uint16_t r = 0, g = 0, b = 0;
    imaging::CMYKToRGB16(0, 0, 0, 0, r, g, b);
    EXPECT_EQ(Rgb(65535, 65535, 65535), Rgb(r, g, b));
    imaging::CMYKToRGB16(65535, 65535, 65535, 65535, r, g, b);
    EXPECT_EQ(Rgb(0, 0, 0), Rgb(r, g, b));
    // Red is 32767 * 32767 / 65535 = 16383.25, so 16383.
    imaging::CMYKToRGB16(32768, 0, 65535, 32768, r, g, b);
    EXPECT_EQ(Rgb(16383, 32767, 0), Rgb(r, g, b));
}

}  // namespace
