// GPS positions from GPX tracks: GPX times in the machine's time zone,
// documents as receivers and programs write them (and as they should not),
// the folder of files, and the position of a photo between two fixes.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/common/unit_functions.h"
#include "app/gps/gps_coordinates.h"
#include "base/datetime.h"
#include "platform/ini_file.h"
#include "platform/xml_dom.h"
#include "tests/support/test_support.h"

namespace {

using app::TGPSPoint;
using app::TGPSPointList;

// A POSIX zone rule: the sign counts west of Greenwich, so -1 means one hour ahead of UTC. Summer
// time runs from the last Sunday of March at 02:00, the default hour, to the last Sunday of
// October at 03:00. Spelling the rule out keeps the tests independent of the machine's own zone.
constexpr char kCentralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";
// Five hours behind UTC in winter and four in summer, which lasts from the second Sunday of March
// to the first Sunday of November. It covers offsets on the other side of UTC.
constexpr char kEasternUs[] = "EST5EDT,M3.2.0,M11.1.0";

using ZoneScope = testsupport::TimeZoneScope;

// Builds an expected time from plain clock fields with no zone attached, so an expected value is
// the local clock reading itself and not a converted one.
base::TDateTime At(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return base::EncodeDateTime({y, mo, d, h, mi, s, ms});
}

// Times are compared through this text, so two of them match when they agree to the millisecond,
// and a failed check prints a readable date instead of a raw number.
std::string Text(base::TDateTime t) {
    const base::TDateParts p = base::DecodeDateTime(t);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                  p.Second, p.MilliSecond);
    return buffer;
}

// The braces pick the iterator-range constructor, because string iterators do not convert to
// bytes. No terminating zero is added, so an empty string becomes an empty vector.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Each text is first taken to UTC and then to the clock of the zone. For example, 15:50:30+05:30
// is 10:20:30 UTC, which in January is 11:20:30 in Central Europe. On 2010-03-28 the offset
// changes from one hour to two between 00:59:59Z and 01:00:00Z, so the local clock jumps from
// 01:59:59 to 03:00:00.
TEST(ParseGpxTime, UtcAndOffsetsBecomeTheLocalClockOfThatDay) {
    const struct {
        const char* zone;
        const char* text;
        base::TDateTime local;
    } cases[] = {
        {kCentralEurope, "2010-01-15T10:20:30Z", At(2010, 1, 15, 11, 20, 30)},
        // Summer time: a camera set to the local clock shows 12:20 then.
        {kCentralEurope, "2010-07-15T10:20:30Z", At(2010, 7, 15, 12, 20, 30)},
        {kCentralEurope, "2010-07-15T10:20:30.250Z", At(2010, 7, 15, 12, 20, 30, 250)},
        {kCentralEurope, "2010-07-15T10:20:30.5Z", At(2010, 7, 15, 12, 20, 30, 500)},
        {kCentralEurope, "2010-07-15T10:20:30.123456Z", At(2010, 7, 15, 12, 20, 30, 123)},
        {kCentralEurope, "2010-07-15T12:20:30+02:00", At(2010, 7, 15, 12, 20, 30)},
        {kCentralEurope, "2010-01-15T05:20:30-0500", At(2010, 1, 15, 11, 20, 30)},
        {kCentralEurope, "2010-01-15T15:50:30+05:30", At(2010, 1, 15, 11, 20, 30)},
        {kCentralEurope, " 2010-07-15T10:20:30Z\n", At(2010, 7, 15, 12, 20, 30)},
        // The night the clocks go forward: the offset of the very moment.
        {kCentralEurope, "2010-03-28T00:59:59Z", At(2010, 3, 28, 1, 59, 59)},
        {kCentralEurope, "2010-03-28T01:00:00Z", At(2010, 3, 28, 3, 0, 0)},
        // Across midnight and the turn of the year.
        {kCentralEurope, "2010-12-31T23:30:00Z", At(2011, 1, 1, 0, 30, 0)},
        // Without a zone the time is the local clock already.
        {kCentralEurope, "2010-07-15T10:20:30", At(2010, 7, 15, 10, 20, 30)},
        {kCentralEurope, "2010-07-15T10:20", At(2010, 7, 15, 10, 20, 0)},
        {kCentralEurope, "2010-07-15", At(2010, 7, 15, 0, 0, 0)},
        {kEasternUs, "2010-01-15T10:20:30Z", At(2010, 1, 15, 5, 20, 30)},
        {kEasternUs, "2010-07-15T10:20:30Z", At(2010, 7, 15, 6, 20, 30)},
        {"UTC0", "2010-07-15T10:20:30Z", At(2010, 7, 15, 10, 20, 30)},
    };
    for (const auto& c : cases) {
        // The zone has to be in force before the parse below and lasts for one round of the loop,
        // so each row is read under its own rule. The expected times were built before the loop
        // and do not depend on it.
        ZoneScope zone(c.zone);
        EXPECT_EQ(Text(app::ParseGpxTime(c.text, 0)), Text(c.local)) << c.zone << " " << c.text;
    }
}

