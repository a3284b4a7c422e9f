// Loads arbitrary bytes as a JPEG 2000 file or codestream through OpenJPEG
// over memory I/O; what loads must save and load again at the same size.
#include "fuzz/format_round_trip.h"
#include "imaging/formats/jpeg2000.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzFormatRoundTrip<imaging::TJpeg2000FileFormat>(data, size, 1 << 18, false);
}
