/*
 * Runs chains of advanced filters over small synthetic pictures and compares single pixels or
 * whole buffers with results worked out by hand or by a second route. Records are built as
 * TCustomFilterData, packed by Chain into the byte area of a TImageInfo, and executed in place on
 * the image through a canvas, so a copy has to be taken first where the old pixels matter.
 * Messages of the chain are gathered in the fixture, and templates are written as real files into
 * a frames folder that exists for the test alone. The centre focus test leaves the chain out and
 * calls the filter's function directly.
 */
#include "app/filters/advanced_filters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/format_registry.h"
#include "imaging/image_functions.h"
#include "imaging/pixel_access.h"
#include "imaging/startup.h"
#include "tests/app/filter_test_images.h"
#include "tests/support/test_support.h"

namespace {

using namespace filtertest;

using app::TCustomFilterData;
using app::TKvrImagingCanvas;
using imaging::TImageData;

// Sets the id only; the other fields keep the defaults of TCustomFilterData, so a test states just
// the settings it depends on.
TCustomFilterData Filter(std::int16_t id) {
    TCustomFilterData d;
    d.id = id;
    return d;
}

// Packs the records one after another, in list order, which is also the order they are applied in.
// SaveDataToArray moves pos on past what it wrote. A record that cannot be saved fails the test,
// but the remaining ones are still packed.
app::TImageInfo Chain(std::initializer_list<TCustomFilterData> filters) {
    app::TImageInfo info = app::NewImageInfo(0);
    std::size_t pos = 0;
    for (const TCustomFilterData& f : filters) EXPECT_TRUE(f.SaveDataToArray(info.Filters, pos));
    // The size counts bytes, not records; it is what tells the chain where the used part of
    // Filters ends.
    info.FiltersSize = static_cast<std::uint16_t>(pos);
    return info;
}

class AdvancedFiltersTest : public testing::Test {
protected:
    // Runs once, ahead of the first test, because saving and loading the template files goes
    // through the imaging library's formats.
    static void SetUpTestSuite() { imaging::InitImagingLibrary(); }

    /// Applies the chain to image; messages land in reports.
    void Apply(TImageData& image, const app::TImageInfo& info) {
        app::TFilterEnvironment environment;
        environment.FramesFolder = frames;
        environment.Report = [this](const std::string& m) { reports.push_back(m); };
        // The canvas works on the caller's image itself, so pixels and even the format may differ
        // afterwards. The environment and its callback live only as long as this call.
        TKvrImagingCanvas::CreateForData(&image)->ApplyAdvancedFilters(info, environment);
    }
    /// A template file in the frames folder.
    void WriteTemplate(const std::string& name, const TImageData& image) {
        // A failed ASSERT leaves only this helper; the calling test goes on, with the failure
        // recorded.
        ASSERT_TRUE(imaging::SaveImageToFile(frames + name, image));
    }

    testsupport::TempDir dir;
    // Must stay below dir, from which it is initialised. The closing slash is needed, since
    // WriteTemplate joins folder and name by plain concatenation.
    const std::string frames = dir.File("frames") + "/";
    // Grows over all calls of Apply in one test; a test that checks case by case has to clear it
    // itself.
    std::vector<std::string> reports;

