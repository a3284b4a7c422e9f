#include "platform/qt/qt_text_drawing.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace platform::qt {

namespace {

// Far beyond any picture: a hand-edited size must not ask the font engine
// for glyphs of millions of pixels.
constexpr std::int64_t kMaxPixelSize = 1 << 16;

// The em in pixels of a size in points at 96 pixels per inch, rounded the
// way the desktop's integer scaling rounds (halves away from zero).
int EmPixels(std::int32_t points) {
    const std::int64_t scaled = static_cast<std::int64_t>(points) * 96;
    const std::int64_t em = scaled >= 0 ? (scaled + 36) / 72 : (scaled - 36) / 72;
    return static_cast<int>(std::clamp<std::int64_t>(em, 1, kMaxPixelSize));
}

QFont MakeFont(const TTextFont& f) {
    QFont font(QString::fromStdString(f.Name));
    font.setPixelSize(EmPixels(f.Size));
    font.setBold(f.Bold);
    font.setItalic(f.Italic);
    // Widths are the plain sum of advances, as the placement expects.
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QColor MakeColor(TRgbColor c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

QImage::Format QtFormat(TSurfaceFormat format) {
    switch (format) {
    case TSurfaceFormat::Rgb565: return QImage::Format_RGB16;
    case TSurfaceFormat::Bgr24: return QImage::Format_BGR888;
    case TSurfaceFormat::Bgrx32: return QImage::Format_RGB32;
    case TSurfaceFormat::Bgra32: return QImage::Format_ARGB32;
    case TSurfaceFormat::Indexed8: break;
    }
    return QImage::Format_Invalid;  // the painter cannot draw on indices
}

class TQtTextCanvas : public TTextCanvas {
public:
    explicit TQtTextCanvas(const TSurface& surface) : m_surface(surface) { SetFont(TTextFont{}); }

    const TTextFont& Font() const override { return m_font; }

    void SetFont(const TTextFont& font) override {
        m_font = font;
        m_qfont = MakeFont(font);
    }

    TTextExtent TextExtent(std::string_view text) override {
        const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        return {Width(s), Ascent() + Descent()};
    }

    void TextOut(std::int32_t x, std::int32_t y, std::string_view text) override {
        if (m_surface.Width <= 0 || m_surface.Height <= 0 || !m_surface.Bits || text.empty())
            return;
        const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        const QPoint baseline(x, y + Ascent());
        if (m_surface.Format != TSurfaceFormat::Indexed8) {
            QImage rows(m_surface.Bits, m_surface.Width, m_surface.Height, m_surface.Stride,
                        QtFormat(m_surface.Format));
            Paint(rows, baseline, s);
            return;
        }
        // Only the part the glyphs may touch is copied: their ink box, and
        // the extent box, with room for overhangs.
        const int margin = m_qfont.pixelSize() / 4 + 2;
        QRect area = QFontMetricsF(m_qfont).boundingRect(s).toAlignedRect().translated(baseline);
        area |= QRect(x, y, Width(s), Ascent() + Descent());
        area = area.adjusted(-margin, -margin, margin, margin) & QRect(0, 0, m_surface.Width, m_surface.Height);
        if (area.isEmpty())
            return;
        std::vector<TRgbColor> row(static_cast<std::size_t>(area.width()));
        QImage copy(area.size(), QImage::Format_ARGB32);
        for (int j = 0; j < area.height(); ++j) {
            ReadSurfaceRow(m_surface, area.left(), area.top() + j, row);
            auto* line = reinterpret_cast<QRgb*>(copy.scanLine(j));
            for (int i = 0; i < area.width(); ++i) {
                const TRgbColor c = row[static_cast<std::size_t>(i)];
                line[i] = qRgb(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                               static_cast<int>((c >> 16) & 0xFF));
            }
        }
        const QImage before = copy.copy();
        Paint(copy, baseline - area.topLeft(), s);
        std::uint8_t* bits = m_surface.Bits;
        for (int j = 0; j < area.height(); ++j) {
            const auto* was = reinterpret_cast<const QRgb*>(before.constScanLine(j));
            const auto* now = reinterpret_cast<const QRgb*>(copy.constScanLine(j));
            std::uint8_t* out = bits + static_cast<std::ptrdiff_t>(area.top() + j) * m_surface.Stride + area.left();
            for (int i = 0; i < area.width(); ++i) {
                if (now[i] == was[i])
                    continue;  // untouched pixels keep their index
                const auto c = static_cast<TRgbColor>(qRed(now[i])) | static_cast<TRgbColor>(qGreen(now[i])) << 8 |
                               static_cast<TRgbColor>(qBlue(now[i])) << 16;
                out[i] = NearestPaletteIndex(m_surface.Palette, c);
            }
        }
    }

private:
    // Whole pixels that hold the glyphs: the face's ascent and descent and
    // the advances, each rounded up.
    int Ascent() const { return static_cast<int>(std::ceil(QFontMetricsF(m_qfont).ascent())); }
    int Descent() const { return static_cast<int>(std::ceil(QFontMetricsF(m_qfont).descent())); }
    int Width(const QString& s) const { return static_cast<int>(std::ceil(QFontMetricsF(m_qfont).horizontalAdvance(s))); }

    void Paint(QImage& image, QPoint baseline, const QString& s) const {
        QPainter painter(&image);
        painter.setFont(m_qfont);
        painter.setPen(MakeColor(m_font.Color));
        painter.setBackgroundMode(Qt::TransparentMode);
        painter.drawText(baseline, s);
    }

    TSurface m_surface;
    TTextFont m_font;
    QFont m_qfont;
};

}  // namespace

std::unique_ptr<TTextCanvas> QtTextDrawing::CreateCanvas(const TSurface& surface) const {
    return std::make_unique<TQtTextCanvas>(surface);
}

}  // namespace platform::qt
