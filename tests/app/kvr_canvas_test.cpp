/*
 * Checks the filter canvas by running each operation on a small generated image and comparing the
 * stored pixels with a known answer. The canvas changes the image it was created for in place, so
 * a test clones the image first wherever it needs the old pixels or a second run. Expected values
 * come from hand-computed numbers or from a slower route to the same result, such as the per-pixel
 * path or the base canvas's convolution. Most comparisons cover the whole buffer byte for byte, so
 * a rounding difference of one fails.
 */
#include "app/filters/kvr_canvas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/filters/filter_catalogue.h"
#include "imaging/image_functions.h"
#include "imaging/pixel_access.h"
#include "tests/app/filter_test_images.h"

namespace {

using namespace filtertest;

using app::TKvrImagingCanvas;
using imaging::TColorFPRec;
using imaging::TImageData;

constexpr imaging::TImageFormat kByteFormats[] = {imaging::ifA8R8G8B8, imaging::ifX8R8G8B8, imaging::ifR8G8B8,
                                                  imaging::ifGray8, imaging::ifA8Gray8};

// ---- Colour corrections --------------------------------------------------------

TEST(ColorCorrectionTest, NeutralValuesLeaveEveryPixel) {
    for (imaging::TImageFormat format : {imaging::ifA8R8G8B8, imaging::ifR8G8B8, imaging::ifGray8,
                                         imaging::ifA16R16G16B16, imaging::ifA32R32G32B32F}) {
        SCOPED_TRACE(imaging::GetFormatInfo(format)->Name);
        TImageData image = Noise(40, 7, format);
        // Row 3 becomes a ramp from 0/39 to 39/39, which gives the float layout fractions that are
        // not multiples of 1/255. The clone below must come after this, or the comparison would
        // see the ramp as a change.
        if (format == imaging::ifA32R32G32B32F)
            for (std::int32_t x = 0; x < 40; ++x) imaging::SetImagePixelFP(image, x, 3, {x / 39.0f, 0.5f, 0.25f, 1});
        const TImageData before = Clone(image);
        TKvrImagingCanvas::CreateForData(&image)->ModifyContrastBrightnessAndRGB(0, 0, 0, 0, 0, false);
        EXPECT_EQ(image.Bits, before.Bits);
    }
}

TEST(ColorCorrectionTest, TheFormulaOnSinglePixels) {
    struct Case {
        std::int32_t contrast, brightness, red, green, blue;
        bool gray;
        // The initializers run B, G, R, A: a red amount of 100 raises the third number by 100 /
        // 256 = 0.390625. In the third case brightness scales before the blue shift is taken off:
        // 0.4 x 1.5 - 0.390625. Results are not limited to 0..1 here; that happens when a pixel is
        // stored.
        TColorFPRec in, out;
    } const cases[] = {
        // c x (0.25 x 100 / 27.34375 + 1) = 1.4357...; 0.5 is the fixed point of the contrast
        {100, 0, 0, 0, 0, false, {0.75f, 0.5f, 0.25f, 0.3f}, {1.4357142f, 0.5f, 0.0214286f, 0.3f}},
        {0, 0, 100, 0, 0, false, {0.1f, 0.2f, 0.3f, 1}, {0.1f, 0.2f, 0.3f + 0.390625f, 1}},
        {0, 50, 0, 0, -100, false, {0.4f, 0.2f, 0.1f, 1}, {0.6f - 0.390625f, 0.3f, 0.15f, 1}},
        {0, 0, 0, 0, 0, true, {0.3f, 0.6f, 0.9f, 1}, {0.6f, 0.6f, 0.6f, 1}},
    };
    for (const Case& c : cases) {
        const TColorFPRec out =
            app::ColorAdjustTransform(c.in, c.contrast, c.brightness, c.red, c.green, c.blue, c.gray);
        EXPECT_NEAR(out.B, c.out.B, 1e-6);
        EXPECT_NEAR(out.G, c.out.G, 1e-6);
        EXPECT_NEAR(out.R, c.out.R, 1e-6);
        // Alpha is compared exactly, without the tolerance, because the transform has to hand it
        // through untouched.
        EXPECT_EQ(out.A, c.out.A);
    }
    // Contrast 100 drives a byte of 191 (0.749) to the top.
    TImageData image = MakeImage(1, 1, imaging::ifR8G8B8);
    std::memset(image.Bits.data(), 191, 3);
    TKvrImagingCanvas::CreateForData(&image)->ModifyContrastBrightnessAndRGB(100, 0, 0, 0, 0, false);
    EXPECT_EQ(image.Bits, (std::vector<std::uint8_t>{255, 255, 255}));
}

// The tables of the 8-bit layouts give exactly what the formula gives pixel
// by pixel through the format's accessors.
TEST(ColorCorrectionTest, TablesGiveTheFormulasResultsToTheBit) {
    struct Case {
        std::int32_t contrast, brightness, red, green, blue;
        bool gray;
    } const cases[] = {
        {3, 0, 0, 0, 0, false},      {100, -100, 0, 0, 0, false}, {-100, 100, 100, -100, 50, false},
        {-37, 12, 5, -77, 99, true}, {0, 0, 0, 0, 0, true},       {55, 33, -20, 10, 0, false},
    };
    for (imaging::TImageFormat format : kByteFormats) {
        for (const Case& c : cases) {
            // The contrast alone identifies the case in a failure message, as no two cases share
            // one; keep it so when adding cases.
            SCOPED_TRACE(std::string(imaging::GetFormatInfo(format)->Name) + " contrast " + std::to_string(c.contrast));
            TImageData tables = Noise(256, 9, format);
            TImageData perPixel = Clone(tables);
            // Right and bottom are exclusive: columns 3 to 249 and rows 1 to 8 are changed.
            // Comparing the full buffers afterwards also shows a path that writes beyond the clip
            // when the other does not.
            const base::TRect clip = base::Rect(3, 1, 250, 9);
            app::detail::ModifyColorsAt(app::detail::TColorPath::Tables, tables, clip, c.contrast, c.brightness, c.red,
                                        c.green, c.blue, c.gray);
            app::detail::ModifyColorsAt(app::detail::TColorPath::PerPixel, perPixel, clip, c.contrast, c.brightness,
                                        c.red, c.green, c.blue, c.gray);
            EXPECT_EQ(tables.Bits, perPixel.Bits);
        }
    }
}

TEST(SaturationTest, MixesEachChannelWithTheOtherTwo) {
    // Only the first and third amounts vary. The first scales the brightness; the third sets K =
    // (100 - p3) div 2, the extra weight a channel gives itself.
    auto sat = [](TColorFPRec c, std::int32_t p1, std::int32_t p3) {
        return app::SaturationTransform(c, p1, 0, p3, 0, 0, false);
    };
    const TColorFPRec red{0, 0, 1, 0.5f};
    TColorFPRec g = sat(red, 0, 100);  // plain grey
    EXPECT_FLOAT_EQ(g.R, 1.0f / 3);
    EXPECT_FLOAT_EQ(g.G, 1.0f / 3);
    EXPECT_FLOAT_EQ(g.B, 1.0f / 3);
    EXPECT_EQ(g.A, 0.5f);
    // For pure red, R = (2 x 1 + 0 + 0) / 4 = 0.5, while G and B = (2 x 0 + 0 + 1) / 4 = 0.25.
    g = sat(red, 0, -100);  // K 100: the channel itself counts twice, divided by 4
    EXPECT_FLOAT_EQ(g.R, 0.5f);
    EXPECT_FLOAT_EQ(g.G, 0.25f);
    EXPECT_FLOAT_EQ(g.B, 0.25f);
    g = sat(red, -20, 100);  // then 20 % darker
    EXPECT_FLOAT_EQ(g.R, 1.0f / 3 * 0.8f);
    // The integer division drops the half, so 99 gives the same plain grey as 100.
    g = sat(red, 0, 99);  // K = (100 - 99) div 2 = 0
    EXPECT_FLOAT_EQ(g.R, 1.0f / 3);
}

// ---- Quick filters -----------------------------------------------------------

// A kernel that weighs only the pixel goes through a table; it must give
// the convolution's bytes.
TEST(QuickFilterTest, ASingleWeightKernelGivesTheConvolutionsResults) {
    // Each entry is nine weights, a divisor and a bias, with the centre weight at index 4. The
    // third, 3c / 2 - 0.25, leaves 0..1 at both ends and so tests the clamping; the last ignores
    // the pixel and leaves just the bias.
    const imaging::TConvolutionFilter3x3 kernels[] = {
        {{0, 0, 0, 0, -1, 0, 0, 0, 0}, 1, 1.0f},      // Negative
        {{0, 0, 0, 0, -100, 0, 0, 0, 0}, 100, 1.0f},  // the catalogue's Negative
        {{0, 0, 0, 0, 3, 0, 0, 0, 0}, 2, -0.25f},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 0.5f},
    };
    for (imaging::TImageFormat format : kByteFormats) {
        for (const auto& k : kernels) {
            SCOPED_TRACE(std::string(imaging::GetFormatInfo(format)->Name) + " " + std::to_string(k.Kernel[4]));
            TImageData ours = Noise(256, 4, format);
            TImageData base = Clone(ours);
            auto canvas = TKvrImagingCanvas::CreateForData(&ours);
            canvas->SetClipRect(base::Rect(1, 1, 254, 4));  // an odd number of bytes per row
            canvas->ApplyKernel3x3(k);
            auto plain = imaging::TImagingCanvas::CreateForData(&base);
            // Both canvases need the same clip, or the border pixels would differ for a reason
            // that has nothing to do with the kernel.
            plain->SetClipRect(base::Rect(1, 1, 254, 4));
            plain->ApplyConvolution3x3(k);
            EXPECT_EQ(ours.Bits, base.Bits);
        }
    }
}

