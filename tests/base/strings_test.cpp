/*
 * Pins the edge cases of the string, number and date helpers in base. Malformed text makes the Try
 * functions return an empty optional, while Round and EncodeDateTime raise base::EConvertError for
 * values they cannot represent. Dates are doubles: whole days in the integer part, time of day in
 * the fraction.
 */
#include "base/strings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/datetime.h"
#include "base/exception.h"

namespace {

TEST(Strings, CopyIsOneBasedAndClamped) {
    EXPECT_EQ("bcd", base::Copy("abcdef", 2, 3));
    // A start below 1 counts as 1 and the count stays whole, so two characters come back, not one.
    EXPECT_EQ("ab", base::Copy("abcdef", 0, 2));
    EXPECT_EQ("ef", base::Copy("abcdef", 5, 100));
    EXPECT_EQ("", base::Copy("abcdef", 7, 1));
    EXPECT_EQ("", base::Copy("abcdef", 2, -1));
    // The smallest count would overflow if anything were subtracted from it.
    EXPECT_EQ("", base::Copy("abcdef", 3, std::numeric_limits<std::int64_t>::min()));
}

TEST(Strings, StrictIntegerParse) {
    EXPECT_EQ(42, base::TryStrToInt("42"));
    EXPECT_EQ(-7, base::TryStrToInt("-7"));
    // The magnitude 2147483648 has no positive 32-bit form, so parsing the digits first and
    // negating afterwards in 32 bits would fail here.
    EXPECT_EQ(std::numeric_limits<std::int32_t>::min(), base::TryStrToInt("-2147483648"));
    for (const char* bad : {"", "-", " 1", "1 ", "1.0", "0x10", "2147483648", "12a", "99999999999999999999999"})
        EXPECT_FALSE(base::TryStrToInt(bad).has_value()) << bad;
    EXPECT_EQ(5, base::StrToIntDef("x", 5));
}

TEST(Strings, FloatParseIgnoresLocale) {
    EXPECT_DOUBLE_EQ(48.205, *base::TryStrToFloat("48.205"));
    EXPECT_FALSE(base::TryStrToFloat("48,205").has_value());
    EXPECT_FALSE(base::TryStrToFloat("nan").has_value());
}

TEST(Strings, RoundsHalvesToEven) {
    EXPECT_EQ(2, base::Round(2.5));
    EXPECT_EQ(4, base::Round(3.5));
    EXPECT_EQ(-2, base::Round(-2.5));
    EXPECT_EQ(3, base::Round(2.5000001));
    EXPECT_THROW(base::Round(std::nan("")), base::EConvertError);
    EXPECT_THROW(base::Round(1e300), base::EConvertError);
    // Unlike Round, the clamping form does not raise: NaN becomes 0 and too large a value becomes
    // the 32-bit maximum.
    EXPECT_EQ(0, base::RoundClamp32(std::nan("")));
    EXPECT_EQ(std::numeric_limits<std::int32_t>::max(), base::RoundClamp32(1e300));
}

TEST(Strings, CaseHelpers) {
    EXPECT_TRUE(base::SameText("Brand", "BRAND"));
    EXPECT_FALSE(base::SameText("Brand", "Bran"));
    EXPECT_TRUE(base::EndsText(".JPG", "photo.jpg"));
    EXPECT_EQ("a b", base::Trim("\t a b \r\n"));
}

TEST(DateTime, DayCountMatchesTheConvention) {
    EXPECT_DOUBLE_EQ(0.0, base::EncodeDateTime({1899, 12, 30}));
    EXPECT_DOUBLE_EQ(25569.0, base::EncodeDateTime({1970, 1, 1}));
    // Noon is half a day, hence .5; below, .75 of 24 hours decodes to hour 18.
    EXPECT_DOUBLE_EQ(40305.5, base::EncodeDateTime({2010, 5, 7, 12}));
    base::TDateParts p = base::DecodeDateTime(40305.75);
    EXPECT_EQ(2010, p.Year);
    EXPECT_EQ(5, p.Month);
    EXPECT_EQ(7, p.Day);
    EXPECT_EQ(18, p.Hour);
    EXPECT_FALSE(base::TryEncodeDateTime({2010, 2, 29}).has_value());
    EXPECT_TRUE(base::TryEncodeDateTime({2012, 2, 29}).has_value());
    EXPECT_FALSE(base::TryEncodeDateTime({2010, 4, 31}).has_value());
    EXPECT_THROW(base::EncodeDateTime({2010, 13, 1}), base::EConvertError);
}

TEST(DateTime, UnixRoundTripThroughLocalTime) {
    // This is 14736 days and 43200 seconds after the epoch. Just the round trip is compared, so
    // the expected value does not depend on the machine's time zone.
    std::int64_t t = 1273233600;  // 2010-05-07 12:00 UTC
    EXPECT_EQ(t, base::LocalDateTimeToUnixTime(base::UnixTimeToLocalDateTime(t)));
}

}  // namespace
