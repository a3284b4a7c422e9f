/*
 * Fills the lists of output and colour formats and turns the format settings, whose numbers arrive
 * as text, into values for saving. FillColorFormatList puts an extra entry ahead of the format
 * table and GetTargetDataFormat takes that shift back out, so the two must change together.
 * Settings leave by two paths: GetSaveOptionsForExt returns a record for one file name, while
 * PushSaveOptions hands the options of several formats to the imaging code.
 */
#include "app/save_options.h"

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
    std::string_view Caption;  // names the setting when it cannot be set
};

}  // namespace

std::string FillOutputFormatList(base::TStringList& items, std::int32_t& itemIndex, const TFormatInfoArray& formats) {
    // The leading separator puts one on both sides of every extension: jpg and png give
    // ";jpg;png;", so a search for ";jpg;" cannot hit part of a longer extension.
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
    // Taken before the list is cleared: a first fill selects entry 0, while a refill keeps the
    // index, which still means the same format because the table's order is fixed.
    const std::int32_t selected = items.empty() ? 0 : itemIndex;
    items.clear();
    items.emplace_back(keepOriginal);
    for (const TSupportedDataFormat& row : SupportedDataFormats) items.emplace_back(row.Name);
    itemIndex = selected;
}

imaging::TImageFormat GetTargetDataFormat(const imaging::TImageData& image, std::int32_t itemIndex) {
    // No selection (-1) or a stale index must not read beside the table.
    if (itemIndex < 1 || itemIndex > static_cast<std::int32_t>(SupportedDataFormats.size())) return image.Format;
    // Entry 0 keeps the image's own format, so entry 3 is table row 2.
    return SupportedDataFormats[static_cast<std::size_t>(itemIndex - 1)].Format;
}

std::int32_t QualityTextToInt(std::string_view text) {
    // Surrounding blanks are accepted, but the range is not checked here.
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
        // For PNG, Quality carries the compression level. Each branch parses just the number its
        // format uses, so bad text for another format does not throw.
        options.Quality = QualityTextToInt(settings.edPNGCompressLevel);
    } else if (ext == "bmp") {
        options.RLE = settings.chkBmpRLE;
    } else if (ext == "tga") {
        options.RLE = settings.chkTargaRLE;
    }
    return options;
}

void PushSaveOptions(const TFormatSettings& settings) {
    // Both numbers are parsed before the first option is set, so malformed text throws with no
    // option changed.
    const std::int32_t jpegQuality = QualityTextToInt(settings.edJpegQuality);
    const std::int32_t pngCompressLevel = QualityTextToInt(settings.edPNGCompressLevel);
    // The order is the one the formats expect to be set in.
    const TPushedOption options[] = {
        {OptionJpegQuality, jpegQuality, "JPEG quality"},
        {OptionJpegProgressive, settings.chkJpegProgressive ? 1 : 0, "progressive JPEG"},
        {OptionJpeg2000Quality, jpegQuality, "JPEG 2000 quality"},
        {OptionJpeg2000LossLess, settings.chkJpeg2000LossLess ? 1 : 0, "lossless JPEG 2000"},
        {OptionPngPreFilter, settings.cmbPNGPrefilter, "PNG prefilter"},
        {OptionPngCompressLevel, pngCompressLevel, "PNG compression level"},
        {OptionBitmapRLE, settings.chkBmpRLE ? 1 : 0, "BMP RLE"},
        {OptionTargaRLE, settings.chkTargaRLE ? 1 : 0, "Targa RLE"},
        {OptionPsdSaveAsLayer, settings.chkPSDLayer ? 1 : 0, "PSD layer"},
    };
    std::string missing;
    for (const TPushedOption& option : options) {
        // A refused option does not end the loop: the exception names all refused ones together,
        // and those accepted stay set.
        if (imaging::SetImagingOption(option.Id, option.Value)) continue;
        if (!missing.empty()) missing += ", ";
        missing += base::Format("%d (%s)", {option.Id, option.Caption});
    }
    if (!missing.empty())
        throw base::Exception("No file format takes the save option " + missing +
                              "; the run would save with other settings than the ones shown");
}

}  // namespace app