// Zero is the value for "no time", and a text must match as a whole to get anything else. Fields
// need their full width, a date and a clock are joined by T and not by a blank, the hour 24 is
// refused, and nothing but white space may follow. A half-readable text must not yield a
// half-right time.
TEST(ParseGpxTime, TextThatIsNoTimeGivesZero) {
    ZoneScope zone(kCentralEurope);
    for (const char* text : {"", "yesterday", "2010-13-01T10:00:00Z", "2010-02-30T10:00:00Z", "2010-05-03T24:00:00Z",
                             "2010-05-03T10:60:00Z", "2010-05-03T10:2x:30Z", "2010/05/03 10:20:30", "2010-5-3T10:20:30Z",
                             "2010-05-03T10:20:30Q", "2010-05-03T10:20:30+2", "2010-05-03T10:20:30+02:", "2010-05-03T10:20:30.Z",
                             "2010-05-03 10:20:30", "2010-05-03T10:20:30Z junk", "0000-00-00T00:00:00Z"})
        EXPECT_EQ(app::ParseGpxTime(text, 0), 0) << text;
}

// With a zone equal to UTC only the shift moves the clock: 10:00 plus 1.5 hours is 11:30, and
// 01:00 minus 2 hours is 23:00 of the day before.
TEST(ParseGpxTime, TheShiftIsAddedInHours) {
    ZoneScope zone("UTC0");
    EXPECT_EQ(Text(app::ParseGpxTime("2010-05-03T10:00:00Z", 1.5)), Text(At(2010, 5, 3, 11, 30, 0)));
    EXPECT_EQ(Text(app::ParseGpxTime("2010-05-03T01:00:00Z", -2)), Text(At(2010, 5, 2, 23, 0, 0)));
    // A shift that leaves the calendar, or is no number, leaves no time.
    EXPECT_EQ(app::ParseGpxTime("2010-05-03T10:00:00Z", 1e9), 0);
    // NaN compares false with every bound, so a plain range test can let it through. This case
    // keeps it from ending up in a point's time.
    EXPECT_EQ(app::ParseGpxTime("2010-05-03T10:00:00Z", std::nan("")), 0);
}

// Fixture for the tests that parse documents. The zone is a member, so it is set before SetUp and
// holds through the whole test body; times written with Z in May therefore come out two hours
// later, and those in January one hour later.
class GpxDocument : public testing::Test {
protected:
    // This runs before every test of the fixture, so the parser set-up has to bear being called
    // repeatedly in one process.
    void SetUp() override { platform::InitXmlParser(); }
    ZoneScope zone{kCentralEurope};
};

