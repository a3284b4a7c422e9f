#pragma once

// What a window shows of an image comes from the imaging library through
// the pixel exchange of the picture adapters: the image is made into a
// device-independent bitmap as for any GUI bitmap, and its pixels are what
// an image control of the form model draws.

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/bitmap_view.h"
#include "platform/ui/form.h"

namespace app {

/// A device-independent bitmap held in memory: rows top to bottom, each
/// RowBytes() long, in the layouts of imaging::TBitmapView; palette entries
/// are colours 0x00BBGGRR.
struct TDibBitmap {
    int Width = 0;
    int Height = 0;
    int BitsPerPixel = 24;
    bool AlphaDefined = false;
    std::vector<std::uint32_t> Palette;
    std::vector<std::uint8_t> Bits;

    std::size_t RowBytes() const {
        return (static_cast<std::size_t>(Width) * static_cast<std::size_t>(BitsPerPixel) + 7) / 8;
    }
};

/// The picture adapters' view of such a bitmap. It knows no device or
/// custom layouts: every bitmap it holds is device-independent.
class TDibBitmapView : public imaging::TBitmapView {
public:
    explicit TDibBitmapView(TDibBitmap& bitmap) : m_bitmap(bitmap) {}

    std::int32_t Width() const override { return m_bitmap.Width; }
    std::int32_t Height() const override { return m_bitmap.Height; }
    imaging::TBitmapPixelFormat PixelFormat() const override;
    bool AlphaDefined() const override { return m_bitmap.AlphaDefined; }
    void SetAlphaDefined(bool defined) override { m_bitmap.AlphaDefined = defined; }
    /// Raises imaging::EImagingError for a device or custom layout, or for
    /// more pixels than an image may have.
    void SetSize(std::int32_t width, std::int32_t height, imaging::TBitmapPixelFormat format) override;
    /// Never needed: raises imaging::EImagingError.
    void ChangePixelFormat(imaging::TBitmapPixelFormat format) override;
    const std::uint8_t* ScanLine(std::int32_t row) const override;
    std::uint8_t* ScanLine(std::int32_t row) override;
    std::vector<imaging::TBitmapPaletteEntry> Palette() const override;
    void SetPalette(std::span<const imaging::TBitmapPaletteEntry> entries) override;

private:
    TDibBitmap& m_bitmap;
};

/// The bitmap's pixels as an image control shows them (0xAARRGGBB; opaque
/// unless the bitmap's alpha is defined).
std::shared_ptr<const platform::ui::TBitmapPicture> BitmapPicture(const TDibBitmap& bitmap);

/// The image as an image control shows it; an invalid image gives an empty
/// picture. Raises imaging::EImagingError when no bitmap can take it.
std::shared_ptr<const platform::ui::TBitmapPicture> ImageToBitmap(const imaging::TImageData& image);

}  // namespace app
