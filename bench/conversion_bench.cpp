// Pixel-format conversion, colour reduction and rotation of photo-sized
// images: the steps every image of a batch may pass through.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "imaging/format_conversion.h"
#include "imaging/image_functions.h"

namespace {

using namespace imaging;

// A smooth gradient with some noise, so colour reduction sees many colours.
TImageData Photo(std::int32_t width, std::int32_t height, TImageFormat format) {
    TImageData image;
    CreateImageData(width, height, ifR8G8B8, image);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < image.Bits.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const std::size_t pixel = i / 3;
        image.Bits[i] = static_cast<std::uint8_t>((pixel % static_cast<std::size_t>(width)) * 200 / static_cast<std::size_t>(width) +
                                                   (i % 3) * 20 + (seed >> 29));
    }
    ConvertImageFormat(image, format);
    return image;
}

// Times op on a fresh copy of a 1600 x 1200 image of the format.
template <typename Op>
void Run(benchmark::State& state, TImageFormat format, Op op) {
    const TImageData source = Photo(1600, 1200, format);
    for (auto _ : state) {
        TImageData image;
        CloneImageData(source, image);
        op(image);
        benchmark::DoNotOptimize(image.Bits.data());
    }
    state.SetItemsProcessed(state.iterations() * 1600 * 1200);
}

void Convert(benchmark::State& state, TImageFormat from, TImageFormat to) {
    Run(state, from, [to](TImageData& image) { ConvertImageFormat(image, to); });
}

void Rotate(benchmark::State& state, float angle) {
    Run(state, ifR8G8B8, [angle](TImageData& image) { RotateImage(image, angle); });
}

BENCHMARK_CAPTURE(Convert, RGB24_to_ARGB32, ifR8G8B8, ifA8R8G8B8);
BENCHMARK_CAPTURE(Convert, ARGB32_to_RGB24, ifA8R8G8B8, ifR8G8B8);
BENCHMARK_CAPTURE(Convert, RGB24_to_Gray8, ifR8G8B8, ifGray8);
BENCHMARK_CAPTURE(Convert, RGB24_to_RGB48, ifR8G8B8, ifR16G16B16);
BENCHMARK_CAPTURE(Convert, R5G6B5_to_RGB24, ifR5G6B5, ifR8G8B8);
BENCHMARK_CAPTURE(Convert, RGB24_to_Index8, ifR8G8B8, ifIndex8);
BENCHMARK_CAPTURE(Convert, Index8_to_RGB24, ifIndex8, ifR8G8B8);
BENCHMARK_CAPTURE(Convert, ARGB32_to_DXT5, ifA8R8G8B8, ifDXT5);
BENCHMARK_CAPTURE(Rotate, Quarter, 90.0f);
BENCHMARK_CAPTURE(Rotate, Shear, 10.0f);

}  // namespace

BENCHMARK_MAIN();