// Of eleven waypoints and track points seven survive. A point is dropped when it has no time, when
// a coordinate is missing or unreadable, or when it is out of range, as a longitude of 196.6 is.
// The route point is not read at all, though it has a place and a time. An unusable elevation
// costs only the elevation, not the point.
TEST_F(GpxDocument, WaypointsAndTheTrackPointsOfEveryTrackAreRead) {
    const std::string gpx = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1">
  <metadata><time>2010-05-03T06:00:00Z</time></metadata>
  <wpt lat="49.195061" lon="16.606836"><ele>237.6</ele><time>2010-05-03T09:30:00Z</time><name> Špilberk castle </name></wpt>
  <wpt lat="49.2" lon="16.6"><name>no time: a planned place</name></wpt>
  <trk><name>morning</name>
    <trkseg>
      <trkpt lat="49.1" lon="16.5"><ele>250.5</ele><time>2010-05-03T08:00:00Z</time></trkpt>
      <trkpt lat="49.1" lon="16.6"><time>2010-05-03T08:01:00Z</time></trkpt>
      <trkpt lat="abc" lon="16.6"><time>2010-05-03T08:02:00Z</time></trkpt>
      <trkpt lat="49.1" lon="196.6"><time>2010-05-03T08:03:00Z</time></trkpt>
      <trkpt lat="49.1"><time>2010-05-03T08:04:00Z</time></trkpt>
      <trkpt lat="49.1" lon="16.7"><ele>very high</ele><time>2010-05-03T08:05:00Z</time><name>ignored</name></trkpt>
    </trkseg>
    <trkseg>
      <trkpt lat=" -33.8568 " lon="-70.5"><ele>-12.5</ele><time>2010-05-03T08:10:00Z</time></trkpt>
      <trkpt lat="0" lon="0"><ele>1e9</ele><time>2010-05-03T08:11:00Z</time></trkpt>
    </trkseg>
  </trk>
  <trk><name>afternoon</name>
    <trkseg><trkpt lat="49.3" lon="16.8"><time>2010-05-03T14:00:00Z</time></trkpt></trkseg>
  </trk>
  <rte><rtept lat="1" lon="1"><time>2010-05-03T08:00:00Z</time></rtept></rte>
</gpx>)";
    TGPSPointList points;
    const app::TGPXFileReport report = app::ReadGPXPoints(Bytes(gpx), 0, points);
    EXPECT_EQ(report.State, app::TGPXFileState::Read);
    // This one has to be an ASSERT: the checks below index into the list and would run past its
    // end if points were missing.
    ASSERT_EQ(points.size(), 7u);
    EXPECT_EQ(report.Points, 7u);
    // First and Last are the earliest and latest times, not those of the first and last list
    // entries. The first entry is the waypoint at 11:30, yet First is the track's 10:00.
    EXPECT_EQ(Text(report.First), Text(At(2010, 5, 3, 10, 0, 0)));
    EXPECT_EQ(Text(report.Last), Text(At(2010, 5, 3, 16, 0, 0)));

    const TGPSPoint& castle = points[0];
    EXPECT_EQ(castle.Kind, 'W');
    EXPECT_DOUBLE_EQ(castle.Latitude, 49.195061);
    EXPECT_DOUBLE_EQ(castle.Longitude, 16.606836);
    // Elevations are kept as whole metres: 237.6 becomes 238.
    EXPECT_EQ(castle.Elevation, 238);
    // The blanks around the name in the document are trimmed, and its non-ASCII letter comes
    // through unchanged as UTF-8.
    EXPECT_EQ(castle.Name, "Špilberk castle");
    EXPECT_EQ(Text(castle.Time), Text(At(2010, 5, 3, 11, 30, 0)));

    // The track points expected after the waypoint, in document order across segments and tracks.
    // Halves round to the even neighbour, so 250.5 gives 250 and -12.5 gives -12. Both "very high"
    // and 1e9 end as kNoElevation.
    const struct {
        double latitude, longitude;
        std::int32_t elevation;
        base::TDateTime time;
    } track[] = {
        {49.1, 16.5, 250, At(2010, 5, 3, 10, 0, 0)},  // 250.5 rounds to even
        {49.1, 16.6, app::kNoElevation, At(2010, 5, 3, 10, 1, 0)},
        {49.1, 16.7, app::kNoElevation, At(2010, 5, 3, 10, 5, 0)},
        {-33.8568, -70.5, -12, At(2010, 5, 3, 10, 10, 0)},
        // The equator on the prime meridian is a place like any other.
        {0, 0, app::kNoElevation, At(2010, 5, 3, 10, 11, 0)},
        {49.3, 16.8, app::kNoElevation, At(2010, 5, 3, 16, 0, 0)},
    };
    for (std::size_t i = 0; i < std::size(track); ++i) {
        // Entry 0 is the waypoint checked above, so the track points start one further on.
        const TGPSPoint& p = points[i + 1];
        EXPECT_EQ(p.Kind, 'T') << i;
        EXPECT_DOUBLE_EQ(p.Latitude, track[i].latitude) << i;
        EXPECT_DOUBLE_EQ(p.Longitude, track[i].longitude) << i;
        EXPECT_EQ(p.Elevation, track[i].elevation) << i;
        EXPECT_EQ(Text(p.Time), Text(track[i].time)) << i;
        // Track points carry no name, even where the document gives them one, as the point with
        // "ignored" does.
        EXPECT_EQ(p.Name, "") << i;
    }
}