    // The path alone does not make the folder, and WriteTemplate needs it to be there.
    void SetUp() override { std::filesystem::create_directory(dir.File("frames")); }
};

// Settings that should change nothing give every pixel back, the last
// column and row included.
TEST_F(AdvancedFiltersTest, IdentitySettingsKeepEveryPixel) {
    TCustomFilterData place = Filter(151);
    place.SizHV = 100;
    TCustomFilterData rotate = Filter(152);
    rotate.rotnum = 1;
    TCustomFilterData focus = Filter(19);
    // A radius of half the diagonal reaches the corners, so no pixel lies outside the circle and
    // even the full intensity set below has nothing to act on.
    focus.SizHV = 50;
    focus.intensity = 100;
    TCustomFilterData frame = Filter(201);  // width 0: no outline
    frame.color = 0xFFFFFF;
    TCustomFilterData clearTemplate = Filter(202);
    clearTemplate.template_name = "clear.bmp";
    // At 3 x 3 the template matches none of the picture sizes used below, so it has to be scaled
    // before it is laid over them.
    WriteTemplate("clear.bmp", MakeImage(3, 3));

    struct Case {
        const char* name;
        TCustomFilterData filter;
        // Placing and rotating can uncover a transparent background, which needs an alpha channel;
        // the other filters must leave the 24-bit format alone.
        bool becomesARGB;
    } const cases[] = {
        {"position and size at 100 %", place, true},
        {"one rotation by 0 degrees", rotate, true},
        {"centre focus within half the diagonal", focus, false},
        {"simple frame of width 0", frame, false},
        {"a transparent template", clearTemplate, false},
        {"test", Filter(254), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An odd size, an even size and a single pixel, since rounding of the centre differs
        // between them and shows first in the last column or row.
        for (const auto& [w, h] : {std::pair{7, 5}, std::pair{8, 6}, std::pair{1, 1}}) {
            TImageData image = Noise(w, h, imaging::ifR8G8B8);
            const TImageData before = Clone(image);
            Apply(image, Chain({c.filter}));
            EXPECT_EQ(image.Format, c.becomesARGB ? imaging::ifA8R8G8B8 : imaging::ifR8G8B8);
            // Checked with ASSERT because the loops below use w and h as bounds for reading the
            // result.
            ASSERT_EQ(image.Width, w);
            ASSERT_EQ(image.Height, h);
            for (std::int32_t y = 0; y < h; ++y)
                for (std::int32_t x = 0; x < w; ++x)
                    ASSERT_EQ(Pixel(image, x, y), Pixel(before, x, y)) << w << "x" << h << " at " << x << ", " << y;
        }
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(AdvancedFiltersTest, PositionAndSizePlacesTheSmallerPictureOnTransparentBlack) {
    struct Case {
        // All three are percentages: posH of the width, posV of the height, size of both sides. At
        // size 50 the 8 x 6 picture shrinks to 4 x 3 with its left edge at (8 - 4) / 2 = 2; posH
        // 50 then adds 4, giving columns 6 to 9, of which 6 and 7 remain.
        std::int16_t posH, posV, size;
        base::TRect picture;
    } const cases[] = {
        {0, 0, 50, base::Rect(2, 2, 6, 5)},     // 4 x 3 in the middle of 8 x 6
        {50, 0, 50, base::Rect(6, 2, 8, 5)},    // half the width to the right, cut at the edge
        {0, -50, 100, base::Rect(0, 0, 8, 3)},  // moved up by half the height
        {0, 0, 1000, base::Rect(0, 0, 8, 6)},   // ten times as large
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Opaque white differs from the transparent black background in all channels, so a
        // misplaced pixel cannot go unnoticed.
        TImageData image = Filled(8, 6, 0xFFFFFFFFu, imaging::ifR8G8B8);
        TCustomFilterData place = Filter(151);
        place.PosH = c.posH;
        place.PosV = c.posV;
        place.SizHV = c.size;
        Apply(image, Chain({place}));
        ASSERT_EQ(image.Format, imaging::ifA8R8G8B8);
        for (std::int32_t y = 0; y < 6; ++y)
            for (std::int32_t x = 0; x < 8; ++x) {
                // Right and Bottom are exclusive: Rect(2, 2, 6, 5) covers columns 2 to 5 and rows
                // 2 to 4.
                const bool inside =
                    x >= c.picture.Left && x < c.picture.Right && y >= c.picture.Top && y < c.picture.Bottom;
                const imaging::TColor32Rec p = imaging::GetImagePixel32(image, x, y);
                // Inside, alpha may lose a few steps to resampling; outside, the pixel must be
                // exactly zero, colour included.
                if (inside)
                    EXPECT_GE(p.A, 250) << x << ", " << y;
                else
                    EXPECT_EQ(p.Color(), 0u) << x << ", " << y;
            }
    }
}

TEST_F(AdvancedFiltersTest, RotatedCopiesLieOverEachOtherOnATransparentBackground) {
    // One red corner on a transparent picture, turned four times by a
    // quarter, reaches every corner.
    TImageData image = MakeImage(6, 6);
    Put(image, 0, 0, 0xFFFF0000u);
    TCustomFilterData rotate = Filter(152);
    rotate.angle = 90.0f;
    // The copies are turned by 90, 180, 270 and 360 degrees, so the red corner visits the three
    // others and comes back to (0, 0) with the last one.
    rotate.rotnum = 4;
    Apply(image, Chain({rotate}));
    ASSERT_EQ(image.Format, imaging::ifA8R8G8B8);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{5, 0}, std::pair{0, 5}, std::pair{5, 5}})
        EXPECT_EQ(Pixel(image, x, y), 0xFFFF0000u) << x << ", " << y;
    EXPECT_EQ(Pixel(image, 2, 3), 0u);

    // Opaque copies cover each other: the last one, turned by 4 x 90
    // degrees, is the picture itself.
    TImageData opaque = Noise(6, 6, imaging::ifR8G8B8);
    const TImageData before = Clone(opaque);
    // The quarter turns from above are reused. The picture is square, so a turned copy covers it
    // completely and only the last one stays visible.
    Apply(opaque, Chain({rotate}));
    for (std::int32_t y = 0; y < 6; ++y)
        for (std::int32_t x = 0; x < 6; ++x) ASSERT_EQ(Pixel(opaque, x, y), Pixel(before, x, y));

    // A turn by 45 degrees leaves the corners to the background.
    TImageData turned = Filled(20, 20, 0xFF808080u, imaging::ifR8G8B8);
    rotate.angle = 45.0f;
    rotate.rotnum = 1;
    Apply(turned, Chain({rotate}));
    // Turned by 45 degrees, the square reaches about 14.1 pixels from the centre, measured as
    // horizontal plus vertical distance. The corner pixel lies 9.5 + 9.5 = 19 away and stays
    // background.
    EXPECT_EQ(Pixel(turned, 0, 0), 0u);
    EXPECT_EQ(Pixel(turned, 19, 19), 0u);
    EXPECT_EQ(Pixel(turned, 10, 10), 0xFF808080u);
}

TEST_F(AdvancedFiltersTest, TheRectangleFrameGrowsMoreOpaqueTowardsTheEdges) {
    // Width 10 % of 300: b = 15, outlines 13 down to 0; the outermost with
    // alpha 1.01 x (I + 100) / 100 on all four edges.
    TImageData image = Filled(400, 300, 0xFF000000u, imaging::ifR8G8B8);
    TCustomFilterData frame = Filter(201);
    frame.frametype = app::ftRectangle;
    frame.color = 0xFFFFFF;
    // The percentage is taken of the shorter side, 300, which gives 30; b is half of that.
    frame.width = 10;
    frame.intensity = -50;
    Apply(image, Chain({frame}));
    // With a white frame on a black picture the red channel reads directly as alpha x 255.
    auto grey = [&](std::int32_t x, std::int32_t y) {
        return static_cast<int>(imaging::GetImagePixel32(image, x, y).R);
    };
    for (const auto& [x, y] : {std::pair{0, 150}, std::pair{399, 150}, std::pair{200, 0}, std::pair{200, 299}})
        EXPECT_NEAR(grey(x, y), 129, 1) << x << ", " << y;  // 0.505 x 255
    // Outline 13 has alpha (1.01 - 0.929) x 0.5 = 0.041, and 0.041 x 255 is about 10. Column 386
    // is its mirror image, 399 - 13.
    EXPECT_NEAR(grey(13, 150), 10, 1);                      // (1.01 - 13 / 14) x 0.5
    EXPECT_NEAR(grey(386, 150), 10, 1);
    // Column 14 is the first one inside the innermost outline and must not be touched at all.
    EXPECT_EQ(grey(14, 150), 0);
    EXPECT_EQ(grey(385, 150), 0);
    EXPECT_GT(grey(1, 150), grey(5, 150));
}

TEST_F(AdvancedFiltersTest, AnEllipseFrameWithoutSpanDrawsItsRingsAtFullStrength) {
    // 9 x 3, width 0: R = ex, so the rings have no span to grow over.
    TImageData ring = Filled(9, 3, 0xFF000000u);
    auto pen = TKvrImagingCanvas::CreateForData(&ring);
    pen->SetPenColor32(0xFFFFFFFFu);
    // Leaves the inside of the ellipse unpainted, so the reference picture holds the outline
    // alone.
    pen->SetFillMode(imaging::fmClear);
    pen->Ellipse(base::Rect(-1, -1, 9, 3));  // the innermost ring
    TImageData image = Filled(9, 3, 0xFF000000u);
    TCustomFilterData frame = Filter(201);
    frame.frametype = app::ftEllipse;
    frame.color = 0xFFFFFF;
    Apply(image, Chain({frame}));
    int drawn = 0;
    // Only pixels of the reference ring are compared; the frame draws further rings, so other
    // pixels may be white as well.
    for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 0; x < 9; ++x)
            if (Pixel(ring, x, y) == 0xFFFFFFFFu) {
                ++drawn;
                EXPECT_EQ(Pixel(image, x, y), 0xFFFFFFFFu) << x << ", " << y;
            }
    // Keeps the test from passing without a single comparison, should the reference ring fall
    // outside the picture.
    EXPECT_GT(drawn, 0);
}

// A template of a red border round a green window, twice smaller than the
// image: the window turns transparent, the border covers the image's edge
// up to its last column and row.
TEST_F(AdvancedFiltersTest, TheTemplatesWindowIsCutOutAndTheFrameStretchedOverTheWholeImage) {
    TImageData tmpl = Filled(8, 6, 0xFF00FF00u);
    for (std::int32_t x = 0; x < 8; ++x)
        for (std::int32_t y : {0, 5}) Put(tmpl, x, y, 0xFFFF0000u);
    for (std::int32_t y = 0; y < 6; ++y)
        for (std::int32_t x : {0, 7}) Put(tmpl, x, y, 0xFFFF0000u);
    WriteTemplate("border.bmp", tmpl);
    TImageData image = Filled(16, 12, 0xFF0000FFu, imaging::ifR8G8B8);
    TCustomFilterData frame = Filter(202);
    frame.template_name = "border.bmp";
    Apply(image, Chain({frame}));
    // The one-pixel border becomes two pixels wide when 8 x 6 is stretched to 16 x 12. The last
    // column and row are probed because a scale that is slightly short would leave them blue.
    for (const auto& [x, y] :
         {std::pair{0, 0}, std::pair{15, 0}, std::pair{0, 11}, std::pair{15, 11}, std::pair{15, 6}})
        EXPECT_EQ(Pixel(image, x, y), 0xFFFF0000u) << x << ", " << y;
    // The picture's own blue shows here because green, the colour at the template's centre, was
    // cut out.
    EXPECT_EQ(Pixel(image, 8, 6), 0xFF0000FFu);
    EXPECT_TRUE(reports.empty());
}

TEST_F(AdvancedFiltersTest, EveryRegionOfTheCentreColourGoesUnlessCentreOnly) {
    // Red, with a green window round the centre (5, 2) and a green spot at
    // (1, 1) apart from it; the template has the image's size, so it is
    // copied as it is.
    TImageData tmpl = Filled(10, 5, 0xFFFF0000u);
    for (std::int32_t y = 1; y <= 3; ++y)
        for (std::int32_t x = 4; x <= 6; ++x) Put(tmpl, x, y, 0xFF00FF00u);
    Put(tmpl, 1, 1, 0xFF00FF00u);
    Put(tmpl, 8, 1, 0xFF00FF08u);  // close, but not equal
    WriteTemplate("spots.bmp", tmpl);
    // The same with a transparent centre: nothing is cut out.
    Put(tmpl, 5, 2, 0x00000000u);
    WriteTemplate("open.bmp", tmpl);

    struct Case {
        const char* name;
        // When set, only the region connected to the centre pixel goes, so the separate spot at
        // (1, 1) keeps its green.
        bool centreOnly;
        std::int16_t tolerance;
        // Expected colours in the result: blue means the template was cut out there and the
        // picture shows, green means the template stayed. The near colour is 8 steps off in blue,
        // so tolerance 0 keeps it in all cases.
        std::uint32_t window, spot, near;
    } const cases[] = {
        {"spots.bmp", false, 0, 0xFF0000FFu, 0xFF0000FFu, 0xFF00FF08u},
        {"spots.bmp", true, 0, 0xFF0000FFu, 0xFF00FF00u, 0xFF00FF08u},
        {"open.bmp", false, 0, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF08u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.centreOnly ? " centre only" : ""));
        TImageData image = Filled(10, 5, 0xFF0000FFu, imaging::ifR8G8B8);
        TCustomFilterData frame = Filter(202);
        frame.template_name = c.name;
        frame.centeronly = c.centreOnly;
        frame.tolerance = c.tolerance;
        Apply(image, Chain({frame}));
        // This pixel and the next are opposite corners of the 3 x 3 window, so the fill has to
        // spread from (5, 2) to its ends.
        EXPECT_EQ(Pixel(image, 4, 1), c.window);
        EXPECT_EQ(Pixel(image, 6, 3), c.window);
        EXPECT_EQ(Pixel(image, 1, 1), c.spot);
        EXPECT_EQ(Pixel(image, 8, 1), c.near);
        EXPECT_EQ(Pixel(image, 9, 4), 0xFFFF0000u);
    }
}

