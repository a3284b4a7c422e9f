// JPEG load and save of a 12-megapixel photo through our format, next to
// the codec's own command-line tools on the same file. Our overhead over
// the codec should stay near zero: the tools' times include starting a
// process and writing or reading a PPM, so ours should come out below them.
//
//   jpeg_bench [benchmark flags]

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "base/stream.h"
#include "imaging/format_registry.h"
#include "imaging/formats/jpeg.h"
#include "imaging/image_functions.h"
#include "imaging/startup.h"

namespace {

using namespace imaging;

// 4000 x 3000 = 12,000,000 pixels, 36 MB at three bytes each.
constexpr std::int32_t kWidth = 4000;
constexpr std::int32_t kHeight = 3000;

// A photo-like picture: smooth gradients with fine texture.
TImageData MakePhoto() {
    TImageData image;
    CreateImageData(kWidth, kHeight, ifR8G8B8, image);
    std::uint32_t noise = 12345;
    for (std::int32_t y = 0; y < kHeight; ++y) {
        std::uint8_t* row = image.Bits.data() + static_cast<std::size_t>(y) * kWidth * 3;
        for (std::int32_t x = 0; x < kWidth; ++x) {
            noise = noise * 1103515245u + 12345u;
            // Takes bits 16 to 19, a value from 0 to 15, because the low bits of this kind of
            // generator repeat after very few steps.
            const int n = static_cast<int>((noise >> 16) & 15);
            // The divisors keep each gradient just under 256 across the picture: x / 16 ends at
            // 249. Only the texture can wrap it, as 249 + 15 = 264 is stored as 8.
            row[x * 3] = static_cast<std::uint8_t>((x / 16 + n) & 255);
            row[x * 3 + 1] = static_cast<std::uint8_t>((y / 12 + n) & 255);
            row[x * 3 + 2] = static_cast<std::uint8_t>(((x + y) / 28 + n) & 255);
        }
    }
    return image;
}

// The photo, its JPEG bytes and the files the tools read, made once.
struct TFixture {
    TImageData Photo;
    std::vector<std::uint8_t> Jpeg;
    std::string JpegFile;
    std::string PpmFile;

    // The order matters: the library is started before the format is looked up, and the photo is
    // made before it is encoded and written out.
    TFixture() {
        InitImagingLibrary();
        Photo = MakePhoto();
        base::TMemoryStream stream;
        FindFileFormatByClass<TJpegFileFormat>()->SaveToStream(stream, std::span<const TImageData>(&Photo, 1), true);
        Jpeg = stream.Data();
        const std::filesystem::path dir = std::filesystem::temp_directory_path();
        JpegFile = (dir / "qv_jpeg_bench.jpg").string();
        PpmFile = (dir / "qv_jpeg_bench.ppm").string();
        // The temporary stream closes at the end of this statement. The PPM stream below closes
        // when the constructor returns, so both files are complete before a tool reads them.
        std::ofstream(JpegFile, std::ios::binary).write(reinterpret_cast<const char*>(Jpeg.data()),
                                                        static_cast<std::streamsize>(Jpeg.size()));
        std::ofstream ppm(PpmFile, std::ios::binary);
        ppm << "P6\n" << kWidth << ' ' << kHeight << "\n255\n";
        std::vector<std::uint8_t> rgb(Photo.Bits.size());
        // The photo holds B, G, R and a PPM wants R, G, B, so the outer bytes of each pixel change
        // places.
        for (std::size_t i = 0; i < rgb.size(); i += 3) {
            rgb[i] = Photo.Bits[i + 2];
            rgb[i + 1] = Photo.Bits[i + 1];
            rgb[i + 2] = Photo.Bits[i];
        }
        ppm.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    }
};

// Built on the first call and shared from then on, so the setup runs once although the benchmark
// functions may be called repeatedly with different iteration counts.
const TFixture& Fixture() {
    static const TFixture fixture;
    return fixture;
}

void BM_LoadJpeg(benchmark::State& state) {
    // Comes before the format lookup, since building the fixture also starts the library. The same
    // holds in BM_SaveJpeg.
    const TFixture& f = Fixture();
    TJpegFileFormat& format = *FindFileFormatByClass<TJpegFileFormat>();
    for (auto _ : state) {
        // A new array each time, so allocating and freeing the decoded picture is part of the
        // measured time.
        TDynImageDataArray images;
        format.LoadFromMemory(f.Jpeg.data(), static_cast<std::int64_t>(f.Jpeg.size()), images, true);
        benchmark::DoNotOptimize(images.data());
    }
}
BENCHMARK(BM_LoadJpeg)->Unit(benchmark::kMillisecond);

void BM_SaveJpeg(benchmark::State& state) {
    const TFixture& f = Fixture();
    TJpegFileFormat& format = *FindFileFormatByClass<TJpegFileFormat>();
    for (auto _ : state) {
        // Starts empty on every pass, so growing the output buffer is timed too.
        base::TMemoryStream stream;
        format.SaveToStream(stream, std::span<const TImageData>(&f.Photo, 1), true);
        benchmark::DoNotOptimize(stream.Data().data());
    }
}
BENCHMARK(BM_SaveJpeg)->Unit(benchmark::kMillisecond);

// Waits for each command to end. The tool is a separate process, so its work shows in the wall
// time and not in the CPU time of the benchmark's thread. A nonzero exit status marks the
// benchmark as failed, with the command in the message.
void RunTool(benchmark::State& state, const std::string& command) {
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
}

// The fixture is built while the command string is put together, before timing starts.
void BM_Djpeg(benchmark::State& state) { RunTool(state, "djpeg -outfile /dev/null " + Fixture().JpegFile); }
BENCHMARK(BM_Djpeg)->Unit(benchmark::kMillisecond);

// Quality is fixed at 90 here, while BM_SaveJpeg uses whatever the format is set to; the two
// compare like with like only while these agree.
void BM_Cjpeg(benchmark::State& state) {
    RunTool(state, "cjpeg -quality 90 -outfile /dev/null " + Fixture().PpmFile);
}
BENCHMARK(BM_Cjpeg)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
