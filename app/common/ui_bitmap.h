#pragma once

// An image control's bitmap as the picture adapters see it, so that what a
// window shows comes from the imaging library through the same pixel
// exchange as every other GUI bitmap.

#include <memory>

#include "imaging/bitmap_view.h"
#include "platform/ui/form.h"

namespace app {

/// The bitmap view over a form model bitmap. It knows no device or custom
/// layouts: every bitmap of the model is device-independent.
class TUiBitmapView : public imaging::TBitmapView {
public:
    explicit TUiBitmapView(platform::ui::TBitmap& bitmap) : m_bitmap(bitmap) {}

    std::int32_t Width() const override { return m_bitmap.Width; }
    std::int32_t Height() const override { return m_bitmap.Height; }
    imaging::TBitmapPixelFormat PixelFormat() const override;
    bool AlphaDefined() const override { return m_bitmap.AlphaDefined; }
    void SetAlphaDefined(bool defined) override { m_bitmap.AlphaDefined = defined; }
    /// Raises imaging::EImagingError for a layout the model has no bits
    /// for, or for more pixels than an image may have.
    void SetSize(std::int32_t width, std::int32_t height, imaging::TBitmapPixelFormat format) override;
    /// Never needed: raises imaging::EImagingError.
    void ChangePixelFormat(imaging::TBitmapPixelFormat format) override;
    const std::uint8_t* ScanLine(std::int32_t row) const override;
    std::uint8_t* ScanLine(std::int32_t row) override;
    std::vector<imaging::TBitmapPaletteEntry> Palette() const override;
    void SetPalette(std::span<const imaging::TBitmapPaletteEntry> entries) override;

private:
    platform::ui::TBitmap& m_bitmap;
};

/// The image as a bitmap an image control shows; an invalid image gives an
/// empty bitmap. Raises imaging::EImagingError when no bitmap can take it.
std::shared_ptr<const platform::ui::TBitmap> ImageToBitmap(const imaging::TImageData& image);

}  // namespace app
