#include "app/overlays/text_overlay.h"

#include <gtest/gtest.h>

#include <string>

#include "app/overlays/overlay_bitmap.h"
#include "platform/ini_file.h"
#include "tests/support/test_support.h"
#include "tests/app/fake_text_drawing.h"

namespace {

using app::TFontSettings;
using platform::TTextExtent;
using platform::TTextFont;

constexpr platform::TRgbColor Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | g << 8 | b << 16; }

// The information list of a photo from a camera, with a model name and a
// comment that look like placeholders.
const base::TStringList kTags = {"Make=Canon", "Model=EOS %F%", "DateTime=2021:03:04 05:06:07",
                                 "DateTimeOriginal=2020:01:02 03:04:05", "Size=4000 x 3000"};

std::string Expand(std::string_view text, const base::TStringList& tags = kTags,
                   std::string_view comment = "see %D%") {
    const base::TDateTime now = base::EncodeDateTime({2024, 6, 1, 12, 0, 0, 0});
    return app::FormatText4Image(text, tags, "/photos/IMG %F%.jpg", "/out/x1.png", comment, now);
}

TEST(FormatText4ImageTest, PlaceholdersOfEveryKind) {
    const std::string fifty(50, 'a');
    struct Case {
        std::string text;
        std::string expected;
    } const cases[] = {
        {"%MMake% %Mmake% %MMAKE%", "Canon Canon Canon"},  // the name in any case
        {"a%MNoSuchTag%b", "ab"},                           // a missing tag leaves nothing
        {"Cam: %MMake", "Cam: CanonMake"},                  // unclosed: only "%M" goes, the rest names the line
        {"x %Mzzz", "x zzz"},
        {"%M" + fifty + "%", fifty + "%"},  // the closing "%" is the 51st character: unclosed
        {"%MSize%", "4000 x 3000"},
        {"%D%, %T%", "04.03.2021, 05:06:07"},
        {"%Y%", "2024"},
        {"%F%|%SF%|%TF%|%SW%|%TW%", "IMG %F%.jpg|IMG %F%.jpg|x1.png|IMG %F%|x1"},
        {"%MModel%", "EOS %F%"},  // a value is never searched again, also not by later kinds
        {"%COMM%", "see %D%"},
        {"100% sure, %d%, %%D%", "100% sure, %d%, %04.03.2021"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Expand(c.text), c.expected) << c.text;
}

TEST(FormatText4ImageTest, DatesFallBackToTheOriginalAndVanishWithoutOne) {
    EXPECT_EQ(Expand("%D% %T%", {"DateTimeOriginal=2020:01:02 03:04:05"}), "02.01.2020 03:04:05");
    EXPECT_EQ(Expand("[%D%][%T%]", {}), "[][]");
    EXPECT_EQ(Expand("[%D%][%T%]", {"DateTime=2021"}), "[..2021][]");  // a short value gives what it has
    EXPECT_EQ(Expand("%COMM%", {}, ""), "");
}

TEST(TextTargetHeightTest, PerMilleOfTheShorterSideRoundedHalfToEven) {
    struct Case {
        std::int32_t size, w, h, expected;
    } const cases[] = {
        {12, 3000, 2000, 24}, {12, 2000, 3000, 24}, {12, 1125, 5000, 14}, {12, 1375, 5000, 16},
        {500, 1, 1, 0},       {1500, 1, 1, 2},      {-12, 1125, 5000, -14}, {2147483647, 100000, 100000, 2147483647},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::TextTargetHeight(c.size, c.w, c.h), c.expected) << c.size << " on " << c.w << "x" << c.h;
}

TEST(CalcTextPositionTest, EveryCodeOnAThousandByEightHundredPicture) {
    TFontSettings s;
    s.TDist = 10;
    s.sShift = 2;
    const TTextExtent text{200, 30};
    struct Case {
        std::int8_t code;
        base::TPoint at;
    } const cases[] = {
        {0, {10, 10}}, {1, {788, 10}}, {2, {10, 759}}, {3, {788, 759}}, {4, {400, 385}}, {5, {400, 759}}, {7, {0, 0}},
        {-1, {0, 0}},
    };
    for (const Case& c : cases) {
        s.Tpos = c.code;
        EXPECT_EQ(app::CalcTextPosition(s, false, text, 1000, 800), c.at) << int(c.code);
        const base::TPoint shadow = app::CalcTextPosition(s, true, text, 1000, 800);
        EXPECT_EQ(shadow, (base::TPoint{c.at.X + 2, c.at.Y + 2})) << int(c.code);
    }
    // The centre ignores the distance, and halves of negative widths go toward zero.
    s.Tpos = app::kPosCenter;
    s.TDist = 100;
    EXPECT_EQ(app::CalcTextPosition(s, false, {201, 31}, 100, 100), (base::TPoint{-50, 34}));
}

// A canvas whose text height is a function of the point size.
struct FitCase {
    std::function<std::int32_t(std::int32_t)> height;
    std::int32_t start, target;
    std::int32_t size;  // at the end
    int corrections;
};

TEST(FitFontHeightTest, ScalesTheSizeAtMostThreeTimes) {
    const FitCase cases[] = {
        // em 16 px is 18 high; 16 points make em 21, which is 24 high.
        {[](std::int32_t pt) { return (pt * 96 + 36) / 72 * 9 / 8; }, 12, 24, 16, 1},
        // Within one pixel already: nothing changes.
        {[](std::int32_t pt) { return pt * 2 + 1; }, 12, 24, 12, 0},
        // 12 / 120 x 25 = 2.5 goes to 2, and stays there: three corrections, then it stops.
        {[](std::int32_t pt) { return pt * 10; }, 12, 25, 2, 3},
        // A text that measures 0 counts as 1 pixel high.
        {[](std::int32_t) { return 0; }, 3, 10, 3000, 3},
        // A size never goes below one point.
        {[](std::int32_t pt) { return pt * 100; }, 12, 2, 1, 3},
    };
    for (const FitCase& c : cases) {
        std::vector<overlaytest::TDrawnText> drawn;
        std::mutex lock;
        overlaytest::TFakeTextCanvas canvas(
            {}, [&c](const TTextFont& f, std::string_view) { return TTextExtent{10, c.height(f.Size)}; }, &drawn,
            &lock);
        TTextFont font;
        font.Size = c.start;
        canvas.SetFont(font);
        app::FitFontHeight(c.target, canvas, "Hg");
        EXPECT_EQ(canvas.Font().Size, c.size) << "from " << c.start << " to " << c.target;
        EXPECT_EQ(canvas.SetFontCalls - 1, c.corrections) << "from " << c.start << " to " << c.target;
    }
}

class DrawOverlayTextTest : public testing::Test {
protected:
    DrawOverlayTextTest() { bitmap.SetSize(1000, 800, imaging::TBitmapPixelFormat::pf24bit); }
    std::vector<overlaytest::TDrawnText> Draw(const TFontSettings& s, std::string_view text) {
        auto canvas = drawing.CreateCanvas(bitmap.Surface());
        app::DrawOverlayText(*canvas, s, text, 1000, 800);
        return drawing.Drawn();
    }
    app::TOverlayBitmap bitmap;
    // Every text measures 200 x 30, so the fitting keeps the size.
    overlaytest::TFakeTextDrawing drawing{[](const TTextFont&, std::string_view) { return TTextExtent{200, 30}; }};
};

TEST_F(DrawOverlayTextTest, ShadowFirstThenTheTextAtTheSameSize) {
    TFontSettings s;
    s.name = "Arial";
    s.size = 38;  // 38 per mille of 800 is 30.4: 30 pixels
    s.col = Rgb(255, 255, 0);
    s.shadow = true;
    s.sCol = Rgb(0, 0, 255);
    s.sShift = 2;
    s.Tpos = app::kPosBottomRight;
    s.TDist = 10;
    s.style.Bold = true;
    const auto drawn = Draw(s, "2021");
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].X, 790);
    EXPECT_EQ(drawn[0].Y, 761);
    EXPECT_EQ(drawn[0].Font.Color, s.sCol);
    EXPECT_EQ(drawn[1].X, 788);
    EXPECT_EQ(drawn[1].Y, 759);
    EXPECT_EQ(drawn[1].Font.Color, s.col);
    EXPECT_EQ(drawn[1].Font.Size, drawn[0].Font.Size);
    EXPECT_TRUE(drawn[1].Font.Bold);
    EXPECT_EQ(drawn[1].Font.Name, "Arial");
    // The fake paints the extent: the text covers the shadow but for its shifted edge.
    const platform::TSurface surface = bitmap.Surface();
    EXPECT_EQ(platform::SurfacePixel(surface, 788, 759), s.col);
    EXPECT_EQ(platform::SurfacePixel(surface, 989, 790), s.sCol);
    EXPECT_EQ(platform::SurfacePixel(surface, 787, 759), 0u);
}

