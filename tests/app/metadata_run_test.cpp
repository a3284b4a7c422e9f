// Whole runs with metadata processing on: real JPEG files in and out,
// compared with exiftool against their sources.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>
#include <sstream>

#include "base/stream.h"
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

namespace {

// An XMP packet of at least size bytes as desktop photo editors write one:
// a title and a long keyword list, each item on its own line after indent.
std::string KeywordPacket(std::size_t size, const std::string& indent, const std::string& attributes = "",
                          const std::string& elements = "") {
    const std::string head = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                             "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                             "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                             "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"" +
                             attributes + ">\n" + elements +
                             "<dc:title>\n<rdf:Alt>\n" + indent + "<rdf:li xml:lang=\"x-default\">Old title</rdf:li>\n"
                             "</rdf:Alt>\n</dc:title>\n"
                             "<dc:subject>\n<rdf:Bag>\n";
    const std::string tail = "</rdf:Bag>\n</dc:subject>\n</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n"
                             "<?xpacket end=\"w\"?>";
    std::string items;
    for (int i = 0; head.size() + items.size() + tail.size() < size; ++i)
        items += indent + "<rdf:li>O'Brien's \"" + std::to_string(10000 + i) + "\"</rdf:li>\n";
    return head + items + tail;
}

// The JPEG with its XMP segment replaced by the packet: first of all, or
// after the application segments (JFIF, EXIF, IPTC) as cameras place it.
void PutXmpSegment(const std::string& file, const std::string& packet, bool afterTheOthers = false) {
    ASSERT_EQ(testsupport::RunCommand("exiftool -q -overwrite_original -xmp:all= '" + file + "'"), 0);
    Bytes jpeg = testsupport::ReadAll(file);
    const std::string data = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + packet;
    ASSERT_LE(data.size(), 65533u);
    Bytes segment = {0xFF, 0xE1, static_cast<std::uint8_t>((data.size() + 2) >> 8),
                     static_cast<std::uint8_t>(data.size() + 2)};
    segment.insert(segment.end(), data.begin(), data.end());
    std::size_t at = 2;
    while (afterTheOthers && at + 4 <= jpeg.size() && jpeg[at] == 0xFF && (jpeg[at + 1] & 0xF0) == 0xE0)
        at += 2 + (std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(std::min(at, jpeg.size())), segment.begin(), segment.end());
    testsupport::WriteAll(file, jpeg);
}

// A title added to a photo whose XMP packet nearly fills its segment: the
// packet is written compactly enough to take it; one that still cannot
// take it stays as the source had it. The EXIF and IPTC blocks arrive
// either way, and the row says when the XMP edits were left out.
TEST_F(MetadataRun, ALargeXmpPacketNeverCostsTheOtherBlocks) {
    const struct {
        const char* name;
        std::size_t size;
        const char* indent;
        std::string title;
        bool edited;
    } cases[] = {{"editor.jpg", 59644, " ", "A title", true},
                 {"full.jpg", 65000, "", "A title " + std::string(3000, 'x'), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form->MetadataInfo.NewTitle = c.title;
        std::filesystem::remove_all(src);
        form->Files.clear();
        const std::string source = CameraJpeg(c.name);
        const std::string packet = KeywordPacket(c.size, c.indent);
        PutXmpSegment(source, packet);
        const std::vector<std::string> keywords = Lines("exiftool -s -s -s -sep '|' -XMP-dc:Subject '" + source + "'");
        ASSERT_EQ(keywords.size(), 1u);
        Run();
        const std::string target = Target(c.name);
        EXPECT_TRUE(WorkerBoxes().empty()) << WorkerBoxes().front();
        const auto lines = Lines("exiftool -s -s -s -sep '|' -EXIF:Artist -IPTC:Keywords -XMP-dc:Subject "
                                 "-XMP-dc:Title '" + target + "'");
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], "Someone");
        EXPECT_EQ(lines[1], "kw");
        EXPECT_EQ(lines[2], keywords[0]);
        if (c.edited) {
            ASSERT_EQ(lines.size(), 4u);
            EXPECT_EQ(lines[3], "A title");
            EXPECT_NE(form->lbThreadText2[0]->Caption(), "XMP edits left out");
        } else {
            ASSERT_EQ(lines.size(), 4u);
            EXPECT_EQ(lines[3], "Old title") << "the source's packet as it was";
            EXPECT_EQ(form->lbThreadText2[0]->Caption(), "XMP edits left out");
        }
    }
}