// The list starts with three points so that both adding to it and clearing it would show. A
// document cut off in the middle counts as NotGPX, and so does one with another root element, even
// when it holds a complete waypoint.
TEST_F(GpxDocument, WhatIsNoGpxAddsNothingAndEntitiesStayUnread) {
    TGPSPointList points(3);
    for (const std::string& text : {std::string(), std::string("not xml at all"),
                                    std::string("<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"1\">"),
                                    std::string("<kml><wpt lat=\"1\" lon=\"1\"><time>2010-05-03T08:00:00Z</time></wpt></kml>")}) {
        EXPECT_EQ(app::ReadGPXPoints(Bytes(text), 0, points).State, app::TGPXFileState::NotGPX) << text;
        EXPECT_EQ(points.size(), 3u);
    }

    // Neither a file of the machine nor a growing chain of entities gets in.
    const testsupport::TempDir dir;
    const std::string secret = dir.File("secret.txt");
    testsupport::WriteAll(secret, Bytes("the secret"));
    // Each entity repeats the one before it ten times: a is 10 characters, b is 100 and c would be
    // 1000. The name therefore passes the bound of 100 below only if the chain is not expanded.
    const std::string gpx = "<?xml version=\"1.0\"?><!DOCTYPE gpx [<!ENTITY secret SYSTEM \"file://" + secret +
                            "\"><!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                            "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
                            "<gpx><wpt lat=\"1\" lon=\"2\"><time>2010-05-03T08:00:00Z</time><name>&secret;&c;</name></wpt></gpx>";
    points.clear();
    const app::TGPXFileReport report = app::ReadGPXPoints(Bytes(gpx), 0, points);
    // Both outcomes are accepted: the document may be read with the entities left out of the name,
    // or be refused. A refusal must add no point.
    if (report.State == app::TGPXFileState::Read) {
        ASSERT_EQ(points.size(), 1u);
        EXPECT_EQ(points[0].Name.find("secret"), std::string::npos) << points[0].Name;
        EXPECT_LE(points[0].Name.size(), 100u);
    } else {
        EXPECT_TRUE(points.empty());
    }
}

// The limit counts the points already in the list. Three present and two in the file make five, so
// a limit of 4 refuses the file without adding the one point that would still fit, while a limit
// of 5 is met exactly and lets both in.
TEST_F(GpxDocument, AFileThatWouldPassThePointLimitIsLeftOutWhole) {
    const std::string gpx = "<gpx><trk><trkseg>"
                            "<trkpt lat=\"1\" lon=\"1\"><time>2010-05-03T08:00:00Z</time></trkpt>"
                            "<trkpt lat=\"1\" lon=\"1\"><time>2010-05-03T08:00:01Z</time></trkpt>"
                            "</trkseg></trk></gpx>";
    TGPSPointList points(3);
    EXPECT_EQ(app::ReadGPXPoints(Bytes(gpx), 0, points, 4).State, app::TGPXFileState::TooManyPoints);
    EXPECT_EQ(points.size(), 3u);
    EXPECT_EQ(app::ReadGPXPoints(Bytes(gpx), 0, points, 5).State, app::TGPXFileState::Read);
    EXPECT_EQ(points.size(), 5u);
}

