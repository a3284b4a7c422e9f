/*
 * Holds pixels in padded rows that the imaging library can fill, describes those rows as a surface
 * for drawing, and copies the top-left part of a surface into a picture for a control. SetSize
 * comes first, because it discards the pixels, the palette and the alpha flag; the palette and
 * rows are filled next, and Surface then hands out a view that borrows this memory.
 */
#include "app/overlays/overlay_bitmap.h"

#include <algorithm>

#include "imaging/image_functions.h"

namespace app {

using imaging::TBitmapPixelFormat;

void TOverlayBitmap::SetSize(std::int32_t width, std::int32_t height, TBitmapPixelFormat format) {
    int bytes = 0;
    switch (format) {
    case TBitmapPixelFormat::pf8bit: bytes = 1; break;
    case TBitmapPixelFormat::pf16bit: bytes = 2; break;
    case TBitmapPixelFormat::pf24bit: bytes = 3; break;
    case TBitmapPixelFormat::pf32bit: bytes = 4; break;
    default: imaging::RaiseImagingError("The overlay bitmap takes 8, 16, 24 or 32 bits per pixel only");
    }
    if (width < 0 || height < 0)
        imaging::RaiseImagingError("Invalid bitmap size %d x %d", {width, height});
    // Rounds the row up to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and get 16.
    const std::ptrdiff_t stride = (static_cast<std::ptrdiff_t>(width) * bytes + 3) / 4 * 4;
    // Allocated before any member changes, so a failed allocation or a refused size or format
    // leaves the old bitmap whole. The new bytes start as zero.
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
    m_bits = std::move(bits);
    m_stride = stride;
    m_width = width;
    m_height = height;
    m_format = format;
    m_alpha = false;
    m_palette.clear();
    m_colors.clear();
}

void TOverlayBitmap::ChangePixelFormat(TBitmapPixelFormat) {
    imaging::RaiseImagingError("The overlay bitmap cannot change its pixel format");
}

// Row 0 is at the start of the buffer. The row is not checked, so it must lie between 0 and the
// height less one.
const std::uint8_t* TOverlayBitmap::ScanLine(std::int32_t row) const {
    return m_bits.data() + static_cast<std::ptrdiff_t>(row) * m_stride;
}

std::uint8_t* TOverlayBitmap::ScanLine(std::int32_t row) {
    return m_bits.data() + static_cast<std::ptrdiff_t>(row) * m_stride;
}

void TOverlayBitmap::SetPalette(std::span<const imaging::TBitmapPaletteEntry> entries) {
    m_palette.assign(entries.begin(), entries.end());
    // Cleared so that a second palette replaces the first instead of adding to it. An entry with
    // red 1, green 2 and blue 3 becomes 0x030201.
    m_colors.clear();
    for (const imaging::TBitmapPaletteEntry& e : m_palette)
        m_colors.push_back(platform::TRgbColor{e.Red} | platform::TRgbColor{e.Green} << 8 |
                           platform::TRgbColor{e.Blue} << 16);
}

platform::TSurface TOverlayBitmap::Surface() {
    platform::TSurface s;
    s.Bits = m_bits.data();
    s.Width = m_width;
    s.Height = m_height;
    s.Stride = m_stride;
    switch (m_format) {
    case TBitmapPixelFormat::pf8bit: s.Format = platform::TSurfaceFormat::Indexed8; break;
    case TBitmapPixelFormat::pf16bit: s.Format = platform::TSurfaceFormat::Rgb565; break;
    case TBitmapPixelFormat::pf32bit:
        // The alpha flag is read at this moment; a surface taken earlier keeps its format when
        // SetAlphaDefined is called later.
        s.Format = m_alpha ? platform::TSurfaceFormat::Bgra32 : platform::TSurfaceFormat::Bgrx32;
        break;
    default: s.Format = platform::TSurfaceFormat::Bgr24; break;
    }
    s.Palette = m_colors;
    return s;
}

std::shared_ptr<platform::ui::TBitmapPicture> MakeBitmapPicture(const platform::TSurface& surface,
                                                                std::int32_t width, std::int32_t height) {
    auto picture = std::make_shared<platform::ui::TBitmapPicture>();
    // A request larger than the surface is cut to it and a negative one gives 0, so no read goes
    // beyond the surface's edge. The surface's own sides must not be negative, as std::clamp needs
    // ordered limits.
    picture->Width = std::clamp(width, 0, surface.Width);
    picture->Height = std::clamp(height, 0, surface.Height);
    picture->Pixels.resize(static_cast<std::size_t>(picture->Width) * static_cast<std::size_t>(picture->Height));
    std::vector<platform::TRgbColor> row(static_cast<std::size_t>(picture->Width));
    for (std::int32_t y = 0; y < picture->Height; ++y) {
        platform::ReadSurfaceRow(surface, 0, y, row);
        for (std::int32_t x = 0; x < picture->Width; ++x) {
            // Red and blue change places and green stays: 0x00030201 becomes 0xFF010203. The top
            // byte is fixed, so any alpha in the surface is dropped.
            const platform::TRgbColor c = row[static_cast<std::size_t>(x)];
            // 0x00BBGGRR to opaque 0xAARRGGBB
            picture->Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture->Width) +
                            static_cast<std::size_t>(x)] =
                0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
        }
    }
    return picture;
}

}  // namespace app
