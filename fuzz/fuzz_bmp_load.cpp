// Loads arbitrary bytes as a Windows bitmap through memory I/O; what loads
// must save and load again unchanged (the format is lossless).
#include "fuzz/format_round_trip.h"
#include "imaging/formats/bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzFormatRoundTrip<imaging::TBitmapFileFormat>(data, size, 1 << 22, true);
}