// Adds a temporary folder in which each test lays out its own tree of track files.
class GpxFolder : public GpxDocument {
protected:
    // Names may contain subfolders, so the parent directories are created before the file is
    // written.
    void Write(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(dir.File(name)).parent_path());
        testsupport::WriteAll(dir.File(name), Bytes(text));
    }
    // A document with a single point. The latitude serves as a mark that tells, after loading and
    // sorting, which file a point came from.
    static std::string Track(const std::string& time, double latitude) {
        return "<gpx><trk><trkseg><trkpt lat=\"" + std::to_string(latitude) + "\" lon=\"16\"><time>" + time +
               "</time></trkpt></trkseg></trk></gpx>";
    }
    testsupport::TempDir dir;
};

// Hidden files, other extensions and directories are passed over, while the extension matches in
// either case. A broken file is reported and does not stop the ones after it. The latitudes are
// numbered against the times, so sorting by time must give 4, 3, 2, 1.
TEST_F(GpxFolder, EveryVisibleGpxFileIsReadAndThePointsSortedByTime) {
    Write("photos/tracks/b.gpx", Track("2010-05-03T08:00:00Z", 2));
    Write("photos/tracks/A.GPX", Track("2010-05-03T09:00:00Z", 1) + "");
    Write("photos/tracks/c.gpx", "<gpx><trk><trkseg><trkpt lat=\"3\" lon=\"16\"><time>2010-05-03T07:00:00Z</time>"
                                 "</trkpt><trkpt lat=\"4\" lon=\"16\"><time>2010-05-03T06:00:00Z</time></trkpt>"
                                 "</trkseg></trk></gpx>");
    Write("photos/tracks/broken.gpx", "<gpx><trk>");
    Write("photos/tracks/empty.gpx", "<gpx/>");
    Write("photos/tracks/.hidden.gpx", Track("2010-05-03T05:00:00Z", 9));
    Write("photos/tracks/notes.txt", Track("2010-05-03T05:00:00Z", 9));
    // A directory whose name ends like a track file must be neither opened nor reported.
    std::filesystem::create_directories(dir.File("photos/tracks/folder.gpx"));

    std::vector<std::string> calls;
    // Logs the two calls made for each file, one before it is read and one after. State and point
    // count are added only to the second, once there is a result. The log thus also fixes the
    // order of the files, which is by name and not the order in which they were written.
    const auto callback = [&](bool processed, const app::TGPXFileReport& file) {
        std::string call = (processed ? "after " : "before ") + file.FileName;
        if (processed) call += " " + std::to_string(static_cast<int>(file.State)) + " " + std::to_string(file.Points);
        calls.push_back(call);
    };
    // The list starts with a leftover point. Only four points are expected afterwards, so loading
    // has to replace the contents and not append to them.
    TGPSPointList points{TGPSPoint{}};
    // A folder setting that begins with a dot is resolved against the folder passed as the third
    // argument, here giving photos/tracks.
    app::LoadGPXFiles(points, {"./tracks", 0}, dir.File("photos"), nullptr, {}, callback);
    const std::vector<std::string> expected{"before A.GPX", "after A.GPX 0 1", "before b.gpx", "after b.gpx 0 1",
                                            "before broken.gpx", "after broken.gpx 3 0", "before c.gpx",
                                            "after c.gpx 0 2", "before empty.gpx", "after empty.gpx 0 0"};
    EXPECT_EQ(calls, expected);
    ASSERT_EQ(points.size(), 4u);
    // The times 06:00, 07:00, 08:00 and 09:00 belong to latitudes 4, 3, 2 and 1, so entry i must
    // have latitude 4 - i. The first two come from one file that lists them in reverse, which
    // shows that points are sorted and not just files.
    for (std::size_t i = 0; i < points.size(); ++i) EXPECT_DOUBLE_EQ(points[i].Latitude, 4.0 - double(i)) << i;

    // The same folder named whole; an empty setting reads nothing.
    app::LoadGPXFiles(points, {dir.File("photos/tracks"), 0}, "/elsewhere", nullptr, {}, {});
    // A full path ignores the base folder. The count stays at 4 and does not grow to 8, because
    // the second load replaces the first. The empty callback is allowed too.
    EXPECT_EQ(points.size(), 4u);
    app::LoadGPXFiles(points, {"", 0}, dir.File("photos/tracks"), nullptr, {}, {});
    EXPECT_TRUE(points.empty());
    app::LoadGPXFiles(points, {"./missing", 0}, dir.File("photos"), nullptr, {}, {});
    EXPECT_TRUE(points.empty());
}

