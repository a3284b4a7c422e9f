/*
 * Converts between calendar parts, a floating-point day count and Unix seconds. Encoding checks
 * the parts, turns the date into whole days and adds the time as a fraction; decoding splits the
 * number again and rounds the time to milliseconds. The two Unix conversions go through the same
 * calendar parts and leave the time zone rules to the C library, so their results depend on the
 * machine's zone. Impossible input gives nullopt, an exception or a default date, depending on the
 * function.
 */
#include "base/datetime.h"

#include <chrono>
#include <cmath>
#include <string>

#include "base/exception.h"

namespace base {
namespace {

constexpr std::int64_t kMsPerDay = 86400000;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days from 1899-12-30 to the given date (proleptic Gregorian), via the
// civil-from-days algorithm on a March-based year.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    // January and February count as the end of the previous year, which puts the leap day last and
    // keeps the other month offsets fixed.
    y -= m <= 2;
    // Integer division truncates toward zero; subtracting 399 first makes it round down for
    // negative years, so yoe stays within 0 to 399.
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yoe = y - era * 400;
    // The months are numbered from March = 0, and (153 * month + 2) / 5 is the number of days
    // before that month: April gives 155 / 5 = 31.
    std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. For 1970-01-01 the era is 4 and doe 135080, together
    // 719468, so unixDays is 0.
    std::int64_t unixDays = era * 146097 + doe - 719468;
    return unixDays + 25569;  // 1970-01-01 is day 25569
}

void CivilFromDays(std::int64_t days, int& y, int& m, int& d) {
    std::int64_t z = days - 25569 + 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    // Takes out the leap days so that dividing by 365 gives the year of the era. On the last day,
    // 146096, it computes 145999 / 365 = 399; without the corrections it would reach 400.
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

}  // namespace

std::optional<TDateTime> TryEncodeDateTime(const TDateParts& p) {
    // The month is tested before DaysInMonth is called, because that function uses it as an index
    // into a table of twelve.
    if (p.Year < 1 || p.Year > 9999 || p.Month < 1 || p.Month > 12 || p.Day < 1 ||
        p.Day > DaysInMonth(p.Year, p.Month) || p.Hour < 0 || p.Hour > 23 || p.Minute < 0 || p.Minute > 59 ||
        p.Second < 0 || p.Second > 59 || p.MilliSecond < 0 || p.MilliSecond > 999)
        return std::nullopt;
    double days = static_cast<double>(DaysFromCivil(p.Year, p.Month, p.Day));
    // 18:00 is 64800000 of 86400000 ms, or 0.75: day 2 becomes 2.75 and day -2 becomes -2.75.
    double time = (((p.Hour * 60.0 + p.Minute) * 60.0 + p.Second) * 1000.0 + p.MilliSecond) / kMsPerDay;
    // Before 1899-12-30 the day count is negative and the time fraction counts
    // away from zero, as the day-count convention has it.
    return days < 0 ? days - time : days + time;
}

TDateTime EncodeDateTime(const TDateParts& parts) {
    auto v = TryEncodeDateTime(parts);
    if (!v)
        throw EConvertError("Invalid date or time: " + std::to_string(parts.Year) + "-" + std::to_string(parts.Month) +
                            "-" + std::to_string(parts.Day) + " " + std::to_string(parts.Hour) + ":" +
                            std::to_string(parts.Minute) + ":" + std::to_string(parts.Second));
    return *v;
}

TDateParts DecodeDateTime(TDateTime value) {
    TDateParts p;
    // Returns the default parts, 1899-12-30 at midnight, for NaN, infinity and far-off values,
    // which could otherwise not be converted to integers reliably.
    if (!std::isfinite(value) || std::fabs(value) > 2958466.0) return p;
    double whole = std::trunc(value);
    // The fraction is taken without its sign, matching the encoder: -1.25 is day -1 at 06:00, that
    // is 1899-12-29 06:00.
    double fraction = std::fabs(value - whole);
    auto ms = static_cast<std::int64_t>(std::llround(fraction * kMsPerDay));
    auto days = static_cast<std::int64_t>(whole);
    if (ms >= kMsPerDay) {  // rounding reached midnight
        ms -= kMsPerDay;
        days += value < 0 ? -1 : 1;
    }
    CivilFromDays(days, p.Year, p.Month, p.Day);
    p.Hour = static_cast<int>(ms / 3600000);
    p.Minute = static_cast<int>(ms / 60000 % 60);
    p.Second = static_cast<int>(ms / 1000 % 60);
    p.MilliSecond = static_cast<int>(ms % 1000);
    return p;
}

TDateTime UnixTimeToLocalDateTime(std::int64_t seconds, std::int64_t nanoseconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&t, &local)) return 0;
    // A leap second is reported as 60, which TryEncodeDateTime would reject, so it is stored as
    // 59.
    TDateParts p{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                 local.tm_sec == 60 ? 59 : local.tm_sec, static_cast<int>(nanoseconds / 1000000)};
    auto v = TryEncodeDateTime(p);
    // A date that cannot be encoded gives 0, the same result as a failed localtime_r.
    return v ? *v : 0;
}

std::int64_t LocalDateTimeToUnixTime(TDateTime value) {
    TDateParts p = DecodeDateTime(value);
    std::tm local{};
    local.tm_year = p.Year - 1900;
    local.tm_mon = p.Month - 1;
    local.tm_mday = p.Day;
    local.tm_hour = p.Hour;
    local.tm_min = p.Minute;
    local.tm_sec = p.Second;
    // -1 lets mktime work out from the zone rules whether summer time applied; a fixed 0 could
    // shift summer times by an hour.
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local));
}

TDateTime Now() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    return UnixTimeToLocalDateTime(ns / 1000000000, ns % 1000000000);
}

}  // namespace base
