#include "app/overlays/logo_overlay.h"

#include <gtest/gtest.h>

#include "app/overlays/overlay_bitmap.h"
#include "imaging/image_functions.h"
#include "platform/ini_file.h"
#include "tests/support/test_support.h"

namespace {

using app::TLogoPicture;
using platform::TRgbColor;

constexpr TRgbColor Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | g << 8 | b << 16; }
constexpr TRgbColor kT = Rgb(255, 0, 255);  // the transparent colour of these tests

TLogoPicture Logo(std::int32_t w, std::int32_t h, TRgbColor fill) {
    return {w, h, std::vector<TRgbColor>(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill)};
}

// A picture in the bitmap the overlays draw on, every pixel one colour.
struct Picture {
    Picture(std::int32_t w, std::int32_t h, TRgbColor fill,
            imaging::TBitmapPixelFormat format = imaging::TBitmapPixelFormat::pf24bit) {
        bitmap.SetSize(w, h, format);
        const std::vector<TRgbColor> row(static_cast<std::size_t>(w), fill);
        for (std::int32_t y = 0; y < h; ++y) platform::WriteSurfaceRow(bitmap.Surface(), 0, y, row);
    }
    TRgbColor At(std::int32_t x, std::int32_t y) { return platform::SurfacePixel(bitmap.Surface(), x, y); }
    void Merge(const TLogoPicture& logo, base::TPoint at, std::int8_t mode, TRgbColor transparent = kT) {
        app::MergeLogo(bitmap.Surface(), logo, at, mode, transparent);
    }
    app::TOverlayBitmap bitmap;
};

TEST(CalcLogoPositionTest, EveryCodeOnAThousandByEightHundredPicture) {
    app::TImageOutSettings s;
    s.TDist = 10;
    const std::pair<std::int8_t, base::TPoint> cases[] = {
        {0, {10, 10}}, {1, {888, 10}}, {2, {10, 739}}, {3, {888, 739}}, {4, {450, 375}}, {5, {0, 0}}, {-3, {0, 0}},
    };
    for (const auto& [code, at] : cases) {
        s.Tpos = code;
        EXPECT_EQ(app::CalcLogoPosition(s, 100, 50, 1000, 800), at) << int(code);
    }
}

// One logo pixel over one picture pixel, in every mode that mixes the two.
TEST(MergeLogoTest, ModesMixOnePixel) {
    struct Case {
        std::int8_t mode;
        TRgbColor logo, image, expected;
    } const cases[] = {
        {app::mmCPY, Rgb(1, 2, 3), Rgb(100, 50, 51), Rgb(1, 2, 3)},
        {app::mmXOR, Rgb(0xF0, 0x0F, 0xFF), Rgb(0xFF, 0xFF, 0x00), Rgb(0x0F, 0xF0, 0xFF)},
        {app::mmINC, Rgb(255, 0, 128), Rgb(200, 100, 100), Rgb(255, 100, 150)},
        {app::mmDEC, Rgb(255, 0, 128), Rgb(200, 100, 100), Rgb(100, 0, 25)},
        {app::mmDEC, Rgb(255, 255, 255), Rgb(1, 3, 5), Rgb(0, 2, 2)},  // halves go to the even neighbour
        {app::mmEQU, Rgb(200, 0, 100), Rgb(100, 50, 51), Rgb(150, 25, 75)},
        {app::mmGHO, Rgb(255, 255, 255), Rgb(0, 0, 0), Rgb(63, 63, 63)},
        {app::mmCPD, Rgb(9, 9, 9), Rgb(100, 100, 100), Rgb(9, 9, 9)},
        {42, Rgb(9, 8, 7), Rgb(100, 100, 100), Rgb(9, 8, 7)},  // an unknown mode copies
        {app::mmCPY, kT, Rgb(100, 50, 51), Rgb(100, 50, 51)},  // the transparent colour keeps the picture
        {app::mmEQU, kT, Rgb(100, 50, 51), Rgb(100, 50, 51)},
    };
    for (const Case& c : cases) {
        Picture p(4, 4, c.image);
        p.Merge(Logo(1, 1, c.logo), {1, 1}, c.mode);
        EXPECT_EQ(p.At(1, 1), c.expected) << "mode " << int(c.mode);
        EXPECT_EQ(p.At(2, 2), c.image);
    }
}

