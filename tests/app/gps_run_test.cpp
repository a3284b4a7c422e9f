// Whole runs with "Retrieve GPS coordinates" ticked: the GPX files beside
// the photos are loaded at Start, and each photo's position reaches its
// written EXIF (read back by exiftool), its metadata export and the gallery.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "app/common/get_text_form.h"
#include "base/text_encoding.h"
#include "imaging/image_functions.h"
#include "imaging/startup.h"
#include "metadata/exif_data.h"
#include "metadata/startup.h"
#include "platform/xml_dom.h"
#include "tests/app/batch_fixture.h"
#include "tests/metadata/exif_builder.h"

namespace {

using batchtest::Bytes;

// Summer in Central Europe: the photos' clocks run two hours ahead of UTC.
constexpr char kCentralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// The track: one fix a second (or a minute) from 08:00 UTC, walking
// north-east and uphill.
struct Fix {
    // Latitude and longitude are in decimal degrees, elevation in metres.
    double latitude, longitude, elevation;
};
// The step is a fix's index and may be fractional. As the track is a straight line, the position
// between two fixes is exactly what linear interpolation should give: step 12.5 is latitude
// 49.20625 and elevation 237.5.
Fix TrackAt(double step) { return {49.2 + step * 0.0005, 16.6 + step * 0.0007, 200 + step * 3}; }

// Fix i gets the time 08:00:00 UTC plus i * secondsApart. With 31 points 60 s apart the last is at
// 08:30:00, with 6000 points 1 s apart at 09:39:59. The hour is not wrapped at 24, so a track must
// end before midnight.
std::string TrackGpx(int points, int secondsApart) {
    std::ostringstream gpx;
    gpx << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n";
    for (int i = 0; i < points; ++i) {
        const Fix f = TrackAt(i);
        const int t = i * secondsApart;
        char line[200];
        std::snprintf(line, sizeof line,
                      "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele><time>2010-07-15T%02d:%02d:%02dZ</time></trkpt>\n",
                      f.latitude, f.longitude, f.elevation, 8 + t / 3600, t / 60 % 60, t % 60);
        gpx << line;
    }
    gpx << "</trkseg></trk></gpx>\n";
    const std::string text = gpx.str();
    return text;
}

std::string Read(const std::string& file) {
    const Bytes bytes = testsupport::ReadAll(file);
    return {bytes.begin(), bytes.end()};
}

// Fixture for runs that start with position lookup and text export already on. A test adds its GPX
// files and photos, calls Run and reads the results through Target and Export.
class GpsRun : public batchtest::BatchRunTest {
protected:
    void SetUp() override {
        imaging::InitImagingLibrary();
        metadata::InitMetadataLibrary();
        platform::InitXmlParser();
        // The form is used only after the base class has done its own set-up, and the libraries
        // are ready before that.
        BatchRunTest::SetUp();
        form->chkGPSCoordinates.SetChecked(true);
        form->GPSSettings = {".", 0};  // beside the photos
        form->chkExportMetadata.SetChecked(true);
        form->MetadataInfo.Export2Text = true;
    }
    void WriteGpx(const std::string& name, const std::string& text) {
        // A GPX file may be written before the first photo, so the source folder may not exist
        // yet. create_directories accepts one that does.
        std::filesystem::create_directories(src);
        testsupport::WriteAll(src + "/" + name, Bytes(text.begin(), text.end()));
    }
    // The name is given without its extension: "a" reads a_metadata.txt.
    std::string Export(const std::string& target) { return Read(Target(target + "_metadata.txt")); }

