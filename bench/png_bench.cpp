// PNG load and save of a 12-megapixel photo at 8 and 16 bits per sample,
// plain and interlaced, through our format and, on the same bytes, through
// the reference PNG library (a small in-memory reader and writer below that
// asks for the same memory layout ours produces: blue first, 16-bit values
// in machine order). Saves use the same compression level, strategy and
// filter choice on both sides.
//
//   png_bench [benchmark flags]

#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include <png.h>

#include "base/stream.h"
#include "imaging/format_registry.h"
#include "imaging/formats/png.h"
#include "imaging/image_functions.h"
#include "imaging/options.h"
#include "imaging/startup.h"

namespace {

using namespace imaging;

// 4000 by 3000 pixels make 36,000,000 bytes of 8-bit samples, or 72,000,000 at 16 bits.
constexpr std::int32_t kWidth = 4000;
constexpr std::int32_t kHeight = 3000;
constexpr std::int32_t kLevel = 6;

// A photo-like picture: smooth gradients with fine texture.
TImageData MakePhoto(bool wide) {
    TImageData image;
    CreateImageData(kWidth, kHeight, wide ? ifR16G16B16 : ifR8G8B8, image);
    // The seed is fixed and restarts on each call, so every run measures the same picture and the
    // 8-bit and 16-bit photos share their texture.
    std::uint32_t noise = 12345;
    const std::size_t channels = static_cast<std::size_t>(kWidth) * 3;
    for (std::int32_t y = 0; y < kHeight; ++y)
        for (std::size_t i = 0; i < channels; ++i) {
            noise = noise * 1103515245u + 12345u;
            const auto n = static_cast<std::uint32_t>((noise >> 16) & 15);
            const std::size_t x = i / 3;
            // Three ramps, across, down and diagonal, each run from 0 to 249. The texture adds up
            // to 15, so the sum can pass 255 and wrap: 249 + 15 = 264 is stored as 8.
            const std::uint32_t base = i % 3 == 0 ? x / 16 : i % 3 == 1 ? static_cast<std::size_t>(y) / 12 : (x + y) / 28;
            // This counts samples, not bytes, in rows without padding. The 16-bit branch doubles
            // it to get the byte offset.
            const std::size_t at = static_cast<std::size_t>(y) * channels + i;
            if (wide) {
                // The high byte is the value the 8-bit photo holds at the same place; the low byte
                // is plain noise from other bits of the generator.
                const auto v = static_cast<std::uint16_t>(((base + n) & 255) << 8 | ((noise >> 8) & 255));
                std::memcpy(image.Bits.data() + at * 2, &v, 2);
            } else {
                image.Bits[at] = static_cast<std::uint8_t>((base + n) & 255);
            }
        }
    return image;
}

// ---- The reference library, in memory ----

struct TReadSource {
    const std::uint8_t* Data;
    std::size_t Size;
    std::size_t Position;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* source = static_cast<TReadSource*>(png_get_io_ptr(png));
    // Position never exceeds Size, so the subtraction cannot wrap, as Position + count could.
    // png_error does not return: it jumps back to the setjmp in ReferenceLoad, so the copy below
    // is not reached.
    if (count > source->Size - source->Position) png_error(png, "read past the end");
    std::memcpy(out, source->Data + source->Position, count);
    source->Position += count;
}

void WriteToMemory(png_structp png, png_bytep data, png_size_t count) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    // Output is appended, so the vector has to start empty if it is to hold one file alone.
    out->insert(out->end(), data, data + count);
}
// Memory needs no flushing, but a function must still be given: with a null one libpng falls back
// to its own flush, which treats the I/O pointer as a FILE.
void Flush(png_structp) {}

