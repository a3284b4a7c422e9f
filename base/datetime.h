#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace base {

/// Days since 30 December 1899 with the time of day as the fraction, the
/// day count that stored dates (settings, EXIF conversions) are written in.
using TDateTime = double;

struct TDateParts {
    int Year = 1899, Month = 12, Day = 30;
    int Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};

/// The day count of a calendar date and time; nullopt for an impossible one
/// (month 13, 31 April, hour 24...).
std::optional<TDateTime> TryEncodeDateTime(const TDateParts& parts);
/// Like TryEncodeDateTime; raises EConvertError naming the date when it is impossible.
TDateTime EncodeDateTime(const TDateParts& parts);
/// The calendar parts of a day count (milliseconds rounded).
TDateParts DecodeDateTime(TDateTime value);

/// Seconds since 1970 UTC as local date and time on this machine.
TDateTime UnixTimeToLocalDateTime(std::int64_t seconds, std::int64_t nanoseconds = 0);
/// Local date and time as seconds since 1970 UTC (the inverse of the above).
std::int64_t LocalDateTimeToUnixTime(TDateTime value);
/// The current local date and time.
TDateTime Now();

}  // namespace base
