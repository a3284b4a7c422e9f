/*
 * Works out the pixel size a picture is brought to and, for prints, pads or cuts the resized
 * picture to the exact print. ComputeTargetSize turns box texts into numbers only for the selected
 * mode, calculates in double and rounds through one checked path, so a bad size ends in an
 * exception. Photo prints take two steps: ComputePrintPhotoSize gives the size to resize to, and
 * after the resize ApplyExactPrintSize derives the plain print again from the same settings and
 * makes up the difference with ExpandImageBorders. Nothing is kept between calls; the functions
 * work on their arguments and a constant table.
 */
#include "app/engine/target_size.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "app/engine/save_options.h"
#include "base/format.h"
#include "base/strings.h"
#include "imaging/image_functions.h"

namespace app {

namespace {

// Landscape print sizes at "low quality", in the order of cmbPhotoSize.
struct TPrintSize {
    std::int32_t Width;
    std::int32_t Height;
};
// Width is the longer side in every row. ComputePrintPhotoSize starts from this landscape shape
// and swaps the sides for an upright picture.
constexpr std::array<TPrintSize, 4> kPrintSizes = {{
    // width  height      print
    {1000, 700},   // 13x9
    {1200, 800},   // 15x10
    {1400, 1000},  // 18x13
    {1700, 1200},  // 21x15
}};

constexpr double kMaxSide = std::numeric_limits<std::int32_t>::max();

// Rounds one side to an int32; the checks run on the double so that no
// conversion can wrap or trap first. Anything that rounds below 1 answers 0
// for the caller to report.
std::int32_t CheckedSide(double side) {
    // This test has to come first: NaN compares false with everything, so it would pass both range
    // checks below and reach the cast. A picture with a zero side can produce it through 0 / 0.
    if (!std::isfinite(side)) throw ETargetSizeError("Invalid target size");
    if (side >= kMaxSide + 0.5) throw ETargetSizeError("Invalid target size: the image would be too large");
    if (side <= 0) return 0;
    return static_cast<std::int32_t>(base::Round(side));
}

}  // namespace

namespace detail {

// Text that is no integer raises EConvertError inside QualityTextToInt, while an integer below 1
// raises ETargetSizeError here.
std::int32_t PositiveBoxValue(std::string_view text) {
    const std::int32_t value = QualityTextToInt(text);
    if (value < 1) throw ETargetSizeError(base::Format("Invalid target size: %d", {value}));
    return value;
}

base::TSize CheckedTargetSize(double width, double height) {
    base::TSize size{CheckedSide(width), CheckedSide(height)};
    // A side that rounds to nothing would make an empty image that is then
    // silently not saved.
    if (size.Width < 1 || size.Height < 1)
        throw ETargetSizeError(base::Format("Invalid target size: %d x %d", {size.Width, size.Height}));
    return size;
}

}  // namespace detail

// Only the exact text "0" is replaced. A text such as " 0" stays and is refused later by
// PositiveBoxValue, if the selected mode reads that box.
bool CorrectTargetSizeTexts(TTargetSizeSettings& settings) {
    bool changed = false;
    if (settings.edPercent == "0") {
        settings.edPercent = "10";
        changed = true;
    }
    if (settings.edLength == "0") {
        settings.edLength = "100";
        changed = true;
    }
    return changed;
}

// "2,5" fails the first attempt and is read as 2.5 on the second. The 0 for unreadable text is no
// error here; ComputeTargetSize refuses it as a resolution.
double ParseDecimal(std::string_view text) {
    if (std::optional<double> value = base::TryStrToFloat(text)) return *value;
    std::string dotted(text);
    std::replace(dotted.begin(), dotted.end(), ',', '.');
    if (std::optional<double> value = base::TryStrToFloat(dotted)) return *value;
    return 0;
}

base::TSize ComputePrintPhotoSize(const TTargetSizeSettings& settings, std::int32_t imageWidth,
                                  std::int32_t imageHeight) {
    // An index outside the table, such as -1 for no selection, falls back to the first print.
    const std::int32_t row = settings.cmbPhotoSize >= 0 && settings.cmbPhotoSize < std::ssize(kPrintSizes)
                                 ? settings.cmbPhotoSize
                                 : 0;
    // The table holds the low-quality sizes, so Low keeps factor 1. The 15x10 print becomes 1800 x
    // 1200 at Standard and 2400 x 1600 at High.
    double factor = 1;
    if (settings.cmbPhotoQuality == TPhotoQuality::High) factor = 2;
    if (settings.cmbPhotoQuality == TPhotoQuality::Standard) factor = 1.5;
    std::int32_t pw = static_cast<std::int32_t>(base::Round(kPrintSizes[row].Width * factor));
    std::int32_t ph = static_cast<std::int32_t>(base::Round(kPrintSizes[row].Height * factor));

    // The print takes the picture's orientation; a square keeps the landscape print.
    if ((imageWidth < imageHeight && ph < pw) || (imageHeight < imageWidth && pw < ph)) std::swap(pw, ph);

    const TPhotoCut cut = settings.cmbPhotoCut;
    // Deform is left out: it keeps the plain print size and lets the picture be stretched to it.
    const bool keepsProportions = cut == TPhotoCut::Normal || cut == TPhotoCut::CutOff || cut == TPhotoCut::Borders;
    if (keepsProportions && imageWidth > 0 && imageHeight > 0) {
        // Borders adjusts the print's longer side, the other two cuts its shorter one. For a 4000
        // x 3000 picture on a 2000 x 1400 print, Borders gives 1867 x 1400 and CutOff 2000 x 1500.
        const bool borders = cut == TPhotoCut::Borders;
        const double w = imageWidth;
        const double h = imageHeight;
        // One side follows the picture's proportions; an extreme picture can
        // ask for a side beyond 32 bits.
        if ((ph < pw && borders) || (ph >= pw && !borders))
            pw = CheckedSide(w / h * ph);
        else
            ph = CheckedSide(h / w * pw);
    }
    return {pw, ph};
}

base::TSize ComputeTargetSize(const TTargetSizeSettings& settings, std::int32_t width, std::int32_t height) {
    const double w = width;
    const double h = height;
    base::TSize size{width, height};
    switch (settings.cmbResampleTo) {
        case TResampleTo::Resolution: {
            const std::string& item = settings.cmbResolution;
            // The number is the text before the first space, so "2.5 Mpix" gives 2.5; without a
            // space the whole item is parsed.
            const double megapixels = ParseDecimal(item.substr(0, item.find(' ')));
            const double pixels = megapixels * 1000000.0;
            if (item.empty()) throw ETargetSizeError("Invalid target size: no resolution is selected");
            // Beyond 1e15 pixels the size is out of range anyway; the bound
            // keeps the rounding inside 64 bits.
            if (!(pixels > 0.5 && pixels < 1e15)) throw ETargetSizeError("Invalid target size: " + item);
            // The square root turns the ratio of areas into a ratio of sides: 4000 x 3000 at 3
            // Mpix gives sqrt(12 / 3) = 2, hence 2000 x 1500.
            const double g = std::sqrt(w * h / static_cast<double>(base::Round(pixels)));
            size = detail::CheckedTargetSize(w / g, h / g);
            break;
        }
        case TResampleTo::PercentOfOriginal: {
            const double f = detail::PositiveBoxValue(settings.edPercent) / 100.0;
            size = detail::CheckedTargetSize(w * f, h * f);
            break;
        }
        case TResampleTo::ExactWidthHeight:
            size = {detail::PositiveBoxValue(settings.edWidth), detail::PositiveBoxValue(settings.edHeight)};
            break;
        case TResampleTo::MaxWidthOrHeight: {
            // Dividing by the larger ratio makes both sides fit. For 4000 x 3000 in an 800 x 800
            // box the ratios are 5 and 3.75, so the result is 800 x 600. A ratio below 1 enlarges,
            // which the check after the switch may undo.
            const double g = std::max(w / detail::PositiveBoxValue(settings.edWidth),
                                      h / detail::PositiveBoxValue(settings.edHeight));
            size = detail::CheckedTargetSize(w / g, h / g);
            break;
        }
        case TResampleTo::LongerSide: {
            const double l = detail::PositiveBoxValue(settings.edLength);
            // The longer side becomes exactly l and the other follows: 3000 x 4000 with l = 800
            // gives 600 x 800. A square takes the second branch and gets l on both sides.
            size = height < width ? detail::CheckedTargetSize(l, h / w * l) : detail::CheckedTargetSize(w / h * l, l);
            break;
        }
        case TResampleTo::PhotoSize: {
            const base::TSize print = ComputePrintPhotoSize(settings, width, height);
            // The sides are whole already, but a very long, thin picture can have one rounded to
            // 0, which is refused here.
            size = detail::CheckedTargetSize(print.Width, print.Height);
            break;
        }
        case TResampleTo::FileSize:
        case TResampleTo::CarbonCopy:
        default:
            return size;
    }
    // Growing one side only is allowed; growing both needs "Can enlarge".
    if (width < size.Width && height < size.Height && !settings.chkCanEnlarge) size = {width, height};
    return size;
}

void ExpandImageBorders(imaging::TImageData& image, std::int32_t deltaWidth, std::int32_t deltaHeight) {
    if (deltaWidth == 0 && deltaHeight == 0) return;
    if ((deltaWidth < 0 && deltaHeight > 0) || (deltaWidth > 0 && deltaHeight < 0))
        throw ETargetSizeError("Invalid border calculation");
    if (!imaging::IsImageValid(image)) return;
    // The sums are made in 64 bits so that a large side plus a large delta cannot overflow before
    // the range checks.
    const std::int64_t newWidth = std::int64_t{image.Width} + deltaWidth;
    const std::int64_t newHeight = std::int64_t{image.Height} + deltaHeight;
    // A cut larger than the image leaves no pixel.
    if (newWidth < 1 || newHeight < 1) throw ETargetSizeError("Invalid border calculation");
    // The result is built apart and moved into image only at the end, so an exception on the way
    // leaves the caller's picture untouched.
    imaging::TImageData expanded;
    if (newWidth > kMaxSide || newHeight > kMaxSide ||
        !imaging::CreateImageData(static_cast<std::int32_t>(newWidth), static_cast<std::int32_t>(newHeight),
                                  image.Format, expanded))
        throw ETargetSizeError(base::Format("Cannot create an image of %d x %d", {newWidth, newHeight}));
    // Pixels of an indexed format are only numbers into a palette, so the new image needs the same
    // one to show the same colours.
    expanded.Palette = image.Palette;
    // The new image starts as zero bytes: the borders come out black, and
    // fully transparent where there is alpha.
    const bool copied =
        deltaWidth > 0 || deltaHeight > 0
            ? imaging::CopyImageRect(image, 0, 0, image.Width, image.Height, expanded, deltaWidth / 2,
                                     deltaHeight / 2)
            : imaging::CopyImageRect(image, -(deltaWidth / 2), -(deltaHeight / 2), expanded.Width, expanded.Height,
                                     expanded, 0, 0);
    if (!copied) throw ETargetSizeError("Invalid border calculation");
    image = std::move(expanded);
}

void ApplyExactPrintSize(const TTargetSizeSettings& settings, imaging::TImageData& image) {
    if (settings.cmbResampleTo != TResampleTo::PhotoSize) return;
    if (settings.cmbPhotoCut != TPhotoCut::CutOff && settings.cmbPhotoCut != TPhotoCut::Borders) return;
    // Passing 0 x 0 skips both the turning and the proportion step, which gives the bare landscape
    // print.
    base::TSize print = ComputePrintPhotoSize(settings, 0, 0);
    if ((print.Height < print.Width && image.Width < image.Height) ||
        (print.Width < print.Height && image.Height < image.Width))
        std::swap(print.Width, print.Height);
    // Continuing the 2000 x 1400 print: a 2000 x 1500 picture gets deltas 0 and -100 and loses 50
    // rows at the top and 50 at the bottom. One of 1867 x 1400 gets 133 more columns, 66 on the
    // left and 67 on the right, as the halving drops the remainder.
    ExpandImageBorders(image, print.Width - image.Width, print.Height - image.Height);
}

}  // namespace app
