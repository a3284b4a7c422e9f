/*
 * Maps each single-tag EXIF property to the section and tag that hold it and to its XMP
 * counterpart, and maps GPS tag numbers to XMP names. Both tables are constant arrays read by
 * plain indexing: ExifPropertyInfo uses the property's enum value as the row number,
 * GPSTagToXMPName uses the tag number itself. The first depends on the row order, which
 * RowsInOrder checks while compiling. The GPS names occur in both tables and nothing compares
 * them, so a change to one has to be repeated in the other.
 */
#include <array>

#include "metadata/exif_data.h"

namespace metadata {

namespace {

using enum TExifPropertyID;
using enum TExifSectionKind;
using enum TXMPSchemaKind;
using enum TXMPPropertyKind;

// One row per property kept in a single tag, in the order of TExifPropertyID.
// property               section       tag     schema          XMP name                  XMP kind
constexpr std::array<TExifPropertyInfo, static_cast<std::size_t>(TExifPropertyID::Count)> kProperties{{
    {CameraMake,             esGeneral,   0x010F, xsTIFF,         "Make",                   xpSimple},
    {CameraModel,            esGeneral,   0x0110, xsTIFF,         "Model",                  xpSimple},
    {Software,               esGeneral,   0x0131, xsTIFF,         "Software",               xpSimple},
    {Copyright,              esGeneral,   0x8298, xsDublinCore,   "rights",                 xpAltArray},
    {SpectralSensitivity,    esDetails,   0x8824, xsExif,         "SpectralSensitivity",    xpSimple},
    {RelatedSoundFile,       esDetails,   0xA004, xsExif,         "RelatedSoundFile",       xpSimple},
    {ImageUniqueID,          esDetails,   0xA420, xsExif,         "ImageUniqueID",          xpSimple},
    {InteropTypeName,        esInterop,   0x0001, xsUnknown,      "",                       xpSimple},
    {GPSSatellites,          esGPS,       0x0008, xsExif,         "GPSSatellites",          xpSimple},
    {GPSMapDatum,            esGPS,       0x0012, xsExif,         "GPSMapDatum",            xpSimple},
    {SubsecTime,             esDetails,   0x9290, xsUnknown,      "",                       xpSimple},
    {SubsecTimeOriginal,     esDetails,   0x9291, xsUnknown,      "",                       xpSimple},
    {SubsecTimeDigitized,    esDetails,   0x9292, xsUnknown,      "",                       xpSimple},
    {Title,                  esGeneral,   0x9C9B, xsDublinCore,   "title",                  xpAltArray},
    {Subject,                esGeneral,   0x9C9F, xsDublinCore,   "description",            xpAltArray},
    {ExposureTime,           esDetails,   0x829A, xsExif,         "ExposureTime",           xpSimple},
    {FNumber,                esDetails,   0x829D, xsExif,         "FNumber",                xpSimple},
    {CompressedBitsPerPixel, esDetails,   0x9102, xsExif,         "CompressedBitsPerPixel", xpSimple},
    {ApertureValue,          esDetails,   0x9202, xsExif,         "ApertureValue",          xpSimple},
    {MaxApertureValue,       esDetails,   0x9205, xsExif,         "MaxApertureValue",       xpSimple},
    {SubjectDistance,        esDetails,   0x9206, xsExif,         "SubjectDistance",        xpSimple},
    {FocalLength,            esDetails,   0x920A, xsUnknown,      "",                       xpSimple},
    {ExposureIndex,          esDetails,   0xA215, xsUnknown,      "",                       xpSimple},
    {DigitalZoomRatio,       esDetails,   0xA404, xsExif,         "DigitalZoomRatio",       xpSimple},
    {GPSAltitude,            esGPS,       0x0006, xsExif,         "GPSAltitude",            xpSimple},
    {GPSDOP,                 esGPS,       0x000B, xsExif,         "GPSDOP",                 xpSimple},
    {GPSSpeed,               esGPS,       0x000D, xsExif,         "GPSSpeed",               xpSimple},
    {GPSTrack,               esGPS,       0x000F, xsExif,         "GPSTrack",               xpSimple},
    {GPSImgDirection,        esGPS,       0x0011, xsExif,         "GPSImgDirection",        xpSimple},
    {GPSDestBearing,         esGPS,       0x0018, xsExif,         "GPSDestBearing",         xpSimple},
    {GPSDestDistance,        esGPS,       0x001A, xsExif,         "GPSDestDistance",        xpSimple},
    {ShutterSpeedValue,      esDetails,   0x9201, xsExif,         "ShutterSpeedValue",      xpSimple},
    {BrightnessValue,        esDetails,   0x9203, xsExif,         "BrightnessValue",        xpSimple},
    {ExposureBiasValue,      esDetails,   0x9204, xsExif,         "ExposureBiasValue",      xpSimple},
    {ExposureProgram,        esDetails,   0x8822, xsExif,         "ExposureProgram",        xpSimple},
    {MeteringMode,           esDetails,   0x9207, xsExif,         "MeteringMode",           xpSimple},
    {LightSource,            esDetails,   0x9208, xsExif,         "LightSource",            xpSimple},
    {ColorSpace,             esDetails,   0xA001, xsExif,         "ColorSpace",             xpSimple},
    {SensingMethod,          esDetails,   0xA217, xsExif,         "SensingMethod",          xpSimple},
    {CustomRendered,         esDetails,   0xA401, xsExif,         "CustomRendered",         xpSimple},
    {ExposureMode,           esDetails,   0xA402, xsExif,         "ExposureMode",           xpSimple},
    {SceneCaptureType,       esDetails,   0xA406, xsExif,         "SceneCaptureType",       xpSimple},
    {GainControl,            esDetails,   0xA407, xsExif,         "GainControl",            xpSimple},
    {Contrast,               esDetails,   0xA408, xsExif,         "Contrast",               xpSimple},
    {Saturation,             esDetails,   0xA409, xsExif,         "Saturation",             xpSimple},
    {Sharpness,              esDetails,   0xA40A, xsExif,         "Sharpness",              xpSimple},
    {SubjectDistanceRange,   esDetails,   0xA40C, xsExif,         "SubjectDistanceRange",   xpSimple},
    {GPSDifferential,        esGPS,       0x001E, xsExif,         "GPSDifferential",        xpSimple},
    {GPSStatus,              esGPS,       0x0009, xsExif,         "GPSStatus",              xpSimple},
    {GPSMeasureMode,         esGPS,       0x000A, xsExif,         "GPSMeasureMode",         xpSimple},
    {GPSSpeedRef,            esGPS,       0x000C, xsExif,         "GPSSpeedRef",            xpSimple},
    {GPSTrackRef,            esGPS,       0x000E, xsExif,         "GPSTrackRef",            xpSimple},
    {GPSImgDirectionRef,     esGPS,       0x0010, xsExif,         "GPSImgDirectionRef",     xpSimple},
    {GPSDestBearingRef,      esGPS,       0x0017, xsExif,         "GPSDestBearingRef",      xpSimple},
    {GPSDestDistanceRef,     esGPS,       0x0019, xsUnknown,      "",                       xpSimple},
}};

// Checks that row i describes the property with the value i, which is what lets ExifPropertyInfo
// index instead of search. Only the ID column is looked at: a wrong section, tag number or XMP
// name passes unnoticed, so those need care when a row is added or edited.
constexpr bool RowsInOrder() {
    // If the first two rows changed places, row 0 would hold CameraModel, whose value is 1, and
    // the check would fail at once. A forgotten row is caught as well: the array always has
    // TExifPropertyID::Count elements, so the unfilled one at the end has the ID value 0, which
    // does not match its index.
    for (std::size_t i = 0; i < kProperties.size(); ++i)
        if (static_cast<std::size_t>(kProperties[i].ID) != i) return false;
    return true;
}
// Evaluated by the compiler, so a misplaced row stops the build instead of handing out another
// property's tag at run time. A new enumerator placed before Count therefore needs its row at the
// same position in the same change.
static_assert(RowsInOrder(), "property rows must follow TExifPropertyID");

// GPS tag numbers 0..30 and their XMP names; empty for tags without one.
constexpr std::array<std::string_view, 31> kGPSXMPNames{{
    "GPSVersionID", "", "GPSLatitude", "", "GPSLongitude", "GPSAltitudeRef", "GPSAltitude", "GPSTimeStamp",
    "GPSSatellites", "GPSStatus", "GPSMeasureMode", "GPSDOP", "GPSSpeedRef", "GPSSpeed", "GPSTrackRef",
    "GPSTrack", "GPSImgDirectionRef", "GPSImgDirection", "GPSMapDatum", "", "GPSDestLatitude", "",
    "GPSDestLongitude", "GPSDestBearingRef", "GPSDestBearing", "", "GPSDestDistance", "", "", "",
    "GPSDifferential",
}};

}  // namespace

// The reference points into the constant table and stays valid for the whole run, so callers may
// keep it. In rows with xsUnknown the XMP name is empty, which means there is no XMP counterpart
// to read or write; test the schema or the name before using them.
const TExifPropertyInfo& ExifPropertyInfo(TExifPropertyID id) {
    // The checked access matters for values that are no property, such as Count itself: at()
    // raises std::out_of_range for them, where plain indexing would read past the table.
    return kProperties.at(static_cast<std::size_t>(id));
}

// The tag number is the index: 0x0012 is 18 and gives "GPSMapDatum", while 31 and above fall
// outside the table and give an empty name. Numbers inside it can be empty too, such as 1 or 25,
// so an empty result means no XMP name and not an unknown tag. The number must come from the GPS
// section, since other sections use the same low numbers for other tags, as InteropTypeName does
// with 1. The views refer to string literals and do not expire.
std::string_view GPSTagToXMPName(TTiffTagID id) { return id < kGPSXMPNames.size() ? kGPSXMPNames[id] : ""; }

}  // namespace metadata
