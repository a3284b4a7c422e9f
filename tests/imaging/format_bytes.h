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

}  // namespace imaging::testing
