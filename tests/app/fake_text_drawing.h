#pragma once

// Text drawing without a desktop: a font's extent is a simple function of
// its size and the number of characters, and drawing fills that extent with
// the font's colour, so a test knows exactly which pixels a text takes.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_drawing.h"

namespace overlaytest {

struct TDrawnText {
    std::int32_t X;
    std::int32_t Y;
    std::string Text;
    platform::TTextFont Font;
};

/// The extent of a text in a font.
using TMeasure = std::function<platform::TTextExtent(const platform::TTextFont&, std::string_view)>;

/// Em = size x 4 / 3 pixels; each character half an em wide; the height
/// five quarters of the em.
inline platform::TTextExtent BoxMeasure(const platform::TTextFont& font, std::string_view text) {
    const std::int32_t em = font.Size * 4 / 3;
    std::int32_t chars = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
    return {chars * em / 2, em * 5 / 4};
}

class TFakeTextCanvas : public platform::TTextCanvas {
public:
    TFakeTextCanvas(platform::TSurface surface, TMeasure measure, std::vector<TDrawnText>* drawn, std::mutex* lock)
        : m_surface(surface), m_measure(std::move(measure)), m_drawn(drawn), m_lock(lock) {}

    const platform::TTextFont& Font() const override { return m_font; }
    void SetFont(const platform::TTextFont& font) override {
        m_font = font;
        ++SetFontCalls;
    }
    platform::TTextExtent TextExtent(std::string_view text) override {
        ++ExtentCalls;
        return m_measure(m_font, text);
    }
    void TextOut(std::int32_t x, std::int32_t y, std::string_view text) override {
        {
            std::scoped_lock guard(*m_lock);
            m_drawn->push_back({x, y, std::string(text), m_font});
        }
        const platform::TTextExtent e = m_measure(m_font, text);
        const std::int64_t left = std::max<std::int64_t>(x, 0), top = std::max<std::int64_t>(y, 0);
        const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + e.Width, m_surface.Width);
        const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{y} + e.Height, m_surface.Height);
        if (right <= left) return;
        const std::vector<platform::TRgbColor> row(static_cast<std::size_t>(right - left), m_font.Color);
        for (std::int64_t j = top; j < bottom; ++j)
            platform::WriteSurfaceRow(m_surface, static_cast<std::int32_t>(left), static_cast<std::int32_t>(j), row);
    }

    int SetFontCalls = 0;
    int ExtentCalls = 0;

private:
    platform::TSurface m_surface;
    TMeasure m_measure;
    std::vector<TDrawnText>* m_drawn;
    std::mutex* m_lock;
    platform::TTextFont m_font;
};

/// Canvases over the fake text; every text drawn is recorded.
class TFakeTextDrawing : public platform::TTextDrawing {
public:
    explicit TFakeTextDrawing(TMeasure measure = BoxMeasure) : m_measure(std::move(measure)) {}
    std::unique_ptr<platform::TTextCanvas> CreateCanvas(const platform::TSurface& surface) const override {
        return std::make_unique<TFakeTextCanvas>(surface, m_measure, &m_drawn, &m_lock);
    }
    std::vector<TDrawnText> Drawn() const {
        std::scoped_lock guard(m_lock);
        return m_drawn;
    }

private:
    TMeasure m_measure;
    mutable std::mutex m_lock;
    mutable std::vector<TDrawnText> m_drawn;
};

}  // namespace overlaytest
