#pragma once

// JPEG files through libjpeg. Every load and save keeps its codec object,
// buffers and error state in the call, so one format object serves all
// worker threads.

#include <cstdint>
#include <span>

#include "imaging/file_format.h"
#include "imaging/options.h"

namespace imaging {

/// Option id of the save quality (1..100, default 90; any other value is
/// stored as 90).
inline constexpr std::int32_t OptionJpegQuality = 10;
/// Option id of progressive saving (non-zero = progressive, default off).
inline constexpr std::int32_t OptionJpegProgressive = 11;

/// The quality used when the option holds a value outside 1..100.
inline constexpr std::int32_t kDefaultJpegQuality = 90;

class TJpegFileFormat : public TImageFileFormat {
public:
    using TImageFileFormat::TImageFileFormat;

    bool LoadData(TIOContext& context, TDynImageDataArray& images, bool onlyFirstLevel) override;
    bool SaveData(TIOContext& context, std::span<const TImageData> images, std::int32_t index) override;
    bool TestFormat(TIOContext& context) override;
    void ConvertToSupported(TImageData& image, const TImageFormatInfo& info) override;
    void CheckOptionsValidity() override;

    /// Decodes the JPEG at the context's handle into image (Gray8, R8G8B8,
    /// or A8R8G8B8 for CMYK files) and leaves the handle just after the
    /// last byte the codec used. Header errors raise "JPEG Error %d: ...";
    /// damaged scan data keeps the rows decoded so far and succeeds. False,
    /// without a message, for a colour space that has no pixel format here.
    /// The JFIF density goes to the format's metadata for image 0.
    bool LoadJpeg(TIOContext& context, TImageData& image);
    /// Encodes image, which must be Gray8 or R8G8B8, at the context's handle
    /// with the given quality (corrected to 1..100) and scan layout; the
    /// density comes from the metadata for saving. Every codec or write
    /// failure raises.
    void SaveJpeg(TIOContext& context, const TImageData& image, std::int32_t quality, bool progressive);

    /// The context the codec reads and writes through for a load or save at
    /// context. A format that runs the codec over streams of its own
    /// overrides it; this one answers context itself.
    virtual TIOContext AssignJpegIO(const TIOContext& context) { return context; }

protected:
    void Define() override;

private:
    TOptionVariable FQuality{kDefaultJpegQuality};
    TOptionVariable FProgressive{0};
};

}  // namespace imaging
