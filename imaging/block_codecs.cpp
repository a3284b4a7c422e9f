#include "imaging/block_codecs.h"

#include "imaging/image_functions.h"

namespace imaging::detail {

void DecodeBlockImage(TImageFormat format, const std::uint8_t*, std::int32_t, std::int32_t, std::uint8_t*) {
    RaiseImagingError("Decoding format %s is not available.", {FormatDisplayName(format)});
}

void EncodeBlockImage(TImageFormat format, const std::uint8_t*, std::int32_t, std::int32_t, std::uint8_t*,
                      std::int32_t) {
    RaiseImagingError("Encoding format %s is not available.", {FormatDisplayName(format)});
}

}  // namespace imaging::detail
