/*
 * Answers questions about a photo from the "Name=Value" lines that ReadExifInfo gathers: its
 * orientation, its date and a short summary for display. Lines are found by prefix and their
 * values cut out at fixed 1-based positions with base::Copy, so the code depends on the exact
 * names the reader writes. The functions that take a file name read the file anew on each call and
 * ignore lines left by a failed walk; the others work only on what the caller passes in.
 */
#include "metadata/exif_services.h"

#include <algorithm>

#include "metadata/exif_reader.h"
#include "platform/file_times.h"

namespace metadata {

namespace {

// The result points into list, so it holds only until the list changes; null when no line matches.
const std::string* FirstLineStartingWith(const base::TStringList& list, std::string_view prefix) {
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const std::string& line) { return line.starts_with(prefix); });
    return it == list.end() ? nullptr : &*it;
}

// The summary's keys in display order. A key matches the first line that
// begins with it, so "ISO" also takes an ISOSpeedRatings line, and "=" in a
// key keeps "Flash=" off the FlashPixVersion line.
constexpr std::string_view kSummaryKeys[] = {
    "Model=",       "DateTime=",      "Size",           "Latitude=",     "Longitude=",
    "Elevation",    "CanonImageQuality", "Quality",     "CanonImageMode", "ISO",
    "CanonISO",     "ExposureTime",   "FocusNumber",    "CanonFlashInfo", "Flash=",
    "WhiteBalance", "CanonFocusType", "CanonDigitalZoom", "MeteringMode",
};

}  // namespace

std::uint8_t GetExifOrientation(const std::string& fileName) {
    base::TStringList list;
    if (!ReadExifInfo(fileName, list)) return 0;
    const std::string* line = FirstLineStartingWith(list, "Orientation");
    if (!line) return 0;
    // "Orientation=" fills positions 1 to 12. Taking three characters lets a longer value such as
    // "6,1" fail the length test below instead of passing as "6".
    const std::string value = base::Trim(base::Copy(*line, 13, 3));
    if (value.size() != 1 || value[0] < '0' || value[0] > '9') return 0;
    return static_cast<std::uint8_t>(value[0] - '0');
}

base::TDateTime ExifDateTimeToDateTime(std::string_view text) {
    const auto equals = text.find('=');
    if (equals != std::string_view::npos && equals > 0) text.remove_prefix(equals + 1);
    // Position 11 is the blank after the date; trimming it off puts the hour at 1, the minute at 4
    // and the second at 7.
    const std::string time = base::Trim(base::Copy(text, 11, 20));
    const auto year = base::TryStrToInt(base::Copy(text, 1, 4));
    const auto month = base::TryStrToInt(base::Copy(text, 6, 2));
    const auto day = base::TryStrToInt(base::Copy(text, 9, 2));
    const auto hour = base::TryStrToInt(base::Copy(time, 1, 2));
    const auto minute = base::TryStrToInt(base::Copy(time, 4, 2));
    const auto second = base::TryStrToInt(base::Copy(time, 7, 2));
    if (!year || !month || !day || !hour || !minute || !second) return 0;
    base::TDateParts parts;
    parts.Year = *year;
    parts.Month = *month;
    parts.Day = *day;
    parts.Hour = *hour;
    parts.Minute = *minute;
    parts.Second = *second;
    parts.MilliSecond = 0;
    return base::TryEncodeDateTime(parts).value_or(0);
}

base::TDateTime GetImageDateTime(const std::string& fileName, bool exifOnly) {
    base::TDateTime result = 0;
    base::TStringList list;
    if (ReadExifInfo(fileName, list)) {
        // The "=" in the prefix keeps DateTimeOriginal and DateTimeDigitized lines from matching.
        if (const std::string* line = FirstLineStartingWith(list, "DateTime="))
            result = ExifDateTimeToDateTime(base::Trim(base::Copy(*line, 10, 20)));
    }
    // Zero stands for "no date" here, whether the walk failed, the line was absent or its text did
    // not parse.
    if (result != 0 || exifOnly) return result;
    if (platform::GetFileLocalWriteTime(fileName, result)) return result;
    return base::Now();
}

base::TDateTime FileTimeToDateTime(std::int64_t fileTime) {
    // Days from 1 January 1601 to 30 December 1899.
    constexpr double kEpochDays = 109205.0;
    // 86,400 seconds of 10,000,000 ticks each.
    constexpr double kTicksPerDay = 864000000000.0;
    return static_cast<double>(fileTime) / kTicksPerDay - kEpochDays;
}

std::string ExifDatePart(std::string_view exifDateTime) {
    return base::Copy(exifDateTime, 9, 2) + "." + base::Copy(exifDateTime, 6, 2) + "." +
           base::Copy(exifDateTime, 1, 4);
}

std::string ExifTimePart(std::string_view exifDateTime) { return base::Copy(exifDateTime, 12, 8); }

void FormatExifDateTimeLine(std::string& line) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) return;
    const std::int64_t p = static_cast<std::int64_t>(equals) + 1;  // 1-based position of "="
    // In "DateTime=2004:05:17 09:08:07" p is 9, so the year starts at 10, the month at 15, the day
    // at 18 and the time at 21. The text must be built before the erase below removes its source.
    const std::string display = base::Copy(line, p + 9, 2) + "." + base::Copy(line, p + 6, 2) + "." +
                                base::Copy(line, p + 1, 4) + "  " + base::Copy(line, p + 12, 10);
    line.erase(equals + 1, 30);
    line += display;
}

void FilterExifSummary(base::TStringList& list) {
    base::TStringList summary;
    for (const std::string_view key : kSummaryKeys) {
        const std::string* found = FirstLineStartingWith(list, key);
        if (!found) continue;
        std::string line = *found;
        // "CanonImageQuality=..." is shown as "ImageQuality=...".
        if (line.starts_with("Canon")) line.erase(0, 5);
        if (line.starts_with("DateTime")) FormatExifDateTimeLine(line);
        // Cuts "Mode" out of the name: "MeteringMode=spot" becomes "Metering=spot".
        if (key == "MeteringMode") line.erase(8, 4);
        summary.push_back(std::move(line));
    }
    // The list is replaced only after the loop, because each search still needs the full list and
    // found points into it.
    list = std::move(summary);
}

}  // namespace metadata