TEST_F(AdvancedFiltersTest, AMissingOrOutsideTemplateIsReportedAndAnUnreadableOneIgnored) {
    TImageData red = Filled(4, 4, 0xFFFF0000u);
    // A readable picture that really exists, so it can be refused only for lying outside the
    // frames folder.
    ASSERT_TRUE(imaging::SaveImageToFile(dir.File("outside.bmp"), red));
    // The file is found but far too short for a bitmap, which separates "cannot be decoded" from
    // "not found".
    testsupport::WriteAll(frames + "garbage.bmp", {'B', 'M', 1, 2, 3});

    for (const char* name : {"nope.bmp", "../outside.bmp", "garbage.bmp"}) {
        SCOPED_TRACE(name);
        // Without this the message of the previous name would still be in the list, which is
        // compared as a whole.
        reports.clear();
        TImageData image = Noise(4, 4, imaging::ifR8G8B8);
        const TImageData before = Clone(image);
        TCustomFilterData frame = Filter(202);
        frame.template_name = name;
        // The record behind the failing one changes no pixel, so the picture must still equal its
        // copy after the chain has gone on.
        Apply(image, Chain({frame, Filter(254)}));
        EXPECT_EQ(image.Bits, before.Bits);
        if (std::string(name) == "garbage.bmp")
            EXPECT_TRUE(reports.empty());
        else
            EXPECT_EQ(reports, std::vector<std::string>{"Template not found: " + std::string(name)});
    }
}

