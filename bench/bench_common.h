#pragma once

// What the benchmark programs share: the photo-like test picture, in memory
// and as a binary PPM for other tools to read (smooth gradients with fine
// texture, the same bytes on every run), the best-of timing of one run, and
// the entry that picks between them and Google Benchmark.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imaging/image_data.h"
#include "imaging/image_functions.h"

namespace benchphoto {

/// An R8G8B8 image; ends the program when it cannot be made.
inline imaging::TImageData MakeImage(std::int32_t width, std::int32_t height) {
    imaging::TImageData image;
    if (!imaging::CreateImageData(width, height, imaging::ifR8G8B8, image)) {
        std::fprintf(stderr, "cannot make a %d x %d image\n", width, height);
        std::exit(1);
    }
    return image;
}

inline imaging::TImageData MakeTestPhoto(std::int32_t width, std::int32_t height) {
    imaging::TImageData image = MakeImage(width, height);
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

/// `<program> --write-ppm FILE W H`: the test picture as a binary PPM.
inline int WritePpm(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s --write-ppm FILE W H\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[3]);
    const int height = std::atoi(argv[4]);
    if (width < 1 || height < 1) return 2;
    const imaging::TImageData photo = MakeTestPhoto(width, height);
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

/// The best wall time in ms of repeats calls of fn.
template <class Fn>
double BestMs(int repeats, Fn&& fn) {
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        fn();
        const auto stop = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(stop - start).count());
    }
    return best;
}

/// `--once ...` runs once(argc, argv), `--write-ppm FILE W H` writes the
/// test picture, anything else runs the registered benchmarks.
inline int Main(int argc, char** argv, int (*once)(int argc, char** argv)) {
    if (argc > 1 && std::strcmp(argv[1], "--once") == 0) return once(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--write-ppm") == 0) return WritePpm(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace benchphoto
