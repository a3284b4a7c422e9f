/*
 * Checks how metadata is written back into a finished JPEG: what is copied from the source, what
 * the user's edits and a GPS point add, and what becomes of the thumbnail. The plain tests cover
 * the splitting of a coordinate into degrees, minutes and seconds. The fixture's tests build a
 * source with tags and a target without, call WriteTargetMetadata on the pair and load the target
 * again to compare. The target has to exist before that call, because the write-back adds to a
 * picture already on disk.
 */
#include "app/metadata_output/metadata_write_back.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/image_functions.h"
#include "metadata/exif_data.h"
#include "metadata/startup.h"
#include "tests/support/test_support.h"

namespace {

using app::TGPSPoint;
using app::TMetadataInfo;
using metadata::TExifData;
using metadata::TExifOrientation;
using metadata::TThumbnailPixels;
using Bytes = std::vector<std::uint8_t>;

// A picture of two colours: the top half red, the bottom half blue.
TThumbnailPixels TwoColours(int width, int height) {
    TThumbnailPixels p;
    p.Width = width;
    p.Height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The division rounds down, so with an odd height the middle row is blue: of 5 rows, 0
            // and 1 are red and 2 to 4 blue.
            const bool top = y < height / 2;
            p.Rgb.insert(p.Rgb.end(), {std::uint8_t(top ? 220 : 20), 20, std::uint8_t(top ? 20 : 220)});
        }
    return p;
}

// The same as an image record (B, G, R in memory).
imaging::TImageData AsImage(const TThumbnailPixels& p) {
    imaging::TImageData image;
    // A check that returns from the function cannot be used here, because the helper has a result;
    // a failure is recorded and the code goes on.
    EXPECT_TRUE(imaging::CreateImageData(p.Width, p.Height, imaging::ifR8G8B8, image));
    // One index serves both buffers, so the rows of the record must follow each other without
    // padding. The 60-pixel picture used below has rows of 180 bytes.
    for (std::size_t i = 0; i + 2 < p.Rgb.size(); i += 3) {
        image.Bits[i] = p.Rgb[i + 2];
        image.Bits[i + 1] = p.Rgb[i + 1];
        image.Bits[i + 2] = p.Rgb[i];
    }
    return image;
}

// Mean red minus mean blue of the top and of the bottom quarter.
void TopAndBottom(const TThumbnailPixels& p, int& top, int& bottom) {
    // Averages over rows y0 up to but not including y1. Pure red (220, 20, 20) gives 200 and pure
    // blue gives -200; a picture split left and right instead comes out near 0. The picture must
    // be at least 4 rows high, since the quarter would otherwise have no rows to divide by.
    auto balance = [&](int y0, int y1) {
        long sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < p.Width; ++x) {
                const std::uint8_t* px = p.Rgb.data() + (std::size_t(y) * p.Width + x) * 3;
                sum += int(px[0]) - int(px[2]);
            }
        return static_cast<int>(sum / (long(y1 - y0) * p.Width));
    };
    top = balance(0, p.Height / 4);
    bottom = balance(p.Height - p.Height / 4, p.Height);
}