// A turned photo whose XMP packet cannot take the edits keeps the source's
// packet, but not its orientation and sizes: a reader that prefers XMP
// would turn the upright picture once more. Values that still hold stay,
// and so does everything else in the packet.
TEST_F(MetadataRun, AKeptXmpPacketNeverContradictsTheTurnedPicture) {
    const struct {
        const char* name;
        std::string attributes;
        std::string elements;
    } cases[] = {
        {"attributes.jpg",
         " xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:Orientation=\"6\" tiff:ImageLength='320'\n"
         " xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" exif:PixelXDimension=\"320\"",
         ""},
        {"elements.jpg", " xmlns:t=\"http://ns.adobe.com/tiff/1.0/\"",
         "<t:Orientation>6</t:Orientation>\n<t:ImageWidth> 320 </t:ImageWidth>\n<t:ImageLength>320</t:ImageLength>\n"},
    };
    form->chkAutorotate.SetChecked(true);
    form->MetadataInfo.NewTitle = "A title " + std::string(3000, 'x');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(src);
        form->Files.clear();
        const std::string source = CameraJpeg(c.name, "-Orientation#=6");
        PutXmpSegment(source, KeywordPacket(65000, "", c.attributes, c.elements), true);
        const auto read = [](const std::string& file) {
            return Lines("exiftool -a -G1 -s -n -EXIF:Orientation -XMP-tiff:all -XMP-exif:all '" + file + "'");
        };
        ASSERT_EQ(read(source).size(), 4u);
        const std::vector<std::string> keywords = Lines("exiftool -s -s -s -sep '|' -XMP-dc:Subject '" + source + "'");
        Run();
        const std::string target = Target(c.name);
        EXPECT_TRUE(WorkerBoxes().empty()) << WorkerBoxes().front();
        EXPECT_EQ(read(target), std::vector<std::string>{"[XMP-tiff]      ImageHeight                     : 320"});
        EXPECT_EQ(Lines("exiftool -s -s -s -sep '|' -XMP-dc:Subject -XMP-dc:Title '" + target + "'"),
                  (std::vector<std::string>{keywords.at(0), "Old title"}));
        EXPECT_EQ(form->lbThreadText2[0]->Caption(), "XMP edits left out");
        for (const std::string& w : Warnings(target)) EXPECT_EQ(w.find("XMP"), std::string::npos) << w;
    }
}

// A picture without EXIF has nothing to export: it gets no empty file
// (an old one from an earlier run over the same target is gone), while a
// camera's photo of the same run gets its lines.
TEST_F(MetadataRun, APictureWithoutMetadataGetsNoExportFile) {
    const std::string plain = src + "/plain.jpg";
    std::filesystem::create_directories(src);
    ASSERT_TRUE(imaging::SaveImageToFile(plain, Halves(64, 48)));
    ASSERT_EQ(Lines("exiftool -q -q -EXIF:all '" + plain + "'"), std::vector<std::string>{});
    ListSource(plain);
    CameraJpeg("camera.jpg");
    WriteTarget("plain_metadata.txt", "Brand=From an earlier picture\r\n");
    form->MetadataInfo.Export2Text = true;
    form->MetadataInfo.LoadAll = 0;
    Run();
    EXPECT_TRUE(WorkerBoxes().empty()) << WorkerBoxes().front();
    ASSERT_TRUE(std::filesystem::exists(Target("plain.jpg")));
    EXPECT_FALSE(std::filesystem::exists(Target("plain_metadata.txt")));
    const Bytes exported = testsupport::ReadAll(Target("camera_metadata.txt"));
    EXPECT_NE(std::string(exported.begin(), exported.end()).find("Artist=Someone\r\n"), std::string::npos);
}

