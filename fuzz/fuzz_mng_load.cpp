// Loads arbitrary bytes as an MNG through memory I/O; the first frame must
// save and load again unchanged (frames are saved as PNG data).
#include "fuzz/format_round_trip.h"
#include "imaging/formats/png.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzFormatRoundTrip<imaging::TMNGFileFormat>(data, size, 1 << 20, true);
}
