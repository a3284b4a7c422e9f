// Loads arbitrary bytes as a Windows bitmap through memory I/O; what loads
// must save and load again unchanged (the format is lossless).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

#include "base/stream.h"
#include "imaging/format_registry.h"
#include "imaging/formats/bmp.h"
#include "imaging/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace imaging;
    InitImagingLibrary();
    TBitmapFileFormat& format = *FindFileFormatByClass<TBitmapFileFormat>();
    TDynImageDataArray images;
    try {
        if (!format.LoadFromMemory(data, static_cast<std::int64_t>(size), images, true)) return 0;
    } catch (const std::exception&) {
        return 0;  // refused with a message: what hostile data should get
    }
    const TImageData& image = images.at(0);
    if (std::int64_t{image.Width} * image.Height > (1 << 22)) return 0;
    base::TMemoryStream stream;
    TDynImageDataArray again;
    if (!format.SaveToStream(stream, std::span<const TImageData>(&image, 1), true)) __builtin_trap();
    if (!format.LoadFromMemory(stream.Data().data(), stream.Size(), again, true)) __builtin_trap();
    if (again.at(0).Format != image.Format || again.at(0).Bits != image.Bits || again.at(0).Palette != image.Palette)
        __builtin_trap();
    return 0;
}
