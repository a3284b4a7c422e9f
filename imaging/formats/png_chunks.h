#pragma once

// The chunk layer shared by PNG, MNG and JNG: the header records, one
// record per frame, the loader that reads chunks into frames and decodes
// them, and the saver that encodes frames and writes chunks. A loader or
// saver lives for one load or save and owns everything it collects.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "imaging/file_format.h"
#include "imaging/formats/jpeg.h"
#include "imaging/formats/png.h"

namespace imaging {

// Records as stored in a chunk's data (big-endian in the file), held in
// machine order.
struct TIHDR {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint8_t BitDepth = 0;
    std::uint8_t ColorType = 0;
    std::uint8_t Compression = 0;
    std::uint8_t Filter = 0;
    std::uint8_t Interlacing = 0;
};

struct TJHDR {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint8_t ColorType = 0;
    std::uint8_t SampleDepth = 0;
    std::uint8_t Compression = 0;
    std::uint8_t Interlacing = 0;
    std::uint8_t AlphaSampleDepth = 0;
    std::uint8_t AlphaCompression = 0;
    std::uint8_t AlphaFilter = 0;
    std::uint8_t AlphaInterlacing = 0;
};

struct TMHDR {
    std::uint32_t FrameWidth = 0;
    std::uint32_t FrameHeight = 0;
    std::uint32_t TicksPerSecond = 0;
    std::uint32_t NominalLayerCount = 0;
    std::uint32_t NominalFrameCount = 0;
    std::uint32_t NominalPlayTime = 0;
    std::uint32_t SimplicityProfile = 0;
};

struct TpHYs {
    std::uint32_t PixelsPerUnitX = 0;
    std::uint32_t PixelsPerUnitY = 0;
    std::uint8_t UnitSpecifier = 0;  // 1: metre
};

/// The frame and play counts of an animated PNG (NumPlay 0: endless).
struct TacTL {
    std::uint32_t NumFrames = 0;
    std::uint32_t NumPlay = 0;
};

/// One frame of an animated PNG: its region of the canvas, its delay
/// (DelayNumer / DelayDenom seconds) and how it is drawn and disposed of.
struct TfcTL {
    std::uint32_t SeqNumber = 0;
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint32_t XOffset = 0;
    std::uint32_t YOffset = 0;
    std::uint16_t DelayNumer = 0;
    std::uint16_t DelayDenom = 0;
    std::uint8_t DisposeOp = 0;
    std::uint8_t BlendOp = 0;
};

/// The JPEG format run over a context of the caller's choosing: the codec
/// reads and writes through the custom context, not the one a load or save
/// step is given. JNG frames keep their JPEG streams in memory. Objects of
/// it are made per stream and never take over the JPEG option ids.
class TCustomIOJpegFileFormat : public TJpegFileFormat {
public:
    using TJpegFileFormat::TJpegFileFormat;

