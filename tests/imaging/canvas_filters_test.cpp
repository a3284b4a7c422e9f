/*
 * Checks canvas operations that change pixels or measure them: convolution, rank filters, point
 * transforms, histograms and channel fills. Most tests make a small image, attach a canvas to it,
 * often narrow the clip rectangle, apply one operation and compare the image's own bytes, since
 * the canvas draws straight into the image it was created for. Expected values are worked out by
 * hand where possible. Where an operation has a fast path for byte formats, the same input also
 * goes through the generic path, and both results must match bit for bit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/canvas.h"
#include "imaging/image_functions.h"
#include "imaging/pixel_access.h"

namespace imaging {
namespace {

// The formats with one byte per channel on which the fast and the generic paths are compared.
constexpr TImageFormat kByteFormats[] = {ifA8R8G8B8, ifX8R8G8B8, ifR8G8B8, ifGray8, ifA8Gray8};

TImageData MakeImage(std::int32_t width, std::int32_t height, TImageFormat format = ifA8R8G8B8) {
    TImageData image;
    EXPECT_TRUE(CreateImageData(width, height, format, image));
    return image;
}

// Tests that change an image compare it with such a copy or run two code paths on equal input, so
// the copy must not share its bytes with the source.
TImageData Clone(const TImageData& image) {
    TImageData copy;
    EXPECT_TRUE(CloneImageData(image, copy));
    return copy;
}

std::uint32_t Pixel(const TImageData& image, std::int32_t x, std::int32_t y) {
    return GetImagePixel32(image, x, y).Color();
}

// Random bytes, with every byte of pixel x of the first row set to x, so
// that every channel meets every value.
TImageData Noise(std::int32_t width, std::int32_t height, TImageFormat format, std::uint32_t seed = 2463534242u) {
    TImageData image = MakeImage(width, height, format);
    for (std::uint8_t& b : image.Bits) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        b = static_cast<std::uint8_t>(seed);
    }
    const auto bpp = static_cast<std::size_t>(GetFormatInfo(format)->BytesPerPixel);
    // Dividing by the bytes per pixel gives the pixel's column: at 3 bytes per pixel, bytes 3, 4
    // and 5 all become 1.
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * bpp; ++i)
        image.Bits[i] = static_cast<std::uint8_t>(i / bpp);
    return image;
}

// A black field of size x size with one white pixel at (c, c).
TImageData Spot(std::int32_t size, std::int32_t c) {
    TImageData image = MakeImage(size, size);
    for (std::int32_t y = 0; y < size; ++y)
        for (std::int32_t x = 0; x < size; ++x)
            SetImagePixel32(image, x, y, TColor32Rec::FromColor(x == c && y == c ? 0xFFFFFFFFu : 0xFF000000u));
    return image;
}

// Draws the image as text, one line per row, so a failed comparison shows the shape. A pixel
// counts as white only if all four channels are 255; a grey or partly transparent one shows as a
// dot.
std::string WhiteMask(const TImageData& image) {
    std::string s;
    for (std::int32_t y = 0; y < image.Height; ++y) {
        for (std::int32_t x = 0; x < image.Width; ++x) s += Pixel(image, x, y) == 0xFFFFFFFFu ? '#' : '.';
        s += '\n';
    }
    return s;
}

// ---- Convolution -------------------------------------------------------------

TEST(CanvasConvolution, ReadsOnlyInsideTheClipRectangle) {
    // One pixel clip: all nine neighbours clamp onto the pixel itself.
    TImageData image = Noise(5, 5, ifA8R8G8B8);
    const TImageData before = Clone(image);
    auto canvas = TImagingCanvas::CreateForData(&image);
    // Right and bottom are exclusive, so this leaves the single pixel (2, 2).
    canvas->SetClipRect(base::Rect(2, 2, 3, 3));
    // Nine equal samples divided by 9 give the pixel back, so a sample taken from any differing
    // neighbour would show.
    canvas->ApplyConvolution3x3({{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9, 0.0f});
    EXPECT_EQ(image.Bits, before.Bits);

    // The left half blurred: black there stays black although white lies
    // right beside it, and the right half is left alone.
    TImageData halves = MakeImage(8, 4);
    for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 8; ++x)
            SetImagePixel32(halves, x, y, TColor32Rec::FromColor(x < 4 ? 0xFF000000u : 0xFFFFFFFFu));
    const TImageData halvesBefore = Clone(halves);
    auto c2 = TImagingCanvas::CreateForData(&halves);
    c2->SetClipRect(base::Rect(0, 0, 4, 4));
    // At x = 3 the kernel reaches two columns further, to x = 5, which is white. Staying black
    // proves that the samples were clamped to the clip's edge at x = 3.
    c2->ApplyConvolution5x5({{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 25, 0.0f});
    EXPECT_EQ(halves.Bits, halvesBefore.Bits);
}

TEST(CanvasConvolution, DivisorBiasAndClamping) {
    // Just the centre weight is set, so the expected result is in x centre / divisor + bias x 255,
    // rounded and clamped. For the last case that is 10 + 63.75 = 73.75, stored as 74.
    struct Case {
        const char* name;
        std::int32_t centre, divisor;
        float bias;
        std::uint8_t in, out;
    } cases[] = {
        {"divisor 0 divides by 1", 2, 0, 0.0f, 60, 120},
        {"divisor -4 divides by 1", 2, -4, 0.0f, 60, 120},
        {"divisor 1", 2, 1, 0.0f, 60, 120},
        {"divisor 4", 2, 4, 0.0f, 60, 30},
        {"clamped above", 3, 1, 0.0f, 200, 255},
        {"clamped below", -1, 1, 0.0f, 200, 0},
        {"bias on the 0..1 scale", 1, 1, 0.25f, 10, 74},
    };
    for (const Case& c : cases) {
        TImageData image = MakeImage(3, 3);
        // Alpha differs from pixel to pixel, from 0 to 240, which shows that the filter leaves it
        // alone.
        for (std::int32_t i = 0; i < 9; ++i)
            SetImagePixel32(image, i % 3, i / 3, MakeColor32(static_cast<std::uint8_t>(i * 30), c.in, c.in, c.in));
        auto canvas = TImagingCanvas::CreateForData(&image);
        const std::int32_t kernel[9] = {0, 0, 0, 0, c.centre, 0, 0, 0, 0};
        canvas->ApplyConvolution(kernel, 3, c.divisor, c.bias);
        for (std::int32_t i = 0; i < 9; ++i)
            EXPECT_EQ(GetImagePixel32(image, i % 3, i / 3), MakeColor32(static_cast<std::uint8_t>(i * 30), c.out, c.out, c.out))
                << c.name;
    }
    // Without clamping a float image keeps what the sum gives; an empty
    // kernel leaves the bias.
    TImageData fp = MakeImage(2, 1, ifA32R32G32B32F);
    SetImagePixelFP(fp, 0, 0, MakeColorFP(0.5f, 0.75f, 0.25f, -0.5f));
    auto canvas = TImagingCanvas::CreateForData(&fp);
    const std::int32_t three[1] = {3};
    // The channels are tripled: 0.75 becomes 2.25 and -0.5 becomes -1.5, both outside 0 to 1,
    // while alpha keeps its 0.5.
    canvas->ApplyConvolution(three, 1, 1, 0.0f, false);
    EXPECT_EQ(GetImagePixelFP(fp, 0, 0), MakeColorFP(0.5f, 2.25f, 0.75f, -1.5f));
    // With size 0 no weight is read and the sum is 0, so red, green and blue are all set to the
    // bias.
    canvas->ApplyConvolution(three, 0, 1, 0.25f, true);
    EXPECT_EQ(GetImagePixelFP(fp, 0, 0), MakeColorFP(0.5f, 0.25f, 0.25f, 0.25f));
}

TEST(CanvasConvolution, FastPathsGiveTheSameBitsAsTheFormatAccessors) {
    // The kernels cover an even size, size 1, size 0, negative weights, a negative bias and a sum
    // left unclamped, since rounding and clamping are where two implementations tend to drift
    // apart.
    struct Kernel {
        std::int32_t size, divisor;
        float bias;
        bool clamp;
        std::vector<std::int32_t> weights;
    } kernels[] = {
        {3, 16, 0.0f, true, {1, 2, 1, 2, 4, 2, 1, 2, 1}},
        {3, 3, 0.0f, true, {-1, -1, -1, -1, 11, -1, -1, -1, -1}},
        {3, 1, 0.94117647f, false, {-6, -6, -2, -1, 32, -1, -6, -2, -6}},
        {5, 39, 0.0f, true, {0, 0, 3, 0, 0, 0, 3, 3, 3, 0, 3, 3, 3, 3, 3, 0, 3, 3, 3, 0, 0, 0, 3, 0, 0}},
        {4, 7, 0.1f, true, {1, 0, 2, 0, 0, 3, 0, 1, -1, 0, 2, 0, 1, 1, 0, 1}},
        {1, 1, -0.2f, true, {2}},
        {0, 1, 0.5f, true, {}},
    };
    for (TImageFormat format : kByteFormats) {
        const TImageData source = Noise(37, 23, format);
        for (const Kernel& k : kernels) {
            // The whole image, an inner part, and a clip of 2 x 1 pixels, smaller than most of the
            // kernels, so that samples are clamped on both sides at once.
            for (const base::TRect& clip : {base::Rect(0, 0, 37, 23), base::Rect(3, 2, 30, 21), base::Rect(5, 5, 7, 6)}) {
                TImageData fast = Clone(source), generic = Clone(source);
                detail::ApplyConvolutionAt(detail::TPixelPath::Fast, fast, clip, k.weights.data(), k.size, k.divisor,
                                           k.bias, k.clamp);
                detail::ApplyConvolutionAt(detail::TPixelPath::Generic, generic, clip, k.weights.data(), k.size,
                                           k.divisor, k.bias, k.clamp);
                // All bytes are compared, including those outside the clip, so a path that writes
                // too far is caught as well. Fatal, to avoid a flood of failures from one cause.
                ASSERT_EQ(fast.Bits, generic.Bits) << FormatDisplayName(format) << " size " << k.size;
            }
        }
    }
}

TEST(CanvasConvolution, WholeImageThroughTheCanvasMatchesAPlainSum) {
    // One pixel worked out by hand: Gaussian 3 x 3 at the top-left corner
    // repeats the corner row and column.
    TImageData image = MakeImage(3, 2, ifGray8);
    // The rows are 10 20 30 and 40 50 60. Around the corner, 10 is sampled four times with the
    // weights 1, 2, 2 and 4, which is 9 x 10 of the total.
    const std::uint8_t values[6] = {10, 20, 30, 40, 50, 60};
    std::copy(values, values + 6, image.Bits.begin());
    auto canvas = TImagingCanvas::CreateForData(&image);
    canvas->ApplyConvolution3x3({{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16, 0.0f});
    // (1x10 + 2x10 + 1x20 + 2x10 + 4x10 + 2x20 + 1x40 + 2x40 + 1x50) / 16 = 320 / 16
    EXPECT_EQ(image.Bits[0], 20);
}

// ---- Rank filters -------------------------------------------------------------------

TEST(CanvasRankFilters, GrowShrinkAndRemoveSpots) {
    // Each case applies one filter to a fresh image with a white spot at (5, 5) and lists the rows
    // expected afterwards. With offsets -2 to +1, pixel x sees the spot when x - 2 <= 5 <= x + 1,
    // so for x from 4 to 7. A median of 3 has one white sample among nine and stays black.
    struct Case {
        const char* name;
        std::function<void(TImagingCanvas&)> apply;
        std::vector<const char*> rows;
    } cases[] = {
        {"median 3 removes a spot", [](TImagingCanvas& c) { c.ApplyMedianFilter(3); },
         {"........", "........", "........", "........", "........", "........", "........", "........"}},
        {"max 3 grows it", [](TImagingCanvas& c) { c.ApplyMaxFilter(3); },
         {"........", "........", "........", "........", "....###.", "....###.", "....###.", "........"}},
        // An even size reaches one further up and left: offsets -2 .. +1.
        {"max 4", [](TImagingCanvas& c) { c.ApplyMaxFilter(4); },
         {"........", "........", "........", "........", "....####", "....####", "....####", "....####"}},
        {"median 4", [](TImagingCanvas& c) { c.ApplyMedianFilter(4); },
         {"........", "........", "........", "........", "........", "........", "........", "........"}},
        {"min 3 removes it", [](TImagingCanvas& c) { c.ApplyMinFilter(3); },
         {"........", "........", "........", "........", "........", "........", "........", "........"}},
        {"size 0 does nothing", [](TImagingCanvas& c) { c.ApplyMaxFilter(0); },
         {"........", "........", "........", "........", "........", ".....#..", "........", "........"}},
        {"size -3 does nothing", [](TImagingCanvas& c) { c.ApplyMedianFilter(-3); },
         {"........", "........", "........", "........", "........", ".....#..", "........", "........"}},
    };
    for (const Case& c : cases) {
        TImageData image = Spot(8, 5);
        auto canvas = TImagingCanvas::CreateForData(&image);
        c.apply(*canvas);
        std::string expected;
        // The inner += returns the string itself, so the line break is appended to the same
        // string.
        for (const char* r : c.rows) (expected += r) += '\n';
        EXPECT_EQ(WhiteMask(image), expected) << c.name;
    }
}

TEST(CanvasRankFilters, SelectorsPickByIntensityFirstOfEquals) {
    // Pure green is brighter than pure red, which is brighter than blue.
    const TColorFPRec red = MakeColorFP(1, 1, 0, 0), green = MakeColorFP(1, 0, 1, 0), blue = MakeColorFP(1, 0, 0, 1);
    // The same colour as red but with half the alpha, so it ties with red in intensity.
    const TColorFPRec red2 = MakeColorFP(0.5f, 1, 0, 0);
    TDynFPPixelArray pixels = {green, red, blue, red2, green};
    EXPECT_EQ(PickMinPixel(pixels), blue);
    EXPECT_EQ(PickMaxPixel(pixels), green);
    pixels = {blue, red2, green, red, blue};
    EXPECT_EQ(PickMaxPixel(pixels), green);
    EXPECT_EQ(PickMinPixel(pixels), blue);
    // By intensity the order is blue, blue, red, green, green, and the middle one of the five is
    // red.
    pixels = {green, blue, red, green, blue};
    EXPECT_EQ(PickMedianPixel(pixels), red);
    // NaN intensities compare false both ways: the sort still ends inside the array.
    const float nan = std::nanf("");
    pixels = {MakeColorFP(1, nan, 0, 0), red, MakeColorFP(1, 0, nan, 0), blue, green, MakeColorFP(1, 0, 0, nan)};
    // The chosen pixel is not checked, since an order with NaN in it has no defined middle. What
    // counts is that the call returns and the array keeps its length.
    PickMedianPixel(pixels);
    EXPECT_EQ(pixels.size(), 6u);
}

// ---- Point transforms -------------------------------------------------------------

TEST(CanvasPointTransforms, EightBitResults) {
    // Colours are written as alpha, red, green, blue. In the first case 0x32 doubles to 0x64, 0x64
    // to 0xC8, and 0x96 would be 300 and is clamped to 0xFF. Threshold takes one limit per
    // channel: 0x1A is 0.102 and passes 0.1, while 0x7F is 0.498 and fails 0.9. Unpremultiplying
    // 0x20 at alpha 0x80 gives 32 x 255 / 128 = 63.75, stored as 0x40.
    struct Case {
        const char* name;
        std::function<void(TImagingCanvas&)> apply;
        std::uint32_t in, out;
    } cases[] = {
        {"contrast 100 doubles", [](TImagingCanvas& c) { c.ModifyContrastBrightness(100, 0); }, 0x80326496u, 0x8064C8FFu},
        {"brightness -100 is black", [](TImagingCanvas& c) { c.ModifyContrastBrightness(0, -100); }, 0x80326496u,
         0x80000000u},
        {"levels 0.2 0.8 1", [](TImagingCanvas& c) { c.AdjustColorLevels(0.2f, 0.8f, 1.0f); }, 0xFF3380E6u,
         0xFF0080FFu},
        {"invert", [](TImagingCanvas& c) { c.InvertColors(); }, 0x40102030u, 0x40EFDFCFu},
        {"threshold", [](TImagingCanvas& c) { c.Threshold(0.5f, 0.1f, 0.9f); }, 0x7F801A7Fu, 0x7FFFFF00u},
        {"premultiply", [](TImagingCanvas& c) { c.PremultiplyAlpha(); }, 0x80FFFF00u, 0x80808000u},
        {"unpremultiply", [](TImagingCanvas& c) { c.UnPremultiplyAlpha(); }, 0x80202000u, 0x80404000u},
        {"unpremultiply of alpha 0", [](TImagingCanvas& c) { c.UnPremultiplyAlpha(); }, 0x00FF8040u, 0x00000000u},
        // White below black: the power has no real value, the channel becomes 0.
        {"levels with white below black", [](TImagingCanvas& c) { c.AdjustColorLevels(0.8f, 0.2f, 1.0f); },
         0xFFE61A80u, 0xFF000000u},
        {"gamma 1 keeps", [](TImagingCanvas& c) { c.GammaCorection(1, 1, 1); }, 0xFF0180FEu, 0xFF0180FEu},
    };
    for (const Case& c : cases) {
        // The same expectations hold for the general canvas and for the 32-bit one, whose own
        // versions of an operation must not give other results.
        for (bool fast : {false, true}) {
            TImageData image = MakeImage(2, 2);
            for (std::int32_t i = 0; i < 4; ++i) SetImagePixel32(image, i % 2, i / 2, TColor32Rec::FromColor(c.in));
            auto canvas = fast ? std::unique_ptr<TImagingCanvas>(TFastARGB32Canvas::CreateForData(&image))
                               : TImagingCanvas::CreateForData(&image);
            // Selects the right column, so (1, 1) has to change while (0, 1) keeps its input
            // value.
            canvas->SetClipRect(base::Rect(1, 0, 2, 2));
            c.apply(*canvas);
            EXPECT_EQ(Pixel(image, 1, 1), c.out) << c.name << (fast ? " (fast canvas)" : "");
            EXPECT_EQ(Pixel(image, 0, 1), c.in) << c.name;
        }
    }
}

TEST(CanvasPointTransforms, FloatImagesGetNoNaNAndNoError) {
    TImageData image = MakeImage(4, 1, ifA32R32G32B32F);
    SetImagePixelFP(image, 0, 0, MakeColorFP(1.0f, 0.9f, 0.5f, 0.2f));
    SetImagePixelFP(image, 1, 0, MakeColorFP(1.0f, -0.5f, 0.25f, 0.0f));
    SetImagePixelFP(image, 2, 0, MakeColorFP(1.0f, 0.5f, 0.5f, 0.5f));
    auto canvas = TImagingCanvas::CreateForData(&image);
    // One image serves several checks: the clip moves on by one pixel each time, so that an
    // earlier call does not disturb the next input.
    canvas->SetClipRect(base::Rect(0, 0, 1, 1));
    canvas->AdjustColorLevels(0.8f, 0.2f, 1.0f);  // 0.9 and 0.5 lie above the black point
    EXPECT_EQ(GetImagePixelFP(image, 0, 0), MakeColorFP(1.0f, 0.0f, 0.0f, 0.0f));
    canvas->SetClipRect(base::Rect(1, 0, 2, 1));
    // The power is 1 / 2 here: green goes from 0.25 to 0.5.
    canvas->GammaCorection(2.0f, 2.0f, 2.0f);  // a negative channel has no real square root
    const TColorFPRec g = GetImagePixelFP(image, 1, 0);
    EXPECT_EQ(g.R, 0.0f);
    EXPECT_NEAR(g.G, 0.5f, 1e-6f);
    EXPECT_EQ(g.B, 0.0f);
    canvas->SetClipRect(base::Rect(2, 0, 3, 1));
    canvas->Threshold(0.5f, 0.5f, 0.6f);  // exactly at the threshold counts as above
    EXPECT_EQ(GetImagePixelFP(image, 2, 0), MakeColorFP(1.0f, 1.0f, 1.0f, 0.0f));
    canvas->ResetClipRect();
    // Contrast 100 multiplies by 2. The pixel holds 1, 1, 0 from the threshold step, so red and
    // green reach 2.0, which an 8-bit format could not keep.
    canvas->ModifyContrastBrightness(100, 0);  // no clamp in a float format
    EXPECT_EQ(GetImagePixelFP(image, 2, 0), MakeColorFP(1.0f, 2.0f, 2.0f, 0.0f));
}

TEST(CanvasPointTransforms, FastPathsGiveTheSameBitsAsTheFormatAccessors) {
    // A transform with its three raw parameters, given straight to the pixel function without the
    // scaling that the canvas methods do first. Some sets are degenerate on purpose: a negative or
    // zero gamma, and levels whose white point equals the black point or lies below it.
    struct Transform {
        TPointTransformFunction f;
        float p1, p2, p3;
    } transforms[] = {
        {ContrastBrightnessTransform, 2.0f, 0.0f, 0.0f},   {ContrastBrightnessTransform, 0.7f, 0.13f, 0.0f},
        {ContrastBrightnessTransform, 1.0f, -0.5f, 0.0f},  {GammaTransform, 2.2f, 0.8f, 1.0f},
        {GammaTransform, -1.0f, 0.0f, 3.0f},               {InvertTransform, 0.0f, 0.0f, 0.0f},
        {ThresholdTransform, 0.5f, 0.25f, 0.75f},          {LevelsTransform, 0.2f, 0.8f, 1.0f},
        {LevelsTransform, 0.1f, 0.6f, 1.0f / 1.7f},        {LevelsTransform, 0.8f, 0.2f, 1.0f},
        {LevelsTransform, 0.3f, 0.3f, 1.0f},               {PremultiplyTransform, 0.0f, 0.0f, 0.0f},
        {UnpremultiplyTransform, 0.0f, 0.0f, 0.0f},
    };
    for (TImageFormat format : kByteFormats) {
        // With a width of 256 the first row takes each channel through 0 to 255, so the comparison
        // covers all possible byte values and not just a random sample.
        const TImageData source = Noise(256, 8, format, 88172645u);
        for (const Transform& t : transforms) {
            TImageData fast = Clone(source), generic = Clone(source);
            const base::TRect all = base::Rect(0, 0, 256, 8);
            detail::PointTransformAt(detail::TPixelPath::Fast, fast, all, t.f, t.p1, t.p2, t.p3);
            detail::PointTransformAt(detail::TPixelPath::Generic, generic, all, t.f, t.p1, t.p2, t.p3);
            ASSERT_EQ(fast.Bits, generic.Bits) << FormatDisplayName(format) << " " << t.p1 << " " << t.p2;
        }
    }
    // The fast canvas's own inversion is the inversion.
    TImageData a = Noise(256, 4, ifA8R8G8B8), b = Clone(a);
    // Compared through the public method this time, because the 32-bit canvas may invert in its
    // own way instead of using the point transform.
    TFastARGB32Canvas::CreateForData(&a)->InvertColors();
    TImagingCanvas::CreateForData(&b)->InvertColors();
    EXPECT_EQ(a.Bits, b.Bits);
}

// ---- Histogram and channels ---------------------------------------------------------

TEST(CanvasHistogram, CountsTheClipRectangle) {
    TImageData image = MakeImage(3, 2);
    SetImagePixel32(image, 0, 0, TColor32Rec::FromColor(0xFFFF0000u));
    SetImagePixel32(image, 1, 0, TColor32Rec::FromColor(0x80FF0000u));
    SetImagePixel32(image, 2, 0, TColor32Rec::FromColor(0xFF0000FFu));  // outside the clip
    auto canvas = TImagingCanvas::CreateForData(&image);
    // Covers two red pixels in the first row and the two pixels below them, which are still zero
    // as created. Hence there are two counts at 255 and two at 0 for red.
    canvas->SetClipRect(base::Rect(0, 0, 2, 2));
    THistogramArray r, g, b, a, gray;
    // Filled with junk beforehand: the counts have to be set afresh, not added to what the caller
    // left in the arrays.
    r.fill(99);
    gray.fill(-1);
    canvas->GetHistogram(r, g, b, a, gray);
    EXPECT_EQ(r[255], 2);
    EXPECT_EQ(r[0], 2);
    EXPECT_EQ(g[0], 4);
    EXPECT_EQ(b[0], 4);
    EXPECT_EQ(b[255], 0);
    EXPECT_EQ(a[255], 1);
    EXPECT_EQ(a[128], 1);
    EXPECT_EQ(a[0], 2);
    EXPECT_EQ(gray[76], 2);  // 0.299 x 255 = 76.245
    EXPECT_EQ(gray[0], 2);
    std::int32_t total = 0;
    for (std::int32_t n : gray) total += n;
    // Each pixel in the clip is counted once, so the grey counts sum to 2 x 2.
    EXPECT_EQ(total, 4);
}

TEST(CanvasChannels, FillChannelSetsOneChannelInsideTheClip) {
    TImageData image = MakeImage(2, 1);
    SetImagePixel32(image, 0, 0, TColor32Rec::FromColor(0x11223344u));
    SetImagePixel32(image, 1, 0, TColor32Rec::FromColor(0x11223344u));
    auto canvas = TImagingCanvas::CreateForData(&image);
    canvas->SetClipRect(base::Rect(1, 0, 2, 1));
    canvas->FillChannel(ChannelAlpha, 0xAA);
    canvas->FillChannel(ChannelGreen, 0x00);
    // Channel numbers outside 0 to 3 are ignored, and so is the -1 below; the expected pixel shows
    // just the alpha and green fills.
    canvas->FillChannel(4, 0x55);
    canvas->FillChannel(-1, 0x55);
    EXPECT_EQ(Pixel(image, 1, 0), 0xAA220044u);
    EXPECT_EQ(Pixel(image, 0, 0), 0x11223344u);

    TImageData fp = MakeImage(1, 1, ifA32R32G32B32F);
    auto c2 = TImagingCanvas::CreateForData(&fp);
    c2->FillChannelFP(ChannelRed, 2.5f);
    // NaN is stored as 0, while 2.5 in red is kept, because a float format is not clamped.
    c2->FillChannelFP(ChannelBlue, std::nanf(""));
    c2->FillChannelFP(7, 1.0f);
    EXPECT_EQ(GetImagePixelFP(fp, 0, 0), MakeColorFP(0.0f, 2.5f, 0.0f, 0.0f));
}

}  // namespace
}  // namespace imaging