TEST_F(DrawOverlayTextTest, NoShadowOneTextAndAnEmptyTextNothing) {
    TFontSettings s;
    s.size = 38;
    s.sShift = 5;  // no shadow: no shift either
    EXPECT_TRUE(Draw(s, "").empty());
    const auto drawn = Draw(s, "x");
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].X, 0);
    EXPECT_EQ(drawn[0].Y, 0);
}

TEST(TextoutIniTest, WrittenSettingsReadBackAndTheShadowKeysFollowTheShadow) {
    testsupport::TempDir dir;
    platform::TIniFile ini(dir.File("q.ini"));
    TFontSettings s;
    s.name = "Liberation Serif";
    s.charset = 238;
    s.size = 25;
    s.style = {true, true};
    s.col = Rgb(1, 2, 3);
    s.shadow = true;
    s.sCol = Rgb(4, 5, 6);
    s.sShift = -3;
    s.Tpos = 5;
    s.TDist = 127;
    s.Text = "Copyright (c) %Y%";
    app::SaveTextoutToIni(ini, "SETTINGS", s);
    TFontSettings back;
    app::LoadTextoutFromIni(ini, "SETTINGS", back);
    EXPECT_EQ(back, s);

    // Without a shadow its colour and shift are neither written nor read.
    platform::TIniFile other(dir.File("other.ini"));
    s.shadow = false;
    app::SaveTextoutToIni(other, "P", s);
    EXPECT_FALSE(other.ValueExists("P", "FontShadowColor"));
    EXPECT_FALSE(other.ValueExists("P", "FontShadowShift"));
    other.WriteInteger("P", "FontShadowColor", 99);
    TFontSettings kept;
    kept.sCol = 7;
    kept.sShift = 8;
    app::LoadTextoutFromIni(other, "P", kept);
    EXPECT_EQ(kept.sCol, 7u);
    EXPECT_EQ(kept.sShift, 8);
}