TEST(QuickFilterTest, OptimizeSharpensThenRaisesTheContrastThenTheColoursChange) {
    TImageData image = Noise(30, 20, imaging::ifR8G8B8);
    TImageData expected = Clone(image);
    // Filter 13 is made of two steps, the kernel of filter 12 and then contrast 3. The brightness
    // set below adds the third step.
    app::TImageInfo info = app::NewImageInfo(13);
    info.ColBright = 10;
    std::vector<std::string> steps;
    auto canvas = TKvrImagingCanvas::CreateForData(&image);
    app::ApplyQuickFiltersAndColors(*canvas, info, [&](const std::string& s) { steps.push_back(s); });
    EXPECT_EQ(steps, (std::vector<std::string>{"Applying filter", "Optimizing colors", "Changing colors"}));

    auto plain = imaging::TImagingCanvas::CreateForData(&expected);
    imaging::TConvolutionFilter3x3 extra;
    // The kernel has no initial value, so the test must stop here if the lookup fails.
    ASSERT_TRUE(app::GetQuickFilterKernel(12, extra));
    plain->ApplyConvolution3x3(extra);
    auto kvr = TKvrImagingCanvas::CreateForData(&expected);
    // Two separate passes, not one with both amounts: each pass rounds its result to bytes, and
    // the next starts from those rounded values.
    kvr->PointTransformX(app::ColorAdjustTransform, 3, 0, 0, 0, 0, false);
    kvr->PointTransformX(app::ColorAdjustTransform, 0, 10, 0, 0, 0, false);
    EXPECT_EQ(image.Bits, expected.Bits);

    // No quick filter (0 or -1) and no colour: nothing happens.
    const TImageData before = Clone(image);
    for (std::int32_t index : {0, -1}) {
        steps.clear();
        app::ApplyQuickFiltersAndColors(*canvas, app::NewImageInfo(index),
                                        [&](const std::string& s) { steps.push_back(s); });
        EXPECT_TRUE(steps.empty());
    }
    EXPECT_EQ(image.Bits, before.Bits);
}