TEST_F(AdvancedFiltersTest, RecordsOfUnknownIdsAreSkippedWithOneMessage) {
    app::TImageInfo info = app::NewImageInfo(0);
    // Written byte by byte instead of through Chain; read as 16-bit values, low byte first, they
    // are 7, 8 and 42.
    const std::uint8_t area[] = {7, 0, 8, 0, 42, 0};
    std::memcpy(info.Filters.data(), area, sizeof area);
    info.FiltersSize = sizeof area;
    TImageData image = MakeImage(3, 1, imaging::ifGray8);
    // Inverting gives 255 - 0, 255 - 100 = 155 and 255 - 255. The picture is one row of three
    // bytes, so Bits holds nothing else.
    image.Bits = {0, 100, 255};
    Apply(image, info);
    EXPECT_EQ(image.Bits, (std::vector<std::uint8_t>{255, 155, 0}));  // "Negative" still applied
    EXPECT_EQ(reports, std::vector<std::string>{"Chyba v definici filtru (moc vysoke ID)"});
}

// The chain applies each filter as its catalogue row says, in order.
TEST_F(AdvancedFiltersTest, KernelAndColourFiltersFollowTheirRows) {
    TCustomFilterData sharpen = Filter(12);
    sharpen.intensity = 40;
    TCustomFilterData glow = Filter(13);
    glow.intensity = -30;
    TCustomFilterData paper = Filter(102);
    paper.intensity = 100;
    TCustomFilterData gray = Filter(101);
    gray.intensity = 60;

    TImageData image = Noise(33, 21, imaging::ifA8R8G8B8);
    TImageData expected = Clone(image);
    // The settings differ from filter to filter and the order is fixed: a step rounds and clips
    // its result, so the same steps in another order would give other bytes.
    Apply(image, Chain({sharpen, glow, paper, gray}));

    auto canvas = TKvrImagingCanvas::CreateForData(&expected);
    canvas->ApplyConvolution3x3(app::ApplyIntensity3x3(app::FindFilterType(12)->Kernel3x3, 40));
    canvas->ApplyConvolution5x5(app::ApplyIntensity5x5(app::FindFilterType(13)->Kernel5x5, -30));
    // Aged newspaper: mixed and 20 % darker, then blurred by the Gaussian
    // kernel at intensity 100 div 20 - 20 = -15.
    canvas->PointTransformX(app::SaturationTransform, -20, 0, 100, 0, 0, false);
    // The blur's kernel is fetched from the quick filters; the ASSERT keeps an unfilled kernel
    // from being used.
    imaging::TConvolutionFilter3x3 gauss;
    ASSERT_TRUE(app::GetQuickFilterKernel(6, gauss));
    canvas->ApplyConvolution3x3(app::ApplyIntensity3x3(gauss, -15));
    canvas->PointTransformX(app::SaturationTransform, 0, 0, 60, 0, 0, false);
    // Compared byte for byte, alpha included, so the chain has to use the same operations in the
    // same order, not merely similar ones.
    EXPECT_EQ(image.Bits, expected.Bits);
}

