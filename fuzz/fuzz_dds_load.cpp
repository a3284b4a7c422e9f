// Loads arbitrary bytes as a DirectDraw Surface through memory I/O; what
// loads must save and load again at the same size (grey and float formats
// the saver cannot hold are converted, so pixels may change).
#include "fuzz/format_round_trip.h"
#include "imaging/formats/dds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzFormatRoundTrip<imaging::TDDSFileFormat>(data, size, 1 << 22, false);
}