// ---- Colour search and transparency fill ------------------------------------------

// A map of the alpha bytes: '#' opaque, '.' transparent, digits for the
// partial values' first digit.
std::string AlphaMap(const TImageData& image) {
    std::string s;
    for (std::int32_t y = 0; y < image.Height; ++y) {
        for (std::int32_t x = 0; x < image.Width; ++x) {
            const std::uint8_t a = imaging::GetImagePixel32(image, x, y).A;
            // The digit is the alpha divided by 100, cut: 102 shows as '1' and 76 as '0', which is
            // distinct from the '.' of a fully transparent pixel.
            s += a == 255 ? '#' : a == 0 ? '.' : static_cast<char>('0' + a / 100);
        }
        s += '\n';
    }
    return s;
}

TEST(FloodFillTransparencyTest, TheSeedColourGoesWithItsEightNeighbourhoodAndSimilarColoursPartly) {
    TImageData image = Filled(6, 4, 0xFF0000FFu);
    // The first three touch only at their corners, so a fill that looked at four neighbours would
    // stop at the seed.
    const base::TPoint seedColour[] = {{1, 1}, {2, 2}, {3, 3}, {5, 0}};  // (5, 0) is not connected
    for (const base::TPoint& p : seedColour) Put(image, p.X, p.Y, 0xFF102030u);
    Put(image, 0, 0, 0xFF10202Cu);  // 4 away, touches (1, 1)
    // The distance adds up the channel differences: red, green and blue are each 1 off, which
    // makes 3.
    Put(image, 4, 3, 0xFF112131u);  // 3 away, touches (3, 3)

    TImageData zero = Clone(image);
    TKvrImagingCanvas::CreateForData(&zero)->FloodFillTransparency(1, 1, 0);
    EXPECT_EQ(AlphaMap(zero),
              "######\n"
              "#.####\n"
              "##.###\n"
              "###.##\n");
    EXPECT_EQ(Pixel(zero, 1, 1), 0x00102030u);  // the colour stays, the alpha goes

    // Starting from the middle pixel makes the fill spread up-left as well as down-right.
    TKvrImagingCanvas::CreateForData(&image)->FloodFillTransparency(2, 2, 10);
    EXPECT_EQ(AlphaMap(image),
              "1#####\n"
              "#.####\n"
              "##.###\n"
              "###.0#\n");
    // Within the tolerance, alpha grows with the distance: 4 x 255 / 10 = 102, and below 3 x 255 /
    // 10 = 76 after the cut. An exact match gets 0.
    EXPECT_EQ(imaging::GetImagePixel32(image, 0, 0).A, 4 * 255 / 10);
    EXPECT_EQ(imaging::GetImagePixel32(image, 4, 3).A, 3 * 255 / 10);
}

