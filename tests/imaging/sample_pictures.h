#pragma once

// Small pictures for the tests that move pixels between images and
// bitmaps, and the measure they compare pictures by.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "imaging/format_conversion.h"
#include "imaging/image_functions.h"
#include "imaging/pixel_access.h"

namespace imaging::testing {

/// width x height pixels of different colours, alpha 0, 100 or 255 in
/// turn, converted to format.
inline TImageData SamplePicture(std::int32_t width, std::int32_t height, TImageFormat format) {
    TImageData image;
    EXPECT_TRUE(CreateImageData(width, height, ifA8R8G8B8, image));
    for (std::int32_t i = 0; i < width * height; ++i) {
        const auto v = static_cast<std::uint8_t>(i * 12);
        const std::uint8_t alpha = i % 3 == 0 ? 0 : i % 3 == 1 ? 100 : 255;
        SetImagePixel32(image, i % width, i / width,
                        MakeColor32(alpha, v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(v ^ 0x6C)));
    }
    EXPECT_TRUE(ConvertImageFormat(image, format));
    return image;
}

/// The largest difference of one channel between the pictures, both seen
/// as A8R8G8B8 (1000 when their sizes differ).
inline std::int32_t MaxChannelDifference(const TImageData& a, const TImageData& b) {
    if (a.Width != b.Width || a.Height != b.Height) return 1000;
    TImageData p, q;
    EXPECT_TRUE(CloneImageData(a, p) && ConvertImageFormat(p, ifA8R8G8B8));
    EXPECT_TRUE(CloneImageData(b, q) && ConvertImageFormat(q, ifA8R8G8B8));
    if (p.Bits.size() != q.Bits.size()) return 1000;
    std::int32_t most = 0;
    for (std::size_t i = 0; i < p.Bits.size(); ++i) most = std::max(most, std::abs(p.Bits[i] - q.Bits[i]));
    return most;
}

}  // namespace imaging::testing