    void SetCustomIO(const TIOContext& io) { FCustomIO = io; }
    TIOContext AssignJpegIO(const TIOContext&) override { return FCustomIO; }

protected:
    void Define() override;

private:
    TIOContext FCustomIO;
};

enum class TNGFileType { ngPNG, ngAPNG, ngMNG, ngJNG };

inline constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr std::array<std::uint8_t, 8> kMngSignature = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr std::array<std::uint8_t, 8> kJngSignature = {0x8B, 'J', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

/// One frame met in a file or added for saving.
struct TFrameInfo {
    std::int32_t Index = 0;
    /// The size of the image this frame yields (from IHDR, JHDR or fcTL).
    std::int32_t FrameWidth = 0;
    std::int32_t FrameHeight = 0;
    bool IsJpegFrame = false;
    TIHDR IHDR;
    TJHDR JHDR;
    TfcTL fcTL;
    TpHYs pHYs;
    /// RGB triples.
    std::vector<std::uint8_t> Palette;
    /// Raw tRNS and bKGD bytes.
    std::vector<std::uint8_t> Transparency;
    std::vector<std::uint8_t> Background;
    /// The concatenated data of the frame's IDAT (or fdAT), JDAT and JDAA
    /// chunks, still compressed.
    std::vector<std::uint8_t> IDATMemory;
    std::vector<std::uint8_t> JDATMemory;
    std::vector<std::uint8_t> JDAAMemory;

    /// Takes the header records, the palette and the transparency of source.
    void AssignSharedProps(const TFrameInfo& source);
};

/// The frames of one file and the records that belong to the whole file.
class TNGFileHandler {
public:
    explicit TNGFileHandler(TNetworkGraphicsFileFormat& fileFormat) : FileFormat(fileFormat) {}
    TNGFileHandler(const TNGFileHandler&) = delete;
    TNGFileHandler& operator=(const TNGFileHandler&) = delete;

    /// Drops every frame and the global palette and transparency.
    void Clear();
    /// The last frame, or nullptr before the first.
    TFrameInfo* GetLastFrame() { return Frames.empty() ? nullptr : &Frames.back(); }
    /// Appends a frame whose Index is its position; the reference lasts
    /// until the next frame is added.
    TFrameInfo& AddFrameInfo();
    /// Writes what the frames carry beyond pixels into the format's
    /// metadata: the physical pixel size, the play count and frame delays.
    void LoadMetaData();

    TNetworkGraphicsFileFormat& FileFormat;
    TNGFileType FileType = TNGFileType::ngPNG;
    std::vector<TFrameInfo> Frames;
    TMHDR MHDR;
    TacTL acTL;
    /// Frames at the start that the loaded images leave out (a default
    /// image that is not part of its animation).
    std::int32_t LeftOutFrames = 0;
    /// PLTE and tRNS met before any frame (MNG).
    std::vector<std::uint8_t> GlobalPalette;
    std::vector<std::uint8_t> GlobalTransparency;
};

class TNGFileLoader : public TNGFileHandler {
public:
    using TNGFileHandler::TNGFileHandler;

    /// Reads the signature and every chunk up to the end into frames. False
    /// when the signature is none of the three. Damaged files raise, except
    /// that a source ending inside a chunk once a frame has begun keeps
    /// what was read and sets DataEndsEarly.
    bool LoadFile(TIOContext& context);
    /// Refuses, before anything is decoded, frames that would together
    /// hold more pixels than one loaded image may have; animated files
    /// count the composed frames too.
    void CheckPixelBudget(bool composing) const;
    /// Refuses an animation frame whose region leaves the IHDR canvas, and
    /// a default image taken as a frame that is not the whole canvas.
    void CheckAnimationFrames() const;
    /// Refuses frames whose data together cannot fill a real part of what
    /// decoding them (and composing them, when asked) allocates: many
    /// frames each too small to judge alone add up.
    void CheckDataBudget(const char* name, bool composing) const;

    /// Decodes a PNG frame into image (frame's size, IHDR's colour type,
    /// bit depth and interlacing). False for a colour type and bit depth
    /// that do not go together; a zlib data error raises; data that ends
    /// early leaves the remaining rows zero.
    bool LoadImageFromPNGFrame(const TFrameInfo& frame, const TIHDR& ihdr, std::span<const std::uint8_t> idat,
                               TImageData& image) const;
    /// Decodes a JNG frame: the JPEG colour image and, for colour types 12
    /// and 14, its alpha channel (opaque when the source ends before it).
    /// False for an alpha bit depth PNG data cannot have; 12-bit samples
    /// and codec errors raise.
    bool LoadImageFromJNGFrame(const TFrameInfo& frame, TImageData& image) const;
    /// Applies the frame's tRNS and bKGD (and its palette) to image.
    void ApplyFrameSettings(const TFrameInfo& frame, TImageData& image) const;
    /// Decodes every frame into images (one each) and applies its settings,
    /// freeing each frame's compressed data once decoded. JPEG frames are
    /// decoded when jpegFrames is set, else their images stay empty. False
    /// when a frame cannot be decoded. Frames a source that ends early
    /// holds no data of are left out, and the first image names that.
    bool LoadFrames(TDynImageDataArray& images, bool jpegFrames);

    /// The source ended inside a chunk.
    bool DataEndsEarly = false;
};

namespace detail {

// The ranges of the save options; a value outside becomes the default.
constexpr std::int32_t ValidPreFilter(std::int32_t v) { return v >= 0 && v <= 6 ? v : kDefaultPngPreFilter; }
constexpr std::int32_t ValidCompressLevel(std::int32_t v) { return v >= 0 && v <= 9 ? v : kDefaultPngCompressLevel; }
constexpr std::int32_t ValidNGQuality(std::int32_t v) { return v >= 1 && v <= 100 ? v : kDefaultNGQuality; }
// zlib refuses any other strategy, which would fail every save.
constexpr std::int32_t ValidZLibStrategy(std::int32_t v) { return v >= 0 && v <= 4 ? v : kDefaultZLibStrategy; }

/// A metadata value as a whole number clamped to low..high: integers as
/// they are, finite floating-point values rounded; nothing for others.
std::optional<std::int64_t> MetaWholeNumber(const TMetadataValue& value, std::int64_t low, std::int64_t high);

}  // namespace detail

/// Composes the decoded frames of an animated PNG into the pictures the
/// animation shows, each the size of the canvas.
class TAPNGAnimator {
public:
    /// images holds one decoded image per frame of srcFrames. When the
    /// frames need composing (a frame smaller than the canvas or off its
    /// corner, a frame count other than acTL's, dispose and blend other than
    /// replacing whole pictures) images is replaced by the composed frames,
    /// without the default image when it is not part of the animation;
    /// otherwise it is left as it is.
    static void Animate(TDynImageDataArray& images, const TacTL& acTL, const std::vector<TFrameInfo>& srcFrames);
};

/// Runs a load step and then writes the loader's metadata, also when the
/// step answered false or raised.
template <class TStep>
bool LoadWithMetaData(TNGFileLoader& loader, TStep&& step) {
    bool result = false;
    try {
        result = step();
    } catch (...) {
        loader.LoadMetaData();
        throw;
    }
    loader.LoadMetaData();
    return result;
}

/// The save settings of one save, copied from the format at its start.
struct TNGSaveSettings {
    std::int32_t PreFilter = kDefaultPngPreFilter;
    std::int32_t CompressLevel = kDefaultPngCompressLevel;
    bool LossyAlpha = false;
    std::int32_t Quality = kDefaultNGQuality;
    bool Progressive = false;
    std::int32_t ZLibStrategy = kDefaultZLibStrategy;
};

class TNGFileSaver : public TNGFileHandler {
public:
    using TNGFileHandler::TNGFileHandler;

    /// Copies the format's save options (corrected to their ranges).
    void SetFileOptions();
    /// Appends a frame holding image encoded as a JPEG (JNG) or PNG frame.
    /// image must be in one of the format's supported formats.
    void AddFrame(const TImageData& image, bool isJpegFrame);
    /// Writes the signature, the header chunks and every frame.
    void SaveFile(TIOContext& context) const;

    /// Filters and deflates width x height pixels of bits laid out in
    /// format into out as PNG data of ihdr's colour type and bit depth.
    void StoreImageToPNGFrame(const TIHDR& ihdr, const std::uint8_t* bits, TImageFormat format,
                              std::vector<std::uint8_t>& out) const;
    /// Encodes image (Gray8, A8Gray8, R8G8B8 or A8R8G8B8) into the frame's
    /// JDAT, and its alpha into JDAA or IDAT.
    void StoreImageToJNGFrame(TFrameInfo& frame, const TImageData& image) const;

    TNGSaveSettings Settings;
};

}  // namespace imaging
