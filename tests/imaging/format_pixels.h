#pragma once

// Pixels of loaded and saved images as RGBA bytes, to compare with what
// another program decodes from the same file.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/format_conversion.h"
#include "imaging/image_functions.h"
#include "tests/support/test_support.h"

namespace imaging::testing {

/// A deep copy of image (a test failure when it cannot be made).
inline TImageData CloneOf(const TImageData& image) {
    TImageData clone;
    EXPECT_TRUE(CloneImageData(image, clone));
    return clone;
}

/// The image's pixels as R, G, B, A bytes, rows top to bottom.
inline std::vector<std::uint8_t> AsRgba(const TImageData& image) {
    TImageData argb = CloneOf(image);
    EXPECT_TRUE(ConvertImageFormat(argb, ifA8R8G8B8));
    std::vector<std::uint8_t> rgba;
    rgba.reserve(argb.Bits.size());
    for (std::size_t i = 0; i + 3 < argb.Bits.size(); i += 4)
        rgba.insert(rgba.end(), {argb.Bits[i + 2], argb.Bits[i + 1], argb.Bits[i], argb.Bits[i + 3]});
    return rgba;
}

/// ImageMagick's decode of one frame of a file as R, G, B, A bytes (8 bits
/// each), written through a file in dir.
inline std::vector<std::uint8_t> ImageMagickRgba(const testsupport::TempDir& dir, const std::string& file,
                                                 int frame = 0) {
    const std::string out = dir.File("imagemagick.rgba");
    EXPECT_EQ(testsupport::RunCommand("convert '" + file + "[" + std::to_string(frame) + "]' -colorspace sRGB -depth 8 RGBA:" +
                                      out),
              0);
    return testsupport::ReadAll(out);
}

}  // namespace imaging::testing
