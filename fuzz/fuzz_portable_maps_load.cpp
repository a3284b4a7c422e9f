// Loads arbitrary bytes as a portable map through memory I/O, with the map
// class its magic names (the bit maps cannot be saved); what loads must save
// as an arbitrary or float map and load again unchanged.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

#include "base/stream.h"
#include "imaging/format_registry.h"
#include "imaging/formats/portable_maps.h"
#include "imaging/image_data.h"
#include "imaging/startup.h"

namespace {

// Only the second byte decides, so a wrong first byte still reaches a loader, which has to cope
// with it itself.
imaging::TImageFileFormat* LoaderFor(const std::uint8_t* data, std::size_t size) {
    using namespace imaging;
    // Reading data[1] needs two bytes; shorter input still goes to a loader, so empty and one-byte
    // files are tried too.
    if (size < 2) return FindFileFormatByClass<TPGMFileFormat>();
    switch (data[1]) {
    case '1':
    case '4': return FindFileFormatByClass<TPBMFileFormat>();
    case '3':
    case '6': return FindFileFormatByClass<TPPMFileFormat>();
    case '7': return FindFileFormatByClass<TPAMFileFormat>();
    case 'F':
    case 'f': return FindFileFormatByClass<TPFMFileFormat>();
    // "P2" and "P5" land here along with every unrecognised second byte.
    default: return FindFileFormatByClass<TPGMFileFormat>();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace imaging;
    InitImagingLibrary();
    TDynImageDataArray images;
    try {
        if (!LoaderFor(data, size)->LoadFromMemory(data, static_cast<std::int64_t>(size), images, true)) return 0;
    } catch (const std::exception&) {
        return 0;
    }
    const TImageData& image = images.at(0);
    // Widening before the multiplication keeps the product from overflowing int. The limit is
    // 4194304 pixels, so 2048 x 2048 still goes on to be saved.
    if (std::int64_t{image.Width} * image.Height > (1 << 22)) return 0;
    // The saver follows the pixel format that came out of the load, not the class that loaded it.
    const bool floats = GetFormatInfo(image.Format)->IsFloatingPoint;
    TImageFileFormat& saver = floats ? static_cast<TImageFileFormat&>(*FindFileFormatByClass<TPFMFileFormat>())
                                     : *FindFileFormatByClass<TPAMFileFormat>();
    base::TMemoryStream stream;
    TDynImageDataArray again;
    // No try block surrounds the save and reload: an exception here escapes and ends the run as a
    // failure, just as a false result traps.
    if (!saver.SaveToStream(stream, std::span<const TImageData>(&image, 1), true)) __builtin_trap();
    if (!saver.LoadFromMemory(stream.Data().data(), stream.Size(), again, true)) __builtin_trap();
    const TImageData& reloaded = again.at(0);
    if (reloaded.Format != image.Format || reloaded.Width != image.Width || reloaded.Height != image.Height ||
        reloaded.Bits != image.Bits)
        __builtin_trap();
    return 0;
}
