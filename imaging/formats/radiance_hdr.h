#pragma once

// Radiance RGBE images: a text header, a resolution line and scanlines of
// 4-byte pixels (three mantissas and a shared exponent), usually run-length
// encoded one channel after the other. Held as R32G32B32F.

#include <cstdint>
#include <span>
#include <vector>

#include "imaging/file_format.h"

namespace imaging {

class THdrFileFormat : public TImageFileFormat {
public:
    using TImageFileFormat::TImageFileFormat;

    bool LoadData(TIOContext& context, TDynImageDataArray& images, bool onlyFirstLevel) override;
    bool SaveData(TIOContext& context, std::span<const TImageData> images, std::int32_t index) override;
    bool TestFormat(TIOContext& context) override;
    void ConvertToSupported(TImageData& image, const TImageFormatInfo& info) override;

protected:
    void Define() override;
};

namespace detail {

/// Appends one channel of a scanline in the run-length form: runs of 4 to
/// 127 equal bytes as (128 + length, byte), a run of 2 or 3 that fills the
/// whole gap before such a run as a short run, everything else in literal
/// packets of at most 128 bytes.
void EncodeRgbeChannel(const std::uint8_t* bytes, std::int32_t count, std::vector<std::uint8_t>& out);

/// The RGBE bytes of one pixel given red, green and blue: NaN counts as 0,
/// values beyond what RGBE holds as its largest value.
void FloatToRgbe(float red, float green, float blue, std::uint8_t rgbe[4]);

}  // namespace detail

}  // namespace imaging
