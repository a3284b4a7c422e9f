// Speed of the quick filters and the colour corrections on a 12-megapixel
// R8G8B8 photo, as the batch run applies them.
//
//   filters_bench [benchmark flags]   Google Benchmark runs
//   filters_bench --once OP [REPEATS] one OP on an in-memory photo, best
//                                     wall time in ms on stdout (OP: a
//                                     quick filter 1..13, "colors", "gray")
//   filters_bench --write-ppm FILE W H  the same photo as a binary PPM, for
//                                     other tools to read

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/engine/image_info.h"
#include "app/filters/kvr_canvas.h"
#include "bench/bench_common.h"

namespace {

constexpr std::int32_t kWidth = 4000;
constexpr std::int32_t kHeight = 3000;

// The settings of one operation: a quick filter by its index, or colour
// corrections.
app::TImageInfo Settings(const std::string& op) {
    if (op == "colors") {
        app::TImageInfo info = app::NewImageInfo(0);
        info.ColContrast = 20;
        info.ColBright = 10;
        info.ColRed = 8;
        info.ColBlue = -8;
        return info;
    }
    if (op == "gray") {
        app::TImageInfo info = app::NewImageInfo(0);
        info.isGray = true;
        return info;
    }
    const int index = std::atoi(op.c_str());
    if (index < 1 || index > 13) {
        std::fprintf(stderr, "unknown operation %s\n", op.c_str());
        std::exit(2);
    }
    return app::NewImageInfo(index);
}

void Apply(imaging::TImageData& image, const app::TImageInfo& info) {
    auto canvas = app::TKvrImagingCanvas::CreateForData(&image);
    app::ApplyQuickFiltersAndColors(*canvas, info);
}

void BM_Filter(benchmark::State& state, const char* op) {
    imaging::TImageData image = benchphoto::MakeTestPhoto(kWidth, kHeight);
    const app::TImageInfo info = Settings(op);
    for (auto _ : state) {
        Apply(image, info);
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] =
        benchmark::Counter(static_cast<double>(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

#define QV_FILTER_BENCH(name, op) BENCHMARK_CAPTURE(BM_Filter, name, op)->Unit(benchmark::kMillisecond)->UseRealTime()
QV_FILTER_BENCH(SharpenSlightly, "1");
QV_FILTER_BENCH(Sharpen, "2");
QV_FILTER_BENCH(SharpenMore, "3");
QV_FILTER_BENCH(Blur, "4");
QV_FILTER_BENCH(Soften, "5");
QV_FILTER_BENCH(GaussianAverage, "6");
QV_FILTER_BENCH(SobelHorizontal, "7");
QV_FILTER_BENCH(SobelVertical, "8");
QV_FILTER_BENCH(TraceContour, "9");
QV_FILTER_BENCH(Negative, "10");
QV_FILTER_BENCH(Emboss, "11");
QV_FILTER_BENCH(SharpenExtra, "12");
QV_FILTER_BENCH(Optimize, "13");
QV_FILTER_BENCH(Colors, "colors");
QV_FILTER_BENCH(Gray, "gray");

int RunOnce(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s --once OP [REPEATS]\n", argv[0]);
        return 2;
    }
    const app::TImageInfo info = Settings(argv[2]);
    const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    // Each run filters what the one before left: no filter's cost depends
    // on the colours.
    imaging::TImageData image = benchphoto::MakeTestPhoto(kWidth, kHeight);
    const double best = benchphoto::BestMs(repeats, [&] { Apply(image, info); });
    std::printf("%.1f\n", best);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return benchphoto::Main(argc, argv, RunOnce); }