// Loading fills in defaults where the section has no entry, and a saved pair must come back
// unchanged. Exact comparison of the shift is sound because -1.25 has an exact binary form.
TEST(GpsSettings, KeptInTheSettingsSection) {
    platform::TIniFile ini("");
    app::TGPSSettings settings;
    app::LoadGPSSettings(ini, "SETTINGS", settings);
    EXPECT_EQ(settings.Dir, ".");
    EXPECT_EQ(settings.ShiftR, 0.0);
    app::SaveGPSSettings(ini, "SETTINGS", {"/home/anna/tracks", -1.25});
    // The shift is stored with a decimal point, whatever the reader of the file is used to.
    EXPECT_EQ(ini.ReadString("SETTINGS", "GPSShift", ""), "-1.25");
    app::LoadGPSSettings(ini, "SETTINGS", settings);
    EXPECT_EQ(settings.Dir, "/home/anna/tracks");
    EXPECT_EQ(settings.ShiftR, -1.25);
    // The settings still hold -1.25 here, so the zero expected below shows that an unusable number
    // is replaced by the default and the old value does not linger.
    ini.WriteString("SETTINGS", "GPSShift", "nan");
    app::LoadGPSSettings(ini, "SETTINGS", settings);
    EXPECT_EQ(settings.ShiftR, 0.0);
}

// A morning walk, a long pause, a waypoint and an evening drive.
TGPSPointList Walk() {
    // Makes one fix on the day of the walk, by default a track point. The list below is in
    // ascending time, the same order in which LoadGPXFiles leaves its points.
    const auto point = [](int h, int mi, double latitude, double longitude, std::int32_t elevation, char kind = 'T') {
        TGPSPoint p;
        p.Latitude = latitude;
        p.Longitude = longitude;
        p.Elevation = elevation;
        p.Time = At(2010, 5, 3, h, mi, 0);
        p.Kind = kind;
        return p;
    };
    constexpr std::int32_t none = app::kNoElevation;
    return {
        point(10, 0, 49.0, 16.0, 200),
        point(10, 10, 49.0, 16.006, 300),      // 437 m east
        point(10, 20, 49.0108, 16.006, none),  // 1.2 km north
        point(15, 50, 49.0108, 16.0061, 320),  // 5.5 hours later, 7 m away
        point(16, 0, 49.02, 16.01, 410, 'W'),
        point(18, 0, 49.5, 16.5, none),
        point(18, 10, 49.5, 16.501, 500),
        point(23, 20, 49.6, 16.6, 600, 'W'),
    };
}

// Builds the Name=Value lines of a photo. The default DateTime lies months outside the walk, so a
// position found with it can only come from DateTimeOriginal. An empty first argument leaves that
// line out.
base::TStringList Photo(const std::string& dateTimeOriginal, const std::string& dateTime = "2011:01:01 00:00:00") {
    base::TStringList list{"Brand=Camera", "DateTime=" + dateTime};
    if (!dateTimeOriginal.empty()) list.push_back("DateTimeOriginal=" + dateTimeOriginal);
    return list;
}