class MetadataWriteBack : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so the initialisation has to bear being repeated
    // within one process.
    void SetUp() override { metadata::InitMetadataLibrary(); }

    // A camera's JPEG: 80 x 60, landscape as stored, with an orientation,
    // make, date and a thumbnail of the stored picture.
    std::string CameraJpeg(const std::string& name, TExifOrientation orientation = TExifOrientation::toTopLeft) {
        const std::string file = m_dir.File(name);
        const TThumbnailPixels picture = TwoColours(80, 60);
        // The Exif object holds tags and a thumbnail but no main picture, so the JPEG must be on
        // disk before SaveToJPEG puts the block into it.
        testsupport::WriteAll(file, metadata::EncodeThumbnail(picture, 90));
        TExifData exif;
        exif.SetCameraMake("Maker");
        exif.SetCameraModel("M1");
        exif.SetOrientation(orientation);
        // Tag 0x0005 is the altitude reference, and no altitude is stored beside it. That lets the
        // GPS cases tell the two outcomes apart: a written altitude of 35 must change it to above
        // sea level, while a run that writes no altitude must leave it.
        exif.GetSection(metadata::TExifSectionKind::esGPS).SetByteValue(0x0005, 0, 1);  // a stale "below sea level"
        exif.Thumbnail().LoadFromBytes(metadata::EncodeThumbnail(TwoColours(40, 30), 90));
        exif.SaveToJPEG(file);
        return file;
    }
    // What the pipeline wrote: a plain JPEG without metadata.
    std::string WrittenJpeg(const std::string& name, const TThumbnailPixels& picture) {
        const std::string file = m_dir.File(name);
        testsupport::WriteAll(file, metadata::EncodeThumbnail(picture, 90));
        return file;
    }
    static std::unique_ptr<TExifData> Read(const std::string& file) {
        // A fresh object for each read, so that no tag of an earlier file can linger and satisfy a
        // check.
        auto exif = std::make_unique<TExifData>();
        exif->LoadFromJPEG(file);
        return exif;
    }
    // AppendGPS keeps its default here; the GPS cases rely on that default writing the position.
    static TMetadataInfo CopyAll() {
        TMetadataInfo info;
        info.CopyToTarget = true;
        info.KeepThumbnail = true;
        return info;
    }

    // The framework builds a new fixture object for each test, so equal file names in different
    // tests do not meet.
    testsupport::TempDir m_dir;
};

// The sign is dropped from the parts and survives only in the reference letter. For 48.8584,
// 0.8584 x 60 is 51.504 minutes, and 0.504 x 60 is 30.24 seconds, rounded to 30. 28.95 guards the
// minutes: its fraction times 60 may land just below 57 in floating point, and plain truncation
// would then give 56.
TEST(SplitDegrees, PartsOfKnownCoordinates) {
    const struct {
        double degrees;
        int d, m, s;
    } cases[] = {
        {48.8584, 48, 51, 30},   {2.2945, 2, 17, 40},  {-33.8568, 33, 51, 24}, {151.2153, 151, 12, 55},
        {28.95, 28, 57, 0},      {0.0, 0, 0, 0},       {179.99999, 179, 59, 60},
        // The seconds are not carried into the minutes.
        {10.999999, 10, 59, 60},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::SplitDegrees('D', c.degrees), c.d) << c.degrees;
        EXPECT_EQ(app::SplitDegrees('M', c.degrees), c.m) << c.degrees;
        EXPECT_EQ(app::SplitDegrees('S', c.degrees), c.s) << c.degrees;
    }
    // Neither value can be held by an int, and converting such a double directly is undefined in
    // C++; the expected answer is 0.
    EXPECT_EQ(app::SplitDegrees('D', std::nan("")), 0);
    EXPECT_EQ(app::SplitDegrees('S', 1e300), 0);
    // Zero counts as north and east, so the equator and the prime meridian have a definite
    // reference.
    EXPECT_EQ(app::LatitudeRefOf(0.0), metadata::TGPSLatitudeRef::ltNorth);
    EXPECT_EQ(app::LatitudeRefOf(-0.5), metadata::TGPSLatitudeRef::ltSouth);
    EXPECT_EQ(app::LongitudeRefOf(0.0), metadata::TGPSLongitudeRef::lnEast);
    EXPECT_EQ(app::LongitudeRefOf(-0.5), metadata::TGPSLongitudeRef::lnWest);
}

