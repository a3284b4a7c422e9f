// Canvas speed on a 24-megapixel photo: the quick-filter convolutions, a
// rank filter, point transforms and the alpha copy, each on the fast path
// and, where one exists, on the reference path through the format
// accessors.
//
//   canvas_bench [benchmark flags]

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "imaging/canvas.h"
#include "imaging/image_data.h"
#include "imaging/image_functions.h"

namespace {

using namespace imaging;

// One full frame is 6000 x 4000 = 24,000,000 pixels, or 96 MB at four bytes a pixel. DrawAlpha
// holds two such frames at once.
constexpr std::int32_t kWidth = 6000;
constexpr std::int32_t kHeight = 4000;

// Smooth gradients with fine grain, the same bytes on every run.
TImageData MakeTestPhoto(TImageFormat format) {
    TImageData image;
    if (!CreateImageData(kWidth, kHeight, format, image)) {
        std::fprintf(stderr, "cannot make the test photo\n");
        std::exit(1);
    }
    const auto bpp = static_cast<std::size_t>(GetFormatInfo(format)->BytesPerPixel);
    // The seed must not be zero: the shifts and xors below would then give zero for every pixel
    // and the grain would vanish. The low five bits are used, so the grain runs from 0 to 31.
    std::uint32_t noise = 2463534242u;
    for (std::int32_t y = 0; y < kHeight; ++y) {
        for (std::int32_t x = 0; x < kWidth; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const auto grain = static_cast<std::int32_t>(noise & 31u);
            std::uint8_t* p = image.Bits.data() + (static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * bpp;
            // Sums past 255 wrap instead of clamping, so the gradients have hard edges. At x =
            // 3000, y = 2000, c = 1 and grain 10 the sum is 80 + 127 + 63 + 10 = 280, stored as
            // 24.
            for (std::size_t c = 0; c < bpp; ++c)
                p[c] = static_cast<std::uint8_t>((static_cast<std::int32_t>(c) * 80 + x * 255 / kWidth + y * 127 / kHeight + grain) & 255);
        }
    }
    return image;
}

// The weights add up to 20 - 8 = 12, the same number Convolution passes after the size.
constexpr std::int32_t kSharpen[9] = {-1, -1, -1, -1, 20, -1, -1, -1, -1};
constexpr std::int32_t kCenterFocus[25] = {0, 0, 3, 0, 0, 0, 3, 3, 3, 0, 3, 3, 3, 3, 3, 0, 3, 3, 3, 0, 0, 0, 3, 0, 0};

// A size of 3 picks the nine-weight kernel and any other value the 25-weight one, so callers pass
// 3 or 5. The photo is made once, outside the timed loop, and every pass gets the same image
// object again.
void Convolution(benchmark::State& state, TImageFormat format, detail::TPixelPath path, int size) {
    TImageData image = MakeTestPhoto(format);
    const std::int32_t* kernel = size == 3 ? kSharpen : kCenterFocus;
    for (auto _ : state) {
        detail::ApplyConvolutionAt(path, image, base::Rect(0, 0, kWidth, kHeight), kernel, size, 12, 0.0f, true);
        // Nothing reads the pixels afterwards; this makes the compiler treat them as observed, so
        // the writes have to happen.
        benchmark::ClobberMemory();
    }
    // Items are pixels, so the report's rate is pixels per second. The product starts from the
    // 64-bit iteration count and stays 64-bit.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
// This and the next entry differ only in the path, so their ratio is the gain of the fast path.
BENCHMARK_CAPTURE(Convolution, Sharpen3x3_ARGB_Fast, ifA8R8G8B8, detail::TPixelPath::Fast, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convolution, Sharpen3x3_ARGB_Generic, ifA8R8G8B8, detail::TPixelPath::Generic, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convolution, Sharpen3x3_RGB_Fast, ifR8G8B8, detail::TPixelPath::Fast, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convolution, Focus5x5_ARGB_Fast, ifA8R8G8B8, detail::TPixelPath::Fast, 5)->Unit(benchmark::kMillisecond);

void Contrast(benchmark::State& state, detail::TPixelPath path) {
    TImageData image = MakeTestPhoto(ifA8R8G8B8);
    for (auto _ : state) {
        detail::PointTransformAt(path, image, base::Rect(0, 0, kWidth, kHeight), ContrastBrightnessTransform, 1.05f,
                                 -0.01f, 0.0f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK_CAPTURE(Contrast, ARGB_Fast, detail::TPixelPath::Fast)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Contrast, ARGB_Generic, detail::TPixelPath::Generic)->Unit(benchmark::kMillisecond);

void Median3(benchmark::State& state) {
    TImageData image = MakeTestPhoto(ifA8R8G8B8);
    // Declared after the image it was given, so the canvas is destroyed first.
    auto canvas = TImagingCanvas::CreateForData(&image);
    for (auto _ : state) {
        canvas->ApplyMedianFilter(3);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(Median3)->Unit(benchmark::kMillisecond);

void DrawAlpha(benchmark::State& state, bool fast) {
    TImageData src = MakeTestPhoto(ifA8R8G8B8);
    TImageData dst = MakeTestPhoto(ifA8R8G8B8);
    // Both branches yield a pointer to the base class, so the loop below is the same for either
    // kind of canvas.
    auto s = fast ? std::unique_ptr<TImagingCanvas>(TFastARGB32Canvas::CreateForData(&src))
                  : TImagingCanvas::CreateForData(&src);
    auto d = fast ? std::unique_ptr<TImagingCanvas>(TFastARGB32Canvas::CreateForData(&dst))
                  : TImagingCanvas::CreateForData(&dst);
    for (auto _ : state) {
        s->DrawAlpha(base::Rect(0, 0, kWidth, kHeight), *d, 0, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK_CAPTURE(DrawAlpha, FastCanvas, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DrawAlpha, FloatBlend, false)->Unit(benchmark::kMillisecond);

}  // namespace

// Expands to main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
