#pragma once

// The body of the file-format fuzz targets: load hostile bytes through
// memory I/O with the registered format of a class; what loads must save
// and load again at the same size (and, for lossless formats, unchanged).

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

#include "base/stream.h"
#include "imaging/format_registry.h"
#include "imaging/startup.h"

template <class TFormat>
int FuzzFormatRoundTrip(const std::uint8_t* data, std::size_t size, std::int64_t maxPixels, bool lossless) {
    using namespace imaging;
    InitImagingLibrary();
    TFormat& format = *FindFileFormatByClass<TFormat>();
    TDynImageDataArray images;
    try {
        if (!format.LoadFromMemory(data, static_cast<std::int64_t>(size), images, true)) return 0;
    } catch (const std::exception&) {
        return 0;  // refused with a message: what hostile data should get
    }
    const TImageData& image = images.at(0);
    // Keep each run quick; large pictures add nothing the small ones miss.
    if (std::int64_t{image.Width} * image.Height > maxPixels) return 0;
    base::TMemoryStream stream;
    TDynImageDataArray again;
    if (!format.SaveToStream(stream, std::span<const TImageData>(&image, 1), true)) __builtin_trap();
    if (!format.LoadFromMemory(stream.Data().data(), stream.Size(), again, true)) __builtin_trap();
    const TImageData& reloaded = again.at(0);
    if (reloaded.Width != image.Width || reloaded.Height != image.Height) __builtin_trap();
    const bool same = reloaded.Format == image.Format && reloaded.Bits == image.Bits && reloaded.Palette == image.Palette;
    if (lossless && !same) __builtin_trap();
    return 0;
}
