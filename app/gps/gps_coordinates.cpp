/*
 * Finds where a photo was taken by matching its capture time against the fixes of GPX files.
 * LoadGPXFiles reads a folder's files into one list by way of ReadGPXFile, ReadGPXPoints and
 * ReadPoint, while ParseGpxTime turns the written times into local clock time plus the user's
 * shift. The list is then sorted by time, which FindImageGPSPosition needs for its binary search.
 * That search answers with a recorded fix or a point worked out between two neighbours, and adds
 * the position to the photo's information lines. A time of 0 stands for no time throughout.
 */
#include "app/gps/gps_coordinates.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "app/common/unit_functions.h"
#include "base/stream.h"
#include "metadata/exif_services.h"
#include "platform/files.h"
#include "platform/find_files.h"
#include "platform/ui/form.h"
#include "platform/xml_dom.h"

namespace app {

namespace {

constexpr std::string_view kDirKey = "GPSDir";
constexpr std::string_view kShiftKey = "GPSShift";

constexpr double kHoursPerDay = 24.0;
constexpr std::int64_t kSecondsPerDay = 86400;
/// The day count of 1 January 1970.
constexpr std::int64_t kUnixEpochDay = 25569;
/// Day counts of 1 January 0001 and of the day after 31 December 9999.
constexpr base::TDateTime kFirstDay = -693593.0;
constexpr base::TDateTime kDayAfterLast = 2958466.0;

/// Two fixes further apart than this in time or distance say nothing about
/// where the photographer was in between.
constexpr base::TDateTime kMaxGap = 5.0 / kHoursPerDay;
constexpr double kMaxDistanceKm = 1.0;

/// Elevations outside this range are taken for noise of the receiver.
constexpr double kLowestElevation = -10000.0;
constexpr double kHighestElevation = 100000.0;
/// Position lines carry an elevation only above this.
constexpr std::int32_t kLowestShownElevation = -10000;

constexpr std::size_t kMaxNameUnits = 100;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Exactly count digits at pos; the cursor moves past them.
bool ReadNumber(std::string_view s, std::size_t& pos, std::size_t count, int& value) {
    // The subtraction is unsigned, so pos must not exceed the length; the parser steps over a
    // separator only after Next has confirmed it. On failure pos stays put, but value may already
    // hold some of the digits.
    if (s.size() - pos < count) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = s[pos + i];
        if (!IsDigit(c)) return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

bool Next(std::string_view s, std::size_t pos, char c) { return pos < s.size() && s[pos] == c; }

std::optional<double> NumberOf(std::string_view text) { return base::TryStrToFloat(base::Trim(text)); }

std::optional<double> NumberAttribute(const platform::TXmlNode& node, std::string_view name) {
    const auto attribute = node.Attribute(name);
    if (!attribute) return std::nullopt;
    return NumberOf(attribute->Value());
}

// Gives nothing for a fix without readable coordinates, with one beyond 90 or 180 degrees, or
// without a usable time, since points are looked up by time. An unreadable or out-of-range
// elevation costs just the elevation, which keeps its default.
std::optional<TGPSPoint> ReadPoint(const platform::TXmlNode& node, char kind, double shiftHours) {
    const auto latitude = NumberAttribute(node, "lat");
    const auto longitude = NumberAttribute(node, "lon");
    if (!latitude || !longitude || std::fabs(*latitude) > 90.0 || std::fabs(*longitude) > 180.0)
        return std::nullopt;
    TGPSPoint point;
    point.Latitude = *latitude;
    point.Longitude = *longitude;
    point.Kind = kind;
    for (const platform::TXmlNode& child : node.Children()) {
        if (!child.IsElement()) continue;
        const std::string name = child.LocalName();
        if (name == "ele") {
            const auto elevation = NumberOf(child.TextContent());
            if (elevation && *elevation > kLowestElevation && *elevation < kHighestElevation)
                point.Elevation = static_cast<std::int32_t>(base::Round(*elevation));
        } else if (name == "time") {
            point.Time = ParseGpxTime(child.TextContent(), shiftHours);
        } else if (name == "name" && kind == 'W') {
            point.Name = std::string(CutToUtf16Units(base::Trim(child.TextContent()), kMaxNameUnits));
        }
    }
    if (point.Time == 0) return std::nullopt;
    return point;
}

// Looks at direct children and compares local names, so a namespace prefix in the file makes no
// difference.
std::vector<platform::TXmlNode> ChildElements(const platform::TXmlNode& node, std::string_view localName) {
    std::vector<platform::TXmlNode> found;
    for (const platform::TXmlNode& child : node.Children())
        if (child.IsElement() && child.LocalName() == localName) found.push_back(child);
    return found;
}

// A file that is too large or cannot be read comes back as a state in the report, with points
// untouched, so LoadGPXFiles can go on to the next one.
TGPXFileReport ReadGPXFile(const std::string& folder, const platform::TFoundItem& item, double shiftHours,
                           TGPSPointList& points) {
    TGPXFileReport report;
    report.FileName = item.Name;
    if (item.Size > kMaxGPXFileBytes) {
        report.State = TGPXFileState::TooLarge;
        return report;
    }
    std::vector<std::uint8_t> bytes;
    try {
        base::TFileStream file(folder + item.Name, base::TFileMode::fmOpenRead);
        // Asked again: the file may have grown since it was listed.
        const std::int64_t size = file.Size();
        if (size > kMaxGPXFileBytes) {
            report.State = TGPXFileState::TooLarge;
            return report;
        }
        bytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
        // The buffer is cut to the bytes really read, so the parser sees no zero padding after a
        // short read; a negative count becomes 0.
        bytes.resize(static_cast<std::size_t>(
            std::max<std::int64_t>(file.Read(bytes.data(), static_cast<std::int64_t>(bytes.size())), 0)));
    } catch (const std::exception&) {
        report.State = TGPXFileState::Unreadable;
        return report;
    }
    report = ReadGPXPoints(bytes, shiftHours, points);
    // The parser's report replaced the earlier one whole, so the name has to be set again.
    report.FileName = item.Name;
    return report;
}

void ShowStatus(platform::ui::TComponent* label, const std::string& text) {
    if (label) label->SetCaption(text);
}

void AppendPositionLines(base::TStringList& list, const TGPSPoint& point) {
    list.push_back("LatitudeR=" + FloatToFixed(6, point.Latitude));
    list.push_back("LongitudeR=" + FloatToFixed(6, point.Longitude));
    list.push_back("Latitude=" + LatitudeText(point.Latitude));
    list.push_back("Longitude=" + LongitudeText(point.Longitude));
    if (point.Elevation > kLowestShownElevation) list.push_back("Elevation=" + std::to_string(point.Elevation));
}

// The capture time; a date the camera left empty ("0000:00:00 ...") is no
// time, so the next line is asked.
base::TDateTime PhotoTime(const base::TStringList& list) {
    for (std::string_view key : {"DateTimeOriginal", "DateTime"}) {
        const base::TDateTime t = metadata::ExifDateTimeToDateTime(LookupKey(list, key));
        if (t != 0) return t;
    }
    return 0;
}

// The point between A and B at the fraction w of the way (by time). The
// shorter way round is taken across the 180th meridian.
TGPSPoint Interpolate(const TGPSPoint& a, const TGPSPoint& b, double w) {
    TGPSPoint point;
    point.Latitude = a.Latitude + (b.Latitude - a.Latitude) * w;
    // From 179.9 to -179.9 the plain difference is -359.8, which becomes 0.2 degrees eastwards; at
    // w = 0.75 the sum is 180.05, brought back to -179.95.
    double east = b.Longitude - a.Longitude;
    if (east > 180.0) east -= 360.0;
    if (east < -180.0) east += 360.0;
    double longitude = a.Longitude + east * w;
    if (longitude > 180.0) longitude -= 360.0;
    if (longitude < -180.0) longitude += 360.0;
    point.Longitude = longitude;
    const bool aHas = a.Elevation != kNoElevation;
    const bool bHas = b.Elevation != kNoElevation;
    if (aHas && bHas) {
        point.Elevation = static_cast<std::int32_t>(base::Round(b.Elevation * w + a.Elevation * (1.0 - w)));
    } else {
        // A missing elevation is no height of 0 m (or -100 km): only the
        // nearer fix may lend its own.
        const TGPSPoint& nearer = w <= 0.5 ? a : b;
        // Exactly half way, A counts as the nearer. If the nearer fix has no elevation, the result
        // has none, even when the other fix has one.
        point.Elevation = nearer.Elevation;
    }
    return point;
}

}  // namespace

void SaveGPSSettings(platform::TIniFile& Ini, std::string_view Section, const TGPSSettings& Settings) {
    Ini.WriteString(Section, kDirKey, Settings.Dir);
    Ini.WriteFloat(Section, kShiftKey, Settings.ShiftR);
}

void LoadGPSSettings(const platform::TIniFile& Ini, std::string_view Section, TGPSSettings& Settings) {
    // Without a stored folder the source directory itself is searched, since GPXFolder puts "."
    // below it. An empty Dir is different: LoadGPXFiles then loads nothing.
    Settings.Dir = Ini.ReadString(Section, kDirKey, ".");
    Settings.ShiftR = Ini.ReadFloat(Section, kShiftKey, 0.0);
}

// Accepts YYYY-MM-DD alone, which means midnight, or followed by T and at least the hour, then an
// optional zone: Z, or a sign with hh, hhmm or hh:mm. Leftover characters or an impossible date
// give 0. Without a zone the written time is taken as local already.
base::TDateTime ParseGpxTime(std::string_view Text, double ShiftHours) {
    const std::string text = base::Trim(Text);
    const std::string_view s = text;
    base::TDateParts parts;
    std::size_t pos = 0;
    if (!ReadNumber(s, pos, 4, parts.Year) || !Next(s, pos++, '-') || !ReadNumber(s, pos, 2, parts.Month) ||
        !Next(s, pos++, '-') || !ReadNumber(s, pos, 2, parts.Day))
        return 0;
    bool zoned = false;
    int offsetMinutes = 0;
    if (pos < s.size()) {
        if (!Next(s, pos++, 'T') || !ReadNumber(s, pos, 2, parts.Hour)) return 0;
        if (Next(s, pos, ':')) {
            if (!ReadNumber(s, ++pos, 2, parts.Minute)) return 0;
            if (Next(s, pos, ':')) {
                if (!ReadNumber(s, ++pos, 2, parts.Second)) return 0;
                if (Next(s, pos, '.')) {
                    // Three digits are kept, filled up or cut: ".5" becomes 500 and ".1234"
                    // becomes 123. A point with no digit after it is refused.
                    const std::size_t first = ++pos;
                    while (pos < s.size() && IsDigit(s[pos])) ++pos;
                    if (pos == first) return 0;
                    // Milliseconds are what a date-time value keeps.
                    for (std::size_t i = 0; i < 3; ++i)
                        parts.MilliSecond = parts.MilliSecond * 10 + (first + i < pos ? s[first + i] - '0' : 0);
                }
            }
        }
        if (Next(s, pos, 'Z')) {
            zoned = true;
            ++pos;
        } else if (Next(s, pos, '+') || Next(s, pos, '-')) {
            const int sign = s[pos++] == '-' ? -1 : 1;
            int hours = 0, minutes = 0;
            if (!ReadNumber(s, pos, 2, hours)) return 0;
            if (Next(s, pos, ':')) {
                if (!ReadNumber(s, ++pos, 2, minutes)) return 0;
            } else if (pos < s.size() && !ReadNumber(s, pos, 2, minutes)) {
                return 0;
            }
            if (hours > 23 || minutes > 59) return 0;
            zoned = true;
            offsetMinutes = sign * (hours * 60 + minutes);
        }
        if (pos != s.size()) return 0;
    }
    const auto written = base::TryEncodeDateTime(parts);
    if (!written) return 0;
    base::TDateTime local = *written;
    if (zoned) {
        // The moment in UTC, then this machine's clock at that moment: the
        // offset of that day (summer time or not), which is what a camera
        // set to local time showed.
        base::TDateParts day = parts;
        // Midnight encodes to a whole day count, so the seconds can be added up in integers and
        // lose nothing to floating-point rounding.
        day.Hour = day.Minute = day.Second = day.MilliSecond = 0;
        const auto days = static_cast<std::int64_t>(base::EncodeDateTime(day));
        // 2 January 1970 is day 25570, which gives 1 day or 86400 seconds. The offset is taken off
        // because a zone ahead of UTC shows a later clock: 12:00 at +02:00 is 10:00 UTC.
        const std::int64_t seconds = (days - kUnixEpochDay) * kSecondsPerDay + parts.Hour * 3600 +
                                     parts.Minute * 60 + parts.Second - offsetMinutes * 60;
        local = base::UnixTimeToLocalDateTime(seconds, std::int64_t{parts.MilliSecond} * 1'000'000);
        if (local == 0) return 0;
    }
    if (ShiftHours != 0) local += ShiftHours / kHoursPerDay;
    // The negated form refuses a NaN as well, which compares false with everything and would upset
    // the sort and the search by time.
    if (!(local > kFirstDay && local < kDayAfterLast)) return 0;
    return local;
}

// Reads wpt elements and the trkpt elements inside trk and trkseg. They are gathered in a list of
// their own first, so Points grows by all the usable points of the file or, when it is refused, by
// none.
TGPXFileReport ReadGPXPoints(std::span<const std::uint8_t> Bytes, double ShiftHours, TGPSPointList& Points,
                             std::size_t MaxPoints) {
    TGPXFileReport report;
    const std::unique_ptr<platform::TXmlDocument> document = platform::TXmlDocument::Parse(Bytes);
    if (!document || document->DocumentElement().LocalName() != "gpx") {
        report.State = TGPXFileState::NotGPX;
        return report;
    }
    const platform::TXmlNode root = document->DocumentElement();
    TGPSPointList found;
    for (const platform::TXmlNode& wpt : ChildElements(root, "wpt"))
        if (auto point = ReadPoint(wpt, 'W', ShiftHours)) found.push_back(std::move(*point));
    for (const platform::TXmlNode& trk : ChildElements(root, "trk"))
        for (const platform::TXmlNode& segment : ChildElements(trk, "trkseg"))
            for (const platform::TXmlNode& trkpt : ChildElements(segment, "trkpt"))
                if (auto point = ReadPoint(trkpt, 'T', ShiftHours)) found.push_back(std::move(*point));
    // The first test keeps the subtraction from wrapping below zero. With MaxPoints 10, 7 points
    // held and 4 found, 7 > 6 refuses the file; with 3 found, 7 > 7 is false and they fit.
    if (found.size() > MaxPoints || Points.size() > MaxPoints - found.size()) {
        report.State = TGPXFileState::TooManyPoints;
        return report;
    }
    report.Points = found.size();
    if (!found.empty()) {
        const auto [first, last] = std::minmax_element(
            found.begin(), found.end(), [](const TGPSPoint& a, const TGPSPoint& b) { return a.Time < b.Time; });
        report.First = first->Time;
        report.Last = last->Time;
    }
    Points.insert(Points.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    return report;
}

// A Dir that starts with the path delimiter is used as it is; another is taken below the source
// directory, so with "/" as the delimiter "tracks" and "/photos" give "/photos/tracks/".
std::string GPXFolder(const TGPSSettings& Settings, std::string_view SourceDirectory) {
    std::string folder = platform::IncludeTrailingPathDelimiter(Settings.Dir);
    if (!folder.starts_with(platform::kPathDelim))
        folder = platform::IncludeTrailingPathDelimiter(SourceDirectory) + folder;
    return folder;
}

void LoadGPXFiles(TGPSPointList& List, const TGPSSettings& Settings, std::string_view SourceDirectory,
                  platform::ui::TComponent* StatusLabel, const TTranslateFunc& Translate,
                  const TGPXFileCallBack& Callback) {
    const auto tr = [&](std::string_view text) { return Translate ? Translate(text) : std::string(text); };
    List.clear();
    if (Settings.Dir.empty()) return;
    const std::string folder = GPXFolder(Settings, SourceDirectory);
    std::vector<platform::TFoundItem> files;
    platform::FindFiles(folder, "*.gpx", [&](const platform::TFoundItem& item) {
        if (item.IsPlainFile && !item.IsHidden) files.push_back(item);
        return true;
    });
    // Reading in name order also settles, through the stable sort below, the order of fixes from
    // different files that share the same time.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
    for (const platform::TFoundItem& item : files) {
        ShowStatus(StatusLabel, tr("Loading GPX file") + ": " + item.Name);
        // The callback runs twice for a file: with false and just the name before reading, then
        // with true and the outcome, also when the file was refused.
        if (Callback) Callback(false, TGPXFileReport{item.Name});
        const TGPXFileReport report = ReadGPXFile(folder, item, Settings.ShiftR, List);
        if (Callback) Callback(true, report);
    }
    ShowStatus(StatusLabel, tr("Sorting GPS points") + " (" + std::to_string(List.size()) + ")");
    std::stable_sort(List.begin(), List.end(), [](const TGPSPoint& a, const TGPSPoint& b) { return a.Time < b.Time; });
}

// Points must be sorted by time. When the answer is false, Point is back at its defaults and
// InfoList is unchanged.
bool FindImageGPSPosition(base::TStringList& InfoList, const TGPSPointList& Points, TGPSPoint& Point) {
    Point = TGPSPoint{};
    if (Points.size() < 2) return false;
    const base::TDateTime t = PhotoTime(InfoList);
    // Inside these limits the search below cannot end past the last point, and when the time found
    // is not t itself there is a point before it, so after - 1 is valid.
    if (t == 0 || t < Points.front().Time || t > Points.back().Time) return false;
    const auto byTime = [](const TGPSPoint& p, base::TDateTime time) { return p.Time < time; };
    const auto after = std::lower_bound(Points.begin(), Points.end(), t, byTime);
    if (after->Time == t) {
        // Of several fixes at that very moment a waypoint, marked on
        // purpose, says most.
        auto at = after;
        for (auto p = after; p != Points.end() && p->Time == t; ++p)
            if (p->Kind == 'W') {
                at = p;
                break;
            }
        Point = *at;
    } else {
        const TGPSPoint& a = *(after - 1);
        const TGPSPoint& b = *after;
        // A neighbouring waypoint within five hours is preferred to a computed point, however far
        // the two fixes lie apart. The nearer of two waypoints wins, the earlier on a tie. For a
        // photo at 12:00 between a track point at 11:59 and a waypoint at 12:03, the waypoint is
        // taken.
        const TGPSPoint* waypoint = nullptr;
        for (const TGPSPoint* p : {&a, &b})
            if (p->Kind == 'W' && std::fabs(p->Time - t) <= kMaxGap &&
                (!waypoint || std::fabs(p->Time - t) < std::fabs(waypoint->Time - t)))
                waypoint = p;
        if (waypoint) {
            Point = *waypoint;
        } else {
            if (b.Time - a.Time > kMaxGap ||
                GreatCircleDistance(a.Latitude, a.Longitude, b.Latitude, b.Longitude) > kMaxDistanceKm)
                return false;
            // Here a.Time < t < b.Time, so the divisor is above zero. Fixes at 12:00 and 12:10 put
            // a photo of 12:04 at 0.4 of the way.
            Point = Interpolate(a, b, (t - a.Time) / (b.Time - a.Time));
        }
    }
    AppendPositionLines(InfoList, Point);
    return true;
}

}  // namespace app
