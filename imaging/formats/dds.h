#pragma once

// DirectDraw Surface textures: plain, mipmapped, cube maps and volumes,
// uncompressed or block-compressed, with the extended header of newer
// writers on loading. Each surface (level, face, slice) is one image.

#include <cstdint>
#include <span>

#include "imaging/file_format.h"
#include "imaging/options.h"

namespace imaging {

// What the last load found (written by every load into the shared format
// object: with several threads loading at once they describe one of the
// recent loads) and what the next save builds.
inline constexpr std::int32_t OptionDdsLoadedCubeMap = 14;
inline constexpr std::int32_t OptionDdsLoadedVolume = 15;
inline constexpr std::int32_t OptionDdsLoadedMipMapCount = 16;
inline constexpr std::int32_t OptionDdsLoadedDepth = 17;
inline constexpr std::int32_t OptionDdsSaveCubeMap = 18;
inline constexpr std::int32_t OptionDdsSaveVolume = 19;
inline constexpr std::int32_t OptionDdsSaveMipMapCount = 20;
inline constexpr std::int32_t OptionDdsSaveDepth = 21;

/// The deepest volume a file may declare: what graphics hardware takes.
/// Deeper declarations only come from damaged or hostile files, and each
/// slice of each level is an image of its own.
inline constexpr std::int64_t kMaxDdsVolumeDepth = 2048;

class TDDSFileFormat : public TImageFileFormat {
public:
    using TImageFileFormat::TImageFileFormat;

    /// With onlyFirstLevel only the first surface is read; the loaded-state
    /// options and the metadata still describe the whole file.
    bool LoadData(TIOContext& context, TDynImageDataArray& images, bool onlyFirstLevel) override;
    bool SaveData(TIOContext& context, std::span<const TImageData> images, std::int32_t index) override;
    bool TestFormat(TIOContext& context) override;
    void ConvertToSupported(TImageData& image, const TImageFormatInfo& info) override;
    void CheckOptionsValidity() override;

protected:
    void Define() override;

private:
    TOptionVariable FLoadedCubeMap{0};
    TOptionVariable FLoadedVolume{0};
    TOptionVariable FLoadedMipMapCount{1};
    TOptionVariable FLoadedDepth{1};
    TOptionVariable FSaveCubeMap{0};
    TOptionVariable FSaveVolume{0};
    TOptionVariable FSaveMipMapCount{1};
    TOptionVariable FSaveDepth{1};
};

namespace detail {

/// The pixel format of a DXGI number, and whether red and blue lie
/// exchanged in the file; ifUnknown for numbers that have none here.
struct TDxgiMapping {
    TImageFormat Format = ifUnknown;
    bool SwapRB = false;
};
TDxgiMapping DdsFormatOfDxgi(std::uint32_t dxgiFormat);

/// The pixel format of a FourCC code (a four-character code or one of the
/// numeric codes of float and 16-bit formats); ifUnknown when unknown.
TImageFormat DdsFormatOfFourCC(std::uint32_t fourCC);
/// The FourCC code a format is saved with; 0 for formats saved with masks.
std::uint32_t DdsFourCCOfFormat(TImageFormat format);

}  // namespace detail

}  // namespace imaging
