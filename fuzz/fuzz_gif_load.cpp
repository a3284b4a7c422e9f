// Loads arbitrary bytes as GIF through memory I/O, as a composed animation
// and as raw frames. What loads as raw frames must save and load back with
// the same sizes, indices and colours (the codec is lossless).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

#include "base/stream.h"
#include "imaging/format_registry.h"
#include "imaging/formats/gif.h"
#include "imaging/startup.h"

namespace {

bool Load(imaging::TGIFFileFormat& format, const std::uint8_t* data, std::size_t size, bool animated,
          imaging::TDynImageDataArray& images) {
    format.SetLoadAnimated(animated);
    try {
        return format.LoadFromMemory(data, static_cast<std::int64_t>(size), images, false);
    } catch (const std::exception&) {
        return false;  // refused with a message: what hostile data should get
    }
}

bool SameColors(const imaging::TPalette32& a, const imaging::TPalette32& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].R != b[i].R || a[i].G != b[i].G || a[i].B != b[i].B) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace imaging;
    InitImagingLibrary();
    TGIFFileFormat& format = *FindFileFormatByClass<TGIFFileFormat>();
    TDynImageDataArray composed;
    Load(format, data, size, true, composed);
    TDynImageDataArray raw;
    if (!Load(format, data, size, false, raw)) return 0;
    // Keep each run quick; large pictures add nothing the small ones miss.
    std::int64_t pixels = 0;
    for (const TImageData& frame : raw) pixels += std::int64_t{frame.Width} * frame.Height;
    if (pixels > (1 << 22)) return 0;
    base::TMemoryStream stream;
    if (!format.SaveToStream(stream, raw, false)) __builtin_trap();
    TDynImageDataArray again;
    if (!format.LoadFromMemory(stream.Data().data(), stream.Size(), again, false)) __builtin_trap();
    if (again.size() != raw.size()) __builtin_trap();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (again[i].Width != raw[i].Width || again[i].Height != raw[i].Height) __builtin_trap();
        if (again[i].Bits != raw[i].Bits || !SameColors(again[i].Palette, raw[i].Palette)) __builtin_trap();
    }
    return 0;
}
