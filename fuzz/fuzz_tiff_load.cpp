// Loads arbitrary bytes as a TIFF through libtiff over memory I/O; what
// loads must save and load again at the same size.
#include "fuzz/format_round_trip.h"
#include "imaging/formats/tiff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzFormatRoundTrip<imaging::TTiffLibFileFormat>(data, size, 1 << 20, false);
}
