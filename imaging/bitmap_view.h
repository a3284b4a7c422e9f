#pragma once

// Pixels between an image and a GUI bitmap. The exchange is written
// against a small view of the bitmap, so it needs no GUI library and is
// tested without one; the GUI layer supplies the view over its own bitmaps.

#include <cstdint>
#include <span>
#include <vector>

#include "imaging/image_data.h"

namespace imaging {

/// Pixel layout of a GUI bitmap. pfDevice and pfCustom are layouts of the
/// GUI's own that only the bitmap itself can convert.
enum class TBitmapPixelFormat : std::uint8_t {
    pfDevice,
    pf1bit,
    pf4bit,
    pf8bit,
    pf15bit,
    pf16bit,
    pf24bit,
    pf32bit,
    pfCustom,
};

/// One entry of a bitmap's palette.
struct TBitmapPaletteEntry {
    std::uint8_t Red = 0;
    std::uint8_t Green = 0;
    std::uint8_t Blue = 0;
    std::uint8_t Flags = 0;
    friend constexpr bool operator==(const TBitmapPaletteEntry&, const TBitmapPaletteEntry&) = default;
};

/// What the exchange needs of a device-independent bitmap. Rows, top to
/// bottom, hold at least the bytes of Width pixels: pf1bit and pf4bit
/// packed, most significant bits first; pf8bit palette indices; pf15bit
/// (top bit unused) and pf16bit (5-6-5) little-endian words; pf24bit B, G,
/// R; pf32bit B, G, R and a fourth byte that is alpha, not premultiplied,
/// when AlphaDefined, and unused otherwise.
class TBitmapView {
public:
    virtual ~TBitmapView() = default;

    virtual std::int32_t Width() const = 0;
    virtual std::int32_t Height() const = 0;
    virtual TBitmapPixelFormat PixelFormat() const = 0;
    /// Whether the fourth byte of a 32-bit bitmap is alpha.
    virtual bool AlphaDefined() const = 0;
    virtual void SetAlphaDefined(bool defined) = 0;

    /// Makes the bitmap width x height pixels of format, contents
    /// undefined, palette empty, alpha not defined. Raises EImagingError
    /// when such a bitmap cannot be made.
    virtual void SetSize(std::int32_t width, std::int32_t height, TBitmapPixelFormat format) = 0;
    /// Converts the pixels of a pfDevice or pfCustom bitmap to format
    /// (pf8bit or pf32bit), keeping what they show.
    virtual void ChangePixelFormat(TBitmapPixelFormat format) = 0;

    virtual const std::uint8_t* ScanLine(std::int32_t row) const = 0;
    virtual std::uint8_t* ScanLine(std::int32_t row) = 0;

    /// The palette of a 1-, 4- or 8-bit bitmap (any number of entries).
    virtual std::vector<TBitmapPaletteEntry> Palette() const = 0;
    virtual void SetPalette(std::span<const TBitmapPaletteEntry> entries) = 0;
};

/// Makes bitmap show image: Index8 with an opaque palette as 8 bits with
/// that palette, R5G6B5 as 16 bits, R8G8B8 as 24 bits, A8R8G8B8 as 32 bits
/// with alpha, X8R8G8B8 as 32 bits without alpha and the fourth byte 255
/// (its X byte is undefined, often 0, and must never pass for alpha).
/// Other formats go through a converted copy: float, alpha (an Index8
/// palette with alpha included) and block formats to A8R8G8B8, grey to
/// Index8, packed 16-bit formats to R5G6B5, the rest to R8G8B8. image is
/// not changed; an invalid image leaves bitmap as it was. Raises
/// EImagingError when the bitmap cannot take the image.
void ImageDataToBitmap(const TImageData& image, TBitmapView& bitmap);

/// Replaces image by the bitmap's pixels: 8 bits as Index8 (palette
/// entries the bitmap lacks opaque black), 15 bits as A1R5G5B5, 16 bits as
/// R5G6B5, 24 bits as R8G8B8, 32 bits as A8R8G8B8; a bitmap without alpha
/// reads as opaque. A 1- or 4-bit bitmap is first changed to 8 bits, a
/// device one to 8 bits and a custom one to 32 bits. An empty bitmap gives
/// an empty image. Raises EImagingError when no image format fits; image is
/// then empty.
void BitmapToImageData(TBitmapView& bitmap, TImageData& image);

}  // namespace imaging