// The centre focus pass skips pixels inside the circle and reads only the
// taps that weigh; it must give what the neighbourhood filter gives.
TEST_F(AdvancedFiltersTest, CentreFocusGivesTheNeighbourhoodFiltersResults) {
    struct Case {
        std::int16_t intensity, posH, posV, size;
        bool circle;
    } const cases[] = {
        {0, 0, 0, 10, false}, {100, 20, -30, 5, false}, {-100, -100, 100, 1, false},
        {37, 0, 0, 20, true}, {-5, 50, 50, 50, false},
    };
    // Covers four, three and one channel of 8 bits and channels of 16 bits, in case the fast pass
    // treats them differently.
    for (imaging::TImageFormat format :
         {imaging::ifA8R8G8B8, imaging::ifR8G8B8, imaging::ifGray8, imaging::ifA16R16G16B16}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(imaging::GetFormatInfo(format)->Name) + " size " + std::to_string(c.size));
            TImageData fast = Noise(37, 23, format);
            const TImageData before = Clone(fast);
            TImageData reference = Clone(fast);
            TCustomFilterData focus = Filter(19);
            focus.intensity = c.intensity;
            focus.PosH = c.posH;
            focus.PosV = c.posV;
            focus.SizHV = c.size;
            app::TFilterEnvironment environment;
            environment.ShowFocusCircle = c.circle;
            auto canvas = TKvrImagingCanvas::CreateForData(&fast);
            // Leaves out columns 0 and 36 and rows 0 and 1 of the 37 x 23 picture. The other
            // canvas gets the same rectangle, so a pass that ignores clipping shows up as a
            // difference.
            canvas->SetClipRect(base::Rect(1, 2, 36, 23));
            app::ApplyCenterFocus(*canvas, focus, environment);
            // The slow route takes its settings through an untyped pointer, so params has to hold
            // the values in the type CenterFocusPixel reads and outlive the call.
            const app::TCenterFocusParams params{c.intensity, c.posH, c.posV, c.size, c.circle};
            auto slow = TKvrImagingCanvas::CreateForData(&reference);
            slow->SetClipRect(base::Rect(1, 2, 36, 23));
            slow->ApplyNonLinearFilterX(5, app::CenterFocusPixel, &params);
            EXPECT_EQ(fast.Bits, reference.Bits);
            // Two passes that both did nothing would also agree; this makes sure the filter really
            // changed the noise.
            EXPECT_NE(fast.Bits, before.Bits);
        }
    }
}

}  // namespace