TEST(SplitDegrees, PartsAlwaysAddUpToTheCoordinate) {
    // Every hundredth of a degree of the globe: the parts put together lie
    // within half a second of the coordinate (a minute off would be 60).
    for (int i = 0; i <= 18000; ++i) {
        // Counting in integers keeps rounding errors from piling up over the 18001 steps. A
        // hundredth of a degree is 36 seconds, so the values fall on whole seconds and often on
        // whole minutes, where a slip in rounding would show.
        const double degrees = i / 100.0;
        const double back = app::SplitDegrees('D', degrees) + app::SplitDegrees('M', degrees) / 60.0 +
                            app::SplitDegrees('S', degrees) / 3600.0;
        // Rounding to whole seconds may cost half a second; the tiny extra allows for
        // floating-point error. The assertion ends the test at the first bad value instead of
        // reporting thousands.
        ASSERT_LE(std::fabs(back - degrees) * 3600, 0.5 + 1e-6) << degrees;
    }
}

TEST_F(MetadataWriteBack, NothingHappensWithoutCopyOrToATargetThatIsNoJpeg) {
    const std::string source = CameraJpeg("source.jpg");
    const std::string target = WrittenJpeg("target.jpg", TwoColours(40, 30));
    // Set a day back so that a rewrite with identical bytes would still show in the file time.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    std::filesystem::last_write_time(target, old);
    const Bytes before = testsupport::ReadAll(target);
    TMetadataInfo off = CopyAll();
    off.CopyToTarget = false;
    app::WriteTargetMetadata(source, target, {}, off, true, nullptr);
    EXPECT_EQ(testsupport::ReadAll(target), before);
    EXPECT_EQ(std::filesystem::last_write_time(target), old);

    const std::string png = m_dir.File("target.png");
    const Bytes pngBytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0};
    testsupport::WriteAll(png, pngBytes);
    app::WriteTargetMetadata(source, png, {}, CopyAll(), true, nullptr);
    EXPECT_EQ(testsupport::ReadAll(png), pngBytes);
}

TEST_F(MetadataWriteBack, ASourceWithoutMetadataGivesTheTargetOnlyTheEdits) {
    const std::string bmpSource = m_dir.File("source.bmp");
    // Just the start of a bitmap: a source that yields no metadata must not keep the edits from
    // being written.
    testsupport::WriteAll(bmpSource, {'B', 'M', 0, 0, 0, 0});
    const std::string target = WrittenJpeg("target.jpg", TwoColours(40, 30));
    TMetadataInfo info = CopyAll();
    info.NewAuthor = "Jane Roe";
    app::WriteTargetMetadata(bmpSource, target, {}, info, true, nullptr);
    const auto exif = Read(target);
    // Neither the source nor this test supplies a software name, so it comes from the write-back
    // itself.
    EXPECT_EQ(exif->Software(), "Quorvane");
    EXPECT_EQ(exif->Author(), "Jane Roe");
    EXPECT_EQ(exif->CameraMake(), "");
    // The default point carries no position and no elevation, and must not leave GPS tags behind.
    EXPECT_EQ(exif->Sections(metadata::TExifSectionKind::esGPS).Count(), 0);
}

