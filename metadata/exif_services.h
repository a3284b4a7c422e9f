#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/datetime.h"
#include "base/strings.h"

namespace metadata {

/// The EXIF orientation of a file as a digit 1..9; 0 when the file has no
/// readable EXIF block, no Orientation line or a value that is not one digit.
std::uint8_t GetExifOrientation(const std::string& fileName);

/// An EXIF date text "YYYY:MM:DD HH:MM:SS" (a leading "Name=" is skipped)
/// as a date-time value; 0 for a text that is no valid date and time.
base::TDateTime ExifDateTimeToDateTime(std::string_view text);

/// The moment a photo was taken, from its DateTime line. Without one: 0 when
/// exifOnly, else the file's local modification time, else the current time.
base::TDateTime GetImageDateTime(const std::string& fileName, bool exifOnly);

/// A file time (100-nanosecond ticks since 1 January 1601) as a date-time
/// value, without any change of time zone.
base::TDateTime FileTimeToDateTime(std::int64_t fileTime);

/// "DD.MM.YYYY" from the fixed positions of an EXIF date text.
std::string ExifDatePart(std::string_view exifDateTime);
/// "HH:MM:SS" from the fixed positions of an EXIF date text.
std::string ExifTimePart(std::string_view exifDateTime);

/// Rewrites a "Name=YYYY:MM:DD HH:MM:SS" line into its display form
/// "Name=DD.MM.YYYY  HH:MM:SS"; a line without "=" stays as it is.
void FormatExifDateTimeLine(std::string& line);

/// Replaces the lines of an image information list by the short summary the
/// browser shows: at most nineteen lines in a fixed order.
void FilterExifSummary(base::TStringList& list);

}  // namespace metadata
