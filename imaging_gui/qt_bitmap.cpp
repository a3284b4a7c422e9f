/*
 * Presents a QImage in the layouts of the bitmap view. The layout is derived from the QImage's own
 * format at each call, so it follows an image changed through Image() or SetImage; a separate
 * field answers only while the image is null. SetSize and ChangePixelFormat build the new image
 * first and move it in last, so an error leaves the old one in place.
 */
#include "imaging_gui/qt_bitmap.h"

#include <QList>

#include <algorithm>
#include <utility>

#include "imaging/image_functions.h"

namespace imaging {

namespace {

using enum TBitmapPixelFormat;

bool ColorsHaveAlpha(const QImage& image) {
    const QList<QRgb> colors = image.colorTable();
    return std::any_of(colors.begin(), colors.end(), [](QRgb c) { return qAlpha(c) != 255; });
}

// The QImage format a fresh bitmap of the layout gets; a 32-bit bitmap
// starts without alpha, as the layout's bitmaps do.
QImage::Format QImageFormatOf(TBitmapPixelFormat format) {
    // Device and custom layouts fall through to Format_Invalid, which SetSize turns into an error.
    switch (format) {
        case pf1bit: return QImage::Format_Mono;
        case pf8bit: return QImage::Format_Indexed8;
        case pf15bit: return QImage::Format_RGB555;
        case pf16bit: return QImage::Format_RGB16;
        case pf24bit: return QImage::Format_BGR888;
        case pf32bit: return QImage::Format_RGB32;
        default: return QImage::Format_Invalid;
    }
}

}  // namespace

std::int32_t TQtBitmap::Width() const { return m_image.isNull() ? 0 : m_image.width(); }

std::int32_t TQtBitmap::Height() const { return m_image.isNull() ? 0 : m_image.height(); }

TBitmapPixelFormat TQtBitmap::PixelFormat() const {
    if (m_image.isNull()) return m_emptyFormat;
    switch (m_image.format()) {
        case QImage::Format_Mono: return ColorsHaveAlpha(m_image) ? pfCustom : pf1bit;
        case QImage::Format_Indexed8: return ColorsHaveAlpha(m_image) ? pfCustom : pf8bit;
        case QImage::Format_MonoLSB:
        case QImage::Format_Grayscale8: return pfDevice;
        case QImage::Format_RGB555: return pf15bit;
        case QImage::Format_RGB16: return pf16bit;
        case QImage::Format_BGR888: return pf24bit;
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32: return pf32bit;
        default: return pfCustom;
    }
}

bool TQtBitmap::AlphaDefined() const { return m_image.format() == QImage::Format_ARGB32; }

void TQtBitmap::SetAlphaDefined(bool defined) {
    const QImage::Format format = m_image.format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32) return;
    if (defined) {
        // Only the format tag changes: the top byte of each pixel is taken as alpha exactly as it
        // stands.
        m_image.reinterpretAsFormat(QImage::Format_ARGB32);
        return;
    }
    // Qt draws RGB32 pixels as 0xFFRRGGBB only; a byte left as it was
    // would come back as alpha from every conversion.
    m_image.reinterpretAsFormat(QImage::Format_RGB32);
    for (int y = 0; y < m_image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(m_image.scanLine(y));
        // 0x00112233 becomes 0xFF112233; the colour bits stay as they are.
        for (int x = 0; x < m_image.width(); ++x) row[x] |= 0xFF000000u;
    }
}

void TQtBitmap::SetSize(std::int32_t width, std::int32_t height, TBitmapPixelFormat format) {
    const QImage::Format qtFormat = QImageFormatOf(format);
    // Tested before the size, so an unsupported layout raises even when the call would only empty
    // the bitmap.
    if (qtFormat == QImage::Format_Invalid)
        RaiseImagingError("A bitmap cannot hold pixels of layout %d.", {static_cast<int>(format)});
    if (width < 1 || height < 1) {
        m_image = QImage();
        m_emptyFormat = format;
        return;
    }
    // The pixels are uninitialised until the caller writes them.
    QImage image(width, height, qtFormat);
    // Qt answers a null image when it cannot allocate the pixels.
    if (image.isNull()) RaiseImagingError("Cannot make a bitmap of %d x %d pixels.", {width, height});
    m_image = std::move(image);
}

void TQtBitmap::ChangePixelFormat(TBitmapPixelFormat format) {
    if (format != pf8bit && format != pf32bit)
        RaiseImagingError("A bitmap cannot be changed to layout %d.", {static_cast<int>(format)});
    if (m_image.isNull()) {
        m_emptyFormat = format;
        return;
    }
    // Going to 8 bits can lose colours, as a palette holds 256 at most. Going to 32 bits gives
    // ARGB32, so AlphaDefined is true afterwards even for a picture that had no alpha.
    QImage converted =
        m_image.convertToFormat(format == pf8bit ? QImage::Format_Indexed8 : QImage::Format_ARGB32);
    if (converted.isNull())
        RaiseImagingError("Cannot change a bitmap of %d x %d pixels.", {m_image.width(), m_image.height()});
    m_image = std::move(converted);
}

// Reads without detaching, so pixel data shared with another QImage is not copied.
const std::uint8_t* TQtBitmap::ScanLine(std::int32_t row) const { return m_image.constScanLine(row); }

// Detaches shared pixel data first, so a pointer from an earlier call may then refer to another
// copy. Rows that Qt allocates are padded to 4 bytes: 5 pixels of 24 bits fill 15 bytes, but the
// next row starts after 16.
std::uint8_t* TQtBitmap::ScanLine(std::int32_t row) { return m_image.scanLine(row); }

std::vector<TBitmapPaletteEntry> TQtBitmap::Palette() const {
    std::vector<TBitmapPaletteEntry> entries;
    // Alpha is dropped here; PixelFormat reports an indexed image with such colours as pfCustom.
    for (const QRgb color : m_image.colorTable())
        entries.push_back({static_cast<std::uint8_t>(qRed(color)), static_cast<std::uint8_t>(qGreen(color)),
                           static_cast<std::uint8_t>(qBlue(color)), 0});
    return entries;
}

void TQtBitmap::SetPalette(std::span<const TBitmapPaletteEntry> entries) {
    QList<QRgb> colors;
    colors.reserve(static_cast<qsizetype>(entries.size()));
    // qRgb sets alpha to 255, so an indexed image counts as pf1bit or pf8bit afterwards, not as
    // pfCustom.
    for (const TBitmapPaletteEntry& entry : entries) colors.push_back(qRgb(entry.Red, entry.Green, entry.Blue));
    m_image.setColorTable(colors);
}

}  // namespace imaging
