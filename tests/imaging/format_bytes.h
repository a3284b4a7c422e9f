#pragma once

// Saving to and loading from bytes through a file format's own stream and
// memory entries, for the format tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "base/stream.h"
#include "imaging/file_format.h"
#include "imaging/format_conversion.h"
#include "imaging/image_functions.h"

namespace imaging::testing {

using Bytes = std::vector<std::uint8_t>;

/// The bytes format writes for image; empty (and a test failure) when the save answers false.
inline Bytes SaveToBytes(TImageFileFormat& format, const TImageData& image) {
    base::TMemoryStream stream;
    EXPECT_TRUE(format.SaveToStream(stream, std::span<const TImageData>(&image, 1), true));
    return stream.Data();
}

/// The one image format reads from bytes; empty (and a test failure) otherwise.
inline TImageData LoadFromBytes(TImageFileFormat& format, const Bytes& bytes) {
    TDynImageDataArray images;
    EXPECT_TRUE(format.LoadFromMemory(bytes.data(), static_cast<std::int64_t>(bytes.size()), images, true));
    if (images.size() != 1) return {};
    return std::move(images.front());
}

/// The image's pixels as R, G, B, A bytes, the way other tools write them
/// out for comparison.
inline Bytes ToRgba(const TImageData& image) {
    TImageData argb;
    EXPECT_TRUE(CloneImageData(image, argb));
    EXPECT_TRUE(ConvertImageFormat(argb, ifA8R8G8B8));
    Bytes rgba;
    for (std::size_t i = 0; i < argb.Bits.size(); i += 4)
        rgba.insert(rgba.end(), {argb.Bits[i + 2], argb.Bits[i + 1], argb.Bits[i], argb.Bits[i + 3]});
    return rgba;
}

}  // namespace imaging::testing
