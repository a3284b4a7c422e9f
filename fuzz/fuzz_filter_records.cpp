// The advanced filter chain of an image comes from the per-folder settings
// file. Reading it must never crash or read past the area, whatever it
// accepts must be written back the same, and applying it to a picture must
// end without fault.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "app/engine/image_info.h"
#include "app/filters/filter_records.h"
#include "app/filters/kvr_canvas.h"
#include "imaging/image_functions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    app::TImageInfo info = app::NewImageInfo(0);
    const std::size_t used = std::min(size, info.Filters.size());
    if (used > 0) std::memcpy(info.Filters.data(), data, used);
    info.FiltersSize = static_cast<std::uint16_t>(used);

    const std::vector<app::TCustomFilterData> filters =
        app::ReadFilterRecords(std::span<const std::uint8_t>(info.Filters.data(), used));
    std::vector<std::uint8_t> rewritten(app::kMaxFiltersSize);
    std::size_t pos = 0;
    for (const app::TCustomFilterData& f : filters)
        if (!f.SaveDataToArray(rewritten, pos)) std::abort();  // it came from no more bytes than this
    rewritten.resize(pos);
    if (app::ReadFilterRecords(rewritten) != filters) std::abort();

    imaging::TImageData image;
    if (!imaging::CreateImageData(5, 4, imaging::ifA8R8G8B8, image)) std::abort();
    for (std::size_t i = 0; i < image.Bits.size(); ++i) image.Bits[i] = static_cast<std::uint8_t>(i * 37);
    app::TFilterEnvironment environment;
    environment.FramesFolder = "/nonexistent-quorvane-frames/";
    environment.ShowFocusCircle = used > 0 && (data[0] & 1) != 0;
    environment.Report = [](const std::string&) {};
    app::TKvrImagingCanvas::CreateForData(&image)->ApplyAdvancedFilters(info, environment);
    if (image.Width != 5 || image.Height != 4 || image.Bits.size() != static_cast<std::size_t>(image.Size))
        std::abort();
    return 0;
}