// A 3 x 3 logo whose centre alone is opaque: the outline modes touch the
// transparent pixels it meets diagonally down-right or up-left.
TEST(MergeLogoTest, OutlinesFollowTheDiagonalNeighbours) {
    TLogoPicture logo = Logo(3, 3, kT);
    logo.Pixels[4] = Rgb(0, 0, 0);
    for (auto [mode, outline] : {std::pair{app::mmCPD, Rgb(20, 20, 20)}, std::pair{app::mmCPI, Rgb(160, 160, 160)}}) {
        Picture p(6, 6, Rgb(100, 100, 100));
        p.Merge(logo, {1, 1}, mode);
        for (std::int32_t j = 0; j < 3; ++j)
            for (std::int32_t i = 0; i < 3; ++i) {
                TRgbColor expected = Rgb(100, 100, 100);
                if (i == 1 && j == 1) expected = Rgb(0, 0, 0);
                if ((i == 0 && j == 0) || (i == 2 && j == 2)) expected = outline;
                EXPECT_EQ(p.At(1 + i, 1 + j), expected) << "mode " << int(mode) << " at " << i << "," << j;
            }
    }
}

TEST(MergeLogoTest, WatermarkShowsThePictureTwoPixelsAway) {
    Picture p(8, 8, 0);
    for (std::int32_t y = 0; y < 8; ++y)
        for (std::int32_t x = 0; x < 8; ++x) platform::SetSurfacePixel(p.bitmap.Surface(), x, y, Rgb(x * 10, y * 10, 0));
    TLogoPicture logo = Logo(4, 4, Rgb(1, 1, 1));
    logo.Pixels[0] = kT;  // transparent, with an opaque pixel down-right of it: lightened
    p.Merge(logo, {1, 1}, app::mmWAT);
    EXPECT_EQ(p.At(1, 1), Rgb(10 + 60, 10 + 60, 60));
    EXPECT_EQ(p.At(2, 1), Rgb(40, 30, 0));  // the picture's pixel (4, 3) as it was before
    EXPECT_EQ(p.At(2, 2), Rgb(40, 40, 0));
    EXPECT_EQ(p.At(4, 4), Rgb(40, 40, 0));  // the last two columns and rows keep the picture
    EXPECT_EQ(p.At(3, 4), Rgb(30, 40, 0));
}

TEST(MergeLogoTest, ShadingIsStrongestInTheMiddleOfTheCircle) {
    // cx = cy = 10: the centre is r = 1 from it, k = 18 capped at 4 x (10 / 5) = 8.
    for (auto [mode, centre] : {std::pair{app::mmCPDI, Rgb(104, 104, 104)}, std::pair{app::mmCPCI, Rgb(152, 152, 152)}}) {
        Picture p(30, 30, Rgb(128, 128, 128));
        p.Merge(Logo(20, 20, kT), {2, 2}, mode);
        EXPECT_EQ(p.At(12, 12), centre) << int(mode);
        EXPECT_EQ(p.At(2, 2), Rgb(128, 128, 128)) << int(mode);  // a corner lies outside the circle
        // r = round(sqrt(64 + 1)) = 8: k = 2 x (10 - 8) = 4.
        EXPECT_EQ(p.At(12 + 8, 12), mode == app::mmCPDI ? Rgb(116, 116, 116) : Rgb(140, 140, 140));
    }
}

TEST(MergeLogoTest, WithoutATransparentColourEveryPixelIsLogo) {
    Picture p(4, 4, Rgb(7, 7, 7));
    p.Merge(Logo(1, 1, Rgb(255, 255, 255)), {1, 1}, app::mmCPY, app::kNoTransparentColor);
    EXPECT_EQ(p.At(1, 1), Rgb(255, 255, 255));
}

// The logo must lie strictly inside: x = 900 on a 1000-pixel picture with a
// 100-pixel logo touches the last column and is left out; 899 is merged.
TEST(MergeLogoTest, ALogoReachingTheLastColumnOrRowIsNotMerged) {
    const TLogoPicture logo = Logo(100, 50, Rgb(255, 0, 0));
    for (const base::TPoint at : {base::TPoint{900, 10}, base::TPoint{10, 750}}) {
        Picture p(1000, 800, 0);
        p.Merge(logo, at, app::mmCPY);
        EXPECT_EQ(p.At(at.X, at.Y), 0u) << at.X << "," << at.Y;
    }
    Picture p(1000, 800, 0);
    p.Merge(logo, {899, 749}, app::mmCPY);
    EXPECT_EQ(p.At(998, 798), Rgb(255, 0, 0));
    EXPECT_EQ(p.At(999, 799), 0u);
}

// A negative distance from a hand-edited file puts the logo partly above
// and left of the picture: only the pixels inside are touched (run under
// the address sanitizer, a write outside fails the test).
TEST(MergeLogoTest, LogoPixelsOutsideThePictureAreLeftOut) {
    for (std::int8_t mode : {app::mmCPY, app::mmWAT, app::mmCPD, app::mmCPDI}) {
        Picture p(60, 40, Rgb(50, 50, 50));
        TLogoPicture logo = Logo(100, 50, Rgb(0, 0, 255));
        logo.Pixels[0] = kT;
        p.Merge(logo, {-80, -30}, mode);
        if (mode == app::mmCPY) {
            EXPECT_EQ(p.At(0, 0), Rgb(0, 0, 255));
            EXPECT_EQ(p.At(19, 19), Rgb(0, 0, 255));
            EXPECT_EQ(p.At(20, 20), Rgb(50, 50, 50));
        }
        p.Merge(logo, {-200, -200}, mode);
    }
}