// Between two track points the place and the elevation follow the share of time passed: 10:02:30
// is a quarter of the way from 10:00 to 10:10, which gives 16 + 0.006 / 4 = 16.0015 degrees and
// 200 + 100 / 4 = 225 metres. That needs fixes close in both time and distance. At 13:00 they are
// only 7 m apart, but the 5.5 hours between them rule the position out.
TEST(FindImageGPSPosition, ThePositionOfAPhotoBetweenTwoFixes) {
    const TGPSPointList walk = Walk();
    const struct {
        const char* taken;
        std::optional<std::vector<std::string>> lines;  // nothing: no position
    } cases[] = {
        {"2010:05:03 09:59:59", std::nullopt},
        {"2010:05:03 10:00:00", {{"LatitudeR=49.000000", "LongitudeR=16.000000", "Latitude=N49°00.000",
                                  "Longitude=E016°00.000", "Elevation=200"}}},
        // Exactly at a fix: that fix, not a point on the way to it.
        {"2010:05:03 10:10:00", {{"LatitudeR=49.000000", "LongitudeR=16.006000", "Latitude=N49°00.000",
                                  "Longitude=E016°00.360", "Elevation=300"}}},
        {"2010:05:03 10:05:00", {{"LatitudeR=49.000000", "LongitudeR=16.003000", "Latitude=N49°00.000",
                                  "Longitude=E016°00.180", "Elevation=250"}}},
        {"2010:05:03 10:02:30", {{"LatitudeR=49.000000", "LongitudeR=16.001500", "Latitude=N49°00.000",
                                  "Longitude=E016°00.090", "Elevation=225"}}},
        {"2010:05:03 10:15:00", std::nullopt},  // the fixes lie 1.2 km apart
        {"2010:05:03 13:00:00", std::nullopt},  // 5.5 hours apart
        // Next to a waypoint: the waypoint.
        {"2010:05:03 15:55:00", {{"LatitudeR=49.020000", "LongitudeR=16.010000", "Latitude=N49°01.200",
                                  "Longitude=E016°00.600", "Elevation=410"}}},
        {"2010:05:03 17:00:00", {{"LatitudeR=49.020000", "LongitudeR=16.010000", "Latitude=N49°01.200",
                                  "Longitude=E016°00.600", "Elevation=410"}}},
        // Only one fix has an elevation: the nearer one lends its own, if any.
        {"2010:05:03 18:04:00", {{"LatitudeR=49.500000", "LongitudeR=16.500400", "Latitude=N49°30.000",
                                  "Longitude=E016°30.024"}}},
        {"2010:05:03 18:08:00", {{"LatitudeR=49.500000", "LongitudeR=16.500800", "Latitude=N49°30.000",
                                  "Longitude=E016°30.048", "Elevation=500"}}},
        // A waypoint more than five hours away says nothing about the photo.
        {"2010:05:03 18:15:00", std::nullopt},
        {"2010:05:03 23:20:01", std::nullopt},
    };
    for (const auto& c : cases) {
        base::TStringList list = Photo(c.taken);
        // Kept because the search writes its result into the same list; whatever follows the
        // original lines is what it added.
        const base::TStringList before = list;
        TGPSPoint point;
        // A value left over from earlier use, so that the reset to 0 expected after a failed
        // search is really put to the test.
        point.Latitude = 1;
        EXPECT_EQ(app::FindImageGPSPosition(list, walk, point), c.lines.has_value()) << c.taken;
        std::vector<std::string> added(list.begin() + static_cast<std::ptrdiff_t>(before.size()), list.end());
        EXPECT_EQ(added, c.lines.value_or(std::vector<std::string>{})) << c.taken;
        if (!c.lines) {
            // A failed search has to clear the point, or a caller would take the previous photo's
            // place for this one.
            EXPECT_EQ(point.Latitude, 0) << c.taken;
            EXPECT_EQ(point.Elevation, app::kNoElevation) << c.taken;
        } else {
            // The first added line is "LatitudeR=" and the number; the prefix is 10 characters
            // long, so substr(10) leaves the number alone. Point and text must carry the same
            // latitude.
            EXPECT_EQ(app::FloatToFixed(6, point.Latitude), added[0].substr(10)) << c.taken;
            // The elevation line is written only when there is an elevation: four lines without
            // it, five with it.
            EXPECT_EQ(point.Elevation == app::kNoElevation, added.size() == 4) << c.taken;
        }
    }
}

