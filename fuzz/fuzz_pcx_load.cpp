// Loads arbitrary bytes as a ZSoft Paintbrush picture through memory I/O.
// The format only loads, so no picture is small enough to be saved again:
// a load must refuse with a message or yield a valid image.
#include "fuzz/format_round_trip.h"
#include "imaging/formats/pcx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzFormatRoundTrip<imaging::TPCXFileFormat>(data, size, 0, false);
}
