// Whole runs with metadata processing on: real JPEG files in and out,
// compared with exiftool against their sources.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "imaging/image_functions.h"
#include "imaging/startup.h"
#include "metadata/exif_data.h"
#include "metadata/startup.h"
#include "tests/app/batch_fixture.h"
#include "tests/metadata/camera_blocks.h"

namespace {

using batchtest::Bytes;

// A picture whose halves tell its sides apart: left red, right blue.
imaging::TImageData Halves(int width, int height) {
    imaging::TImageData image;
    EXPECT_TRUE(imaging::CreateImageData(width, height, imaging::ifR8G8B8, image));
    const std::uint8_t red[3] = {20, 20, 220}, blue[3] = {220, 20, 20};
    EXPECT_TRUE(imaging::FillImageRect(image, 0, 0, width / 2, height, red));
    EXPECT_TRUE(imaging::FillImageRect(image, width / 2, 0, width - width / 2, height, blue));
    return image;
}

class MetadataRun : public batchtest::BatchRunTest {
protected:
    void SetUp() override {
        if (!testsupport::HaveTool("exiftool")) GTEST_SKIP() << "needs exiftool";
        imaging::InitImagingLibrary();
        metadata::InitMetadataLibrary();
        BatchRunTest::SetUp();
        form->Batch.Registry = &imaging::FormatRegistry();
        form->chkExportMetadata.SetChecked(true);
        form->MetadataInfo.CopyToTarget = true;
        form->MetadataInfo.KeepThumbnail = true;
    }

    // A camera's JPEG: the picture with the Nikon-style EXIF block (a maker
    // note whose preview lies beyond it, a thumbnail), and then what
    // exiftool adds on top: dates, exposure, GPS, XMP and IPTC.
    std::string CameraJpeg(const std::string& name, const std::string& moreTags = "") {
        const std::string plain = dir.File("plain_" + name);
        EXPECT_TRUE(imaging::SaveImageToFile(plain, Halves(320, 240)));
        const std::string file = src + "/" + name;
        std::filesystem::create_directories(src);
        testsupport::WriteAll(
            file, exiftest::WithExifAfterJfif(testsupport::ReadAll(plain), exiftest::NikonPreviewBlock().tiff));
        EXPECT_EQ(testsupport::RunCommand(
                      "exiftool -q -overwrite_original -Artist=Someone '-DateTimeOriginal=2020:01:02 03:04:05' "
                      "-ExposureTime=0.004 -FNumber=5.6 -ISO=200 -GPSLatitude=48.5 -GPSLatitudeRef=N "
                      "-GPSLongitude=11.25 -GPSLongitudeRef=E -XMP-dc:Title=Hello -IPTC:Keywords=kw " +
                      moreTags + " '" + file + "'"),
                  0);
        ListSource(file);
        return file;
    }
    static std::vector<std::string> Lines(const std::string& command) { return testsupport::OutputLines(command); }
    static std::set<std::string> Tags(const std::string& file) { return testsupport::ExiftoolTags(file); }
    static std::set<std::string> Warnings(const std::string& file) { return testsupport::ExiftoolWarnings(file); }
    // The lines of b that a lacks.
    static std::vector<std::string> Missing(const std::set<std::string>& a, const std::set<std::string>& b) {
        std::vector<std::string> lines;
        std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(lines));
        return lines;
    }
    static bool Names(const std::string& line, std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(), [&](const char* n) {
            return line.find(std::string(" ") + n + " ") != std::string::npos;
        });
    }
};

