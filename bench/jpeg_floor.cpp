// The floor a batch run cannot go below: the JPEG codec alone decoding each
// photo at full size into a buffer it keeps, and encoding the 1024-pixel
// result at quality 90. No resampling, no turning, no status: what is left
// over when our run is compared with this is our own work.
//
//   jpeg_floor --folder=DIR --out=DIR [--results=DIR] [--threads=N] [--longest=1024]
//
// Every .jpg of DIR is decoded; the results go to DIR's names in OUT. With
// --results, the picture encoded for each photo is the one of the same name
// there (our run's output, decoded before the clock starts), so the encoder
// has exactly the work it has in our run; without, it is the top-left part
// of the photo at the result's size (longest side 1024, or the whole of a
// smaller photo). With N threads each takes the next file, as our workers
// do. Prints "<files> files, <ms> ms, <ms> ms CPU" for the decoding and
// encoding alone, after the result pictures are read.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;

struct TErrorExit {
    jpeg_error_mgr Pub;
    std::jmp_buf Jump;
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<TErrorExit*>(cinfo->err)->Jump, 1); }

// Grows to the largest size asked and never clears what it holds.
struct TKeptBuffer {
    std::unique_ptr<unsigned char[]> Data;
    std::size_t Size = 0;
    unsigned char* Take(std::size_t size) {
        if (size > Size) {
            Data.reset(new unsigned char[size]);
            Size = size;
        }
        return Data.get();
    }
};

// One decode: the codec state and where its rows go. The guarded functions
// below hold nothing but this across the codec's long jump.
struct TDecode {
    jpeg_decompress_struct Info;
    TErrorExit Error;
    TKeptBuffer* Pixels;
    unsigned char* Rows;
    std::size_t RowBytes;
};

bool DecodeGuarded(TDecode* job, const unsigned char* bytes, unsigned long size) {
    if (setjmp(job->Error.Jump) != 0) return false;
    jpeg_decompress_struct& d = job->Info;
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, bytes, size);
    jpeg_read_header(&d, TRUE);
    d.out_color_space = d.out_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_start_decompress(&d);
    job->RowBytes = static_cast<std::size_t>(d.output_width) * static_cast<std::size_t>(d.output_components);
    job->Rows = job->Pixels->Take(job->RowBytes * d.output_height);
    while (d.output_scanline < d.output_height) {
        JSAMPROW rows[4];
        const JDIMENSION count = std::min<JDIMENSION>(4, d.output_height - d.output_scanline);
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = job->Rows + (d.output_scanline + i) * job->RowBytes;
        jpeg_read_scanlines(&d, rows, count);
    }
    jpeg_finish_decompress(&d);
    return true;
}

struct TEncode {
    jpeg_compress_struct Info;
    TErrorExit Error;
    const unsigned char* Rows;
    std::size_t RowBytes;
    J_COLOR_SPACE Space;
    int Components;
    JDIMENSION Width, Height;
};

bool EncodeGuarded(TEncode* job, std::FILE* out) {
    if (setjmp(job->Error.Jump) != 0) return false;
    jpeg_compress_struct& c = job->Info;
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.in_color_space = job->Space;
    c.input_components = job->Components;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    c.image_width = job->Width;
    c.image_height = job->Height;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(job->Rows + c.next_scanline * job->RowBytes);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    return true;
}

// A decoded picture held in memory.
struct TPicture {
    std::vector<unsigned char> Pixels;
    JDIMENSION Width = 0, Height = 0;
    int Components = 0;
    J_COLOR_SPACE Space = JCS_UNKNOWN;
};

// Reads a whole file into a buffer kept from file to file.
bool ReadFile(const fs::path& name, TKeptBuffer& buffer, unsigned long& size) {
    std::FILE* in = std::fopen(name.c_str(), "rb");
    if (!in) return false;
    std::fseek(in, 0, SEEK_END);
    const long length = std::ftell(in);
    std::fseek(in, 0, SEEK_SET);
    unsigned char* bytes = buffer.Take(static_cast<std::size_t>(std::max(length, 1L)));
    const bool read =
        length > 0 && std::fread(bytes, 1, static_cast<std::size_t>(length), in) == static_cast<std::size_t>(length);
    std::fclose(in);
    size = static_cast<unsigned long>(length);
    return read;
}

// One thread's buffers, kept from file to file.
struct TWorker {
    TKeptBuffer File, Pixels;

    // Decodes name into Pixels; the codec state stays in decode.
    bool Decode(const fs::path& name, TDecode& decode) {
        unsigned long size = 0;
        if (!ReadFile(name, File, size)) return false;
        decode.Info.err = jpeg_std_error(&decode.Error.Pub);
        decode.Error.Pub.error_exit = ErrorExit;
        decode.Pixels = &Pixels;
        return DecodeGuarded(&decode, File.Data.get(), size);
    }

