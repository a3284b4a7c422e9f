#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/exception.h"
#include "base/geometry.h"
#include "imaging/image_data.h"

namespace app {

/// A target size that cannot be made (a box below 1, a size that rounds to
/// nothing or does not fit) or a border step that cannot be done. The text
/// is what the user sees after the pipeline's "Error processing file: ".
class ETargetSizeError : public base::Exception {
public:
    using base::Exception::Exception;
};

/// The item index of cmbResampleTo.
enum class TResampleTo : std::int32_t {
    Resolution = 0,
    PercentOfOriginal = 1,
    ExactWidthHeight = 2,
    MaxWidthOrHeight = 3,
    LongerSide = 4,
    FileSize = 5,
    PhotoSize = 6,
    CarbonCopy = 7,
};

/// The item index of cmbPhotoQuality.
enum class TPhotoQuality : std::int32_t { High = 0, Standard = 1, Low = 2 };

/// The item index of cmbPhotoCut.
enum class TPhotoCut : std::int32_t { Normal = 0, CutOff = 1, Borders = 2, Deform = 3 };

/// What the size computations read from the main window, taken once on the
/// UI thread when a run starts and never changed while workers read it.
/// Fields are named after the controls they come from. Edit boxes keep their
/// text: a box is read as a number only by the mode that uses it, so a stray
/// text in a box of another mode does not fail the run.
struct TTargetSizeSettings {
    TResampleTo cmbResampleTo = TResampleTo::Resolution;
    /// The selected item's text ("2.5 Mpix"); empty when none is selected.
    std::string cmbResolution = "1 Mpix";
    std::string edPercent = "80";
    std::string edWidth = "80";
    std::string edHeight = "80";
    std::string edLength = "80";
    /// Kilobytes.
    std::string edFileSize = "100";
    /// Item index: 0 "13x9", 1 "15x10", 2 "18x13", 3 "21x15"; others read as 0.
    std::int32_t cmbPhotoSize = 0;
    TPhotoQuality cmbPhotoQuality = TPhotoQuality::High;
    TPhotoCut cmbPhotoCut = TPhotoCut::Normal;
    bool chkCanEnlarge = true;
};

/// Puts a lone "0" in edPercent back to "10" and in edLength to "100", as the
/// window has always done. Call it on the UI thread when taking the snapshot
/// and write the boxes back when it answers true (something changed).
bool CorrectTargetSizeTexts(TTargetSizeSettings& settings);

/// The number in text ("." as decimal point); when it does not parse, again
/// with every "," made "."; 0 when that fails too or the number is not finite.
double ParseDecimal(std::string_view text);

/// The size an image of width x height is brought to in the modes
/// Resolution, Percent, Exact, Max, Longer side and Size of a photo; other
/// modes keep the size. Raises EConvertError for a box that holds no integer
/// and ETargetSizeError for a box below 1 or a result that rounds below one
/// pixel, is not finite or does not fit 32 bits.
base::TSize ComputeTargetSize(const TTargetSizeSettings& settings, std::int32_t width, std::int32_t height);

/// The print size in pixels for a picture of imageWidth x imageHeight: the
/// chosen print turned to the picture's orientation, then (cuts "normal",
/// "cut off", "borders", and a picture with both sides above 0) one side
/// changed to keep the picture's proportions. (0, 0) gives the plain print.
base::TSize ComputePrintPhotoSize(const TTargetSizeSettings& settings, std::int32_t imageWidth,
                                  std::int32_t imageHeight);

/// Grows the image by deltaWidth x deltaHeight with zero-byte borders
/// (the old image centred), or, when both are at most 0, cuts the centred
/// rectangle of the new size. Raises ETargetSizeError "Invalid border
/// calculation" when one side grows while the other shrinks or the new size
/// holds no pixel; the image is then unchanged.
void ExpandImageBorders(imaging::TImageData& image, std::int32_t deltaWidth, std::int32_t deltaHeight);

/// The step after the resize in mode "Size of a photo" with the cuts "cut
/// off" and "borders": brings the image to the exact print size, turned to
/// the image's orientation. Any other mode or cut leaves the image.
void ApplyExactPrintSize(const TTargetSizeSettings& settings, imaging::TImageData& image);

namespace detail {
/// The box as an integer of at least 1; EConvertError when it is no integer.
std::int32_t PositiveBoxValue(std::string_view text);
/// Both sides rounded, each range-checked to 1 .. 2^31 - 1.
base::TSize CheckedTargetSize(double width, double height);
}  // namespace detail

}  // namespace app