TEST_F(MetadataRun, TargetsCarryTheSourcesMetadataChangedOnlyWhereTheSettingsSay) {
    const std::string source = CameraJpeg("camera.jpg");
    const auto before = Tags(source);
    const auto warningsBefore = Warnings(source);
    ASSERT_TRUE(std::any_of(before.begin(), before.end(), [](const std::string& t) {
        return t.find("PreviewImageLength") != std::string::npos;
    })) << "the source has its maker note's preview";
    form->MetadataInfo.NewAuthor = "Jane Roe";
    form->edPercent.SetText("50");
    Run();
    const std::string target = Target("camera.jpg");
    ASSERT_TRUE(std::filesystem::exists(target));
    EXPECT_TRUE(WorkerBoxes().empty()) << WorkerBoxes().front();

    const auto after = Tags(target);
    // What the settings changed: the author, the program, the sizes.
    for (const std::string& t : Missing(after, before))
        EXPECT_TRUE(Names(t, {"Artist", "ExifImageWidth", "ExifImageHeight", "ImageSize", "Megapixels",
                              "ThumbnailOffset"}))
            << "lost or changed: " << t;
    for (const std::string& t : Missing(before, after))
        EXPECT_TRUE(Names(t, {"Artist", "XPAuthor", "Software", "Creator", "CreatorTool", "ExifImageWidth",
                              "ExifImageHeight", "ImageSize", "Megapixels", "ThumbnailOffset"}))
            << "new: " << t;
    EXPECT_TRUE(after.count("[IFD0]          Artist                          : Jane Roe"));
    EXPECT_TRUE(after.count("[ExifIFD]       ExifImageWidth                  : 160") ||
                !before.count("[ExifIFD]       ExifImageWidth                  : 320"));
    for (const std::string& w : Warnings(target)) EXPECT_TRUE(warningsBefore.count(w)) << w;
}

TEST_F(MetadataRun, AutorotatedTargetHasNoOrientationAndAnUprightThumbnail) {
    // Stored on its side (orientation 6: turn right to see it), with the
    // camera's thumbnail of the stored picture.
    const std::string thumb = dir.File("thumb.jpg");
    ASSERT_TRUE(imaging::SaveImageToFile(thumb, Halves(160, 120)));
    const std::string source = CameraJpeg("turned.jpg", "-Orientation#=6 '-ThumbnailImage<=" + thumb + "'");
    form->chkAutorotate.SetChecked(true);
    Run();
    const std::string target = Target("turned.jpg");
    imaging::TImageData written;
    ASSERT_TRUE(imaging::LoadImageFromFile(target, written));
    EXPECT_EQ(written.Width, 240);  // upright
    EXPECT_EQ(written.Height, 320);

    metadata::TExifData exif;
    exif.LoadFromJPEG(target);
    EXPECT_EQ(exif.Orientation(), metadata::TExifOrientation::toUndefined);
    ASSERT_TRUE(exif.HasThumbnail());
    EXPECT_EQ(exif.Thumbnail().Width(), 90);
    EXPECT_EQ(exif.Thumbnail().Height(), 120);
    // Turned right, the red left half is on top: the thumbnail shows it so.
    const metadata::TThumbnailPixels pixels = metadata::DecodeThumbnail(exif.Thumbnail().Bytes());
    const std::uint8_t* top = pixels.Rgb.data() + (10 * std::size_t(pixels.Width) + 45) * 3;
    const std::uint8_t* bottom = pixels.Rgb.data() + (110 * std::size_t(pixels.Width) + 45) * 3;
    EXPECT_GT(top[0], 150);
    EXPECT_LT(top[2], 100);
    EXPECT_GT(bottom[2], 150);
    EXPECT_LT(bottom[0], 100);
    for (const std::string& line : Lines("exiftool -s -n -Orientation -IFD1:all '" + target + "'"))
        EXPECT_EQ(line.find("Orientation"), std::string::npos) << line;
}

TEST_F(MetadataRun, CopyOffLeavesTheWrittenFileAsTheSaveMadeIt) {
    CameraJpeg("plain.jpg");
    form->MetadataInfo.CopyToTarget = false;
    Run();
    metadata::TExifData exif;
    exif.LoadFromJPEG(Target("plain.jpg"));
    EXPECT_TRUE(exif.Empty());
}

}  // namespace
