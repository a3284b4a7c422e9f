#pragma once

// Windows device-independent bitmaps: 1, 4, 8, 16, 24 and 32 bits per
// pixel, 4- and 8-bit run-length encoding, 16-bit bit fields and the old
// 12-byte core header.

#include <cstdint>
#include <span>
#include <vector>

#include "imaging/file_format.h"
#include "imaging/options.h"

namespace imaging {

/// Option id of run-length encoding for 8-bit saves (non-zero = on, default on).
inline constexpr std::int32_t OptionBitmapRLE = 12;

class TBitmapFileFormat : public TImageFileFormat {
public:
    using TImageFileFormat::TImageFileFormat;

    bool LoadData(TIOContext& context, TDynImageDataArray& images, bool onlyFirstLevel) override;
    bool SaveData(TIOContext& context, std::span<const TImageData> images, std::int32_t index) override;
    bool TestFormat(TIOContext& context) override;
    void ConvertToSupported(TImageData& image, const TImageFormatInfo& info) override;

protected:
    void Define() override;

private:
    TOptionVariable FUseRLE{-1};
};

namespace detail {

/// Decodes 8-bit (rle4 false) or 4-bit run-length data into the index rows
/// of a width x height image (one byte per pixel, rows top to bottom);
/// bottomUp names the file's row order. Runs, deltas and absolute runs
/// that leave the row or the data are cut there. Answers whether the data
/// reached its end-of-bitmap pair or filled the last row.
bool DecodeBitmapRLE(std::span<const std::uint8_t> data, bool rle4, bool bottomUp, std::int32_t width,
                     std::int32_t height, std::uint8_t* pixels);
/// Appends one row encoded as 8-bit run-length data (without the end-of-line pair).
void EncodeBitmapRLE8Row(const std::uint8_t* row, std::int32_t width, std::vector<std::uint8_t>& out);

}  // namespace detail

}  // namespace imaging