    bool Process(const fs::path& source, const fs::path& target, int longest, const TPicture* result) {
        auto decode = std::make_unique<TDecode>();
        const bool decoded = Decode(source, *decode);
        auto encode = std::make_unique<TEncode>();
        encode->Info.err = jpeg_std_error(&encode->Error.Pub);
        encode->Error.Pub.error_exit = ErrorExit;
        if (result != nullptr) {
            encode->Rows = result->Pixels.data();
            encode->RowBytes = static_cast<std::size_t>(result->Width) * static_cast<std::size_t>(result->Components);
            encode->Space = result->Space;
            encode->Components = result->Components;
            encode->Width = result->Width;
            encode->Height = result->Height;
        } else if (decoded) {
            const JDIMENSION width = decode->Info.output_width, height = decode->Info.output_height;
            // Never more than the photo holds: small photos are encoded whole.
            const double scale = std::min(1.0, static_cast<double>(longest) / std::max(width, height));
            encode->Rows = decode->Rows;
            encode->RowBytes = decode->RowBytes;
            encode->Space = decode->Info.out_color_space;
            encode->Components = decode->Info.output_components;
            encode->Width = std::max<JDIMENSION>(1, static_cast<JDIMENSION>(width * scale + 0.5));
            encode->Height = std::max<JDIMENSION>(1, static_cast<JDIMENSION>(height * scale + 0.5));
        }
        std::FILE* out = decoded ? std::fopen(target.c_str(), "wb") : nullptr;
        bool written = out != nullptr && EncodeGuarded(encode.get(), out);
        jpeg_destroy_compress(&encode->Info);
        jpeg_destroy_decompress(&decode->Info);
        if (out != nullptr) written = std::fclose(out) == 0 && written;
        return written;
    }
};

// The picture of a result file, decoded whole (not timed).
bool LoadResult(const fs::path& name, TPicture& picture) {
    TWorker reader;
    auto decode = std::make_unique<TDecode>();
    const bool decoded = reader.Decode(name, *decode);
    if (decoded) {
        picture.Width = decode->Info.output_width;
        picture.Height = decode->Info.output_height;
        picture.Components = decode->Info.output_components;
        picture.Space = decode->Info.out_color_space;
        picture.Pixels.assign(decode->Rows, decode->Rows + decode->RowBytes * picture.Height);
    }
    jpeg_destroy_decompress(&decode->Info);
    return decoded;
}

// User and system time of the whole process, every thread.
double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string FlagValue(std::string_view arg, std::string_view name) {
    return arg.substr(0, name.size()) == name ? std::string(arg.substr(name.size())) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder, out, results;
    int threads = 1;
    int longest = 1024;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--folder=")) folder = FlagValue(arg, "--folder=");
        else if (arg.starts_with("--out=")) out = FlagValue(arg, "--out=");
        else if (arg.starts_with("--results=")) results = FlagValue(arg, "--results=");
        else if (arg.starts_with("--threads=")) threads = std::atoi(FlagValue(arg, "--threads=").c_str());
        else if (arg.starts_with("--longest=")) longest = std::atoi(FlagValue(arg, "--longest=").c_str());
    }
    if (folder.empty() || out.empty() || threads < 1 || threads > 64 || longest < 1) {
        std::fprintf(stderr, "jpeg_floor --folder=DIR --out=DIR [--results=DIR] [--threads=N] [--longest=1024]\n");
        return 2;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".jpg") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    fs::create_directories(out);
    std::vector<TPicture> pictures(results.empty() ? 0 : files.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        if (!LoadResult(fs::path(results) / files[i].filename(), pictures[i])) {
            std::fprintf(stderr, "jpeg_floor: no result %s in %s\n", files[i].filename().c_str(), results.c_str());
            return 2;
        }
    }

    // The clock starts after the result pictures are read: the floor is the
    // codec's work on the photos alone.
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    std::atomic<std::size_t> next{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            TWorker worker;
            for (std::size_t i = next++; i < files.size(); i = next++)
                if (!worker.Process(files[i], fs::path(out) / files[i].filename(), longest,
                                    pictures.empty() ? nullptr : &pictures[i]))
                    ++failed;
        });
    }
    for (std::thread& t : pool) t.join();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    const auto cpuMs = static_cast<long long>((CpuSeconds() - cpuStart) * 1000.0);
    std::printf("%zu files, %lld ms, %lld ms CPU\n", files.size(), static_cast<long long>(ms), cpuMs);
    return failed == 0 ? 0 : 1;
}