TEST(MergeLogoTest, PaletteAndAlphaPicturesKeepWhatTheMergeDoesNotChange) {
    // Two palette entries of the same grey: pixels under transparent logo
    // pixels keep their index.
    imaging::TImageData image;
    ASSERT_TRUE(imaging::CreateImageData(4, 4, imaging::ifIndex8, image));
    for (auto& entry : image.Palette) entry.A = 0xFF;  // opaque: shown as an 8-bit bitmap
    image.Palette[0] = {0x80, 0x80, 0x80, 0xFF};
    image.Palette[1] = {0x80, 0x80, 0x80, 0xFF};
    image.Palette[2] = {0x00, 0x00, 0xFF, 0xFF};  // B, G, R, A: red
    std::fill(image.Bits.begin(), image.Bits.end(), std::uint8_t{1});
    app::TOverlayBitmap bitmap;
    imaging::ImageDataToBitmap(image, bitmap);
    ASSERT_EQ(bitmap.PixelFormat(), imaging::TBitmapPixelFormat::pf8bit);
    TLogoPicture logo = Logo(2, 1, Rgb(250, 0, 0));
    logo.Pixels[1] = kT;
    app::MergeLogo(bitmap.Surface(), logo, {1, 1}, app::mmCPY, kT);
    EXPECT_EQ(bitmap.ScanLine(1)[1], 2);  // nearest to the logo's red
    EXPECT_EQ(bitmap.ScanLine(1)[2], 1);  // untouched

    Picture alpha(4, 4, Rgb(10, 10, 10), imaging::TBitmapPixelFormat::pf32bit);
    alpha.bitmap.SetAlphaDefined(true);
    for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 4; ++x) alpha.bitmap.ScanLine(y)[x * 4 + 3] = 77;
    alpha.Merge(Logo(1, 1, Rgb(1, 2, 3)), {1, 1}, app::mmCPY);
    EXPECT_EQ(alpha.At(1, 1), Rgb(1, 2, 3));
    // The logo's pixel is opaque, as text glyphs are: with the alpha under
    // it, a logo over a transparent background stayed invisible. Its
    // neighbours keep theirs.
    EXPECT_EQ(alpha.bitmap.ScanLine(1)[4 + 3], 255);
    EXPECT_EQ(alpha.bitmap.ScanLine(1)[8 + 3], 77);
    EXPECT_EQ(alpha.bitmap.ScanLine(2)[4 + 3], 77);
}

TEST(LogoPictureTest, MadeFromAnyImageAndFitsWithTenPixelsToSpare) {
    imaging::TImageData grey;
    ASSERT_TRUE(imaging::CreateImageData(3, 2, imaging::ifGray8, grey));
    grey.Bits = {0, 128, 255, 1, 2, 3};
    const TLogoPicture logo = app::MakeLogoPicture(grey);
    ASSERT_EQ(logo.Width, 3);
    ASSERT_EQ(logo.Height, 2);
    EXPECT_EQ(logo.At(1, 0), Rgb(128, 128, 128));
    EXPECT_EQ(logo.At(2, 0), Rgb(255, 255, 255));
    EXPECT_EQ(app::MakeLogoPicture(imaging::TImageData{}).Width, 0);

    const TLogoPicture big = Logo(100, 50, 0);
    EXPECT_TRUE(app::LogoFits(110, 60, big));
    EXPECT_FALSE(app::LogoFits(109, 60, big));
    EXPECT_FALSE(app::LogoFits(110, 59, big));
    EXPECT_FALSE(app::LogoFits(105, 55, big));  // only 5 pixels smaller
}

TEST(ImageOutIniTest, WrittenSettingsReadBackWithDefaultsForMissingKeys) {
    testsupport::TempDir dir;
    platform::TIniFile ini(dir.File("q.ini"));
    app::TImageOutSettings s;
    app::LoadImageOutFromIni(ini, "SETTINGS", s);
    EXPECT_EQ(s, (app::TImageOutSettings{"", 0, 10, 0xFFFFFF, 0}));
    s = {"/logos/l.png", 3, -5, app::kNoTransparentColor, 10};
    app::SaveImageOutToIni(ini, "PRESET1", s);
    app::TImageOutSettings back;
    app::LoadImageOutFromIni(ini, "PRESET1", back);
    EXPECT_EQ(back, s);
    ini.WriteInteger("PRESET1", "LogoDistance", 300);
    app::LoadImageOutFromIni(ini, "PRESET1", back);
    EXPECT_EQ(back.TDist, 44);  // the field stays one byte
}

}  // namespace
