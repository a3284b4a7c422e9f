// Loads arbitrary bytes as a JNG through memory I/O; what loads must save
// and load again at the same size (JPEG data is lossy).
#include "fuzz/format_round_trip.h"
#include "imaging/formats/png.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzFormatRoundTrip<imaging::TJNGFileFormat>(data, size, 1 << 20, false);
}