TEST(FindImageGPSPosition, TheCaptureTimeCountsAndEveryLimitHolds) {
    const TGPSPointList walk = Walk();
    TGPSPoint point;
    // An editor's later DateTime is no capture time; an empty original
    // date falls back to it.
    base::TStringList edited = Photo("2010:05:03 10:05:00", "2010:05:04 20:00:00");
    ASSERT_TRUE(app::FindImageGPSPosition(edited, walk, point));
    // 10:05 is halfway between the fixes at 16.000 and 16.006. The DateTime of the next evening
    // lies after the last fix and would have found nothing.
    EXPECT_NEAR(point.Longitude, 16.003, 1e-9);
    base::TStringList blank = Photo("0000:00:00 00:00:00", "2010:05:03 10:05:00");
    ASSERT_TRUE(app::FindImageGPSPosition(blank, walk, point));
    EXPECT_NEAR(point.Longitude, 16.003, 1e-9);
    base::TStringList onlyDateTime{"DateTime=2010:05:03 10:05:00"};
    EXPECT_TRUE(app::FindImageGPSPosition(onlyDateTime, walk, point));

    base::TStringList undated{"Brand=Camera"};
    EXPECT_FALSE(app::FindImageGPSPosition(undated, walk, point));
    // A search that finds nothing must leave the photo's lines as they were.
    EXPECT_EQ(undated.size(), 1u);
    // One fix alone is no track, even at its very time.
    base::TStringList single = Photo("2010:05:03 10:00:00");
    EXPECT_FALSE(app::FindImageGPSPosition(single, TGPSPointList(walk.begin(), walk.begin() + 1), point));
    EXPECT_FALSE(app::FindImageGPSPosition(single, {}, point));

    // Across the 180th meridian the way is 220 m, not round the globe.
    TGPSPointList pacific(2);
    pacific[0].Longitude = 179.999;
    pacific[0].Time = At(2010, 5, 3, 10, 0, 0);
    pacific[0].Kind = 'T';
    pacific[1].Longitude = -179.999;
    pacific[1].Time = At(2010, 5, 3, 10, 4, 0);
    pacific[1].Kind = 'T';
    base::TStringList dateline = Photo("2010:05:03 10:01:00");
    ASSERT_TRUE(app::FindImageGPSPosition(dateline, pacific, point));
    // One of four minutes covers a quarter of the 0.002 degrees, giving 179.9995. After three
    // minutes the sum is 180.0005, which has to wrap to -179.9995. Interpolating the raw
    // longitudes would instead lead through zero, on the other side of the globe.
    EXPECT_NEAR(point.Longitude, 179.9995, 1e-9);
    dateline = Photo("2010:05:03 10:03:00");
    ASSERT_TRUE(app::FindImageGPSPosition(dateline, pacific, point));
    EXPECT_NEAR(point.Longitude, -179.9995, 1e-9);
}

TEST_F(GpxDocument, TheTimeShiftMovesTheMatch) {
    // The receiver's clock runs 90 minutes behind the camera's.
    const std::string gpx = "<gpx><trk><trkseg>"
                            "<trkpt lat=\"49\" lon=\"16\"><time>2010-01-15T10:00:00Z</time></trkpt>"
                            "<trkpt lat=\"49\" lon=\"16.002\"><time>2010-01-15T10:10:00Z</time></trkpt>"
                            "</trkseg></trk></gpx>";
    // Reads the track afresh for each shift, because the shift is applied to the times while they
    // are parsed and not during the search. No position comes back as an empty optional.
    const auto lookup = [&](double shift, const std::string& taken) {
        TGPSPointList points;
        app::ReadGPXPoints(Bytes(gpx), shift, points);
        base::TStringList list = Photo(taken);
        TGPSPoint point;
        return app::FindImageGPSPosition(list, points, point) ? std::optional<double>(point.Longitude) : std::nullopt;
    };
    // In January the fixes fall at 11:00 and 11:10 local time, so 11:05 is halfway, at 16.001. A
    // shift of 1.5 hours moves them to 12:30 and 12:40: the photo of 12:35 now matches and that of
    // 11:05 no longer does. The fallback of 0 turns a miss into an ordinary failed check.
    EXPECT_NEAR(lookup(0, "2010:01:15 11:05:00").value_or(0), 16.001, 1e-9);
    EXPECT_EQ(lookup(0, "2010:01:15 12:35:00"), std::nullopt);
    EXPECT_NEAR(lookup(1.5, "2010:01:15 12:35:00").value_or(0), 16.001, 1e-9);
    EXPECT_EQ(lookup(1.5, "2010:01:15 11:05:00"), std::nullopt);
}

}  // namespace
