#pragma once

// Pixel readers and writers for the canvas loops. A loop is written once as
// a template over a reader/writer and instantiated for the 8-bit layouts
// (inline code) and for the format row's accessors (one call per pixel, the
// reference). The inline code computes exactly what the row's accessors do,
// so both give the same bits.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "imaging/canvas.h"
#include "imaging/image_data.h"
#include "imaging/pixel_access.h"

namespace imaging::detail {

/// The colour with every NaN channel replaced by 0: a float image must not
/// keep a NaN that an undefined power or an infinite source produced (an
/// 8-bit channel already gets 0 from its setter).
inline TColorFPRec WithoutNaN(TColorFPRec c) {
    if (std::isnan(c.B)) c.B = 0.0f;
    if (std::isnan(c.G)) c.G = 0.0f;
    if (std::isnan(c.R)) c.R = 0.0f;
    if (std::isnan(c.A)) c.A = 0.0f;
    return c;
}

/// Through the image's format row.
struct TGenericPixels {
    const TImageFormatInfo* Info = nullptr;
    const TColor32Rec* Palette = nullptr;
    std::size_t Bpp = 0;

    explicit TGenericPixels(const TImageData& image)
        : Info(GetFormatInfo(image.Format)),
          Palette(PaletteOf(image)),
          Bpp(static_cast<std::size_t>(Info->BytesPerPixel)) {}
    TColorFPRec Read(const std::uint8_t* p) const { return Info->GetPixelFP(p, *Info, Palette); }
    void Write(std::uint8_t* p, const TColorFPRec& c) const { Info->SetPixelFP(p, *Info, Palette, WithoutNaN(c)); }
};

/// An 8-bit layout: A8R8G8B8, X8R8G8B8, R8G8B8, Gray8 or A8Gray8.
template <TImageFormat Format>
struct TBytePixels {
    static constexpr bool kGray = Format == ifGray8 || Format == ifA8Gray8;
    static constexpr bool kAlpha = Format == ifA8R8G8B8 || Format == ifA8Gray8;
    static constexpr std::size_t Bpp = Format == ifA8R8G8B8 || Format == ifX8R8G8B8 ? 4
                                       : Format == ifR8G8B8                         ? 3
                                       : Format == ifA8Gray8                        ? 2
                                                                                    : 1;
    static_assert(Format == ifA8R8G8B8 || Format == ifX8R8G8B8 || Format == ifR8G8B8 || Format == ifGray8 ||
                  Format == ifA8Gray8);

    static TColorFPRec Read(const std::uint8_t* p) {
        if constexpr (kGray) {
            const float g = p[0] * kOneDiv255;
            return {g, g, g, kAlpha ? p[1] * kOneDiv255 : 1.0f};
        } else {
            return {p[0] * kOneDiv255, p[1] * kOneDiv255, p[2] * kOneDiv255, kAlpha ? p[3] * kOneDiv255 : 1.0f};
        }
    }
    static void Write(std::uint8_t* p, const TColorFPRec& c) {
        if constexpr (kGray) {
            // A NaN channel counts as 0 in the grey, as on every other path.
            const TColorFPRec v = WithoutNaN(c);
            p[0] = FloatToByte(GrayOfFloats(v.R, v.G, v.B));
            if constexpr (kAlpha) p[1] = FloatToByte(c.A);
        } else {
            p[0] = FloatToByte(c.B);
            p[1] = FloatToByte(c.G);
            p[2] = FloatToByte(c.R);
            if constexpr (kAlpha) p[3] = FloatToByte(c.A);
        }
    }
};

/// Calls fn with the reader/writer for image: inline for the 8-bit layouts
/// on the fast path, the format row's accessors otherwise. The format
/// switch happens here, once per operation.
template <class Fn>
void WithPixels(TPixelPath path, const TImageData& image, Fn&& fn) {
    if (path == TPixelPath::Fast) {
        switch (image.Format) {
            case ifA8R8G8B8: fn(TBytePixels<ifA8R8G8B8>{}); return;
            case ifX8R8G8B8: fn(TBytePixels<ifX8R8G8B8>{}); return;
            case ifR8G8B8: fn(TBytePixels<ifR8G8B8>{}); return;
            case ifGray8: fn(TBytePixels<ifGray8>{}); return;
            case ifA8Gray8: fn(TBytePixels<ifA8Gray8>{}); return;
            default: break;
        }
    }
    fn(TGenericPixels(image));
}

/// Address of pixel (x, y); the caller keeps (x, y) inside the image.
inline std::uint8_t* PixelAt(TImageData& image, std::size_t bpp, std::int32_t x, std::int32_t y) {
    return image.Bits.data() +
           (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.Width) + static_cast<std::size_t>(x)) * bpp;
}
inline const std::uint8_t* PixelAt(const TImageData& image, std::size_t bpp, std::int32_t x, std::int32_t y) {
    return image.Bits.data() +
           (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.Width) + static_cast<std::size_t>(x)) * bpp;
}

}  // namespace imaging::detail
