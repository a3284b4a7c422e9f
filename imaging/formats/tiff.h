#pragma once

// Tagged Image File Format through libtiff, one image per directory. Each
// load and save opens libtiff over the call's own I/O context with its own
// error and warning handlers, so workers never share codec state or each
// other's error texts.

#include <cstdint>
#include <span>

#include "imaging/file_format.h"
#include "imaging/options.h"

namespace imaging {

/// Option id of the save compression: 0 none, 1 LZW (default), 2 PackBits,
/// 3 Deflate, 4 JPEG, 5 CCITT Group 4; any other value is stored as 5.
inline constexpr std::int32_t OptionTiffCompression = 65;
/// Option id of the JPEG quality used with compression 4 (default 90).
inline constexpr std::int32_t OptionTiffJpegQuality = 66;

/// The identity, options and signature test of the format.
class TBaseTiffFileFormat : public TImageFileFormat {
public:
    using TImageFileFormat::TImageFileFormat;

    bool TestFormat(TIOContext& context) override;
    void CheckOptionsValidity() override;

protected:
    void Define() override;

    TOptionVariable FCompression{1};
    TOptionVariable FJpegQuality{90};
};

/// The format that reads and writes through libtiff; the one registered.
class TTiffLibFileFormat : public TBaseTiffFileFormat {
public:
    using TBaseTiffFileFormat::TBaseTiffFileFormat;

    bool LoadData(TIOContext& context, TDynImageDataArray& images, bool onlyFirstLevel) override;
    bool SaveData(TIOContext& context, std::span<const TImageData> images, std::int32_t index) override;
    void ConvertToSupported(TImageData& image, const TImageFormatInfo& info) override;

protected:
    void Define() override;
};

/// Replaces libtiff's process-wide error and warning handlers, which print,
/// by ones that drop everything: every load and save reports through its
/// own handlers, and messages from places without one have no reader. Run
/// once at start-up, before any thread.
void InstallQuietTiffHandlers();

}  // namespace imaging
