/*
 * Carries an image from the imaging library to the pixels that an image control draws.
 * ImageToBitmap puts a view around an empty TDibBitmap and lets the library fill it through that
 * view; BitmapPicture then unpacks the packed rows into one 32-bit value per pixel. The view holds
 * only a reference, so the bitmap must outlive it. Palette colours keep red in the lowest byte
 * while finished pixels keep blue there, so the channels change places on the way.
 */
#include "app/common/ui_bitmap.h"

#include "imaging/image_data.h"
#include "imaging/image_functions.h"

namespace app {

using imaging::TBitmapPixelFormat;

namespace {

// Zero marks a format that a bitmap in memory cannot have; SetSize turns it into an exception.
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

TBitmapPixelFormat TDibBitmapView::PixelFormat() const {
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

void TDibBitmapView::SetSize(std::int32_t width, std::int32_t height, TBitmapPixelFormat format) {
    const int bits = BitsOf(format);
    // Both checks come before m_bitmap is touched, so a refused call leaves the old bitmap as it
    // was.
    if (bits == 0) throw imaging::EImagingError("A window's bitmap has no device or custom layout");
    // The limit is that of a 32-bit image, whatever format is asked for. A width or height of zero
    // skips it and leaves Bits empty.
    if (width < 0 || height < 0 ||
        (width > 0 && height > 0 && imaging::CheckedImageSize(imaging::ifA8R8G8B8, width, height) <= 0))
        throw imaging::EImagingError("A bitmap of that size cannot be made");
    // This also drops the palette and the alpha flag, so they have to be set after SetSize, not
    // before.
    m_bitmap = TDibBitmap{};
    m_bitmap.Width = width;
    m_bitmap.Height = height;
    m_bitmap.BitsPerPixel = bits;
    // RowBytes reads the width and depth just stored, so they must be set first. Rows end on a
    // whole byte without further padding: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
    m_bitmap.Bits.assign(m_bitmap.RowBytes() * static_cast<std::size_t>(height), 0);
}

void TDibBitmapView::ChangePixelFormat(TBitmapPixelFormat) {
    throw imaging::EImagingError("A window's bitmap has no device or custom layout to change");
}

// The row is not checked and must lie in 0..Height - 1. A later SetSize replaces the buffer and
// makes the pointer invalid.
const std::uint8_t* TDibBitmapView::ScanLine(std::int32_t row) const {
    return m_bitmap.Bits.data() + m_bitmap.RowBytes() * static_cast<std::size_t>(row);
}

std::uint8_t* TDibBitmapView::ScanLine(std::int32_t row) {
    return m_bitmap.Bits.data() + m_bitmap.RowBytes() * static_cast<std::size_t>(row);
}

std::vector<imaging::TBitmapPaletteEntry> TDibBitmapView::Palette() const {
    std::vector<imaging::TBitmapPaletteEntry> entries;
    entries.reserve(m_bitmap.Palette.size());
    for (std::uint32_t c : m_bitmap.Palette)
        entries.push_back({static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                           static_cast<std::uint8_t>(c >> 16), 0});
    return entries;
}

// Replaces the whole palette. Only the three colours are kept, and Palette() gives 0 as the fourth
// member of each entry.
void TDibBitmapView::SetPalette(std::span<const imaging::TBitmapPaletteEntry> entries) {
    m_bitmap.Palette.clear();
    for (const imaging::TBitmapPaletteEntry& e : entries)
        m_bitmap.Palette.push_back(static_cast<std::uint32_t>(e.Red) | (static_cast<std::uint32_t>(e.Green) << 8) |
                                   (static_cast<std::uint32_t>(e.Blue) << 16));
}

std::shared_ptr<const platform::ui::TBitmapPicture> BitmapPicture(const TDibBitmap& bitmap) {
    auto picture = std::make_shared<platform::ui::TBitmapPicture>();
    const std::size_t rowBytes = bitmap.RowBytes();
    // A bitmap without area, or with fewer bytes than its rows call for, gives a picture left as
    // constructed, not a null pointer.
    if (bitmap.Width <= 0 || bitmap.Height <= 0 ||
        bitmap.Bits.size() < rowBytes * static_cast<std::size_t>(bitmap.Height))
        return picture;
    picture->Width = bitmap.Width;
    picture->Height = bitmap.Height;
    picture->Pixels.resize(static_cast<std::size_t>(bitmap.Width) * static_cast<std::size_t>(bitmap.Height));
    constexpr std::uint32_t kOpaque = 0xFF000000u;
    const auto rgb = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) { return kOpaque | r << 16 | g << 8 | b; };
    // Moves red from the lowest byte to bits 16 to 23: the entry 0x000000FF becomes the pixel
    // 0xFFFF0000.
    const auto fromPalette = [&](std::size_t index) {
        if (index >= bitmap.Palette.size()) return kOpaque;  // an entry the bitmap lacks: black
        const std::uint32_t c = bitmap.Palette[index];
        return rgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    };
    // A 5- or 6-bit channel spread over 0..255.
    const auto five = [](std::uint32_t v) { return (v << 3) | (v >> 2); };
    // Repeating the top bits at the bottom lets the largest value reach 255: 63 gives 252 | 3, and
    // 31 in five gives 248 | 7. A shift alone would leave white slightly grey.
    const auto six = [](std::uint32_t v) { return (v << 2) | (v >> 4); };
    std::uint32_t* out = picture->Pixels.data();
    for (int y = 0; y < bitmap.Height; ++y) {
        const std::uint8_t* row = bitmap.Bits.data() + rowBytes * static_cast<std::size_t>(y);
        for (int x = 0; x < bitmap.Width; ++x, ++out) {
            const auto ux = static_cast<std::size_t>(x);
            switch (bitmap.BitsPerPixel) {
                // The leftmost pixel sits in the highest bit: x = 10 reads byte 1 shifted right by
                // 5.
                case 1: *out = fromPalette((row[ux / 8] >> (7 - ux % 8)) & 1); break;
                // An even x takes the upper half of the byte, an odd x the lower: x = 5 is the
                // lower half of byte 2.
                case 4: *out = fromPalette(ux % 2 == 0 ? row[ux / 2] >> 4 : row[ux / 2] & 0x0F); break;
                case 8: *out = fromPalette(row[ux]); break;
                case 15: {
                    const std::uint32_t w = row[2 * ux] | row[2 * ux + 1] << 8;
                    *out = rgb(five((w >> 10) & 31), five((w >> 5) & 31), five(w & 31));
                    break;
                }
                case 16: {
                    // Low byte first, with 5 bits of red, 6 of green and 5 of blue: 0xF800 has red
                    // 31 and becomes 0xFFFF0000.
                    const std::uint32_t w = row[2 * ux] | row[2 * ux + 1] << 8;
                    *out = rgb(five((w >> 11) & 31), six((w >> 5) & 63), five(w & 31));
                    break;
                }
                case 24: *out = rgb(row[3 * ux + 2], row[3 * ux + 1], row[3 * ux]); break;
                default: {
                    // The bytes are blue, green, red, alpha. The fourth counts only when
                    // AlphaDefined is set; otherwise a zero there would make the pixel
                    // transparent.
                    const std::uint8_t* p = row + 4 * ux;
                    *out = (bitmap.AlphaDefined ? std::uint32_t{p[3]} << 24 : kOpaque) | std::uint32_t{p[2]} << 16 |
                           std::uint32_t{p[1]} << 8 | p[0];
                    break;
                }
            }
        }
    }
    return picture;
}

std::shared_ptr<const platform::ui::TBitmapPicture> ImageToBitmap(const imaging::TImageData& image) {
    TDibBitmap bitmap;
    TDibBitmapView view(bitmap);
    imaging::ImageDataToBitmap(image, view);
    return BitmapPicture(bitmap);
}

}  // namespace app
