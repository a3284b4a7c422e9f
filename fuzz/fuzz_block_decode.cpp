// Block-compressed and 1-bit pixel data as file formats hand it over:
// decoded to its plain format, encoded back, and reduced to a palette.
// Input: format selector, width - 1, height - 1, then the pixel bytes
// (cut or zero-padded to the image's size).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "imaging/format_conversion.h"
#include "imaging/image_functions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace imaging;
    constexpr TImageFormat kFormats[] = {ifDXT1, ifDXT3, ifDXT5, ifBTC, ifATI1N, ifATI2N, ifBinary};
    if (size < 3) return 0;
    const TImageFormat format = kFormats[data[0] % std::size(kFormats)];
    TImageData image;
    if (!CreateImageData(data[1] % 64 + 1, data[2] % 64 + 1, format, image)) return 0;
    std::memcpy(image.Bits.data(), data + 3, std::min(size - 3, image.Bits.size()));
    const TImageFormat nearest = GetFormatInfo(format)->SpecialNearestFormat;
    TImageData plain;
    CloneImageData(image, plain);
    if (!ConvertImageFormat(plain, nearest) || !IsImageValid(plain)) __builtin_trap();
    if (plain.Width != image.Width || plain.Height != image.Height) __builtin_trap();
    if (!ConvertImageFormat(plain, format) || plain.Size != image.Size) __builtin_trap();
    if (!ConvertImageFormat(image, ifIndex8) || !IsImageValid(image)) __builtin_trap();
    return 0;
}
