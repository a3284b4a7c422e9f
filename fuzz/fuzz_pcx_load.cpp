// Loads arbitrary bytes as a ZSoft Paintbrush picture through memory I/O
// (the format only loads): a load must refuse with a message or yield a
// valid image.
#include "fuzz/format_load_only.h"
#include "imaging/formats/pcx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzFormatLoadOnly<imaging::TPCXFileFormat>(data, size);
}
