#pragma once

// Saving to and loading from bytes through a file format's own stream and
// memory entries, for the format tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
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

/// The bytes of a text.
inline Bytes TextBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

/// a followed by b.
inline Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/// The message of a load that must raise EImagingError (a test failure
/// when it succeeds or leaves images behind).
inline std::string LoadError(TImageFileFormat& format, const Bytes& bytes, bool onlyFirstLevel = true) {
    TDynImageDataArray images;
    try {
        format.LoadFromMemory(bytes.data(), static_cast<std::int64_t>(bytes.size()), images, onlyFirstLevel);
    } catch (const EImagingError& e) {
        EXPECT_TRUE(images.empty());
        return e.what();
    }
    ADD_FAILURE() << "the load succeeded";
    return {};
}

/// Whether the format's content test accepts bytes; a test failure when
/// the test leaves the position moved.
inline bool Recognises(TImageFileFormat& format, Bytes bytes) {
    TMemoryHandleRec rec;
    InitMemoryHandle(bytes.data(), static_cast<std::int64_t>(bytes.size()), rec);
    TIOContext context{&MemoryIOTable, &rec};
    const bool result = format.TestFormat(context);
    EXPECT_EQ(rec.Position, 0);
    return result;
}

}  // namespace imaging::testing
