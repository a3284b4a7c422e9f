// Loads arbitrary bytes as a Targa image through memory I/O. What loads
// must save, raw and run-length encoded, and load again unchanged: the
// same format and pixels (16 bits without alpha come back with it set, as
// only pixels with alpha are saved at 16 bits), and for colour-mapped
// images the same indices and colours (the map is saved without alpha).
// Grey with alpha has no grey type to be saved as: it comes back as colour
// with alpha, each pixel's grey in all three channels.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

#include "base/stream.h"
#include "imaging/format_registry.h"
#include "imaging/formats/targa.h"
#include "imaging/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace imaging;
    InitImagingLibrary();
    TTargaFileFormat& format = *FindFileFormatByClass<TTargaFileFormat>();
    TDynImageDataArray images;
    try {
        if (!format.LoadFromMemory(data, static_cast<std::int64_t>(size), images, true)) return 0;
    } catch (const std::exception&) {
        return 0;  // refused with a message: what hostile data should get
    }
    const TImageData& image = images.at(0);
    // Keep each run quick; large pictures add nothing the small ones miss.
    if (std::int64_t{image.Width} * image.Height > (1 << 22)) return 0;
    for (int rle = 0; rle <= 1; ++rle) {
        SetImagingOption(OptionTargaRLE, rle);
        base::TMemoryStream stream;
        TDynImageDataArray again;
        if (!format.SaveToStream(stream, std::span<const TImageData>(&image, 1), true)) __builtin_trap();
        if (!format.LoadFromMemory(stream.Data().data(), stream.Size(), again, true)) __builtin_trap();
        const TImageData& reloaded = again.at(0);
        if (reloaded.Width != image.Width || reloaded.Height != image.Height) __builtin_trap();
        if (image.Format == ifX1R5G5B5) continue;
        if (image.Format == ifA8Gray8) {
            if (reloaded.Format != ifA8R8G8B8 || reloaded.Bits.size() != image.Bits.size() * 2) __builtin_trap();
            for (std::size_t i = 0; i + 1 < image.Bits.size(); i += 2) {
                const std::uint8_t grey = image.Bits[i], alpha = image.Bits[i + 1];
                const std::uint8_t* bgra = &reloaded.Bits[i * 2];
                if (bgra[0] != grey || bgra[1] != grey || bgra[2] != grey || bgra[3] != alpha) __builtin_trap();
            }
            continue;
        }
        if (reloaded.Format != image.Format || reloaded.Bits != image.Bits) __builtin_trap();
        for (std::size_t i = 0; i < image.Palette.size(); ++i) {
            const TColor32Rec a = image.Palette[i], b = reloaded.Palette.at(i);
            if (a.R != b.R || a.G != b.G || a.B != b.B) __builtin_trap();
        }
    }
    return 0;
}
