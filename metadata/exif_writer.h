#pragma once

// TExifData's writer (SaveToStream, MergeIntoJpeg, SaveToJPEG) is declared
// with the class in exif_data.h; this header names the layout constants
// that callers and tests share.

#include <cstdint>

namespace metadata {

/// Thumbnails whose JPEG stream is longer than this are drawn again at
/// 160 x 120 before they are written (0xF000).
inline constexpr std::int64_t kMaxThumbnailStreamSize = 61440;
/// The most data one JPEG segment can carry.
inline constexpr std::int64_t kMaxJpegSegmentData = 65533;

}  // namespace metadata