#ifdef QV_FRAMES_DIR
namespace {

// Every frame shipped beside the program covers the picture's edge and
// opens a window over its middle.
TEST_F(AdvancedFiltersTest, TheShippedFramesOpenAWindowAndCoverTheEdges) {
    for (const char* name : {"film.png", "oval.png", "passe-partout.png"}) {
        SCOPED_TRACE(name);
        // A missing frame would otherwise show up only as wrong pixels, since the environment
        // below has no Report callback set.
        ASSERT_TRUE(std::filesystem::is_regular_file(std::string(QV_FRAMES_DIR) + "/" + name));
        TImageData image = Filled(300, 200, 0xFF808080u, imaging::ifR8G8B8);
        TCustomFilterData frame = Filter(202);
        frame.template_name = name;
        app::TFilterEnvironment environment;
        environment.FramesFolder = std::string(QV_FRAMES_DIR) + "/";
        TKvrImagingCanvas::CreateForData(&image)->ApplyAdvancedFilters(Chain({frame}), environment);
        // The picture's grey must show through the middle, while at the four corners any other
        // colour proves that the frame covers them.
        EXPECT_EQ(Pixel(image, 150, 100), 0xFF808080u);
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{299, 0}, std::pair{0, 199}, std::pair{299, 199}})
            EXPECT_NE(Pixel(image, x, y), 0xFF808080u) << x << ", " << y;
    }
}

}  // namespace
#endif