TEST(FloodFillTransparencyTest, ATransparentSeedEndsAndOtherFormatsAndPointsChangeNothing) {
    // Cleared pixels still match the seed, so the fill cannot rely on its own writes to tell which
    // pixels are done.
    TImageData clear = MakeImage(50, 40);  // all 0: the seed matches whatever the fill writes
    TKvrImagingCanvas::CreateForData(&clear)->FloodFillTransparency(10, 10, 300);
    EXPECT_EQ(clear.Bits, std::vector<std::uint8_t>(clear.Bits.size(), 0));

    TImageData rgb = Noise(8, 8, imaging::ifR8G8B8);
    const TImageData before = Clone(rgb);
    TKvrImagingCanvas::CreateForData(&rgb)->FloodFillTransparency(2, 2, 100);
    EXPECT_EQ(rgb.Bits, before.Bits);

    TImageData argb = Filled(8, 8, 0xFF000000u);
    auto canvas = TKvrImagingCanvas::CreateForData(&argb);
    canvas->SetClipRect(base::Rect(0, 0, 4, 4));
    // The pixel has the colour that would be filled, so nothing but the clip check keeps it
    // opaque.
    canvas->FloodFillTransparency(6, 6, 0);  // outside the clip rectangle
    canvas->FloodFillTransparency(-1, 2, 0);
    EXPECT_EQ(Pixel(argb, 6, 6), 0xFF000000u);
    // The whole image is one connected colour; the fill ends at column and row 4 because of the
    // clip alone.
    canvas->FloodFillTransparency(1, 1, 0);  // stays inside it
    EXPECT_EQ(Pixel(argb, 3, 3), 0x00000000u);
    EXPECT_EQ(Pixel(argb, 4, 4), 0xFF000000u);
}