// Decodes into blue-first rows with 16-bit values in machine order, as ours does.
bool ReferenceLoad(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& pixels) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    TReadSource source{file.data(), file.size(), 0};
    std::vector<png_bytep> rows;
    // setjmp returns 0 the first time. An error in a later libpng call comes back here with a
    // nonzero value, and the structs are freed once on this path.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, ReadFromMemory);
    png_read_info(png, info);
    // Transformations are chosen after the header is known and before png_read_update_info, which
    // works them into the row size asked for below.
    png_set_bgr(png);
    // PNG stores 16-bit samples high byte first; the swap gives the order of a little-endian
    // machine.
    if (png_get_bit_depth(png, info) == 16) png_set_swap(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // The buffer gets its final size before the row pointers are taken, since a later resize could
    // move it and leave them dangling.
    pixels.resize(rowBytes * height);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + y * rowBytes;
    // For an interlaced file this goes over the same rows in seven passes, which is why the whole
    // picture is in memory at once.
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool ReferenceSave(const TImageData& image, int filters, bool interlaced, std::vector<std::uint8_t>& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const bool wide = image.Format == ifR16G16B16;
    const std::size_t rowBytes = static_cast<std::size_t>(image.Width) * (wide ? 6 : 3);
    // Built before setjmp, so a jump back on error does not leave the vector's scope and its
    // destructor runs on either return.
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.Height));
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, WriteToMemory, Flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.Width), static_cast<png_uint_32>(image.Height),
                 wide ? 16 : 8, PNG_COLOR_TYPE_RGB, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, kLevel);
    png_set_compression_strategy(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_write_info(png, info);
    // PNG wants red first and the high byte first. libpng reorders its own copy of each row, so
    // the shared photo stays unchanged.
    png_set_bgr(png);
    if (wide) png_set_swap(png);
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = const_cast<png_bytep>(image.Bits.data() + y * rowBytes);  // only read
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// ---- Fixtures ----

// The photo and its PNG files: 8 or 16 bits, plain or interlaced.
struct TFixture {
    TImageData Photo[2];
    // The first index is 1 for 16 bits, the second 1 for interlaced.
    std::vector<std::uint8_t> Files[2][2];

    TFixture() {
        InitImagingLibrary();
        for (int wide = 0; wide < 2; ++wide) {
            Photo[wide] = MakePhoto(wide != 0);
            // The reference library writes the files for both load benchmarks, so neither decoder
            // gets input tailored to it.
            ReferenceSave(Photo[wide], PNG_ALL_FILTERS, false, Files[wide][0]);
            ReferenceSave(Photo[wide], PNG_ALL_FILTERS, true, Files[wide][1]);
        }
    }
};

const TFixture& Fixture() {
    // Built once, on first use. The benchmarks call Fixture() ahead of their timed loops, so
    // making the photos and files is not measured.
    static const TFixture fixture;
    return fixture;
}

// Arguments: 8 or 16 bits; 0 plain, 1 interlaced.
void BM_LoadOurs(benchmark::State& state) {
    // Arguments 16 and 1 pick Files[1][1]. This call also comes before the format lookup because
    // the fixture's constructor runs InitImagingLibrary.
    const std::vector<std::uint8_t>& file = Fixture().Files[state.range(0) == 16][state.range(1)];
    TPNGFileFormat& format = *FindFileFormatByClass<TPNGFileFormat>();
    for (auto _ : state) {
        TDynImageDataArray images;
        if (!format.LoadFromMemory(file.data(), static_cast<std::int64_t>(file.size()), images, true))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(images.data());
    }
}
BENCHMARK(BM_LoadOurs)->ArgsProduct({{8, 16}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_LoadReference(benchmark::State& state) {
    const std::vector<std::uint8_t>& file = Fixture().Files[state.range(0) == 16][state.range(1)];
    for (auto _ : state) {
        // A new vector each time keeps allocation inside the measurement, as the new image array
        // does in BM_LoadOurs.
        std::vector<std::uint8_t> pixels;
        if (!ReferenceLoad(file, pixels)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_LoadReference)->ArgsProduct({{8, 16}, {0, 1}})->Unit(benchmark::kMillisecond);

// Arguments: 8 or 16 bits; prefilter 4 (Paeth on every row) or 6 (adaptive).
void BM_SaveOurs(benchmark::State& state) {
    const TImageData& photo = Fixture().Photo[state.range(0) == 16];
    TPNGFileFormat& format = *FindFileFormatByClass<TPNGFileFormat>();
    // Both options are set before the loop, so that only saving is timed.
    SetImagingOption(OptionPngPreFilter, static_cast<std::int32_t>(state.range(1)));
    SetImagingOption(OptionPngCompressLevel, kLevel);
    std::size_t size = 0;
    for (auto _ : state) {
        base::TMemoryStream stream;
        format.SaveToStream(stream, std::span<const TImageData>(&photo, 1), true);
        size = stream.Data().size();
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_SaveOurs)->ArgsProduct({{8, 16}, {4, 6}})->Unit(benchmark::kMillisecond);

void BM_SaveReference(benchmark::State& state) {
    const TImageData& photo = Fixture().Photo[state.range(0) == 16];
    // A single filter fixes the choice for every row, while the full mask lets libpng choose row
    // by row; this mirrors prefilters 4 and 6.
    const int filters = state.range(1) == 4 ? PNG_FILTER_PAETH : PNG_ALL_FILTERS;
    std::size_t size = 0;
    for (auto _ : state) {
        // WriteToMemory appends, so reusing one vector would add up the sizes of all iterations.
        std::vector<std::uint8_t> out;
        if (!ReferenceSave(photo, filters, false, out)) state.SkipWithError("save failed");
        size = out.size();
    }
    // The file size stands beside the time, since a faster save may simply compress less.
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_SaveReference)->ArgsProduct({{8, 16}, {4, 6}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
