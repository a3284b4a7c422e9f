#pragma once

// GIF 87a and 89a: single pictures and animations. Loading returns the
// frames composed into full-canvas A8R8G8B8 images, frame by frame as the
// animation shows them, or (option 56 off) each frame as an indexed image
// of its own size. Saving writes GIF 89a with one frame per image.

#include <cstdint>
#include <span>
#include <vector>

#include "imaging/file_format.h"
#include "imaging/options.h"

namespace imaging {

/// Option id of composing animations on load (non-zero = composed frames,
/// the default; 0 = raw indexed frames).
inline constexpr std::int32_t OptionGifLoadAnimated = 56;

class TGIFFileFormat : public TImageFileFormat {
public:
    using TImageFileFormat::TImageFileFormat;

    /// With onlyFirstLevel only the first frame is decoded: the one-image
    /// loaders keep image 0 and would throw the rest away.
    bool LoadData(TIOContext& context, TDynImageDataArray& images, bool onlyFirstLevel) override;
    bool SaveData(TIOContext& context, std::span<const TImageData> images, std::int32_t index) override;
    bool TestFormat(TIOContext& context) override;
    void ConvertToSupported(TImageData& image, const TImageFormatInfo& info) override;

    /// Whether loads compose the animation (else each frame comes as its
    /// own indexed image). Option 56 sets it only until JPEG 2000, which
    /// registers later, takes that id over; this reaches it directly.
    void SetLoadAnimated(bool animated) { FLoadAnimated.store(animated ? 1 : 0, std::memory_order_relaxed); }

protected:
    void Define() override;

private:
    TOptionVariable FLoadAnimated{1};
};

namespace detail {

/// Decodes a frame's LZW data into width x height indices at bits (which
/// holds zeros where the data ends early). data is the minimum code size
/// byte followed by the code bytes with the sub-block lengths taken out.
/// Raises EImagingError "Error when decoding GIF LZW data" for a minimum
/// code size outside 2..9, a chain longer than the table, or a first code
/// that refers to a string before any exists. Answers whether the codes
/// filled the frame.
bool DecodeLzwData(std::span<const std::uint8_t> data, std::uint8_t* bits, bool interlaced, std::int32_t height,
                   std::int32_t width);
/// Appends width x height 8-bit indices as GIF LZW data: the minimum code
/// size 8, the codes in sub-blocks of up to 255 bytes, and the 0 terminator.
void EncodeLzwData(const std::uint8_t* bits, std::int32_t height, std::int32_t width, std::vector<std::uint8_t>& out);
/// The row after row in interlaced order (passes of every 8th row from 0,
/// every 8th from 4, every 4th from 2, every 2nd from 1); pass is updated.
/// Answers height or more after the last row.
std::int32_t NextInterlacedRow(std::int32_t row, std::int32_t height, std::int32_t& pass);

}  // namespace detail

}  // namespace imaging
