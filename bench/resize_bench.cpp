// Resize speed: a 24-megapixel R8G8B8 photo down to 2 and 0.5 megapixels
// with the nearest stretch and the kernels the program offers.
//
//   resize_bench [benchmark flags]      Google Benchmark runs
//   resize_bench --once SRC_W SRC_H DST_W DST_H KERNEL [REPEATS]
//                                       one resize of an in-memory image,
//                                       best wall time in ms on stdout
//                                       (KERNEL: nearest linear catmullrom lanczos)
//   resize_bench --write-ppm FILE W H   the same test picture as a binary
//                                       PPM, for other resizers to read
//   resize_bench --resize-file IN OUT PERCENT [FILTER]
//                                       IN resized to PERCENT % as a batch
//                                       run does (ResizeImage; FILTER
//                                       bilinear, bicubic (default) or
//                                       lanczos), saved as OUT in the format
//                                       of its extension (JPEG at quality 90)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_common.h"
#include "base/strings.h"
#include "imaging/format_registry.h"
#include "imaging/image_data.h"
#include "imaging/image_functions.h"
#include "imaging/resample.h"
#include "imaging/startup.h"

namespace {

using namespace imaging;

constexpr std::int32_t kSrcWidth = 6000;
constexpr std::int32_t kSrcHeight = 4000;

using benchphoto::MakeImage;
using benchphoto::MakeTestPhoto;

// kernel -1 is the nearest stretch, else an index of SamplingKernels.
void Resize(const TImageData& src, TImageData& dst, int kernel) {
    if (kernel < 0)
        NearestStretch(src, 0, 0, src.Width, src.Height, dst, 0, 0, dst.Width, dst.Height);
    else
        KernelStretch(src, 0, 0, src.Width, src.Height, dst, 0, 0, dst.Width, dst.Height, kernel, false);
}

const TImageData& TestPhoto() {
    static const TImageData photo = MakeTestPhoto(kSrcWidth, kSrcHeight);
    return photo;
}

void BM_Resize(benchmark::State& state) {
    const auto dstWidth = static_cast<std::int32_t>(state.range(0));
    const auto dstHeight = static_cast<std::int32_t>(state.range(1));
    const auto kernel = static_cast<int>(state.range(2));
    const TImageData& src = TestPhoto();
    TImageData dst = MakeImage(dstWidth, dstHeight);
    for (auto _ : state) {
        Resize(src, dst, kernel);
        benchmark::DoNotOptimize(dst.Bits.data());
        benchmark::ClobberMemory();
    }
    // Source megapixels per second: what a batch of photos moves through.
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(src.Width) * src.Height / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void ResizeArguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "kernel"});
    for (auto [w, h] : {std::pair{1732, 1155}, std::pair{866, 577}})
        for (int kernel : {-1, kKernelIndexLinear, kKernelIndexCatmullRom, kKernelIndexLanczos}) b->Args({w, h, kernel});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Resize)->Apply(ResizeArguments);

int KernelByName(const std::string& name) {
    if (name == "nearest") return -1;
    if (name == "linear") return kKernelIndexLinear;
    if (name == "catmullrom") return kKernelIndexCatmullRom;
    if (name == "lanczos") return kKernelIndexLanczos;
    std::fprintf(stderr, "unknown kernel %s\n", name.c_str());
    std::exit(2);
}

int RunOnce(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: %s --once SRC_W SRC_H DST_W DST_H KERNEL [REPEATS]\n", argv[0]);
        return 2;
    }
    const int srcWidth = std::atoi(argv[2]);
    const int srcHeight = std::atoi(argv[3]);
    const int dstWidth = std::atoi(argv[4]);
    const int dstHeight = std::atoi(argv[5]);
    const int kernel = KernelByName(argv[6]);
    const int repeats = argc > 7 ? std::max(1, std::atoi(argv[7])) : 3;
    if (srcWidth < 1 || srcHeight < 1 || dstWidth < 1 || dstHeight < 1) return 2;
    const TImageData src = MakeTestPhoto(srcWidth, srcHeight);
    TImageData dst = MakeImage(dstWidth, dstHeight);
    const double best = benchphoto::BestMs(repeats, [&] { Resize(src, dst, kernel); });
    std::printf("%.1f\n", best);
    return 0;
}

int ResizeFile(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s --resize-file IN OUT PERCENT [bilinear|bicubic|lanczos]\n", argv[0]);
        return 2;
    }
    const std::string filterName = argc > 5 ? argv[5] : "bicubic";
    const TResizeFilter filter = filterName == "bilinear" ? rfBilinear : filterName == "lanczos" ? rfLanczos : rfBicubic;
    const double percent = std::atof(argv[4]);
    InitImagingLibrary();
    TImageData image;
    if (!LoadImageFromFile(argv[2], image)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    const auto side = [&](std::int32_t n) {
        return std::max<std::int32_t>(1, static_cast<std::int32_t>(base::Round(n * percent / 100.0)));
    };
    ResizeImage(image, side(image.Width), side(image.Height), filter);
    if (!SaveImageToFile(argv[3], image)) {
        std::fprintf(stderr, "cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--resize-file") return ResizeFile(argc, argv);
    return benchphoto::Main(argc, argv, RunOnce);
}
