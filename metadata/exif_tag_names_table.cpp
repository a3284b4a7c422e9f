// The names the image information list gives to tags. Users see these names
// and later steps look lines up by them, so every spelling is kept as it has
// always been, "Brand", "FocusNumber" and "FicalPlaneResolutionUnit"
// included.
#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

#include "base/format.h"
#include "base/strings.h"
#include "metadata/exif_reader.h"
#include "metadata/exif_tag_names.h"
#include "metadata/maker_note_lines.h"

namespace metadata {

namespace {

// What a name does to the tag's value text.
enum class TValueRule : std::uint8_t {
    // The default for rows that give no rule: the value text passes through as the reader built
    // it.
    Keep,
    Fraction,   // shortest fraction form
    Drop,       // no line for this tag
    IsoNumber,  // "0,200" keeps "200"
    LensName,   // hex lens data becomes the lens name
};

// One row of a name table. Tag is the search key, so rows must stand in strictly ascending order
// of it. An empty Name makes ExifTagName fall back to the generic name, and in these tables it
// goes together with the Drop rule.
struct TTagName {
    std::uint16_t Tag;
    std::string_view Name;
    TValueRule Rule = TValueRule::Keep;
};

// A short alias that keeps the table rows narrow.
constexpr auto F = TValueRule::Fraction;

// IFD0, its chain and the Exif IFD; sorted by tag.
constexpr TTagName kMainNames[] = {
    // tag   name                             rule
    {0x0100, "ImageWidth"},
    {0x0101, "ImageLength"},
    {0x0102, "BitsPerSample"},
    {0x0103, "Compression"},
    {0x0106, "PhotometricInterpretation"},
    {0x010E, "ImageDescription"},
    {0x010F, "Brand"},
    {0x0110, "Model"},
    {0x0111, "StripOffsets"},
    {0x0112, "Orientation"},
    {0x0115, "SamplesPerPixel"},
    {0x0116, "RowsPerStrip"},
    {0x0117, "StripByteCounts"},
    {0x011A, "XResolution", F},
    {0x011B, "YResolution", F},
    {0x011C, "PlanarConfiguration"},
    {0x0128, "ResolutionUnit"},
    {0x012D, "TransferFunction"},
    {0x0131, "Software"},
    {0x0132, "DateTime"},
    {0x013B, "Artist"},
    {0x013E, "WhitePoint"},
    {0x013F, "PrimaryChromaticities"},
    {0x0201, "ThumbnailOffset"},
    {0x0202, "ThumbnailSize"},
    {0x0211, "YCbCrCoefficients"},
    {0x0212, "YCbCrSubSampling"},
    {0x0213, "YCbCrPositioning"},
    {0x0214, "ReferenceBlackWhite"},
    {0x8298, "Copyright"},
    {0x829A, "ExposureTime", F},
    {0x829D, "FocusNumber"},
    {0x8769, "Exif IFD"},
    {0x8822, "ExposureProgram"},
    {0x8824, "SpectralSensitivity"},
    {0x8825, "GPS Info Pointer"},
    {0x8827, "ISOSpeedRatings"},
    {0x8828, "OECF"},
    {0x9000, "ExifVersion"},
    {0x9003, "DateTimeOriginal"},
    {0x9004, "DateTimeDigitized"},
    {0x9101, "ComponentsConfiguration"},
    {0x9102, "CompressedBitsPerPixel", F},
    {0x9201, "ShutterSpeedValue", F},
    {0x9202, "ApertureValue"},
    {0x9203, "BrightnessValue"},
    {0x9204, "ExposureBiasValue"},
    {0x9205, "MaxApertureValue", F},
    {0x9206, "SubjectDistance"},
    {0x9207, "MeteringMode"},
    {0x9208, "LightSource"},
    {0x9209, "Flash"},
    {0x920A, "FocalLength"},
    {0x927C, "MakerNote"},
    {0x9286, "UserComment"},
    {0x9290, "SubSecTime"},
    {0x9291, "SubSecTimeOriginal"},
    {0x9292, "SubSecTimeDigitized"},
    {0xA000, "FlashPixVersion"},
    {0xA001, "ColorSpace"},
    {0xA002, "Width"},
    {0xA003, "Height"},
    {0xA005, "Interoperability IFD Pointer"},
    {0xA20B, "FlashEnergy"},
    {0xA20C, "SpatialFrequencyResponse"},
    {0xA20E, "FocalPlaneXResolution"},
    {0xA20F, "FocalPlaneYResolution"},
    {0xA210, "FicalPlaneResolutionUnit"},
    {0xA214, "SubjectLocation"},
    {0xA215, "ExposureIndex"},
    {0xA217, "SensingMethod"},
    {0xA300, "FileSource"},
    {0xA301, "SceneType"},
    {0xA302, "CFAPattern"},
};

// The GPS IFD; the tag is the index.
constexpr std::string_view kGpsNames[] = {
    "GPSVersionID",     "GPSLatitudeRef",      "GPSLatitude",        "GPSLongitudeRef",
    "GPSLongitude",     "GPSAltitudeRef",      "GPSAltitude",        "GPSTimeStamp",
    "GPSSatellites",    "GPSStatus",           "GPSMeasureMode",     "GPSDOP",
    "GPSSpeedRef",      "GPSSpeed",            "GPSTrackRef",        "GPSTrack",
    "GPSImgDirectionRef", "GPSImgDirection",   "GPSMapDatum",        "GPSDestLatitudeRef",
    "GPSDestLatitude",  "GPSDestLongitudeRef", "GPSDestLongitude",   "GPSDestBearingRef",
    "GPSDestBearing",   "GPSDestDistanceRef",  "GPSDestDistance",
};

// A tag missing here is named "Tag XXXX", and ReadExif removes lines with that beginning once the
// walk has succeeded.
constexpr TTagName kInteropNames[] = {
    // tag   name
    {0x0001, "InteroperabilityIndex"},
    {0x0002, "InteroperabilityVersion"},
    {0x1000, "RelatedImageFileFormat"},
    {0x1001, "RelatedImageWidth"},
    {0x1002, "RelatedImageLength"},
};

// Tags outside this table become "CanonTagXXXX" lines. ReadExif removes those only after its call
// to AddCanonLines, so they are still in the list while that runs.
constexpr TTagName kCanonNames[] = {
    // tag   name
    {0x0006, "CanonImage"},
    {0x0007, "CanonFirmware"},
    {0x0008, "CanonImageNumber"},
};

// Names for a Nikon maker note without its own TIFF header. The same number can mean something
// else in kNikonTiffNames: 0x0006 is "ISO" here but "ImageSharpening" there, so the two tables
// cannot be merged.
constexpr TTagName kNikonNames[] = {
    // tag   name
    {0x0003, "Quality"},
    {0x0005, "ImageAdjustment"},
    {0x0006, "ISO"},
    {0x0007, "WhiteBalance"},
    {0x0008, "FocusMode"},
    {0x000A, "DigitalZoom"},
};

// The alias for rows that make no line, used in the table below.
constexpr auto D = TValueRule::Drop;

// The Nikon maker note that carries its own TIFF header; sorted by tag.
// Tags whose name is empty lose their value and so make no line.
constexpr TTagName kNikonTiffNames[] = {
    // tag   name                       rule
    {0x0001, "", D},
    {0x0002, "ISO", TValueRule::IsoNumber},
    {0x0004, "Quality"},
    {0x0005, "WhiteBalance"},
    {0x0006, "ImageSharpening"},
    {0x0007, "FocusMode"},
    {0x0008, "FlashSetting"},
    {0x0009, "FlashDevice"},
    {0x000B, "", D},
    {0x000C, "WB_RBLevels"},
    {0x000D, "ProgramShift"},
    {0x000E, "ExposureDiff"},
    {0x0011, "Preview"},
    {0x0012, "", D},
    {0x0013, "", D},
    {0x0014, "", D},
    {0x0015, "", D},
    {0x0016, "", D},
    {0x0017, "", D},
    {0x0018, "", D},
    {0x0019, "", D},
    {0x001B, "CropHiSpeed"},
    {0x001C, "ExposureTuning"},
    {0x001D, "SerialNumber"},
    {0x001E, "ColorSpace"},
    {0x001F, "VRInfo"},
    {0x0022, "ActiveDLighting"},
    {0x0023, "PictureControl"},
    {0x0024, "WorldTime"},
    {0x0025, "ISOInfo"},
    {0x0083, "LensType"},
    {0x0084, "Lens"},
    {0x0087, "FlashMode"},
    {0x0089, "ShootingMode"},
    {0x008A, "AutoBracketRelease"},
    {0x008B, "LensFStops"},
    {0x0091, "", D},
    {0x0092, "", D},
    {0x0095, "NoiseReduction"},
    {0x0097, "", D},
    {0x0098, "Lens data settings", TValueRule::LensName},
    {0x009E, "RetouchHistory"},
    {0x00A0, "", D},
    {0x00A1, "", D},
    {0x00A2, "", D},
    {0x00A3, "", D},
    {0x00A4, "", D},
    {0x00A5, "", D},
    {0x00A6, "", D},
    {0x00A7, "", D},
    {0x00A8, "", D},
    {0x00AB, "VariProgram"},
    {0x00B0, "MultiExposure"},
    {0x00B1, "HighISONoiseReduction"},
    {0x00B7, "AFInfo2"},
    {0x00B8, "FileInfo"},
};

// True when each tag is greater than the one before it. Equal neighbours fail as well, so a
// duplicate row is caught along with a misplaced one.
template <std::size_t N>
constexpr bool TagsAscend(const TTagName (&table)[N]) {
    for (std::size_t i = 1; i < N; ++i)
        if (table[i - 1].Tag >= table[i].Tag) return false;
    return true;
}
// Find searches by halves and could miss rows in an unsorted table, so a misplaced row stops the
// build here. The GPS names are left out because their position is the tag itself.
static_assert(TagsAscend(kMainNames) && TagsAscend(kInteropNames) && TagsAscend(kCanonNames) &&
              TagsAscend(kNikonNames) && TagsAscend(kNikonTiffNames));

// Binary search in one of the sorted tables; null when the tag has no row. The pointer refers to a
// constant table and stays valid for the whole run.
template <std::size_t N>
const TTagName* Find(const TTagName (&table)[N], std::uint16_t tag) {
    const auto it = std::lower_bound(std::begin(table), std::end(table), tag,
                                     [](const TTagName& row, std::uint16_t t) { return row.Tag < t; });
    // lower_bound stops at the first tag not below the wanted one, so a hit still needs the
    // equality test: 0x0104 in kMainNames lands on 0x0106 and gives null. The end test comes first
    // because a tag above the last row has nothing to compare with.
    return it != std::end(table) && it->Tag == tag ? &*it : nullptr;
}

// The tag is padded to four hex digits, so tag 1 with the prefix "CanonTag" gives "CanonTag0001".
std::string Unnamed(std::string_view prefix, std::uint16_t tag) {
    return std::string(prefix) + base::Format("%.4x", {tag});
}

// Applies the row's rule to value in place and returns the row's name, so a caller must use value
// only after this call. lensType matters to the LensName rule alone.
std::string Named(const TTagName& row, std::string& value, std::optional<std::uint8_t> lensType) {
    switch (row.Rule) {
        case TValueRule::Keep: break;
        // A value that holds several fractions, such as "1/2,3/4", is not a single pair of numbers
        // and stays as it is.
        case TValueRule::Fraction: value = SimplifyFraction(value); break;
        // The reader's AddLine writes no line for an empty value, and that is how the tag
        // disappears from the list.
        case TValueRule::Drop: value.clear(); break;
        // Skips the first two characters whatever they are and keeps up to ten: "0,1600" gives
        // "1600".
        case TValueRule::IsoNumber: value = base::Copy(value, 3, 10); break;
        // WalkEntries looks up the lens type before it names any tag, so it is at hand here even
        // when its entry follows the lens data in the directory.
        case TValueRule::LensName: value = LensNameFromLensData(value, lensType); break;
    }
    return std::string(row.Name);
}

}  // namespace

// Picks the table for the IFD kind, lets the row's rule rewrite value and returns the name. The
// spelling matters beyond display: AddLine compares the result with "Height" to add the Size line,
// and exif_services.cpp finds its lines by these names. For a tag without a row, value is left
// untouched.
std::string ExifTagName(TIfdKind kind, std::uint16_t tag, std::string& value, std::optional<std::uint8_t> lensType) {
    const TTagName* row = nullptr;
    // The prefix for main, Exif, GPS and interoperability IFDs; the maker note kinds replace it
    // below.
    std::string_view unnamed = "Tag ";
    switch (kind) {
        case TIfdKind::Main:
        // Both kinds share one table, so a tag gets the same name in whichever of the two IFDs it
        // stands.
        case TIfdKind::Exif: row = Find(kMainNames, tag); break;
        case TIfdKind::Gps:
            // The 27 names cover tags 0x0000 to 0x001A; a higher tag gets the generic name. No
            // rule applies to GPS values.
            if (tag < std::size(kGpsNames)) return std::string(kGpsNames[tag]);
            break;
        case TIfdKind::Interop: row = Find(kInteropNames, tag); break;
        case TIfdKind::Canon:
            row = Find(kCanonNames, tag);
            unnamed = "CanonTag";
            break;
        case TIfdKind::Nikon:
            row = Find(kNikonNames, tag);
            unnamed = "NikonTag";
            break;
        case TIfdKind::NikonTiff:
            row = Find(kNikonTiffNames, tag);
            unnamed = "Nikon2Tag";
            break;
    }
    if (row && !row->Name.empty()) return Named(*row, value, lensType);
    // Called only for its effect on value; the empty name it returns is ignored.
    if (row) Named(*row, value, lensType);  // a dropped tag keeps its generic name
    return Unnamed(unnamed, tag);
}

}  // namespace metadata