TEST(FindColorTest, TheFirstPixelInRowOrderOrNone) {
    TImageData image = Filled(5, 4, 0xFF000000u);
    Put(image, 3, 2, 0xFFABCDEFu);
    // Further left but one row lower than (3, 2): a search going column by column would report
    // this one first.
    Put(image, 1, 3, 0xFFABCDEFu);
    // This comes earliest in row order, so finding it would mean alpha was ignored.
    Put(image, 0, 1, 0x7FABCDEFu);  // alpha differs
    auto canvas = TKvrImagingCanvas::CreateForData(&image);
    std::int32_t x = -1, y = -1;
    ASSERT_TRUE(canvas->FindColor(0xFFABCDEFu, x, y));
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 2);
    EXPECT_FALSE(canvas->FindColor(0xFF123456u, x, y));

    TImageData rgb = MakeImage(3, 3, imaging::ifR8G8B8);
    Put(rgb, 2, 2, 0xFF010203u);
    // The layout stores no alpha, and its pixels compare as opaque; hence the FF in the colour
    // searched for.
    ASSERT_TRUE(TKvrImagingCanvas::CreateForData(&rgb)->FindColor(0xFF010203u, x, y));
    EXPECT_EQ(x, 2);
}

// ---- Neighbourhood filter -------------------------------------------------------

struct TSeen {
    // The pixel's position, and the size of the whole image rather than of the neighbourhood.
    std::int32_t x, y, w, h;
    // A copy made during the call, row by row: for size 3, index 0 is up-left, 4 the pixel itself
    // and 8 down-right.
    std::vector<TColorFPRec> pixels;
};

TColorFPRec RecordAndKeep(imaging::TDynFPPixelArray& pixels, std::int32_t x, std::int32_t y, std::int32_t w,
                          std::int32_t h, const void* params) {
    // The filter passes its parameter through as const, but the test hands in a modifiable vector,
    // so casting the const away to record into it is allowed.
    auto& seen = *static_cast<std::vector<TSeen>*>(const_cast<void*>(params));
    seen.push_back({x, y, w, h, pixels});
    // The brightest sample: later pixels must still see the pixels as they were.
    TColorFPRec best = pixels[0];
    for (const TColorFPRec& p : pixels)
        if (p.R > best.R) best = p;
    return best;
}

TEST(NonLinearFilterXTest, NeighbourhoodsComeFromTheImageBeforeThePassClampedAtItsEdges) {
    TImageData image = MakeImage(4, 3);
    for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 0; x < 4; ++x)
            imaging::SetImagePixel32(image, x, y,
                                     imaging::MakeColor32(255, static_cast<std::uint8_t>(10 * (y * 4 + x)), 0, 0));
    // Red otherwise rises from 0 to 110 in row order. The 200 in the corner is the brightest value
    // and shows how far it travels.
    imaging::SetImagePixel32(image, 0, 0, imaging::MakeColor32(255, 200, 0, 0));
    std::vector<TSeen> seen;
    TKvrImagingCanvas::CreateForData(&image)->ApplyNonLinearFilterX(3, RecordAndKeep, &seen);
    // One call for each of the 4 x 3 pixels; the indexing below depends on it.
    ASSERT_EQ(seen.size(), 12u);
    EXPECT_EQ(seen[0].x, 0);
    EXPECT_EQ(seen[0].w, 4);
    EXPECT_EQ(seen[0].h, 3);
    // At the corner the samples outside repeat the corner pixel.
    for (std::size_t i : {0u, 1u, 3u, 4u}) EXPECT_EQ(seen[0].pixels[i].R, 200 * imaging::kOneDiv255) << i;
    EXPECT_EQ(seen[0].pixels[8].R, 50 * imaging::kOneDiv255);  // (1, 1)
    // (1, 0) sees (0, 0) as it was, although (0, 0) was written before it.
    EXPECT_EQ(seen[1].pixels[3].R, 200 * imaging::kOneDiv255);
    EXPECT_EQ(imaging::GetImagePixel32(image, 1, 1).R, 200);  // its neighbourhood's brightest
    // 110 is this pixel's own value and the largest around it. Reading already written pixels
    // would have carried the 200 here through (1, 1) and (2, 1).
    EXPECT_EQ(imaging::GetImagePixel32(image, 3, 2).R, 110);
}

}  // namespace
