#pragma once

// Photoshop documents: the picture is read from the one plain layer of a
// document that has one, else from the merged image (other layers, masks
// and resources are passed over), and written as the merged image,
// optionally also as one normal layer so that editors see a layer to work
// on.

#include <cstdint>
#include <span>
#include <vector>

#include "imaging/file_format.h"
#include "imaging/options.h"

namespace imaging {

/// Option id of writing the picture also as a layer (non-zero = on, default on).
inline constexpr std::int32_t OptionPsdSaveAsLayer = 70;

class TPSDFileFormat : public TImageFileFormat {
public:
    using TImageFileFormat::TImageFileFormat;

    bool LoadData(TIOContext& context, TDynImageDataArray& images, bool onlyFirstLevel) override;
    bool SaveData(TIOContext& context, std::span<const TImageData> images, std::int32_t index) override;
    bool TestFormat(TIOContext& context) override;
    void ConvertToSupported(TImageData& image, const TImageFormatInfo& info) override;

protected:
    void Define() override;

private:
    TOptionVariable FSaveAsLayer{-1};
};

namespace detail {

/// Decodes one PackBits row from input into the row of out.size() bytes;
/// runs are cut at the end of either. Answers the bytes written.
std::size_t DecodePackBits(std::span<const std::uint8_t> input, std::span<std::uint8_t> out);
/// Appends the PackBits encoding of a row. Runs of three or more equal
/// bytes (at most 128) become repeats; a literal stretch takes at least
/// one byte, never the last of two remaining ones.
void EncodePackBits(std::span<const std::uint8_t> row, std::vector<std::uint8_t>& out);

}  // namespace detail

}  // namespace imaging
