#pragma once

// Checks the format tests share: a content test on bytes, and pixels as
// RGBA bytes to compare with what another program decodes from a file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/file_format.h"
#include "imaging/format_conversion.h"
#include "imaging/image_functions.h"
#include "tests/imaging/format_bytes.h"
#include "tests/support/test_support.h"

namespace imaging::testing {

/// Whether format's content test accepts the first size bytes of bytes; a
/// test failure when the test leaves the position moved.
inline bool RecognisesContent(TImageFileFormat& format, const std::vector<std::uint8_t>& bytes, std::size_t size) {
    std::vector<std::uint8_t> head(bytes.begin(),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(std::min(size, bytes.size())));
    TMemoryHandleRec rec;
    InitMemoryHandle(head.data(), static_cast<std::int64_t>(head.size()), rec);
    TIOContext context{&MemoryIOTable, &rec};
    const bool recognised = format.TestFormat(context);
    EXPECT_EQ(rec.Position, 0) << "the content test moved the position";
    return recognised;
}

/// The pixel format a 4 x 4 image of source comes back in after format
/// saved and loaded it.
inline TImageFormat FormatAfterRoundTrip(TImageFileFormat& format, TImageFormat source) {
    TImageData image;
    EXPECT_TRUE(CreateImageData(4, 4, source, image));
    return LoadFromBytes(format, SaveToBytes(format, image)).Format;
}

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
    EXPECT_EQ(testsupport::RunCommand("convert '" + file + "[" + std::to_string(frame) +
                                      "]' -colorspace sRGB -depth 8 RGBA:" + out),
              0);
    return testsupport::ReadAll(out);
}

}  // namespace imaging::testing
