/*
 * Checks the photo helpers that work on Exif results: reading the orientation, turning date text
 * into a date value, choosing a date for an image, and cutting a list of "Key=value" lines down to
 * a summary. The tests that need files build small JPEGs, write them to a temporary directory and
 * pass the path on. Orientation and date functions answer 0 when they find nothing usable, so bad
 * input is compared with 0 and no exception is expected. The two functions that take text lines
 * change them in place.
 */
#include "metadata/exif_services.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <cmath>

#include "base/datetime.h"
#include "tests/metadata/exif_builder.h"
#include "tests/support/test_support.h"

using exiftest::TiffBuilder;

namespace {

// Milliseconds stay 0 because the Exif texts carry whole seconds; that lets the tests compare with
// exact equality.
base::TDateTime Date(int y, int mo, int d, int h, int mi, int s) {
    base::TDateParts p;
    p.Year = y, p.Month = mo, p.Day = d, p.Hour = h, p.Minute = mi, p.Second = s, p.MilliSecond = 0;
    return base::EncodeDateTime(p);
}

// A JPEG whose IFD0 holds the given orientation value and date text.
std::string WritePhoto(const testsupport::TempDir& dir, const std::string& name,
                       const std::vector<std::uint16_t>& orientation, const std::string& dateTime) {
    TiffBuilder b(false);
    // This tag is written in each case, so a photo without orientation and date still has an IFD0
    // with one entry. The IDs go in ascending order, as TIFF requires.
    b.Ascii(0, 0x0110, "Cam");
    // An empty vector leaves the tag out; two values make one tag with two elements.
    if (!orientation.empty()) b.Short(0, 0x0112, orientation);
    if (!dateTime.empty()) b.Ascii(0, 0x0132, dateTime);
    const std::string file = dir.File(name);
    testsupport::WriteAll(file, exiftest::JpegWithExif(b.Build()));
    return file;
}

TEST(ExifServices, OrientationDigit) {
    testsupport::TempDir dir;
    EXPECT_EQ(metadata::GetExifOrientation(WritePhoto(dir, "six.jpg", {6}, "")), 6);
    // Only a single digit counts: 10 yields 0, not its first digit 1.
    EXPECT_EQ(metadata::GetExifOrientation(WritePhoto(dir, "ten.jpg", {10}, "")), 0);
    EXPECT_EQ(metadata::GetExifOrientation(WritePhoto(dir, "two.jpg", {6, 8}, "")), 0);  // "6,8" is no digit
    EXPECT_EQ(metadata::GetExifOrientation(WritePhoto(dir, "none.jpg", {}, "")), 0);
    const std::string plain = dir.File("plain.jpg");
    testsupport::WriteAll(plain, exiftest::TinyJpeg());
    EXPECT_EQ(metadata::GetExifOrientation(plain), 0);
    EXPECT_EQ(metadata::GetExifOrientation(dir.File("missing.jpg")), 0);
}

TEST(ExifServices, ExifDateTexts) {
    const base::TDateTime expected = Date(2010, 5, 12, 14, 22, 1);
    EXPECT_EQ(metadata::ExifDateTimeToDateTime("DateTime=2010:05:12 14:22:01"), expected);
    EXPECT_EQ(metadata::ExifDateTimeToDateTime("2010:05:12 14:22:01"), expected);
    EXPECT_EQ(metadata::ExifDateTimeToDateTime("2010-05-12 14.22.01"), expected);  // only positions count
    EXPECT_EQ(metadata::ExifDateTimeToDateTime("2010:05:12   14:22:01  "), expected);  // the time is trimmed
    // Among the reasons for refusal are 30 February, hour 24, a missing time, an equals sign with
    // no key before it, and letters or blanks where digits belong.
    const char* bad[] = {"0000:00:00 00:00:00", "", "2010:02:30 10:00:00", "2010:05:12 24:00:00",
                         "2010:05:12", "=2010:05:12 14:22:01", "abcd:ef:gh ij:kl:mn", "    :  :     :  :  "};
    for (const char* text : bad) EXPECT_EQ(metadata::ExifDateTimeToDateTime(text), 0) << text;

    EXPECT_EQ(metadata::ExifDatePart("2010:05:12 14:22:01"), "12.05.2010");
    EXPECT_EQ(metadata::ExifTimePart("2010:05:12 14:22:01"), "14:22:01");
    std::string line = "DateTime=2010:05:12 14:22:01";
    // The date is reordered to day.month.year and two blanks set off the time. A line without an
    // equals sign stays as it is.
    metadata::FormatExifDateTimeLine(line);
    EXPECT_EQ(line, "DateTime=12.05.2010  14:22:01");
    std::string noEquals = "DateTime";
    metadata::FormatExifDateTimeLine(noEquals);
    EXPECT_EQ(noEquals, "DateTime");

    // 1 January 1601 and 30 December 1899 in file-time ticks.
    EXPECT_EQ(metadata::FileTimeToDateTime(0), -109205.0);
    // A day has 864000000000 ticks of 100 ns, so 109205 days of ticks cancel the offset and give
    // day 0.
    EXPECT_EQ(metadata::FileTimeToDateTime(109205LL * 864000000000LL), 0.0);
    // 432000000000 more ticks are twelve hours, hence 0.5.
    EXPECT_DOUBLE_EQ(metadata::FileTimeToDateTime(109205LL * 864000000000LL + 432000000000LL), 0.5);
}

TEST(ExifServices, ImageDateTimeFallsBackToTheModificationTime) {
    testsupport::TempDir dir;
    const std::string dated = WritePhoto(dir, "dated.jpg", {1}, "2010:05:12 14:22:01");
    EXPECT_EQ(metadata::GetImageDateTime(dated, true), Date(2010, 5, 12, 14, 22, 1));
    // The flag matters only when the Exif date is unusable: true then gives 0, false falls back to
    // the file's time.
    EXPECT_EQ(metadata::GetImageDateTime(dated, false), Date(2010, 5, 12, 14, 22, 1));


    // A fixed moment in March 2011 cannot be mistaken for the time at which the test writes its
    // files.
    const std::int64_t mtime = 1300000000;
    const utimbuf times{static_cast<time_t>(mtime), static_cast<time_t>(mtime)};
    const std::string plain = dir.File("plain.jpg");
    testsupport::WriteAll(plain, exiftest::TinyJpeg());
    const std::string files[] = {WritePhoto(dir, "undated.jpg", {1}, ""),
                                 WritePhoto(dir, "zero.jpg", {1}, "0000:00:00 00:00:00"), plain};
    for (const std::string& file : files) {
        // This has to follow the writing, which sets a fresh modification time itself.
        ASSERT_EQ(::utime(file.c_str(), &times), 0);
        EXPECT_EQ(metadata::GetImageDateTime(file, true), 0) << file;
        // The tolerance of 1e-7 days is about 9 milliseconds.
        EXPECT_NEAR(metadata::GetImageDateTime(file, false), base::UnixTimeToLocalDateTime(mtime), 1e-7) << file;
    }

    // A file that cannot be examined has no modification time either.
    const std::string missing = dir.File("missing.jpg");
    EXPECT_EQ(metadata::GetImageDateTime(missing, true), 0);
    // With neither date available the result is the current time, so it must lie between two
    // readings of the clock.
    const base::TDateTime before = base::Now();
    const base::TDateTime now = metadata::GetImageDateTime(missing, false);
    EXPECT_GE(now, before);
    EXPECT_LE(now, base::Now());
}

TEST(ExifServices, SummaryKeepsItsOrderAndLeavesNoGaps) {
    // Decoys stand before the wanted lines: LatitudeR before Latitude, FlashPixVersion before
    // Flash. The literals with a degree sign are split because a hex escape would otherwise
    // swallow the digits that follow.
    base::TStringList list{
        "Brand=Canon",
        "Model=Canon PowerShot A80",
        "Orientation=1",
        "DateTime=2010:05:12 14:22:01",
        "ExposureTime=1/250",
        "FocusNumber=F2.8",
        "ISOSpeedRatings=100",
        "FlashPixVersion=0100",
        "Flash=fired, auto mode",
        "MeteringMode=spot",
        "Width=2272",
        "Height=1704",
        "Size=2272 x 1704",
        "CanonImageQuality=fine",
        "CanonISO=100",
        "CanonFocusType=auto",
        "CanonDigitalZoom=off",
        "CanonFlashInfo=fired",
        "CanonWhiteBalance=sunny",  // no key begins a Canon white-balance line
        "LatitudeR=48.5",
        "Latitude=N48\xC2\xB0" "30.000",
        "Longitude=E008\xC2\xB0" "15.000",
        "Elevation=512",
    };
    // The result follows the summary's own order, not that of the input: ImageQuality comes before
    // ExposureTime here. Canon keys lose their prefix, and MeteringMode becomes Metering.
    metadata::FilterExifSummary(list);
    EXPECT_EQ(list, (base::TStringList{
                        "Model=Canon PowerShot A80",
                        "DateTime=12.05.2010  14:22:01",
                        "Size=2272 x 1704",
                        "Latitude=N48\xC2\xB0" "30.000",
                        "Longitude=E008\xC2\xB0" "15.000",
                        "Elevation=512",
                        "ImageQuality=fine",
                        "ISOSpeedRatings=100",  // "ISO" takes the first line that begins with it
                        "ISO=100",
                        "ExposureTime=1/250",
                        "FocusNumber=F2.8",
                        "FlashInfo=fired",
                        "Flash=fired, auto mode",  // not the FlashPixVersion line
                        "FocusType=auto",
                        "DigitalZoom=off",
                        "Metering=spot",
                    }));
}

TEST(ExifServices, SummaryOfNothingIsEmpty) {
    // Neither key belongs to the summary, so a list that starts with two lines must end up empty.
    base::TStringList list{"Brand=X", "Software=Y"};
    metadata::FilterExifSummary(list);
    EXPECT_TRUE(list.empty());
}

}  // namespace
