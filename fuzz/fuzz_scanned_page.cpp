// A page as a scanner's driver hands it over (a packed device-independent
// bitmap) turned into the bitmap file the run loads: refused with a
// message, or a file whose header matches the page and that the bitmap
// loader reads without harm.
#include <cstdint>
#include <cstring>
#include <exception>
#include <span>

#include "app/scanner/acquire_image.h"
#include "imaging/format_registry.h"
#include "imaging/formats/bmp.h"
#include "imaging/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    imaging::InitImagingLibrary();
    std::vector<std::uint8_t> file;
    try {
        file = app::BitmapFileFromDib(std::span<const std::uint8_t>(data, size));
    } catch (const std::exception&) {
        return 0;
    }
    std::uint32_t declared = 0, pixelsAt = 0;
    std::memcpy(&declared, file.data() + 2, 4);
    std::memcpy(&pixelsAt, file.data() + 10, 4);
    if (file.size() != size + 14 || declared != file.size() || pixelsAt > file.size()) __builtin_trap();
    if (std::memcmp(file.data() + 14, data, size) != 0) __builtin_trap();
    imaging::TDynImageDataArray images;
    try {
        imaging::FindFileFormatByClass<imaging::TBitmapFileFormat>()->LoadFromMemory(
            file.data(), static_cast<std::int64_t>(file.size()), images, true);
    } catch (const std::exception&) {
    }
    return 0;
}
