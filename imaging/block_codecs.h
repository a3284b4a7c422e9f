#pragma once

// Encoders and decoders of the block-compressed and 1-bit formats. They work
// on raw pixel buffers; conversion decides when to call them.

#include <cstdint>

#include "imaging/image_data.h"

namespace imaging::detail {

/// Decodes a width x height image of a special format into dst, an image of
/// the format's nearest plain format (A8R8G8B8 or Gray8) of the same size.
/// Blocks that reach past the image write only the pixels inside it.
void DecodeBlockImage(TImageFormat format, const std::uint8_t* src, std::int32_t width, std::int32_t height,
                      std::uint8_t* dst);

/// Encodes src, a width x height image of the format's nearest plain format,
/// into dst, sized by the format's size rule for width x height. Blocks that
/// reach past the image repeat its last column and row. binaryThreshold is
/// the grey above which a Binary pixel is set.
void EncodeBlockImage(TImageFormat format, const std::uint8_t* src, std::int32_t width, std::int32_t height,
                      std::uint8_t* dst, std::int32_t binaryThreshold);

}  // namespace imaging::detail