    // As a member it is in place before SetUp and lasts through the whole test, so a photo taken
    // at 10:05 by its clock is looked up at 08:05 UTC.
    testsupport::TimeZoneScope zone{kCentralEurope};
};

TEST_F(GpsRun, ThreePhotosGetTheirPositionsFromTheTrack) {
    if (!testsupport::HaveTool("exiftool")) GTEST_SKIP() << "needs exiftool";
    form->Batch.Registry = &imaging::FormatRegistry();
    form->MetadataInfo.CopyToTarget = true;
    form->chkGenerateHtml.SetChecked(true);
    // Queued before Run, because the gallery asks for a project description during the run and
    // writes no page without one. The cast requires this prompt to be the first modal form shown.
    ui.QueueModal([](platform::ui::TForm& prompt) {
        auto& description = static_cast<app::TfrmGetText&>(prompt);
        description.edText.UserEdit("A walk");
        description.btOk.Click();
    });
    WriteGpx("track.gpx", TrackGpx(31, 60));

    // Local times of the photos and where along the track (in minutes) they were taken.
    const struct {
        const char* name;
        int hour, minute, second;
        double step;
    } photos[] = {{"a.jpg", 10, 5, 0, 5}, {"b.jpg", 10, 12, 20, 12 + 1.0 / 3}, {"c.jpg", 10, 27, 45, 27.75}};
    for (const auto& p : photos) {
        imaging::TImageData image;
        ASSERT_TRUE(imaging::CreateImageData(64, 48, imaging::ifR8G8B8, image));
        const std::string file = src + "/" + p.name;
        ASSERT_TRUE(imaging::SaveImageToFile(file, image));
        metadata::TExifData exif;
        // The time is stored as the camera's wall clock, with no zone, so the lookup depends on
        // the zone set by the fixture.
        exif.SetDateTimeOriginal(base::EncodeDateTime({2010, 7, 15, p.hour, p.minute, p.second, 0}));
        exif.SaveToJPEG(file);
        ListSource(file);
    }
    Run();
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(WorkerBoxes().empty()) << WorkerBoxes().front();

    const std::string page = [&] {
        const Bytes bytes = testsupport::ReadAll(Target("index.html"));
        std::u16string units;
        // The page is UTF-16 with the low byte first. Starting at 2 skips the byte order mark.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) units.push_back(char16_t(bytes[i] | bytes[i + 1] << 8));
        return base::Utf16ToUtf8(units);
    }();
    for (const auto& p : photos) {
        const Fix expected = TrackAt(p.step);
        const std::string target = Target(p.name);
        // The three -s options leave bare values, one per line in the order asked, and -n makes
        // them plain numbers and letters.
        const auto lines = testsupport::OutputLines("exiftool -s -s -s -n -GPSLatitude -GPSLatitudeRef -GPSLongitude "
                                                    "-GPSLongitudeRef -GPSAltitude -GPSAltitudeRef '" + target + "'");
        // exiftool prints no line for a missing tag, so the count must hold before the lines are
        // indexed.
        ASSERT_EQ(lines.size(), 6u) << p.name;
        // Seconds are written in hundredths: whole ones put a photo up to
        // 15 m off.
        constexpr double kHundredthArcSecond = 0.01 / 3600;
        EXPECT_NEAR(std::stod(lines[0]), expected.latitude, kHundredthArcSecond) << p.name;
        EXPECT_EQ(lines[1], "N") << p.name;
        EXPECT_NEAR(std::stod(lines[2]), expected.longitude, kHundredthArcSecond) << p.name;
        EXPECT_EQ(lines[3], "E") << p.name;
        // The altitude is expected in whole metres: c.jpg at step 27.75 is 283.25 m up and reads
        // back as 283.
        EXPECT_EQ(std::stod(lines[4]), std::nearbyint(expected.elevation)) << p.name;
        EXPECT_EQ(lines[5], "0") << p.name;

        // The information list carried the position to the export and the page.
        char latitudeR[32], longitudeR[32];
        std::snprintf(latitudeR, sizeof latitudeR, "%.6f", expected.latitude);
        std::snprintf(longitudeR, sizeof longitudeR, "%.6f", expected.longitude);
        // The first letter alone is the base name, so the photos in this test need one-letter
        // names.
        const std::string exported = Export(std::string(p.name).substr(0, 1));
        EXPECT_NE(exported.find(std::string("LatitudeR=") + latitudeR + "\r\n"), std::string::npos) << exported;
        EXPECT_NE(exported.find(std::string("LongitudeR=") + longitudeR + "\r\n"), std::string::npos) << exported;
        EXPECT_NE(page.find(std::string(latitudeR) + "+" + longitudeR), std::string::npos) << p.name;
    }
    // Degrees and decimal minutes of step 12 1/3: 49.2061667 degrees leaves 0.2061667 * 60 =
    // 12.370 minutes.
    EXPECT_NE(page.find("Latitude=N49\u00B012.370"), std::string::npos);  // b.jpg
}

TEST_F(GpsRun, EightWorkersReadOneListOfThousandsOfPoints) {
    // 6000 fixes a second apart; 40 photos spread over them.
    WriteGpx("long.gpx", TrackGpx(6000, 1));
    WriteGpx("elsewhere.gpx", "<gpx><wpt lat=\"10\" lon=\"10\"><time>2011-01-01T00:00:00Z</time></wpt></gpx>");
    form->cmbNumOfThreads.SetItemIndex(0);  // "Auto": eight here
    constexpr int kPhotos = 40;
    for (int i = 0; i < kPhotos; ++i) {
        // With one fix a second, t is also the index of the matching fix. The last photo has t = 7
        // + 39 * 149 = 5818, still inside the 6000 fixes, and its clock shows 11:36:58.
        const int t = 7 + i * 149;  // seconds after 10:00:00 local, 08:00:00 UTC
        char taken[32];
        std::snprintf(taken, sizeof taken, "2010:07:15 %02d:%02d:%02d", 10 + t / 3600, t / 60 % 60, t % 60);
        exiftest::TiffBuilder tiff(false);
        const int exifIfd = tiff.AddIfd();
        tiff.Pointer(0, 0x8769, exifIfd).Ascii(exifIfd, 0x9003, taken);
        AddSource("p" + std::to_string(i) + ".fak", batchtest::MakeRaw(4, 3, exiftest::JpegWithExif(tiff.Build())));
    }
    Run();
    EXPECT_TRUE(WorkerBoxes().empty()) << WorkerBoxes().front();
    ASSERT_TRUE(form->GPSCoordinatesList);
    // The 6000 track points and the single waypoint of the second file end up in one list.
    EXPECT_EQ(form->GPSCoordinatesList->size(), 6001u);
    for (int i = 0; i < kPhotos; ++i) {
        char expected[64];
        // Photo 1 has t = 156, so its line is LatitudeR=49.278000. The line end in the pattern
        // keeps a longer number from matching.
        std::snprintf(expected, sizeof expected, "LatitudeR=%.6f\r\n", TrackAt(7 + i * 149).latitude);
        const std::string exported = Export("p" + std::to_string(i));
        EXPECT_NE(exported.find(expected), std::string::npos) << i << ": " << exported;
    }

    // Unticked, the same run finds no position.
    form->chkGPSCoordinates.SetChecked(false);
    // The first run's exports are still there and hold positions, so they must be replaced for the
    // check below to mean anything.
    form->cmbAutoReplace.SetItemIndex(1);  // "Always"
    Run();
    EXPECT_EQ(Export("p0").find("Latitude"), std::string::npos);
}

}  // namespace
