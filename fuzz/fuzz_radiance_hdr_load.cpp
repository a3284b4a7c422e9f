// Loads arbitrary bytes as a Radiance HDR image through memory I/O; what
// loads must save and load again at the same size.
#include "fuzz/format_round_trip.h"
#include "imaging/formats/radiance_hdr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzFormatRoundTrip<imaging::THdrFileFormat>(data, size, 1 << 20, false);
}