TEST(TextoutIniTest, DefaultsAndFieldWidths) {
    testsupport::TempDir dir;
    platform::TIniFile ini(dir.File("q.ini"));
    TFontSettings s;
    app::LoadTextoutFromIni(ini, "SETTINGS", s);
    EXPECT_EQ(s.name, "Arial");
    EXPECT_EQ(s.charset, 1);
    EXPECT_EQ(s.size, 12);
    EXPECT_EQ(s.col, 0xFFFFFFu);
    EXPECT_FALSE(s.shadow);
    EXPECT_EQ(s.Tpos, 0);
    EXPECT_EQ(s.TDist, 10);
    EXPECT_EQ(s.Text, "%D%, %T%");

    // A hand-edited file: the byte fields keep their low bits, a long name is cut.
    ini.WriteString("SETTINGS", "FontName", std::string(60, 'F'));
    ini.WriteInteger("SETTINGS", "FontCharSet", 257);
    ini.WriteInteger("SETTINGS", "TextDistance", 200);
    ini.WriteInteger("SETTINGS", "TextPositionCode", 7);
    ini.WriteBool("SETTINGS", "FontIsShadow", true);
    app::LoadTextoutFromIni(ini, "SETTINGS", s);
    EXPECT_EQ(s.name, std::string(50, 'F'));
    EXPECT_EQ(s.charset, 1);
    EXPECT_EQ(s.TDist, -56);
    EXPECT_EQ(s.Tpos, 7);
    EXPECT_EQ(s.sCol, 0xFFFFFFu);
    EXPECT_EQ(s.sShift, 1);
}

TEST(SanitizeNumberTextTest, DigitsAndALeadingMinusStay) {
    const std::pair<const char*, const char*> cases[] = {
        {"12a3", "123"}, {"-5", "-5"}, {"5-", "5"}, {"--1", "-1"}, {"", "0"}, {"-", "0"}, {"x", "0"}, {" 7 ", "7"},
    };
    for (const auto& [typed, cleaned] : cases) EXPECT_EQ(app::SanitizeNumberText(typed), cleaned) << typed;
}

}  // namespace
