#pragma once

// The PNG family: PNG (also animated), MNG (a sequence of PNG or JNG
// frames) and JNG (a JPEG colour image with an optional alpha channel).
// All three share one chunk reader and writer (png_chunks.h); pixel data of
// PNG frames goes through zlib, the JPEG data of JNG frames through the
// JPEG format over an in-memory stream.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "imaging/file_format.h"
#include "imaging/options.h"

namespace imaging {

// Option ids. Prefilters: 0..4 that filter for every row, 5 Paeth for
// colour images and none for the rest, 6 adaptive per row. Values out of
// range are stored as the default (5 prefilter, 5 compression level, 90
// quality, 1 zlib strategy).
inline constexpr std::int32_t OptionPngPreFilter = 25;
inline constexpr std::int32_t OptionPngCompressLevel = 26;
/// Non-zero: an animated PNG loads as the composed frames the animation
/// shows; zero: as its raw frames, each of its own size.
inline constexpr std::int32_t OptionPngLoadAnimated = 27;
/// The zlib strategy of PNG saves (0..4, default 1: filtered).
inline constexpr std::int32_t OptionPngZLibStrategy = 28;
/// Non-zero: MNG frames are saved as JNG (JPEG) frames.
inline constexpr std::int32_t OptionMngLossyCompression = 32;
inline constexpr std::int32_t OptionMngLossyAlpha = 33;
inline constexpr std::int32_t OptionMngPreFilter = 34;
inline constexpr std::int32_t OptionMngCompressLevel = 35;
inline constexpr std::int32_t OptionMngQuality = 36;
inline constexpr std::int32_t OptionMngProgressive = 37;
/// Non-zero: the alpha channel of a JNG is saved as a JPEG, else as PNG data.
inline constexpr std::int32_t OptionJngLossyAlpha = 40;
inline constexpr std::int32_t OptionJngPreFilter = 41;
inline constexpr std::int32_t OptionJngCompressLevel = 42;
inline constexpr std::int32_t OptionJngQuality = 43;
inline constexpr std::int32_t OptionJngProgressive = 44;

/// Metadata of animated PNGs: the play count (0: endless) as an item of
/// image 0, and each frame's delay in milliseconds as an item of its image.
inline constexpr std::string_view kMetaAnimationLoops = "AnimationLoops";
inline constexpr std::string_view kMetaFrameDelay = "FrameDelay";

inline constexpr std::int32_t kDefaultPngPreFilter = 5;
inline constexpr std::int32_t kDefaultPngCompressLevel = 5;
inline constexpr std::int32_t kDefaultNGQuality = 90;
inline constexpr std::int32_t kDefaultZLibStrategy = 1;

class TNGFileSaver;

/// What the three formats share: options, supported formats, the content
/// test by signature.
class TNetworkGraphicsFileFormat : public TImageFileFormat {
public:
    using TImageFileFormat::TImageFileFormat;

    TImageFormats GetSupportedFormats() const override;
    void ConvertToSupported(TImageData& image, const TImageFormatInfo& info) override;
    bool TestFormat(TIOContext& context) override;
    void CheckOptionsValidity() override;

protected:
    friend class TNGFileSaver;

    void Define() override;
    /// Binds the options the class offers; the fields without an id keep
    /// their defaults.
    void RegisterOption(std::int32_t id, TOptionVariable& field);

    std::array<std::uint8_t, 8> FSignature{};
    TOptionVariable FPreFilter{kDefaultPngPreFilter};
    TOptionVariable FCompressLevel{kDefaultPngCompressLevel};
    TOptionVariable FLossyCompression{0};
    TOptionVariable FLossyAlpha{0};
    TOptionVariable FQuality{kDefaultNGQuality};
    TOptionVariable FProgressive{0};
    TOptionVariable FZLibStategy{kDefaultZLibStrategy};
};

/// PNG files; several images save as an animated PNG.
class TPNGFileFormat : public TNetworkGraphicsFileFormat {
public:
    using TNetworkGraphicsFileFormat::TNetworkGraphicsFileFormat;

    bool LoadData(TIOContext& context, TDynImageDataArray& images, bool onlyFirstLevel) override;
    bool SaveData(TIOContext& context, std::span<const TImageData> images, std::int32_t index) override;

protected:
    void Define() override;

private:
    TOptionVariable FLoadAnimated{1};
};

/// MNG files: every PNG or JNG frame becomes one image.
class TMNGFileFormat : public TNetworkGraphicsFileFormat {
public:
    using TNetworkGraphicsFileFormat::TNetworkGraphicsFileFormat;

    bool LoadData(TIOContext& context, TDynImageDataArray& images, bool onlyFirstLevel) override;
    bool SaveData(TIOContext& context, std::span<const TImageData> images, std::int32_t index) override;

protected:
    void Define() override;
};

/// JNG files: one JPEG image, with its alpha channel as PNG or JPEG data.
class TJNGFileFormat : public TNetworkGraphicsFileFormat {
public:
    using TNetworkGraphicsFileFormat::TNetworkGraphicsFileFormat;

    bool LoadData(TIOContext& context, TDynImageDataArray& images, bool onlyFirstLevel) override;
    bool SaveData(TIOContext& context, std::span<const TImageData> images, std::int32_t index) override;

protected:
    void Define() override;
};

}  // namespace imaging
