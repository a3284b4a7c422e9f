#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "app/common/retranslator.h"
#include "app/gps/gps_point.h"
#include "base/datetime.h"
#include "base/strings.h"
#include "platform/ini_file.h"

namespace platform::ui {
class TComponent;
}

namespace app {

/// Where the GPX files lie and how far their clock is off.
struct TGPSSettings {
    /// The folder of the GPX files: absolute, or relative to the folder of
    /// the first source file (".", "./tracks", "../gpx").
    std::string Dir = ".";
    /// Hours added to every time read from a GPX file.
    double ShiftR = 0.0;
};

/// "GPSDir" and "GPSShift" of the section.
void SaveGPSSettings(platform::TIniFile& Ini, std::string_view Section, const TGPSSettings& Settings);
/// What SaveGPSSettings wrote; missing keys give "." and 0, a shift that is
/// no finite number gives 0.
void LoadGPSSettings(const platform::TIniFile& Ini, std::string_view Section, TGPSSettings& Settings);

/// A GPX time ("2010-05-03T10:20:30Z", "2010-05-03T12:20:30.250+02:00",
/// "2010-05-03T10:20") as this machine's local time at that moment, plus
/// ShiftHours. A time without a zone is taken as local already. 0 when the
/// text is no time that exists.
base::TDateTime ParseGpxTime(std::string_view Text, double ShiftHours);

/// Files larger than this are not read (their document would take several
/// times as much memory).
inline constexpr std::int64_t kMaxGPXFileBytes = 128 * 1024 * 1024;
/// The most points one load keeps; a file that would go beyond is left out.
inline constexpr std::size_t kMaxGPSPoints = 5'000'000;

/// How reading one GPX file went.
enum class TGPXFileState {
    Read,           // parsed; Points says how many points it gave
    Unreadable,     // the file could not be opened or read
    TooLarge,       // above kMaxGPXFileBytes
    NotGPX,         // not well-formed XML, or its root is no "gpx" element
    TooManyPoints,  // its points would pass kMaxGPSPoints
};

struct TGPXFileReport {
    /// The file's name without its folder.
    std::string FileName;
    TGPXFileState State = TGPXFileState::Read;
    /// Points the file gave (0 unless State is Read).
    std::size_t Points = 0;
    /// The earliest and the latest time among them.
    base::TDateTime First = 0;
    base::TDateTime Last = 0;
};

/// Appends the waypoints ("wpt" below the root) and the track points
/// ("trkpt" of every "trkseg" of every "trk") of a GPX document to Points.
/// A point is taken when its "lat" and "lon" are numbers on the globe and its
/// "time" reads (ParseGpxTime with ShiftHours); "ele" and a waypoint's "name"
/// are optional. Nothing is added when the points would make Points longer
/// than MaxPoints. Never raises for any bytes.
TGPXFileReport ReadGPXPoints(std::span<const std::uint8_t> Bytes, double ShiftHours, TGPSPointList& Points,
                             std::size_t MaxPoints = kMaxGPSPoints);

/// The folder the GPX files are read from, with a separator at its end.
std::string GPXFolder(const TGPSSettings& Settings, std::string_view SourceDirectory);

/// Told before (Processed false: only FileName is set) and after each file.
using TGPXFileCallBack = std::function<void(bool Processed, const TGPXFileReport& File)>;

/// Clears List and fills it with the points of every visible "*.gpx" file
/// of the GPX folder (in name order), then sorts it by time; points of the
/// same time keep the order they were read in. StatusLabel (may be null)
/// shows which file is read; Callback may be empty. An empty Dir reads
/// nothing.
void LoadGPXFiles(TGPSPointList& List, const TGPSSettings& Settings, std::string_view SourceDirectory,
                  platform::ui::TComponent* StatusLabel, const TTranslateFunc& Translate,
                  const TGPXFileCallBack& Callback);

/// The position of a photo from its capture time (the "DateTimeOriginal"
/// line of its information list, else "DateTime") in Points (sorted by
/// time). Point is cleared first (no elevation). A point of exactly that
/// time is taken as it is; between two points a waypoint up to 5 hours
/// away wins; otherwise two track points up to 1 km and 5 hours apart are
/// interpolated by time. When a position is found the lines "LatitudeR",
/// "LongitudeR", "Latitude", "Longitude" and, with an elevation,
/// "Elevation" are appended to InfoList and the answer is true.
bool FindImageGPSPosition(base::TStringList& InfoList, const TGPSPointList& Points, TGPSPoint& Point);

}  // namespace app
