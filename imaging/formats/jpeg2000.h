#pragma once

// JPEG 2000 through OpenJPEG, as JP2 files or bare codestreams. The codec's
// planar components of any precision become interleaved channels and back.
// Every load and save runs its own codec over memory buffers with its own
// message callbacks, so one format object serves all worker threads.

#include <cstdint>
#include <span>

#include "imaging/file_format.h"
#include "imaging/options.h"

namespace imaging {

/// Option ids: lossy quality 1..100 (default 80; other values are stored
/// as 80), a bare codestream instead of a JP2 file (default off), lossless
/// saving (default off), and scaling decoded samples whose precision
/// differs from the channel's to its full range (default on).
inline constexpr std::int32_t OptionJpeg2000Quality = 55;
inline constexpr std::int32_t OptionJpeg2000CodeStreamOnly = 56;
inline constexpr std::int32_t OptionJpeg2000LossLess = 57;
inline constexpr std::int32_t OptionJpeg2000ScaleOutput = 58;

inline constexpr std::int32_t kDefaultJpeg2000Quality = 80;

class TJpeg2000FileFormat : public TImageFileFormat {
public:
    using TImageFileFormat::TImageFileFormat;

    bool LoadData(TIOContext& context, TDynImageDataArray& images, bool onlyFirstLevel) override;
    bool SaveData(TIOContext& context, std::span<const TImageData> images, std::int32_t index) override;
    bool TestFormat(TIOContext& context) override;
    void ConvertToSupported(TImageData& image, const TImageFormatInfo& info) override;
    void CheckOptionsValidity() override;

protected:
    void Define() override;

private:
    TOptionVariable FQuality{kDefaultJpeg2000Quality};
    TOptionVariable FCodeStreamOnly{0};
    TOptionVariable FLosslessCompression{0};
    TOptionVariable FScaleOutput{1};
};

namespace detail {

/// The codec's compression rate for a lossy save: with raw the image's
/// bytes and d = 115 - quality, the target size is raw x 100 / d^2 + 550 +
/// 142 per channel beyond the first; the rate is raw divided by it.
float Jpeg2000Rate(std::int64_t rawBytes, std::int32_t channels, std::int32_t quality);

/// Resolution levels for a save: 6, fewer for pictures too small to halve
/// that often (1 + log2 of the shorter side).
std::int32_t Jpeg2000Resolutions(std::int32_t width, std::int32_t height);

}  // namespace detail

}  // namespace imaging
