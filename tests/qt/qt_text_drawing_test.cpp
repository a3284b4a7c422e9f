// Text drawn by Qt on picture rows in memory: sizes as the placement
// expects them, glyphs inside the measured box, palette pictures mapped
// back to their palette, opaque pictures kept opaque, and the same pixels
// from several threads at once.

#include "platform/qt/qt_text_drawing.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>

#include <thread>
#include <vector>

#include "app/overlays/overlay_bitmap.h"
#include "app/overlays/text_overlay.h"
#include "tests/qt/qt_app_suite.h"

namespace {

using platform::TRgbColor;
using platform::TSurface;
using platform::TSurfaceFormat;

constexpr TRgbColor kWhite = 0xFFFFFF;
constexpr TRgbColor kBlack = 0x000000;
constexpr TRgbColor kRed = 0x0000FF;

// Rows of one colour in memory.
struct Rows {
    Rows(std::int32_t w, std::int32_t h, TSurfaceFormat format, std::uint8_t fill) {
        const int bytes = format == TSurfaceFormat::Bgr24 ? 3 : format == TSurfaceFormat::Indexed8 ? 1 : 4;
        surface.Width = w;
        surface.Height = h;
        surface.Format = format;
        surface.Stride = (w * bytes + 3) / 4 * 4;
        bits.assign(static_cast<std::size_t>(surface.Stride * h), fill);
        surface.Bits = bits.data();
    }
    // The box of pixels that are not the background.
    base::TRect Ink(TRgbColor background) const {
        base::TRect box{surface.Width, surface.Height, -1, -1};
        for (std::int32_t y = 0; y < surface.Height; ++y)
            for (std::int32_t x = 0; x < surface.Width; ++x)
                if (platform::SurfacePixel(surface, x, y) != background) {
                    box.Left = std::min(box.Left, x);
                    box.Top = std::min(box.Top, y);
                    box.Right = std::max(box.Right, x + 1);
                    box.Bottom = std::max(box.Bottom, y + 1);
                }
        return box;
    }
    std::vector<std::uint8_t> bits;
    TSurface surface;
};

class QtTextDrawingTest : public QtAppSuite {
protected:
    platform::qt::QtTextDrawing drawing;
};

// "Arial" is drawn in a face with its metrics: the placement's sizes hold
// on every machine that has the face (scripts/setup installs it).
TEST_F(QtTextDrawingTest, ArialIsAFaceWithItsMetrics) {
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(16);
    EXPECT_EQ(QFontInfo(arial).family().toStdString(), "Liberation Sans");
}

// "Hg" fitted to 24 pixels measures 24 +- 1, and every glyph pixel lies in
// the box the placement computes from that measure.
TEST_F(QtTextDrawingTest, HgFittedToTwentyFourPixelsStaysInItsBox) {
    Rows rows(200, 80, TSurfaceFormat::Bgr24, 0xFF);
    const auto canvas = drawing.CreateCanvas(rows.surface);
    platform::TTextFont font;
    font.Name = "Arial";
    font.Size = 12;
    font.Color = kBlack;
    canvas->SetFont(font);
    EXPECT_EQ(canvas->TextExtent("Hg").Height, 19);  // em 16: ascent 15 + descent 4, as in the face's table
    app::FitFontHeight(24, *canvas, "Hg");
    const platform::TTextExtent e = canvas->TextExtent("Hg");
    EXPECT_GE(e.Height, 23);
    EXPECT_LE(e.Height, 25);
    canvas->TextOut(10, 20, "Hg");
    const base::TRect ink = rows.Ink(kWhite);
    EXPECT_GE(ink.Left, 10);
    EXPECT_GE(ink.Top, 20);
    EXPECT_LE(ink.Right, 10 + e.Width + 1);
    EXPECT_LE(ink.Bottom, 20 + e.Height);
    // From the top of the H to the foot of the g: most of the box.
    EXPECT_GE(ink.Bottom - ink.Top, e.Height * 3 / 4);
    EXPECT_GE(ink.Right - ink.Left, e.Width * 3 / 4);
}

TEST_F(QtTextDrawingTest, APalettePictureGetsOnlyItsOwnColours) {
    Rows rows(120, 40, TSurfaceFormat::Indexed8, 1);
    const std::vector<TRgbColor> palette = {kBlack, kWhite, kRed, 0x00FF00};
    rows.surface.Palette = palette;
    const auto canvas = drawing.CreateCanvas(rows.surface);
    platform::TTextFont font;
    font.Size = 18;
    font.Color = 0x0000F0;  // nearly red
    canvas->SetFont(font);
    canvas->TextOut(4, 4, "Red");
    int red = 0;
    for (std::uint8_t index : rows.bits) {
        EXPECT_LT(index, palette.size());
        red += index == 2;
    }
    EXPECT_GT(red, 20);
    const base::TRect ink = rows.Ink(kWhite);
    const platform::TTextExtent e = canvas->TextExtent("Red");
    EXPECT_GE(ink.Left, 4 - 2);
    EXPECT_LE(ink.Right, 4 + e.Width + 2);
}

TEST_F(QtTextDrawingTest, OpaquePicturesStayOpaqueAndTextOffThePictureIsLeftOut) {
    for (TSurfaceFormat format : {TSurfaceFormat::Bgra32, TSurfaceFormat::Bgrx32}) {
        Rows rows(60, 30, format, 0xFF);
        const auto canvas = drawing.CreateCanvas(rows.surface);
        platform::TTextFont font;
        font.Size = 20;
        canvas->SetFont(font);
        canvas->TextOut(-20, -10, "Wide text");
        canvas->TextOut(50, 25, "Wide text");
        int drawn = 0;
        for (std::size_t i = 0; i < rows.bits.size(); i += 4) {
            EXPECT_EQ(rows.bits[i + 3], 0xFF);
            drawn += rows.bits[i] != 0xFF;
        }
        EXPECT_GT(drawn, 0);
    }
}

// Workers draw at once, each on its own picture: every picture comes out
// as one drawn alone.
TEST_F(QtTextDrawingTest, ThreadsDrawTheSamePixelsAsOne) {
    const auto draw = [this](Rows& rows) {
        const auto canvas = drawing.CreateCanvas(rows.surface);
        platform::TTextFont font;
        font.Size = 14;
        font.Bold = true;
        canvas->SetFont(font);
        app::FitFontHeight(30, *canvas, "2024-06-01 12:00");
        canvas->TextOut(3, 3, "2024-06-01 12:00");
    };
    Rows alone(300, 50, TSurfaceFormat::Bgr24, 0x80);
    draw(alone);
    std::vector<Rows> pictures(6, Rows(300, 50, TSurfaceFormat::Bgr24, 0x80));
    for (Rows& r : pictures) r.surface.Bits = r.bits.data();
    std::vector<std::thread> threads;
    for (Rows& r : pictures) threads.emplace_back([&draw, &r] { draw(r); });
    for (std::thread& t : threads) t.join();
    for (const Rows& r : pictures) EXPECT_EQ(r.bits, alone.bits);
}

}  // namespace
