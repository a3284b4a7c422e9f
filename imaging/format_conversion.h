#pragma once

// Conversion of whole images between pixel formats, the one-pixel
// conversion, colour reduction by median cut, and the small bit-unpacking
// helpers of the file formats.

#include <cstdint>
#include <memory>

#include "imaging/image_data.h"

namespace imaging {

/// Converts the image in place to destFormat (ifDefault gives A8R8G8B8),
/// keeping its damage note.
/// False for an invalid image or an unknown destination; true at once when
/// the format is already the destination's. On an error the image is left
/// as it was and EImagingError (or the inner error, prefixed) is raised.
/// Conversion to an indexed format reduces the colours by median cut.
bool ConvertImageFormat(TImageData& image, TImageFormat destFormat);

/// One pixel from srcFormat to dstFormat through the floating-point
/// accessors (an indexed destination gets the nearest palette entry).
/// Nothing for an unknown or special format.
void ConvertPixel(const void* src, void* dst, TImageFormat srcFormat, TImageFormat dstFormat,
                  const TColor32Rec* srcPalette, const TColor32Rec* dstPalette);

// ---- Colour reduction ----

/// Steps of MedianCutReduce, combined as bits; they run in this order.
enum TReduceColorsAction : std::uint8_t {
    raCreateHistogram = 1,  // clear the histogram
    raUpdateHistogram = 2,  // add the source pixels
    raMakeColorMap = 4,     // cut the colour space and fill the palette
    raMapImage = 8,         // write each source pixel's palette index into dst
};
inline constexpr std::uint8_t kReduceColorsAll = raCreateHistogram | raUpdateHistogram | raMakeColorMap | raMapImage;

/// The state of one colour reduction: a hashed histogram of the masked
/// colours and the boxes of the median cut. Each reduction owns one, so
/// reductions on several threads never meet.
class TColorReduction {
public:
    TColorReduction();
    ~TColorReduction();
    TColorReduction(const TColorReduction&) = delete;
    TColorReduction& operator=(const TColorReduction&) = delete;

    /// Empties the histogram.
    void Clear();
    /// Counts numPixels pixels of srcInfo's format, each channel masked.
    void AddPixels(std::int64_t numPixels, const std::uint8_t* src, const TImageFormatInfo& srcInfo,
                   std::uint8_t channelMask);
    /// Cuts the counted colours into at most maxColors (clamped to 2..4096)
    /// boxes and writes maxColors entries to palette: the box colours, most
    /// populous first, then opaque black. Empties the histogram.
    void MakeColorMap(std::int32_t maxColors, std::uint8_t channelMask, TColor32Rec* palette);
    /// Writes each source pixel's box index (0 when no box holds it) with
    /// dstInfo's BytesPerPixel.
    void MapPixels(std::int64_t numPixels, const std::uint8_t* src, const TImageFormatInfo& srcInfo,
                   std::uint8_t* dst, const TImageFormatInfo& dstInfo) const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

/// Runs the steps named in actions over one TColorReduction made for this
/// call (so the histogram starts empty whether or not raCreateHistogram is
/// given). Conversions pass kReduceColorsAll.
void MedianCutReduce(std::int64_t numPixels, const std::uint8_t* src, std::uint8_t* dst,
                     const TImageFormatInfo& srcInfo, const TImageFormatInfo& dstInfo, std::int32_t maxColors,
                     std::uint8_t channelMask, TColor32Rec* dstPal, std::uint8_t actions = kReduceColorsAll);

// ---- Unpacking for the file formats ----
// Each writes one byte per pixel, rows packed; srcRowBytes is the distance
// between source rows. With scaleValues the values are spread over 0..255.

/// 1 bit per pixel, most significant bit first (scaled: x 255).
void Convert1To8(const std::uint8_t* src, std::uint8_t* dst, std::int32_t width, std::int32_t height,
                 std::int32_t srcRowBytes, bool scaleValues);
/// 2 bits per pixel, top bits first (scaled: x 85).
void Convert2To8(const std::uint8_t* src, std::uint8_t* dst, std::int32_t width, std::int32_t height,
                 std::int32_t srcRowBytes, bool scaleValues);
/// 4 bits per pixel, high nibble first (scaled: x 17).
void Convert4To8(const std::uint8_t* src, std::uint8_t* dst, std::int32_t width, std::int32_t height,
                 std::int32_t srcRowBytes, bool scaleValues);
/// Copies height rows of width x bytesPerPixel bytes, srcRowBytes apart, into packed rows.
void RemovePadding(const std::uint8_t* src, std::uint8_t* dst, std::int32_t width, std::int32_t bytesPerPixel,
                   std::int32_t srcRowBytes, std::int32_t height);

/// True when any of count 16-bit values has its top bit set.
bool Has16BitAlpha(std::int64_t count, const std::uint16_t* words);
/// True when any of count 32-bit values exceeds $FFFFFF.
bool Has32BitAlpha(std::int64_t count, const std::uint32_t* values);
/// True when any of entries palette entries is not fully opaque.
bool PaletteHasAlpha(const TColor32Rec* palette, std::int32_t entries);

namespace detail {

/// The image converted to destFormat as a new image; the source is not
/// changed. Raises on failure. destFormat must have a table row.
TImageData ConvertedImage(const TImageData& image, TImageFormat destFormat);

/// Converts count plain pixels by the per-pixel rules of the kind pair,
/// without the row shortcuts: the reference the fast rows must match.
/// Not for indexed destinations (those go through colour reduction).
void ConvertPixelsGeneric(const std::uint8_t* src, const TImageFormatInfo& srcInfo, const TColor32Rec* srcPal,
                          std::uint8_t* dst, const TImageFormatInfo& dstInfo, std::int64_t count);
/// The same through the templated row converter of a hot format pair;
/// false (nothing written) when the pair has none.
bool ConvertPixelsFast(const std::uint8_t* src, const TImageFormatInfo& srcInfo, const TColor32Rec* srcPal,
                       std::uint8_t* dst, const TImageFormatInfo& dstInfo, std::int64_t count);

}  // namespace detail

}  // namespace imaging
