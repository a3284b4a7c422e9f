// Loads arbitrary bytes as an X Window pixmap through memory I/O; what
// loads must save and load again unchanged (loaded colours are opaque or
// transparent black, which the text holds exactly).
#include "fuzz/format_round_trip.h"
#include "imaging/formats/xpm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzFormatRoundTrip<imaging::TXPMFileFormat>(data, size, 1 << 20, true);
}
