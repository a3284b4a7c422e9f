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

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imaging/image_data.h"
#include "imaging/image_functions.h"
#include "imaging/resample.h"

namespace {

using namespace imaging;

constexpr std::int32_t kSrcWidth = 6000;
constexpr std::int32_t kSrcHeight = 4000;

TImageData MakeImage(std::int32_t width, std::int32_t height) {
    TImageData image;
    if (!CreateImageData(width, height, ifR8G8B8, image)) {
        std::fprintf(stderr, "cannot make a %d x %d image\n", width, height);
        std::exit(1);
    }
    return image;
}

// A photo-like test picture: smooth gradients with fine texture, the same
// bytes on every run.
TImageData MakeTestPhoto(std::int32_t width, std::int32_t height) {
    TImageData image = MakeImage(width, height);
    std::uint32_t noise = 2463534242u;
    std::size_t i = 0;
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const auto grain = static_cast<std::int32_t>(noise & 31u);
            image.Bits[i++] = static_cast<std::uint8_t>((x * 255 / width + grain) & 255);
            image.Bits[i++] = static_cast<std::uint8_t>((y * 255 / height + grain) & 255);
            image.Bits[i++] = static_cast<std::uint8_t>(((x + y) * 127 / (width + height) + 64 + grain) & 255);
        }
    }
    return image;
}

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
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        Resize(src, dst, kernel);
        const auto stop = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(stop - start).count());
    }
    std::printf("%.1f\n", best);
    return 0;
}

int WritePpm(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s --write-ppm FILE W H\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[3]);
    const int height = std::atoi(argv[4]);
    if (width < 1 || height < 1) return 2;
    const TImageData photo = MakeTestPhoto(width, height);
    std::FILE* file = std::fopen(argv[2], "wb");
    if (file == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    std::fprintf(file, "P6\n%d %d\n255\n", width, height);
    // Our rows are B, G, R; the file wants R, G, B.
    std::string row(static_cast<std::size_t>(width) * 3, '\0');
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        const std::uint8_t* p = photo.Bits.data() + static_cast<std::size_t>(y) * width * 3;
        for (std::size_t i = 0; i < row.size(); i += 3) {
            row[i] = static_cast<char>(p[i + 2]);
            row[i + 1] = static_cast<char>(p[i + 1]);
            row[i + 2] = static_cast<char>(p[i]);
        }
        ok = std::fwrite(row.data(), 1, row.size(), file) == row.size();
    }
    ok = std::fclose(file) == 0 && ok;
    if (!ok) std::fprintf(stderr, "%s: write failed\n", argv[2]);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--once") == 0) return RunOnce(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--write-ppm") == 0) return WritePpm(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
