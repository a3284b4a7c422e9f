/*
 * Builds, copies and fills small images in memory for filter tests, and reads or sets single
 * pixels as 32-bit colours. Filled builds on MakeImage and Fill, and Fill on Put; Noise writes the
 * raw bytes instead.
 */
#pragma once

// Small pictures for the filter tests.

#include <gtest/gtest.h>

#include <cstdint>

#include "imaging/image_functions.h"
#include "imaging/pixel_access.h"

namespace filtertest {

inline imaging::TImageData MakeImage(std::int32_t w, std::int32_t h,
                                     imaging::TImageFormat format = imaging::ifA8R8G8B8) {
    imaging::TImageData image;
    // EXPECT and not ASSERT, as ASSERT returns without a value and does not compile in a function
    // that returns one.
    EXPECT_TRUE(imaging::CreateImageData(w, h, format, image));
    return image;
}

inline imaging::TImageData Clone(const imaging::TImageData& image) {
    imaging::TImageData copy;
    EXPECT_TRUE(imaging::CloneImageData(image, copy));
    return copy;
}

/// Random bytes, with the first row counting 0, 1, 2 ... in every byte of a
/// pixel so every channel meets every value.
inline imaging::TImageData Noise(std::int32_t w, std::int32_t h, imaging::TImageFormat format,
                                 std::uint32_t seed = 2463534242u) {
    imaging::TImageData image = MakeImage(w, h, format);
    for (std::uint8_t& b : image.Bits) {
        // An xorshift step: the same seed gives the same picture, and a seed of 0 would stay 0 and
        // make all these bytes 0.
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        b = static_cast<std::uint8_t>(seed);
    }
    const auto bpp = static_cast<std::size_t>(imaging::GetFormatInfo(format)->BytesPerPixel);
    // With 4 bytes per pixel, bytes 0 to 3 become 0 and bytes 4 to 7 become 1. Every value occurs
    // only from a width of 256 on, and the height must be at least 1.
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * bpp; ++i)
        image.Bits[i] = static_cast<std::uint8_t>(i / bpp);
    return image;
}

/// Pixel (x, y) as $AARRGGBB.
inline std::uint32_t Pixel(const imaging::TImageData& image, std::int32_t x, std::int32_t y) {
    return imaging::GetImagePixel32(image, x, y).Color();
}

inline void Put(imaging::TImageData& image, std::int32_t x, std::int32_t y, std::uint32_t argb) {
    imaging::SetImagePixel32(image, x, y, imaging::TColor32Rec::FromColor(argb));
}

inline void Fill(imaging::TImageData& image, std::uint32_t argb) {
    for (std::int32_t y = 0; y < image.Height; ++y)
        for (std::int32_t x = 0; x < image.Width; ++x) Put(image, x, y, argb);
}

/// A w x h picture of one colour.
inline imaging::TImageData Filled(std::int32_t w, std::int32_t h, std::uint32_t argb,
                                  imaging::TImageFormat format = imaging::ifA8R8G8B8) {
    imaging::TImageData image = MakeImage(w, h, format);
    Fill(image, argb);
    return image;
}

}  // namespace filtertest