// The metadata goes into the target too: a full disk met there stops the
// run in one box like one met by the photo, not a box for every file.
TEST_F(MetadataRun, MetadataTheTargetHasNoSpaceForStopsTheRun) {
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) CameraJpeg(name);
    form->MetadataInfo.Export2Text = true;
    form->MetadataInfo.LoadAll = 0;
    for (const bool exporting : {false, true}) {
        std::filesystem::remove_all(out);
        std::set<std::string> replaced;
        std::mutex lock;
        // The write-back replaces the photo written just before; the
        // export writes a file of its own.
        base::SetWriteFault([&](const std::string& name, base::TWriteStep step) {
            if (step != base::TWriteStep::Replace) return 0;
            if (exporting) return name.ends_with("_metadata.txt") ? ENOSPC : 0;
            std::scoped_lock guard(lock);
            return replaced.insert(name).second ? 0 : ENOSPC;
        });
        const std::size_t before = WorkerBoxes().size();
        ui.QueueAnswer(platform::ui::kIdOk);
        Run();
        base::SetWriteFault({});
        ASSERT_EQ(WorkerBoxes().size(), before + 1) << exporting;
        EXPECT_TRUE(WorkerBoxes().back().starts_with("The target cannot take any more files.")) << WorkerBoxes().back();
        EXPECT_NE(WorkerBoxes().back().find("There is no space left on the target"), std::string::npos);
        EXPECT_NE(EndOfRun().find("Files not processed after the run was stopped: 2"), std::string::npos)
            << EndOfRun();
        EXPECT_TRUE(std::filesystem::exists(Target("a.jpg")));
        EXPECT_FALSE(std::filesystem::exists(Target("b.jpg")));
    }
}

// The export is one text in one code page: a name from the EXIF block as
// UTF-8 (as today's cameras and programs write it) arrives in the code
// page like every other line, not as UTF-8 bytes read as Windows-1252.
TEST_F(MetadataRun, TheExportIsInOneEncoding) {
    const std::string source = CameraJpeg("names.jpg", "-charset exif=utf8 '-Artist=J\xC3\xB6rg \xC5\x81uk'");
    form->MetadataInfo.Export2Text = true;
    form->MetadataInfo.LoadAll = 0;  // every line
    Run();
    const Bytes bytes = testsupport::ReadAll(Target("names_metadata.txt"));
    const std::string text(bytes.begin(), bytes.end());
    // Windows-1252: o with diaeresis is F6, a letter it lacks is "?"; no
    // UTF-8 sequence anywhere.
    EXPECT_NE(text.find("Artist=J\xF6rg ?uk\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\xC3"), std::string::npos);
    EXPECT_EQ(text.find("\xC2"), std::string::npos);
}

// A photo whose make is Canon but that holds no maker note has no camera
// settings to name: its export holds its own lines and no Canon line made
// up from fields it lacks.
TEST_F(MetadataRun, ACanonPhotoWithoutMakerNoteExportsNoCanonSetting) {
    const std::string file = src + "/canon.jpg";
    std::filesystem::create_directories(src);
    ASSERT_TRUE(imaging::SaveImageToFile(file, Halves(64, 48)));
    ASSERT_EQ(testsupport::RunCommand("exiftool -q -overwrite_original -Make=Canon '-Model=Canon EOS 5D' -ISO=400 '" +
                                      file + "'"),
              0);
    ListSource(file);
    form->MetadataInfo.Export2Text = true;
    form->MetadataInfo.LoadAll = 0;  // every line
    Run();
    EXPECT_TRUE(WorkerBoxes().empty());
    const Bytes bytes = testsupport::ReadAll(Target("canon_metadata.txt"));
    std::istringstream text(std::string(bytes.begin(), bytes.end()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Brand=Canon\r"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ISOSpeedRatings=400\r"), lines.end());
    for (const std::string& line : lines) EXPECT_FALSE(line.starts_with("Canon")) << line;
}

}  // namespace