TEST_F(MetadataWriteBack, EditsAndGPSPositions) {
    const std::string source = CameraJpeg("source.jpg");
    using enum metadata::TGPSAltitudeRef;
    // The stored seconds are finer than those of SplitDegrees: 30.24 becomes 3024/100. Latitude
    // and longitude 0 with an elevation count as a position, but without one as nothing found. A
    // point off the globe is refused whole, its elevation of 10 included.
    const struct {
        const char* name;
        TGPSPoint point;
        const char* latitude;  // as the library writes it (seconds in hundredths); empty: no GPS position
        const char* longitude;
        // The height is stored without its sign, -430 as 430 with the reference below sea level,
        // which leaves -1 free as a marker.
        int altitude;  // -1: none
        metadata::TGPSAltitudeRef ref;
    } cases[] = {
        {"Paris", {48.8584, 2.2945, 35}, "48,51,3024/100N", "2,17,4020/100E", 35, alAboveSeaLevel},
        {"Sydney, no elevation", {-33.8568, 151.2153}, "33,51,2448/100S", "151,12,5508/100E", -1, alBelowSeaLevel},
        {"a minute that rounds", {28.95, -13.5, 12}, "28,57,0/100N", "13,30,0/100W", 12, alAboveSeaLevel},
        {"below sea level", {31.5, 35.5, -430}, "31,30,0/100N", "35,30,0/100E", 430, alBelowSeaLevel},
        {"only an elevation", {0, 0, 250}, "0,0,0/100N", "0,0,0/100E", 250, alAboveSeaLevel},
        {"nothing found", {0, 0, app::kNoElevation}, "", "", -1, alBelowSeaLevel},
        {"not on the globe", {91, 200, 10}, "", "", -1, alBelowSeaLevel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, so that the tags of the previous point cannot be mistaken
        // for this one's.
        const std::string target = WrittenJpeg("gps.jpg", TwoColours(40, 30));
        TMetadataInfo info = CopyAll();
        info.NewTitle = "Title";
        info.NewSubject = "Subject";
        info.NewComments = "Comments";
        app::WriteTargetMetadata(source, target, c.point, info, false, nullptr);
        const auto exif = Read(target);
        EXPECT_EQ(exif->Title(), "Title");
        EXPECT_EQ(exif->Subject(), "Subject");
        EXPECT_EQ(exif->Comments(), "Comments");
        // Comes from the source alone, which shows that the edits are laid over the copied tags
        // and do not replace them.
        EXPECT_EQ(exif->CameraModel(), "M1");
        EXPECT_EQ(exif->GPSLatitude().AsString(), c.latitude);
        EXPECT_EQ(exif->GPSLongitude().AsString(), c.longitude);
        if (c.altitude < 0) {
            EXPECT_TRUE(exif->GPSAltitude().MissingOrInvalid());
        } else {
            EXPECT_EQ(exif->GPSAltitude(), metadata::TTiffLongWordFraction::Create(c.altitude));
        }
        // The source's stale reference goes only where an altitude is written.
        EXPECT_EQ(exif->GPSAltitudeRef(), c.ref);
    }

    // Without AppendGPS the position is not written.
    const std::string target = WrittenJpeg("nogps.jpg", TwoColours(40, 30));
    TMetadataInfo info = CopyAll();
    info.AppendGPS = false;
    app::WriteTargetMetadata(source, target, {48.8584, 2.2945, 35}, info, false, nullptr);
    EXPECT_TRUE(Read(target)->GPSLatitude().MissingOrInvalid());
}

TEST_F(MetadataWriteBack, ThumbnailFollowsThePictureAsWritten) {
    // The camera stored the picture on its side (orientation 6): turned
    // upright, its red half is on the right. Written that way, the run
    // removes the orientation, and the kept thumbnail must show the same.
    const std::string source = CameraJpeg("source.jpg", TExifOrientation::toRightTop);
    // Read back from the file, so the later comparison is with the bytes as the source stores
    // them.
    const Bytes sourceThumbnail = Read(source)->Thumbnail().Bytes();

    TThumbnailPixels upright = TwoColours(60, 80);  // red on top: stands for the turned picture
    const imaging::TImageData written = AsImage(upright);
    const std::string target = WrittenJpeg("turned.jpg", upright);
    const auto result = app::WriteTargetMetadata(source, target, {}, CopyAll(), true, &written);
    EXPECT_FALSE(result.ThumbnailLeftOut);
    auto exif = Read(target);
    EXPECT_EQ(exif->Orientation(), TExifOrientation::toUndefined);
    // Checks that the tag itself is gone, not merely that its value reads as undefined.
    EXPECT_FALSE(exif->Sections(metadata::TExifSectionKind::esGeneral).Find(0x0112));
    ASSERT_TRUE(exif->HasThumbnail());
    // Shows that the thumbnail was made anew from the written picture: 60 x 80 scaled by 1.5 is 90
    // x 120, whereas the camera's own is 40 x 30.
    EXPECT_EQ(exif->Thumbnail().Width(), 90);
    EXPECT_EQ(exif->Thumbnail().Height(), 120);
    int top = 0, bottom = 0;
    TopAndBottom(metadata::DecodeThumbnail(exif->Thumbnail().Bytes()), top, bottom);
    // Ideal values are 200 and -200; the wide margin absorbs JPEG and scaling losses, yet a
    // thumbnail still lying on its side would give about 0 and fail.
    EXPECT_GT(top, 100);
    EXPECT_LT(bottom, -100);

    // Unchanged by the run: the camera's thumbnail stays as it was.
    const std::string same = WrittenJpeg("same.jpg", TwoColours(80, 60));
    app::WriteTargetMetadata(source, same, {}, CopyAll(), false, nullptr);
    exif = Read(same);
    EXPECT_EQ(exif->Orientation(), TExifOrientation::toRightTop);
    EXPECT_EQ(exif->Thumbnail().Bytes(), sourceThumbnail);

    // Not kept: none at all.
    TMetadataInfo noThumbnail = CopyAll();
    noThumbnail.KeepThumbnail = false;
    const std::string bare = WrittenJpeg("bare.jpg", upright);
    // The written picture is handed over here too, so KeepThumbnail has to win over a thumbnail
    // that could be made.
    app::WriteTargetMetadata(source, bare, {}, noThumbnail, true, &written);
    EXPECT_FALSE(Read(bare)->HasThumbnail());
}

TEST_F(MetadataWriteBack, ANearlyFullBlockLeavesTheThumbnailOutAndSaysSo) {
    // A maker note of 40 KB and a thumbnail of about 20 KB fill a segment;
    // with a long author added they do not fit it together: the thumbnail
    // goes, the note and the rest stay.
    const std::string source = m_dir.File("full.jpg");
    testsupport::WriteAll(source, metadata::EncodeThumbnail(TwoColours(80, 60), 90));
    TExifData exif;
    exif.SetCameraMake("Maker");
    const Bytes note(40000, 0x4D);
    exif.GetSection(metadata::TExifSectionKind::esDetails)
        .AddOrUpdate(metadata::kMakerNoteTagID, metadata::TTiffDataType::dtUndefined, 40000, note.data());
    TThumbnailPixels noisy = TwoColours(160, 120);
    // A fixed scramble of the index instead of random numbers: noise that JPEG compresses badly,
    // and the same on every run.
    for (std::size_t i = 0; i < noisy.Rgb.size(); ++i) noisy.Rgb[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    Bytes thumbnail;
    // Lowers the quality until the thumbnail is at most 22000 bytes. With the note that is at most
    // 62000, below the 65535 that a JPEG segment's 16-bit length can express.
    for (int quality = 100; quality > 10 && (thumbnail.empty() || thumbnail.size() > 22000); quality -= 3)
        thumbnail = metadata::EncodeThumbnail(noisy, quality);
    ASSERT_GT(thumbnail.size(), 15000u);
    exif.Thumbnail().LoadFromBytes(thumbnail);
    exif.SaveToJPEG(source);
    // Without this, a thumbnail already lost when the source was saved would look like one left
    // out by the write-back.
    ASSERT_TRUE(Read(source)->HasThumbnail()) << "the source must still hold both";

    TMetadataInfo info = CopyAll();
    // With a thumbnail of 22000 bytes the sum becomes 40000 + 22000 + 4000 = 66000, more than one
    // segment can hold.
    info.NewAuthor = std::string(4000, 'a');  // what pushes the block over
    const std::string target = WrittenJpeg("target.jpg", TwoColours(80, 60));
    const auto result = app::WriteTargetMetadata(source, target, {}, info, false, nullptr);
    EXPECT_TRUE(result.ThumbnailLeftOut);
    const auto back = Read(target);
    EXPECT_FALSE(back->HasThumbnail());
    EXPECT_EQ(back->CameraMake(), "Maker");
    EXPECT_EQ(back->Author(), info.NewAuthor);
    // The full size shows that the note was carried over whole and not shortened to make room.
    EXPECT_EQ(back->Sections(metadata::TExifSectionKind::esDetails).Find(metadata::kMakerNoteTagID)->DataSize(), 40000);
}

}  // namespace
