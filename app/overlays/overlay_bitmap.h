#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "imaging/bitmap_view.h"
#include "platform/text_drawing.h"
#include "platform/ui/form.h"

namespace app {

/// The bitmap the overlays draw on: a device-independent bitmap in memory
/// with rows on 4-byte boundaries, filled from an image and read back into
/// one by the imaging library's pixel exchange. It takes the layouts that
/// exchange makes (8 bits with a palette, 16, 24 and 32 bits).
class TOverlayBitmap : public imaging::TBitmapView {
public:
    std::int32_t Width() const override { return m_width; }
    std::int32_t Height() const override { return m_height; }
    imaging::TBitmapPixelFormat PixelFormat() const override { return m_format; }
    bool AlphaDefined() const override { return m_alpha; }
    void SetAlphaDefined(bool defined) override { m_alpha = defined; }
    /// Raises EImagingError for 1, 4 and 15 bits and the device's own
    /// layouts, which the exchange never asks for.
    void SetSize(std::int32_t width, std::int32_t height, imaging::TBitmapPixelFormat format) override;
    /// Raises EImagingError: the bitmap never holds a layout to change.
    void ChangePixelFormat(imaging::TBitmapPixelFormat format) override;
    const std::uint8_t* ScanLine(std::int32_t row) const override;
    std::uint8_t* ScanLine(std::int32_t row) override;
    std::vector<imaging::TBitmapPaletteEntry> Palette() const override { return m_palette; }
    void SetPalette(std::span<const imaging::TBitmapPaletteEntry> entries) override;

    /// The rows for text and pixel access; valid until the next SetSize or
    /// SetPalette.
    platform::TSurface Surface();

private:
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    imaging::TBitmapPixelFormat m_format = imaging::TBitmapPixelFormat::pf24bit;
    bool m_alpha = false;
    std::ptrdiff_t m_stride = 0;
    std::vector<std::uint8_t> m_bits;
    std::vector<imaging::TBitmapPaletteEntry> m_palette;
    std::vector<platform::TRgbColor> m_colors;  // m_palette as the surface reads it
};

/// What a picture control shows of a surface: its top-left width x height
/// pixels at most, opaque.
std::shared_ptr<platform::ui::TBitmapPicture> MakeBitmapPicture(const platform::TSurface& surface,
                                                                std::int32_t width, std::int32_t height);

}  // namespace app
