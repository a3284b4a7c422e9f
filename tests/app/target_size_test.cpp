/*
 * Checks how the size settings become pixel sizes, and how a resized photo is then cut or framed
 * to its exact print. Most tests build settings with Mode or Photo and compare the result of
 * ComputeTargetSize, or the text of the error it throws. The print tests go on from there: they
 * hand an image of the computed size to ApplyExactPrintSize, which adds or removes the missing
 * rows and columns. Images carry a position-dependent pattern, so a cut or border that is off by
 * one pixel is noticed, not only a wrong size.
 */
#include "app/engine/target_size.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "imaging/image_functions.h"

namespace app {
namespace {

using base::TSize;

// A grey image whose every pixel differs from its neighbours and from 0, so
// a border (zero bytes) and a shifted copy both show.
std::uint8_t PatternAt(std::int32_t x, std::int32_t y) { return static_cast<std::uint8_t>((x * 7 + y * 13) % 251 + 1); }

// Fills the image byte by byte with rows packed without padding. Byte b of a pixel takes the value
// of column x + b, so the channels of one pixel differ as well.
imaging::TImageData PatternImage(std::int32_t width, std::int32_t height,
                                 imaging::TImageFormat format = imaging::ifGray8) {
    imaging::TImageData image;
    EXPECT_TRUE(imaging::CreateImageData(width, height, format, image));
    const std::int32_t bpp = imaging::GetFormatInfo(format)->BytesPerPixel;
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            for (std::int32_t b = 0; b < bpp; ++b)
                image.Bits[static_cast<std::size_t>((y * width + x) * bpp + b)] = PatternAt(x + b, y);
    return image;
}

// Reads one byte per pixel, so it fits only 8-bit images. It checks no bounds; callers compare the
// size first.
std::uint8_t GrayAt(const imaging::TImageData& image, std::int32_t x, std::int32_t y) {
    return image.Bits[static_cast<std::size_t>(y * image.Width + x)];
}

// Passes only if the action throws ETargetSizeError with exactly this message. Another exception
// type is not caught here and fails the test by leaving it.
template <typename Action>
void ExpectTargetSizeError(Action action, const std::string& message) {
    try {
        action();
        ADD_FAILURE() << "no error";
    } catch (const ETargetSizeError& e) {
        EXPECT_EQ(e.Message(), message);
    }
}

// All other fields keep their defaults, and some tests count on them: LongerSide with nothing else
// set brings 4000 x 3000 to 80 x 60.
TTargetSizeSettings Mode(TResampleTo mode) {
    TTargetSizeSettings settings;
    settings.cmbResampleTo = mode;
    return settings;
}

// The size is an index into the print sizes: at high quality 0 is a print of 2000 x 1400. An index
// out of range gives the same print as 0.
TTargetSizeSettings Photo(std::int32_t size, TPhotoQuality quality, TPhotoCut cut, bool canEnlarge = true) {
    TTargetSizeSettings settings = Mode(TResampleTo::PhotoSize);
    settings.cmbPhotoSize = size;
    settings.cmbPhotoQuality = quality;
    settings.cmbPhotoCut = cut;
    settings.chkCanEnlarge = canEnlarge;
    return settings;
}

TEST(TargetSizeTest, ModesBringImagesToTheirSizes) {
    auto resolution = [](std::string item, bool canEnlarge = true) {
        TTargetSizeSettings s = Mode(TResampleTo::Resolution);
        s.cmbResolution = std::move(item);
        s.chkCanEnlarge = canEnlarge;
        return s;
    };
    auto boxes = [](TResampleTo mode, std::string width, std::string height, bool canEnlarge = true) {
        TTargetSizeSettings s = Mode(mode);
        s.edWidth = std::move(width);
        s.edHeight = std::move(height);
        s.chkCanEnlarge = canEnlarge;
        return s;
    };
    auto longer = [](std::string length) {
        TTargetSizeSettings s = Mode(TResampleTo::LongerSide);
        s.edLength = std::move(length);
        return s;
    };
    auto percent = [](std::string value) {
        TTargetSizeSettings s = Mode(TResampleTo::PercentOfOriginal);
        s.edPercent = std::move(value);
        return s;
    };
    struct Case {
        const char* what;
        TTargetSizeSettings settings;
        TSize image;
        TSize expected;
    };
    // A resolution scales both sides by the square root of the pixel ratio: 1 Mpix from 4000 x
    // 3000 is a factor of 0.2887, so 1154.7 and 866.03 round to 1155 x 866. Without enlarging, a
    // size is refused only if both sides would grow: 640 x 480 may become 1000 x 300 but not 1000
    // x 500. Cut off fits the longer side to the print's, giving 2000 x 1500 for a print of 2000 x
    // 1400; borders fit the shorter one, giving 1867 x 1400.
    const Case cases[] = {
        {"1 Mpix", resolution("1 Mpix"), {4000, 3000}, {1155, 866}},
        {"2.5 Mpix", resolution("2.5 Mpix"), {4000, 3000}, {1826, 1369}},
        {"decimal comma", resolution("0,5 Mpix"), {4000, 3000}, {816, 612}},
        {"1 Mpix enlarges", resolution("1 Mpix"), {640, 480}, {1155, 866}},
        {"1 Mpix without enlarging", resolution("1 Mpix", false), {640, 480}, {640, 480}},
        {"percent", percent("25"), {4000, 3000}, {1000, 750}},
        {"percent with blanks", percent(" 25 "), {4000, 3000}, {1000, 750}},
        {"exact", boxes(TResampleTo::ExactWidthHeight, "1000", "300"), {4000, 3000}, {1000, 300}},
        {"exact grows one side only", boxes(TResampleTo::ExactWidthHeight, "1000", "300", false), {640, 480},
         {1000, 300}},
        {"exact would grow both", boxes(TResampleTo::ExactWidthHeight, "1000", "500", false), {640, 480},
         {640, 480}},
        {"max landscape", boxes(TResampleTo::MaxWidthOrHeight, "800", "800"), {4000, 3000}, {800, 600}},
        {"max portrait", boxes(TResampleTo::MaxWidthOrHeight, "800", "800"), {3000, 4000}, {600, 800}},
        {"longer side square", longer("1000"), {2000, 2000}, {1000, 1000}},
        {"longer side landscape", longer("1000"), {3000, 2000}, {1000, 667}},
        {"longer side portrait", longer("1000"), {2000, 3000}, {667, 1000}},
        {"photo cut off", Photo(0, TPhotoQuality::High, TPhotoCut::CutOff), {4000, 3000}, {2000, 1500}},
        {"photo normal portrait", Photo(0, TPhotoQuality::High, TPhotoCut::Normal), {3000, 4000}, {1500, 2000}},
        {"photo borders", Photo(0, TPhotoQuality::High, TPhotoCut::Borders), {4000, 3000}, {1867, 1400}},
        {"photo deform", Photo(0, TPhotoQuality::High, TPhotoCut::Deform), {4000, 3000}, {2000, 1400}},
        {"photo standard 15x10", Photo(1, TPhotoQuality::Standard, TPhotoCut::Deform), {4000, 3000}, {1800, 1200}},
        {"photo low 21x15", Photo(3, TPhotoQuality::Low, TPhotoCut::Deform), {4000, 3000}, {1700, 1200}},
        {"photo size out of range", Photo(9, TPhotoQuality::Low, TPhotoCut::Deform), {4000, 3000}, {1000, 700}},
        {"photo would grow both", Photo(0, TPhotoQuality::High, TPhotoCut::CutOff, false), {1900, 1600},
         {1900, 1600}},
        {"file size is not sized here", Mode(TResampleTo::FileSize), {4000, 3000}, {4000, 3000}},
        {"carbon copy keeps the size", Mode(TResampleTo::CarbonCopy), {4000, 3000}, {4000, 3000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ComputeTargetSize(c.settings, c.image.Width, c.image.Height), c.expected);
    }
}

TEST(TargetSizeTest, LoneZeroIsCorrectedWhenTheSettingsAreTaken) {
    TTargetSizeSettings s = Mode(TResampleTo::PercentOfOriginal);
    s.edPercent = "0";
    s.edLength = "0";
    // Both boxes are corrected, although this mode uses only the percentage. The result tells
    // whether anything changed, so the second call below returns false.
    EXPECT_TRUE(CorrectTargetSizeTexts(s));
    EXPECT_EQ(s.edPercent, "10");
    EXPECT_EQ(s.edLength, "100");
    EXPECT_EQ(ComputeTargetSize(s, 4000, 3000), (TSize{400, 300}));
    EXPECT_FALSE(CorrectTargetSizeTexts(s));

    // Only a lone "0" is corrected; other zeros are errors below.
    s.edPercent = "00";
    s.edLength = " 0";
    EXPECT_FALSE(CorrectTargetSizeTexts(s));
}

// Each of these once gave NaN, a zero side or a wrapped integer, and the
// image was then silently not saved.
TEST(TargetSizeTest, SizesThatCannotBeMadeAreReported) {
    // Starts from the defaults of the mode and lets the case spoil a single field, so the error
    // can come only from that field and the image's size.
    auto with = [](TResampleTo mode, auto change) {
        TTargetSizeSettings s = Mode(mode);
        change(s);
        return s;
    };
    struct Case {
        const char* what;
        TTargetSizeSettings settings;
        TSize image;
        std::string message;
    };
    // Sides are checked after rounding: 1 percent of 4000 x 30 is 40 x 0.3, reported as 40 x 0.
    // The limit of 32 bits is checked on the result, as 2000000000 itself still fits but gives a
    // width of 80000000000. For the strip of 2000000000 x 1, Normal fixes the longer side at 2000
    // and the height vanishes, while Borders fixes the height at 1400 and the width overflows. A
    // bad number is quoted as parsed ("00" as 0), a bad resolution as its text.
    const Case cases[] = {
        {"zero width in max mode", with(TResampleTo::MaxWidthOrHeight, [](auto& s) { s.edWidth = "0"; }),
         {4000, 3000}, "Invalid target size: 0"},
        {"negative width in max mode", with(TResampleTo::MaxWidthOrHeight, [](auto& s) { s.edWidth = "-800"; }),
         {4000, 3000}, "Invalid target size: -800"},
        {"zero height in exact mode", with(TResampleTo::ExactWidthHeight, [](auto& s) { s.edHeight = "0"; }),
         {4000, 3000}, "Invalid target size: 0"},
        {"zero percent not corrected", with(TResampleTo::PercentOfOriginal, [](auto& s) { s.edPercent = "00"; }),
         {4000, 3000}, "Invalid target size: 0"},
        {"percent rounds to nothing", with(TResampleTo::PercentOfOriginal, [](auto& s) { s.edPercent = "1"; }),
         {4000, 30}, "Invalid target size: 40 x 0"},
        {"longer side leaves no row", with(TResampleTo::LongerSide, [](auto& s) { s.edLength = "80"; }),
         {10000, 4}, "Invalid target size: 80 x 0"},
        {"percent beyond 32 bits",
         with(TResampleTo::PercentOfOriginal, [](auto& s) { s.edPercent = "2000000000"; }), {4000, 3000},
         "Invalid target size: the image would be too large"},
        {"no resolution selected", with(TResampleTo::Resolution, [](auto& s) { s.cmbResolution = ""; }),
         {4000, 3000}, "Invalid target size: no resolution is selected"},
        {"resolution of no pixels", with(TResampleTo::Resolution, [](auto& s) { s.cmbResolution = "0.0000004 Mpix"; }),
         {4000, 3000}, "Invalid target size: 0.0000004 Mpix"},
        {"resolution beyond range", with(TResampleTo::Resolution, [](auto& s) { s.cmbResolution = "1e300 Mpix"; }),
         {4000, 3000}, "Invalid target size: 1e300 Mpix"},
        {"print of a strip leaves no row",
         with(TResampleTo::PhotoSize, [](auto& s) { s.cmbPhotoCut = TPhotoCut::Normal; }), {2000000000, 1},
         "Invalid target size: 2000 x 0"},
        {"print of a strip beyond 32 bits",
         with(TResampleTo::PhotoSize, [](auto& s) { s.cmbPhotoCut = TPhotoCut::Borders; }), {2000000000, 1},
         "Invalid target size: the image would be too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectTargetSizeError([&] { ComputeTargetSize(c.settings, c.image.Width, c.image.Height); }, c.message);
    }
}

TEST(TargetSizeTest, BoxWithoutAnIntegerIsAConversionError) {
    TTargetSizeSettings s = Mode(TResampleTo::ExactWidthHeight);
    // The middle character is the letter O, not a zero. Text that is no integer raises another
    // exception type than a number that is out of range.
    s.edWidth = "8O0";
    EXPECT_THROW(ComputeTargetSize(s, 4000, 3000), base::EConvertError);
    // A box of another mode is not read.
    s.cmbResampleTo = TResampleTo::LongerSide;
    // The bad width is still in the settings; the result comes from the default length of 80 and
    // the proportions, 80 * 3000 / 4000 = 60.
    EXPECT_EQ(ComputeTargetSize(s, 4000, 3000), (TSize{80, 60}));
}

TEST(TargetSizeTest, ParseDecimalTriesCommaThenGivesZero) {
    EXPECT_EQ(ParseDecimal("2.5"), 2.5);
    EXPECT_EQ(ParseDecimal("2,5"), 2.5);
    EXPECT_EQ(ParseDecimal("8"), 8.0);
    EXPECT_EQ(ParseDecimal("Mpix"), 0.0);
    EXPECT_EQ(ParseDecimal(""), 0.0);
    // The number is too large for a double and counts as unreadable, so it gives zero, not
    // infinity.
    EXPECT_EQ(ParseDecimal("1e999"), 0.0);
}

TEST(TargetSizeTest, PrintSizeFollowsOrientationAndProportions) {
    const TTargetSizeSettings cut = Photo(0, TPhotoQuality::High, TPhotoCut::CutOff);
    const TTargetSizeSettings borders = Photo(0, TPhotoQuality::High, TPhotoCut::Borders);
    // An image of 0 x 0 has no proportions to follow, so the plain landscape print comes back.
    EXPECT_EQ(ComputePrintPhotoSize(cut, 0, 0), (TSize{2000, 1400}));
    EXPECT_EQ(ComputePrintPhotoSize(cut, 1000, 1000), (TSize{2000, 2000}));  // a square keeps the landscape print
    // The portrait picture turns the print to 1400 x 2000. Borders then fix the shorter side, and
    // the height follows as 1400 * 4000 / 3000, rounded to 1867.
    EXPECT_EQ(ComputePrintPhotoSize(borders, 3000, 4000), (TSize{1400, 1867}));
    // Deform ignores the proportions: the print is only turned to portrait.
    EXPECT_EQ(ComputePrintPhotoSize(Photo(2, TPhotoQuality::Standard, TPhotoCut::Deform), 3000, 4000),
              (TSize{1500, 2100}));
}

TEST(ExpandImageBordersTest, GrowsWithZeroBordersAroundTheCentredImage) {
    imaging::TImageData image = PatternImage(4, 3);
    // Half of the growth, rounded down, goes to the left and the top: 3 columns put 1 on the left
    // and 2 on the right, 2 rows put 1 on each side. The old image then covers columns 1 to 4 and
    // rows 1 to 3.
    ExpandImageBorders(image, 3, 2);
    ASSERT_EQ(image.Width, 7);
    ASSERT_EQ(image.Height, 5);
    ASSERT_TRUE(imaging::IsImageValid(image));
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 7; ++x) {
            const bool inside = x >= 1 && x < 5 && y >= 1 && y < 4;
            EXPECT_EQ(GrayAt(image, x, y), inside ? PatternAt(x - 1, y - 1) : 0) << x << "," << y;
        }
}

TEST(ExpandImageBordersTest, ShrinksByACentredCut) {
    imaging::TImageData image = PatternImage(6, 5);
    ExpandImageBorders(image, -3, -2);  // -3 div 2 = -1: one column off the left, two off the right
    ASSERT_EQ(image.Width, 3);
    ASSERT_EQ(image.Height, 3);
    // One column and one row are gone at the start, so the new pixel 0,0 must be the old pixel
    // 1,1.
    for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 0; x < 3; ++x) EXPECT_EQ(GrayAt(image, x, y), PatternAt(x + 1, y + 1));
}

TEST(ExpandImageBordersTest, KeepsPaletteAndMakesBordersTransparent) {
    imaging::TImageData indexed = PatternImage(2, 2, imaging::ifIndex8);
    // A colour set by hand, to show that the palette survives when the pixels move to a larger
    // image.
    indexed.Palette[5] = imaging::MakeColor32(255, 1, 2, 3);
    ExpandImageBorders(indexed, 2, 0);
    EXPECT_EQ(indexed.Width, 4);
    EXPECT_EQ(indexed.Palette[5], imaging::MakeColor32(255, 1, 2, 3));

    imaging::TImageData argb = PatternImage(2, 2, imaging::ifA8R8G8B8);
    ExpandImageBorders(argb, 0, 2);
    ASSERT_EQ(argb.Height, 4);
    // Row 0 is border: all four bytes zero, alpha included; row 1 starts the old image.
    for (int b = 0; b < 4; ++b) EXPECT_EQ(argb.Bits[static_cast<std::size_t>(b)], 0);
    // A row is 2 pixels of 4 bytes, so byte 8 is the first of row 1.
    EXPECT_EQ(argb.Bits[2 * 4], PatternAt(0, 0));
}

TEST(ExpandImageBordersTest, MixedOrEmptyResultsAreRefusedAndLeaveTheImage) {
    struct Case {
        std::int32_t dw, dh;
    };
    // The first two cases grow one side and shrink the other; the rest leave a side of zero or
    // less, as 4 - 4 or 3 - 5.
    for (Case c : {Case{2, -1}, Case{-1, 2}, Case{-4, 0}, Case{0, -3}, Case{-5, -5}}) {
        SCOPED_TRACE(testing::Message() << c.dw << " x " << c.dh);
        imaging::TImageData image = PatternImage(4, 3);
        ExpectTargetSizeError([&] { ExpandImageBorders(image, c.dw, c.dh); }, "Invalid border calculation");
        EXPECT_EQ(image.Width, 4);
        EXPECT_EQ(image.Height, 3);
        // The last pixel is checked too, since a refused call must leave the content as well as
        // the size.
        EXPECT_EQ(GrayAt(image, 3, 2), PatternAt(3, 2));
    }
    imaging::TImageData image = PatternImage(4, 3);
    // No change on either side is allowed: the call throws nothing and the width stays.
    ExpandImageBorders(image, 0, 0);
    EXPECT_EQ(image.Width, 4);
}

TEST(ExactPrintSizeTest, CutOffAndBordersReachThePrint) {
    // 4000 x 3000 at "13x9", "high quality" is resized to 2000 x 1500 and cut by 100 rows.
    imaging::TImageData cut = PatternImage(2000, 1500);
    ApplyExactPrintSize(Photo(0, TPhotoQuality::High, TPhotoCut::CutOff), cut);
    ASSERT_EQ(cut.Width, 2000);
    ASSERT_EQ(cut.Height, 1400);
    // Of the 100 surplus rows 50 go from the top, so the first row left is the old row 50. Its
    // first byte is 149 where row 49 has 136, so a cut one row off would fail.
    EXPECT_EQ(GrayAt(cut, 0, 0), PatternAt(0, 50));

    // With borders it is resized to 1867 x 1400 and gets 133 black columns, 66 on the left.
    imaging::TImageData framed = PatternImage(1867, 1400);
    ApplyExactPrintSize(Photo(0, TPhotoQuality::High, TPhotoCut::Borders), framed);
    ASSERT_EQ(framed.Width, 2000);
    ASSERT_EQ(framed.Height, 1400);
    // Both edges are checked on either side: the picture fills columns 66 to 1932, which leaves 67
    // black columns on the right.
    EXPECT_EQ(GrayAt(framed, 65, 700), 0);
    EXPECT_EQ(GrayAt(framed, 66, 700), PatternAt(0, 700));
    EXPECT_EQ(GrayAt(framed, 1932, 700), PatternAt(1866, 700));
    EXPECT_EQ(GrayAt(framed, 1933, 700), 0);

    // A portrait picture gets the portrait print.
    imaging::TImageData portrait = PatternImage(1400, 1867);
    ApplyExactPrintSize(Photo(0, TPhotoQuality::High, TPhotoCut::Borders), portrait);
    EXPECT_EQ(portrait.Width, 1400);
    // Here the 133 missing pixels are rows, 2000 - 1867, and the width already fits.
    EXPECT_EQ(portrait.Height, 2000);
}

TEST(ExactPrintSizeTest, KeptSizeThatMissesThePrintIsReported) {
    // Without "Can enlarge" 1900 x 1600 keeps its size: 100 columns short, 200 rows too many.
    const TTargetSizeSettings s = Photo(0, TPhotoQuality::High, TPhotoCut::CutOff, false);
    ASSERT_EQ(ComputeTargetSize(s, 1900, 1600), (TSize{1900, 1600}));
    imaging::TImageData image = PatternImage(1900, 1600);
    // The print of 2000 x 1400 would need 100 columns more and 200 rows fewer. Growing one side
    // while shrinking the other is refused, and the image keeps its size.
    ExpectTargetSizeError([&] { ApplyExactPrintSize(s, image); }, "Invalid border calculation");
    EXPECT_EQ(image.Width, 1900);
}

TEST(ExactPrintSizeTest, OtherCutsAndModesLeaveTheImage) {
    // Only cut off and borders change an image here. At 30 x 20 the image is far from every print
    // size, so an adjustment made by mistake would show in its size.
    for (const TTargetSizeSettings& s :
         {Photo(0, TPhotoQuality::High, TPhotoCut::Normal), Photo(0, TPhotoQuality::High, TPhotoCut::Deform),
          Mode(TResampleTo::LongerSide)}) {
        imaging::TImageData image = PatternImage(30, 20);
        ApplyExactPrintSize(s, image);
        EXPECT_EQ(image.Width, 30);
        EXPECT_EQ(image.Height, 20);
    }
}

}  // namespace
}  // namespace app
