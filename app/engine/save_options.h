#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/common/format_info.h"
#include "base/strings.h"
#include "imaging/file_format.h"
#include "imaging/image_data.h"
#include "imaging/options.h"

namespace app {

/// The options that apply to one target file; all zero when nothing applies.
struct TSaveOptions {
    std::int32_t Quality = 0;
    bool Progressive = false;
    bool LossLess = false;
    bool RLE = false;

    friend bool operator==(const TSaveOptions&, const TSaveOptions&) = default;
};

/// The values of the controls on the "Format settings" page as a run reads
/// them, with the controls' defaults. The two quality boxes hold the user's
/// text; it is read as an integer only when a run needs it.
struct TFormatSettings {
    std::string edJpegQuality = "90";
    bool chkJpegProgressive = false;
    bool chkJpeg2000LossLess = false;
    /// Item index of cmbPNGPrefilter: None, Sub, Up, Average, Paeth, Default, Adaptive.
    std::int32_t cmbPNGPrefilter = 5;
    std::string edPNGCompressLevel = "9";
    bool chkPSDLayer = false;
    bool chkTargaRLE = false;
    bool chkBmpRLE = false;
};

// Ids of the format options the run sets; the file formats register them.
inline constexpr std::int32_t OptionJpegQuality = 10;
inline constexpr std::int32_t OptionJpegProgressive = 11;
inline constexpr std::int32_t OptionBitmapRLE = 12;
inline constexpr std::int32_t OptionTargaRLE = 13;
inline constexpr std::int32_t OptionPngPreFilter = 25;
inline constexpr std::int32_t OptionPngCompressLevel = 26;
inline constexpr std::int32_t OptionJpeg2000Quality = 55;
inline constexpr std::int32_t OptionJpeg2000LossLess = 57;
inline constexpr std::int32_t OptionPsdSaveAsLayer = 70;

/// A pixel format offered as a target colour format.
struct TSupportedDataFormat {
    imaging::TImageFormat Format;
    std::string_view Name;
};

/// The colour formats offered after "Keep original", in the box's order.
/// The names are shown untranslated.
inline constexpr std::array<TSupportedDataFormat, 10> SupportedDataFormats{{
    // Format                       Name
    {imaging::ifR8G8B8, "24 bit RGB"},
    {imaging::ifX8R8G8B8, "32 bit RGB"},
    {imaging::ifA1R5G5B5, "16 bit ARGB"},
    {imaging::ifA8R8G8B8, "32 bit ARGB"},
    {imaging::ifR16G16B16, "48 bit RGB"},
    {imaging::ifA16R16G16B16, "64 bit ARGB"},
    {imaging::ifIndex8, "8 bit indexed"},
    {imaging::ifGray8, "8 bit grayscale"},
    {imaging::ifGray16, "16 bit grayscale"},
    {imaging::ifA8Gray8, "16 bit gray+alpha"},
}};

/// Appends an item "Ext (Name)" to the output-format items for every format
/// that can save, in the formats' order, and selects item 0 (the box's own
/// "* (Same as original)"). Answers the savable default extensions, lower
/// case, as ";ext1;ext2;...;", so ";" + ext + ";" finds one.
std::string FillOutputFormatList(base::TStringList& items, std::int32_t& itemIndex, const TFormatInfoArray& formats);

/// The first item of the colour-format box, before translation.
inline constexpr std::string_view kKeepOriginal = "Keep original";

/// Refills the colour-format items (items, itemIndex are the box's):
/// keepOriginal (already translated) and the ten names. A box that had
/// items keeps its selected index; a new one selects "Keep original".
void FillColorFormatList(base::TStringList& items, std::int32_t& itemIndex, std::string_view keepOriginal);

/// The pixel format a target of image gets for the selected colour-format
/// item: the image's own for "Keep original" (index 0) and for an index
/// that names no row, else the row's format.
imaging::TImageFormat GetTargetDataFormat(const imaging::TImageData& image, std::int32_t itemIndex);

/// Whether any pixel of image is less than fully opaque: an alpha value
/// below full, or an indexed pixel whose palette entry is.
bool ImageHasTransparency(const imaging::TImageData& image);

/// The pixel format a target of image gets in a file of format: the chosen
/// colour format (GetTargetDataFormat). With "Keep original" the alpha
/// follows the picture: a picture with transparent pixels keeps them in a
/// format the file can store alpha in (a palette keeps its alpha only in a
/// PNG), and one without gets no alpha channel where the file can do
/// without one. A colour format the user chose is kept as it is.
imaging::TImageFormat OutputDataFormat(const imaging::TImageData& image, std::int32_t itemIndex,
                                       const imaging::TImageFileFormat& format);

/// The pixel format a file of format is written in when the run asks for
/// wanted: wanted when the file takes it, else what the file makes of the
/// image's own format (its own conversion, as the save does it).
imaging::TImageFormat WrittenFormat(const imaging::TImageData& image, imaging::TImageFormat wanted,
                                    imaging::TImageFileFormat& format);

/// Lays every pixel over white by its alpha (colour c with alpha a becomes
/// c x a + (1 - a)) and makes it opaque; a palette's entries are laid over
/// white instead. An image without alpha stays as it is.
void LayOverWhite(imaging::TImageData& image);

/// Fits the image's transparency to a file of format written in the pixel
/// format written: where that keeps no alpha the picture is laid over
/// white, never showing the colours under its transparent pixels; where it
/// keeps one transparent palette entry (GIF), the pixels less than half
/// opaque become that entry and the others opaque. A picture without
/// transparency, and one the file keeps, stay. Answers whether the pixels
/// changed.
bool FitTransparency(imaging::TImageData& image, imaging::TImageFormat written,
                     const imaging::TImageFileFormat& format);

/// The save options for a target name, chosen by its lower-cased extension.
/// Raises base::EConvertError when a quality text it needs is not an integer.
TSaveOptions GetSaveOptionsForExt(std::string_view fileName, const TFormatSettings& settings);

/// The format options of a run, by id. Both quality texts are read first:
/// a text that is not an integer raises base::EConvertError.
std::vector<imaging::TImagingOptionValue> SaveOptionValues(const TFormatSettings& settings);

/// Sets the run's format options in the imaging library's option table
/// (for saves outside a run; a run's workers save with their own copy).
/// Both quality texts are read first, so a text that is not an integer
/// raises base::EConvertError before any option changes. An option no file
/// format of this build registered is left out: no save can use it.
void PushSaveOptions(const TFormatSettings& settings);

/// The text of a number box (a quality, a size) read as an integer, blanks
/// around it allowed; raises base::EConvertError naming the text otherwise.
std::int32_t QualityTextToInt(std::string_view text);

}  // namespace app
