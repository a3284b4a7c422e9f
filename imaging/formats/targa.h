#pragma once

// Truevision Targa images: colour-mapped, true-colour and greyscale, raw or
// run-length encoded; an extension area and footer after the pixels are
// passed over.

#include <cstdint>
#include <span>
#include <vector>

#include "imaging/file_format.h"
#include "imaging/options.h"

namespace imaging {

/// Option id of run-length encoding on save (non-zero = on, default off).
inline constexpr std::int32_t OptionTargaRLE = 13;

class TTargaFileFormat : public TImageFileFormat {
public:
    using TImageFileFormat::TImageFileFormat;

    bool LoadData(TIOContext& context, TDynImageDataArray& images, bool onlyFirstLevel) override;
    bool SaveData(TIOContext& context, std::span<const TImageData> images, std::int32_t index) override;
    bool TestFormat(TIOContext& context) override;
    void ConvertToSupported(TImageData& image, const TImageFormatInfo& info) override;

protected:
    void Define() override;

private:
    TOptionVariable FUseRLE{0};
};

namespace detail {

/// Appends one row of width pixels of bytesPerPixel (1 to 4) bytes as
/// run-length packets: a raw packet for the pixels before two equal
/// neighbours (a row without any gives its last pixel a packet of its own),
/// else a run of equal pixels; at most 128 pixels a packet.
void EncodeTargaRLERow(const std::uint8_t* row, std::int32_t width, std::int32_t bytesPerPixel,
                       std::vector<std::uint8_t>& out);

}  // namespace detail

}  // namespace imaging
