// Loads arbitrary bytes as a JPEG through memory I/O; what loads must save
// and load again at the same size.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

#include "base/stream.h"
#include "imaging/format_registry.h"
#include "imaging/formats/jpeg.h"
#include "imaging/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace imaging;
    InitImagingLibrary();
    TJpegFileFormat& format = *FindFileFormatByClass<TJpegFileFormat>();
    TDynImageDataArray images;
    try {
        if (!format.LoadFromMemory(data, static_cast<std::int64_t>(size), images, true)) return 0;
    } catch (const std::exception&) {
        return 0;  // refused with a message: what hostile data should get
    }
    const TImageData& image = images.at(0);
    // Keep each run quick; large pictures add nothing the small ones miss.
    if (std::int64_t{image.Width} * image.Height > (1 << 20)) return 0;
    base::TMemoryStream stream;
    TDynImageDataArray again;
    if (!format.SaveToStream(stream, std::span<const TImageData>(&image, 1), true)) __builtin_trap();
    if (!format.LoadFromMemory(stream.Data().data(), stream.Size(), again, true)) __builtin_trap();
    if (again.at(0).Width != image.Width || again.at(0).Height != image.Height) __builtin_trap();
    return 0;
}
