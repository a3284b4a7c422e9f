#include "app/engine/save_options.h"

#include <string>

#include "base/exception.h"
#include "base/format.h"
#include "imaging/options.h"
#include "imaging/utility.h"

namespace app {

namespace {

struct TPushedOption {
    std::int32_t Id;
    std::int32_t Value;
};

}  // namespace

std::string FillOutputFormatList(base::TStringList& items, std::int32_t& itemIndex, const TFormatInfoArray& formats) {
    std::string separatedList = ";";
    for (const TFormatInfo& format : formats) {
        if (!format.CanSave) continue;
        items.push_back(format.Ext + " (" + format.Name + ")");
        separatedList += base::LowerCase(format.Ext) + ";";
    }
    itemIndex = 0;
    return separatedList;
}

void FillColorFormatList(base::TStringList& items, std::int32_t& itemIndex, std::string_view keepOriginal) {
    const std::int32_t selected = items.empty() ? 0 : itemIndex;
    items.clear();
    items.emplace_back(keepOriginal);
    for (const TSupportedDataFormat& row : SupportedDataFormats) items.emplace_back(row.Name);
    itemIndex = selected;
}

imaging::TImageFormat GetTargetDataFormat(const imaging::TImageData& image, std::int32_t itemIndex) {
    // No selection (-1) or a stale index must not read beside the table.
    if (itemIndex < 1 || itemIndex > static_cast<std::int32_t>(SupportedDataFormats.size())) return image.Format;
    return SupportedDataFormats[static_cast<std::size_t>(itemIndex - 1)].Format;
}

std::int32_t QualityTextToInt(std::string_view text) {
    if (const auto value = base::TryStrToInt(base::Trim(text))) return *value;
    throw base::EConvertError(base::Format("'%s' is not a valid integer value", {text}));
}

TSaveOptions GetSaveOptionsForExt(std::string_view fileName, const TFormatSettings& settings) {
    const std::string ext = base::LowerCase(imaging::ExtractFileExtNoDot(fileName));
    TSaveOptions options;
    if (ext == "jpg" || ext == "jpeg") {
        options.Quality = QualityTextToInt(settings.edJpegQuality);
        options.Progressive = settings.chkJpegProgressive;
    } else if (ext == "jp2") {
        options.Quality = QualityTextToInt(settings.edJpegQuality);
        options.LossLess = settings.chkJpeg2000LossLess;
    } else if (ext == "png") {
        options.Quality = QualityTextToInt(settings.edPNGCompressLevel);
    } else if (ext == "bmp") {
        options.RLE = settings.chkBmpRLE;
    } else if (ext == "tga") {
        options.RLE = settings.chkTargaRLE;
    }
    return options;
}

void PushSaveOptions(const TFormatSettings& settings) {
    const std::int32_t jpegQuality = QualityTextToInt(settings.edJpegQuality);
    const std::int32_t pngCompressLevel = QualityTextToInt(settings.edPNGCompressLevel);
    // The order is the one the formats expect to be set in.
    const TPushedOption options[] = {
        {OptionJpegQuality, jpegQuality},
        {OptionJpegProgressive, settings.chkJpegProgressive ? 1 : 0},
        {OptionJpeg2000Quality, jpegQuality},
        {OptionJpeg2000LossLess, settings.chkJpeg2000LossLess ? 1 : 0},
        {OptionPngPreFilter, settings.cmbPNGPrefilter},
        {OptionPngCompressLevel, pngCompressLevel},
        {OptionBitmapRLE, settings.chkBmpRLE ? 1 : 0},
        {OptionTargaRLE, settings.chkTargaRLE ? 1 : 0},
        {OptionPsdSaveAsLayer, settings.chkPSDLayer ? 1 : 0},
    };
    // An id no format registered belongs to a format this build does not
    // have: no save can use it, so there is nothing to set.
    for (const TPushedOption& option : options) imaging::SetImagingOption(option.Id, option.Value);
}

}  // namespace app
