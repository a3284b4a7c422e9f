// Loads arbitrary bytes as a Photoshop document through memory I/O; what
// loads must save and load again unchanged (every loaded format is one the
// saver holds). Rows of more than 16384 pixels only load: packed, they may
// outgrow the 16-bit row length a saved file has.
#include "fuzz/format_round_trip.h"
#include "imaging/formats/psd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bool wide = size >= 22 && (data[18] != 0 || data[19] != 0 || (data[20] << 8 | data[21]) > 16384);
    return FuzzFormatRoundTrip<imaging::TPSDFileFormat>(data, size, wide ? 0 : 1 << 22, true);
}
