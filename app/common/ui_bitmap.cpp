#include "app/common/ui_bitmap.h"

#include "imaging/image_data.h"
#include "imaging/image_functions.h"

namespace app {

using imaging::TBitmapPixelFormat;

namespace {

int BitsOf(TBitmapPixelFormat format) {
    switch (format) {
        case TBitmapPixelFormat::pf1bit: return 1;
        case TBitmapPixelFormat::pf4bit: return 4;
        case TBitmapPixelFormat::pf8bit: return 8;
        case TBitmapPixelFormat::pf15bit: return 15;
        case TBitmapPixelFormat::pf16bit: return 16;
        case TBitmapPixelFormat::pf24bit: return 24;
        case TBitmapPixelFormat::pf32bit: return 32;
        default: return 0;
    }
}

}  // namespace

TBitmapPixelFormat TUiBitmapView::PixelFormat() const {
    switch (m_bitmap.BitsPerPixel) {
        case 1: return TBitmapPixelFormat::pf1bit;
        case 4: return TBitmapPixelFormat::pf4bit;
        case 8: return TBitmapPixelFormat::pf8bit;
        case 15: return TBitmapPixelFormat::pf15bit;
        case 16: return TBitmapPixelFormat::pf16bit;
        case 32: return TBitmapPixelFormat::pf32bit;
        default: return TBitmapPixelFormat::pf24bit;
    }
}

void TUiBitmapView::SetSize(std::int32_t width, std::int32_t height, TBitmapPixelFormat format) {
    const int bits = BitsOf(format);
    if (bits == 0) throw imaging::EImagingError("A window's bitmap has no device or custom layout");
    if (width < 0 || height < 0 ||
        (width > 0 && height > 0 && imaging::CheckedImageSize(imaging::ifA8R8G8B8, width, height) <= 0))
        throw imaging::EImagingError("A bitmap of that size cannot be made");
    m_bitmap = platform::ui::TBitmap{};
    m_bitmap.Width = width;
    m_bitmap.Height = height;
    m_bitmap.BitsPerPixel = bits;
    m_bitmap.Bits.assign(m_bitmap.RowBytes() * static_cast<std::size_t>(height), 0);
}

void TUiBitmapView::ChangePixelFormat(TBitmapPixelFormat) {
    throw imaging::EImagingError("A window's bitmap has no device or custom layout to change");
}

const std::uint8_t* TUiBitmapView::ScanLine(std::int32_t row) const {
    return m_bitmap.Bits.data() + m_bitmap.RowBytes() * static_cast<std::size_t>(row);
}

std::uint8_t* TUiBitmapView::ScanLine(std::int32_t row) {
    return m_bitmap.Bits.data() + m_bitmap.RowBytes() * static_cast<std::size_t>(row);
}

std::vector<imaging::TBitmapPaletteEntry> TUiBitmapView::Palette() const {
    std::vector<imaging::TBitmapPaletteEntry> entries;
    entries.reserve(m_bitmap.Palette.size());
    for (std::uint32_t c : m_bitmap.Palette)
        entries.push_back({static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                           static_cast<std::uint8_t>(c >> 16), 0});
    return entries;
}

void TUiBitmapView::SetPalette(std::span<const imaging::TBitmapPaletteEntry> entries) {
    m_bitmap.Palette.clear();
    for (const imaging::TBitmapPaletteEntry& e : entries)
        m_bitmap.Palette.push_back(static_cast<std::uint32_t>(e.Red) | (static_cast<std::uint32_t>(e.Green) << 8) |
                                   (static_cast<std::uint32_t>(e.Blue) << 16));
}

std::shared_ptr<const platform::ui::TBitmap> ImageToBitmap(const imaging::TImageData& image) {
    auto bitmap = std::make_shared<platform::ui::TBitmap>();
    TUiBitmapView view(*bitmap);
    imaging::ImageDataToBitmap(image, view);
    return bitmap;
}

}  // namespace app
