#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/exception.h"
#include "base/geometry.h"

namespace imaging {

/// A numeric argument outside the domain of a mathematical routine.
class EMathError : public base::Exception {
public:
    using base::Exception::Exception;
};

// ---- Text and files ----

/// The extension after the last dot of the name part, without the dot; empty
/// when there is none. A name ending in a lone dot answers ".".
std::string ExtractFileExtNoDot(std::string_view fileName);

/// True when fileName matches mask: "*" any run of characters, "?" one
/// character (trailing "?" may also match nothing), an empty mask everything.
/// Without case sensitivity letters are compared upper-cased.
bool MatchWildcardMask(std::string_view fileName, std::string_view mask, bool caseSensitive);

// ---- Checksums and bytes ----

namespace detail {
constexpr std::array<std::uint32_t, 256> MakeCrc32Table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
}  // namespace detail

/// The reflected CRC-32 table (polynomial $EDB88320), fixed at compile time so
/// no start-up order can see it unfilled.
inline constexpr std::array<std::uint32_t, 256> Crc32Table = detail::MakeCrc32Table();

/// Runs size bytes through crc. No inversion before or after: callers that
/// need the usual checksum start from $FFFFFFFF and invert the result.
void UpdateCrc32(std::uint32_t& crc, const void* data, std::int64_t size);

/// Swaps two values.
void ExchangeValues(std::uint8_t& a, std::uint8_t& b);
void ExchangeValues(std::uint16_t& a, std::uint16_t& b);
void ExchangeValues(std::int32_t& a, std::int32_t& b);
void ExchangeValues(std::uint32_t& a, std::uint32_t& b);

/// Reverses the byte order of count 16-bit (32-bit) values in place.
void ByteSwapWords(void* data, std::int64_t count);
void ByteSwapLongWords(void* data, std::int64_t count);

/// Fill size bytes with a repeated value (little-endian). A size that is not
/// a multiple of the value's width ends with its low bytes: the low word when
/// two bytes are left over, then the low byte when one is.
void FillBytesWith(void* data, std::int64_t size, std::uint8_t value);
void FillWordsWith(void* data, std::int64_t size, std::uint16_t value);
void FillLongWordsWith(void* data, std::int64_t size, std::uint32_t value);

// ---- Numbers ----

/// base raised to exponent; 1 when exponent is 0, 0 for a zero base and a
/// positive exponent. Raises EMathError for a negative base and for a zero
/// base with a negative exponent instead of answering NaN or infinity.
float PowSingle(float base, float exponent);

/// Mipmap levels from width x height down to 1 x 1 (0 when a side is below 1).
std::int32_t CountMipMapLevels(std::int32_t width, std::int32_t height);

/// Slices of a volume texture over mipMaps levels: depth, then depth halved
/// per level but never below 1. 0 when depth is below 1.
std::int64_t CountVolumeLevels(std::int32_t depth, std::int32_t mipMaps);

// ---- Rectangles ----

/// Clips an area to clip in place; widths never become negative.
void ClipAreaToRect(std::int32_t& x, std::int32_t& y, std::int32_t& width, std::int32_t& height,
                    const base::TRect& clip);

/// Clips a copy from a source image into a destination clip rectangle in
/// place. A resulting width or height of 0 or less means nothing to copy.
void ClipCopyArea(std::int32_t& srcX, std::int32_t& srcY, std::int32_t& width, std::int32_t& height,
                  std::int32_t& dstX, std::int32_t& dstY, std::int32_t srcImageWidth,
                  std::int32_t srcImageHeight, const base::TRect& dstClip);

/// Clips a stretch in place, keeping source and destination in proportion.
/// Answers false, with all four sizes set to 0, when nothing is left to draw
/// (a side 0 or less on entry or after clipping), so no size is ever divided
/// by zero.
bool ClipStretchArea(std::int32_t& srcX, std::int32_t& srcY, std::int32_t& srcWidth, std::int32_t& srcHeight,
                     std::int32_t& dstX, std::int32_t& dstY, std::int32_t& dstWidth, std::int32_t& dstHeight,
                     std::int32_t srcImageWidth, std::int32_t srcImageHeight, const base::TRect& dstClip);

/// The largest rectangle with the source's aspect ratio centred in target.
/// An empty source answers an empty rectangle at the target's top-left.
base::TRect FitRectAspect(const base::TRect& sourceRect, const base::TRect& targetRect);

/// The size of FitRectAspect for a width x height source in fitWidth x fitHeight.
base::TSize FitSizeAspect(std::int32_t width, std::int32_t height, std::int32_t fitWidth, std::int32_t fitHeight);

/// Swaps edges where needed so that Left <= Right and Top <= Bottom.
void NormalizeRect(base::TRect& r);

// ---- Number format ----

/// Number-format settings that do not follow the user's locale.
struct TFormatSettings {
    char DecimalSeparator = '.';
    char ThousandSeparator = ',';
};

/// The settings numbers in text-based image files are written with.
constexpr TFormatSettings GetFloatFormatSettings() { return {}; }

}  // namespace imaging
