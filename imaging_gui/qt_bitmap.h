#pragma once

// The GUI bitmap of the picture adapters: a QImage seen through the bitmap
// view the pixel exchange works on. QImage, never QPixmap: workers create
// and draw on these bitmaps, and only a QImage may live outside the GUI
// thread.

#include <QImage>

#include <cstdint>
#include <span>
#include <vector>

#include "imaging/bitmap_view.h"

namespace imaging {

/// A bitmap over a QImage. Layouts: Mono is 1 bit, Indexed8 8 bits, RGB555
/// 15, RGB16 16, BGR888 24, RGB32 and ARGB32 32 bits (ARGB32 with alpha);
/// MonoLSB and Grayscale8 are device layouts, every other QImage format
/// (and a Mono or Indexed8 image whose colours carry alpha, which a bitmap
/// palette cannot hold) a custom one. Used by one thread at a time.
class TQtBitmap : public TBitmapView {
public:
    /// An empty bitmap whose pixel format is 24 bits.
    TQtBitmap() = default;

    std::int32_t Width() const override;
    std::int32_t Height() const override;
    TBitmapPixelFormat PixelFormat() const override;
    bool AlphaDefined() const override;
    void SetAlphaDefined(bool defined) override;
    void SetSize(std::int32_t width, std::int32_t height, TBitmapPixelFormat format) override;
    void ChangePixelFormat(TBitmapPixelFormat format) override;
    const std::uint8_t* ScanLine(std::int32_t row) const override;
    std::uint8_t* ScanLine(std::int32_t row) override;
    std::vector<TBitmapPaletteEntry> Palette() const override;
    void SetPalette(std::span<const TBitmapPaletteEntry> entries) override;

    /// The pixels, to draw on or to show.
    QImage& Image() { return m_image; }
    const QImage& Image() const { return m_image; }
    /// Shows image from now on (a null image empties the bitmap).
    void SetImage(QImage image) { m_image = std::move(image); }

private:
    QImage m_image;
    // What PixelFormat answers while the image is null.
    TBitmapPixelFormat m_emptyFormat = TBitmapPixelFormat::pf24bit;
};

}  // namespace imaging
