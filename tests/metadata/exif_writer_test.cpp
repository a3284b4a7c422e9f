/*
 * Saves EXIF data to byte blocks and JPEG files and checks the result by exact bytes, by loading
 * it again or with outside tools. Block tests go from TExifData through Saved to LoadPayload and a
 * second object; the fixtures below do the same with files in a temporary directory. Offsets
 * inside a block count from the TIFF header, so raw checks add 6 for the EXIF header before it.
 * Thumbnail tests cover fitting, reduced decoding and limits on damaged or oversized pictures,
 * which a save then relies on. Tests that need command line tools are skipped, or drop that check,
 * when those are not installed.
 */
#include "metadata/exif_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/stream.h"
#include "metadata/exif_data.h"
#include "metadata/exif_loader.h"
#include "metadata/jpeg_segments.h"
#include "metadata/startup.h"
#include "tests/metadata/exif_builder.h"
#include "tests/support/test_support.h"

namespace {

using namespace metadata;
using exiftest::Bytes;
using exiftest::TiffBuilder;
using enum TExifSectionKind;
using enum TTiffDataType;

constexpr std::uint16_t kSoftware = 0x0131;

Bytes Saved(TExifData& data) {
    base::TMemoryStream out;
    data.SaveToStream(out);
    return out.Data();
}

// Loads an APP1 payload (EXIF header and TIFF block).
void LoadPayload(TExifData& data, const Bytes& payload) {
    // Called before each load so that a test also works when it runs alone or in another order.
    InitMetadataLibrary();
    base::TReadOnlyMemoryStream stream(payload);
    data.LoadFromStream(stream);
}

Bytes Payload(const Bytes& tiff) {
    // The six bytes that open an EXIF APP1 segment. TIFF offsets start after them.
    Bytes out{'E', 'x', 'i', 'f', 0, 0};
    out.insert(out.end(), tiff.begin(), tiff.end());
    return out;
}

// The data of every APP1 segment of a JPEG, in file order.
std::vector<Bytes> App1Segments(const Bytes& jpeg) {
    std::vector<Bytes> found;
    base::TReadOnlyMemoryStream stream(jpeg);
    // The parser is limited to marker 0xE1 and reads from the stream as it advances, so the stream
    // has to outlive it.
    TJPEGHeaderParser parser(stream, JPEGMarkers({0xE1}));
    while (parser.MoveNext()) found.push_back(parser.Current()->Data().Data());
    return found;
}

// Noise hardly compresses, so a small picture gives a large file and tests can pass the size
// limits cheaply.
Bytes NoisyJpeg(int width, int height, int quality) {
    TThumbnailPixels pixels;
    pixels.Width = width;
    pixels.Height = height;
    pixels.Rgb.resize(std::size_t(width) * height * 3);
    // The fixed seed yields the same pixels on each run, which keeps the sizes that the tests
    // assert stable.
    std::mt19937 random(7);
    for (auto& b : pixels.Rgb) b = static_cast<std::uint8_t>(random());
    return EncodeThumbnail(pixels, quality);
}

// Pins the exact layout: 6 + 8 bytes of headers, a 2-byte entry count, one 12-byte entry and a
// 4-byte link, 32 in all. The count of 3 includes the closing zero of "QV"; up to four bytes fit
// in the entry itself, so no data area follows.
TEST(ExifWriter, SoftwareAloneMakesTheSmallestBlock) {
    TExifData data;
    data.SetSoftware("QV");
    const Bytes expected{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,  // headers
                         1, 0, 0x31, 0x01, 2, 0, 3, 0, 0, 0, 'Q', 'V', 0, 0,    // one entry, inline
                         0, 0, 0, 0};                                           // no next directory
    EXPECT_EQ(Saved(data), expected);
}

// The writer derives the pointer tags from what it writes. A stored pointer to an empty Exif
// section is dropped, and the GPS pointer appears although nobody set one.
TEST(ExifWriter, PointerTagsFollowTheSubDirectoriesWritten) {
    TExifData data;
    data.GetSection(esGeneral).AddOrUpdate(kExifOffsetTag, dtLong, 1);  // stale
    data.GetSection(esGPS).Add(0x0000, dtByte, 4);
    data.GetSection(esThumbnail).Add(0x0103, dtShort, 1);  // no thumbnail: IFD1 not written
    data.SetEndianness(TEndianness::BigEndian);
    const Bytes block = Saved(data);
    TExifData back;
    LoadPayload(back, block);
    EXPECT_EQ(back.Endianness(), TEndianness::BigEndian);
    EXPECT_FALSE(back.Sections(esGeneral).Find(kExifOffsetTag));
    EXPECT_TRUE(back.Sections(esGeneral).Find(kGPSInfoTag));
    EXPECT_EQ(back.Sections(esGPS).Count(), 1);
    EXPECT_EQ(back.Sections(esThumbnail).Count(), 0);
    // IFD0: the GPS pointer alone at 8; its next-directory link is 0.
    EXPECT_EQ(block[6 + 8 + 1], 1);
    // 6 and 8 skip the two headers, 2 the entry count and 12 the single entry. The count is
    // big-endian here, so its low byte is the second one.
    EXPECT_EQ(Bytes(block.begin() + 6 + 8 + 2 + 12, block.begin() + 6 + 8 + 2 + 16), (Bytes{0, 0, 0, 0}));
}

TEST(ExifWriter, AssignCopiesSectionsAndThumbnail) {
    TExifData source;
    source.SetSoftware("copied");
    source.Thumbnail().LoadFromBytes(exiftest::TinyJpeg());
    TExifData copy;
    copy.Assign(&source);
    EXPECT_EQ(copy.Software(), "copied");
    ASSERT_TRUE(copy.HasThumbnail());
    EXPECT_EQ(copy.Thumbnail().Bytes(), exiftest::TinyJpeg());
    // Equal output covers tags and thumbnail in one comparison, including their order and types.
    EXPECT_EQ(Saved(copy), Saved(source));
    copy.Assign(nullptr);
    EXPECT_TRUE(copy.Empty());
}

// An EXIF block whose maker note lies at 700..999, after a gap.
Bytes BlockWithMakerNoteAt700(Bytes& note) {
    note.resize(300);
    // The pattern repeats only after 256 bytes, so a note copied from a slightly wrong offset
    // cannot compare equal.
    for (std::size_t i = 0; i < note.size(); ++i) note[i] = static_cast<std::uint8_t>(i * 7 + 1);
    TiffBuilder b(false);
    b.Ascii(0, kSoftware, "camera");
    const int exif = b.AddIfd();
    b.Pointer(0, kExifOffsetTag, exif);
    // The entry claims 300 bytes at offset 700. The bytes themselves are placed there by hand
    // after Build.
    b.Raw(exif, kMakerNoteTagID, 7, 300, 700);
    Bytes tiff = b.Build();
    // The block ends exactly where the note does. The 0xEE filler is not zero, so old gap bytes
    // carried into a save would be noticed.
    tiff.resize(1000, 0xEE);
    std::copy(note.begin(), note.end(), tiff.begin() + 700);
    return Payload(tiff);
}

std::uint32_t Le32(const Bytes& b, std::size_t at) {
    // A byte is promoted to a signed int before the shift. The top one is cast first because 0x80
    // or more shifted by 24 would not fit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

// Maker notes often hold offsets that count from the start of the TIFF block, so moving one can
// break its contents. The test saves the same data three times: with room before the note, with
// sections too large for that room, and with a note that outgrew its place.
TEST(ExifWriter, MakerNoteStaysAtItsOffsetWhileItFits) {
    Bytes note;
    const Bytes source = BlockWithMakerNoteAt700(note);
    TExifData data;
    LoadPayload(data, source);
    data.SetSoftware("edited");
    Bytes block = Saved(data);
    ASSERT_EQ(block.size(), 6u + 1000);
    EXPECT_EQ(Bytes(block.begin() + 6 + 700, block.end()), note);
    // The sections end well before 700; the gap is zero bytes, not old data.
    const std::int64_t ifdEnd = 8 + 2 + 2 * 12 + 4 + 8 + 2 + 12 + 4;
    EXPECT_TRUE(std::all_of(block.begin() + 6 + ifdEnd, block.begin() + 6 + 700, [](auto b) { return b == 0; }));
    TExifData back;
    LoadPayload(back, block);
    EXPECT_EQ(back.Software(), "edited");
    EXPECT_EQ(back.Sections(esDetails).Find(kMakerNoteTagID)->OriginalDataOffset(), 700);

    // A section that would run into the note moves behind it.
    data.SetImageDescription(std::string(800, 'd'));
    block = Saved(data);
    EXPECT_EQ(Bytes(block.begin() + 6 + 700, block.begin() + 6 + 1000), note);
    // Bytes 4 to 7 of the TIFF header hold the offset of IFD0. A description of 801 bytes cannot
    // fit between 8 and 700, so the directory starts behind the note, at 700 + 300.
    EXPECT_EQ(Le32(block, 6 + 4), 1000u);  // IFD0 starts at 1000
    LoadPayload(back, block);
    EXPECT_EQ(back.ImageDescription(), std::string(800, 'd'));
    EXPECT_EQ(back.Sections(esDetails).Find(kMakerNoteTagID)->OriginalDataOffset(), 700);

    // Grown past its old size it would overwrite what follows: it moves.
    Bytes grown = note;
    // The first 300 bytes stay and 100 new ones follow, so the comparison below proves that old
    // and added bytes both moved.
    grown.resize(400, 0x55);
    data.GetSection(esDetails).AddOrUpdate(kMakerNoteTagID, dtUndefined, 400, grown.data());
    block = Saved(data);
    LoadPayload(back, block);
    const TExifTag* moved = back.Sections(esDetails).Find(kMakerNoteTagID);
    ASSERT_TRUE(moved);
    EXPECT_NE(moved->OriginalDataOffset(), 700);
    EXPECT_EQ(Bytes(moved->Data(), moved->Data() + moved->DataSize()), grown);
    EXPECT_EQ(back.ImageDescription(), std::string(800, 'd'));
}

TEST(ExifWriter, NewGpsDirectoryGetsItsVersion) {
    TExifData data;
    // Only the latitude is set. The version tag checked below has to come from the writer.
    data.GPSLatitude().Assign(51u, 30u, 0u, TGPSLatitudeRef::ltNorth);
    TExifData back;
    LoadPayload(back, Saved(data));
    EXPECT_EQ(back.GPSLatitude().AsString(), "51,30,0N");
    const TExifTag* version = back.Sections(esGPS).Find(0x0000);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->DataType(), dtByte);
    EXPECT_EQ(Bytes(version->Data(), version->Data() + version->DataSize()), (Bytes{2, 3, 0, 0}));

    // A version the file had stays as it was.
    data.GetSection(esGPS).AddOrUpdate(0x0000, dtByte, 4, Bytes{2, 2, 0, 0}.data());
    LoadPayload(back, Saved(data));
    version = back.Sections(esGPS).Find(0x0000);
    ASSERT_TRUE(version);
    EXPECT_EQ(Bytes(version->Data(), version->Data() + version->DataSize()), (Bytes{2, 2, 0, 0}));
}

TEST(ExifWriter, OffsetSchemaMovesTheMakerNoteBackOnEverySave) {
    // An earlier save moved the note from 500 to 700 and recorded the shift.
    Bytes note;
    // The call is made for the note bytes it fills in; its block is replaced below by one that
    // also has the offset schema.
    Bytes source = BlockWithMakerNoteAt700(note);
    TiffBuilder b(false);
    b.Ascii(0, kSoftware, "camera");
    const int exif = b.AddIfd();
    b.Pointer(0, kExifOffsetTag, exif);
    b.Raw(exif, kMakerNoteTagID, 7, 300, 700);
    // The shift is 700 - 500 = 200. Type 9 is the signed 32-bit integer of TIFF.
    b.Long(exif, kOffsetSchemaTag, {200}, 9);
    Bytes tiff = b.Build();
    tiff.resize(1000, 0xEE);
    std::copy(note.begin(), note.end(), tiff.begin() + 700);
    source = Payload(tiff);

    TExifData data;
    LoadPayload(data, source);
    const Bytes first = Saved(data);
    // Saving must not change the state it works from. If the first save kept its new offset but
    // not the reset shift, the second would move the note again, from 500 to 300.
    const Bytes second = Saved(data);
    EXPECT_EQ(second, first);
    TExifData back;
    LoadPayload(back, first);
    const TExifTag* moved = back.Sections(esDetails).Find(kMakerNoteTagID);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->OriginalDataOffset(), 500);
    EXPECT_EQ(Bytes(moved->Data(), moved->Data() + moved->DataSize()), note);
    // The shift is used up once the note is back at 500. The default of -1 tells a stored 0 from a
    // missing tag.
    EXPECT_EQ(back.Sections(esDetails).GetLongIntValue(kOffsetSchemaTag, 0, -1), 0);
}

TEST(ExifThumbnail, FitKeepsTheRatioAndRoundsHalvesToEven) {
    struct Case {
        int w, h, fitW, fitH;
    };
    // The tighter side decides: 320 x 250 gives 320 * 120 / 250 = 153.6, so 154 x 120. Halves go
    // to the even number: 128 x 10 has height 12.5 and gets 12, 320 x 27 has 13.5 and gets 14.
    // Small pictures are enlarged, and an empty side gives 0 x 0.
    const Case cases[] = {{640, 480, 160, 120}, {480, 640, 90, 120}, {1000, 100, 160, 16},
                          {100, 1000, 12, 120}, {20, 15, 160, 120},  {0, 50, 0, 0},
                          {320, 250, 154, 120}, {200, 125, 160, 100}, {128, 10, 160, 12}, {320, 27, 160, 14}};
    for (const Case& c : cases) {
        // Starting at -1 shows that both results are written even when they are 0.
        int w = -1;
        int h = -1;
        FitThumbnailSize(c.w, c.h, 160, 120, w, h);
        EXPECT_EQ(w, c.fitW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.fitH) << c.w << "x" << c.h;
    }
}

// The stock error handler of libjpeg ends the process. A bad picture has to arrive as
// EThumbnailError instead, so that a save can go on without it.
TEST(ExifThumbnail, HostileThumbnailsRaiseInsteadOfEndingTheProcess) {
    const Bytes good = exiftest::TinyJpeg();
    EXPECT_EQ(DecodeThumbnail(good).Width, 1);
    Bytes cut(good.begin(), good.begin() + 100);
    EXPECT_THROW(DecodeThumbnail(cut), EThumbnailError);
    Bytes huge = good;
    // The frame header stores height and width as two bytes each, high byte first: 0xEA60 is
    // 60000.
    huge[0x5E] = huge[0x60] = 0xEA;  // frame of 60000 x 60000
    huge[0x5F] = huge[0x61] = 0x60;
    EXPECT_THROW(DecodeThumbnail(huge), EThumbnailError);

    // A large thumbnail that cannot be decoded is left out of the save.
    Bytes broken = NoisyJpeg(300, 300, 98);
    // Above 61440 bytes the save has to draw the thumbnail again and therefore decode it. A
    // smaller one would not force that step.
    ASSERT_GT(broken.size(), 61440u);
    const Bytes frameMarker{0xFF, 0xC0};
    const auto sof = std::search(broken.begin(), broken.end(), frameMarker.begin(), frameMarker.end());
    ASSERT_NE(sof, broken.end());
    // After the two marker bytes come two length bytes, then the precision, hence index 4.
    sof[4] = 7;  // a sample precision libjpeg refuses
    TExifData data;
    data.SetSoftware("s");
    data.Thumbnail().LoadFromBytes(broken);
    TExifData back;
    LoadPayload(back, Saved(data));
    EXPECT_EQ(back.Software(), "s");
    EXPECT_FALSE(back.HasThumbnail());
}

// Gives the first frame header of a JPEG another size; the scan data then
// runs out early, which libjpeg fills in gray.
void SetFrameSize(Bytes& jpeg, int width, int height) {
    // Starts behind the two-byte start marker. The bound keeps the last byte written, at i + 8,
    // inside the data.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            // The frame header puts height before width. C0 and C2 above are baseline and
            // progressive frames.
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(height);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(width);
            return;
        }
    // FAIL returns only from this helper, and the calling test goes on.
    FAIL() << "no frame header";
}

// The size a picture gets when drawn into 160 x 120.
void ExpectDrawnAt(const Bytes& jpeg, int width, int height) {
    TJPEGThumbnail source;
    source.LoadFromBytes(jpeg);
    TJPEGThumbnail dest;
    DrawThumbnail(source, dest, 160, 120);
    EXPECT_EQ(dest.Width(), width);
    EXPECT_EQ(dest.Height(), height);
}

TEST(ExifThumbnail, DecodeScaleKeepsAtLeastTheTarget) {
    struct Case {
        int w, h, targetW, targetH, divisor;
    };
    // libjpeg rounds a reduced side up, so 1273 / 8 gives 160 and still covers the target, while
    // 1272 / 8 gives 159 and falls back to 4. Both sides have to reach it, and 1 is the answer for
    // small pictures and for an empty target.
    const Case cases[] = {{640, 480, 160, 120, 4}, {8000, 8000, 120, 120, 8}, {1280, 960, 160, 120, 8},
                          {1273, 953, 160, 120, 8}, {1272, 952, 160, 120, 4},  {320, 240, 160, 120, 2},
                          {319, 240, 160, 120, 2},  {318, 240, 160, 120, 1},   {161, 121, 160, 120, 1},
                          {20, 15, 160, 120, 1},    {8000, 100, 160, 2, 8},    {640, 480, 0, 0, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(detail::ThumbnailDecodeScale(c.w, c.h, c.targetW, c.targetH), c.divisor)
            << c.w << "x" << c.h << " to " << c.targetW << "x" << c.targetH;
}

TEST(ExifThumbnail, ReducedDecodeDrawsWhatTheFullDecodeDraws) {
    TThumbnailPixels picture;
    picture.Width = 640;
    picture.Height = 480;
    picture.Rgb.resize(640 * 480 * 3);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            std::uint8_t* p = picture.Rgb.data() + (std::size_t(y) * 640 + x) * 3;
            // Two smooth ramps, one across and one down, show a shifted or mirrored picture. The
            // third channel has 40-pixel squares with hard edges, where the two ways of scaling
            // differ most.
            p[0] = static_cast<std::uint8_t>(x * 255 / 639);
            p[1] = static_cast<std::uint8_t>(y * 255 / 479);
            p[2] = ((x / 40 + y / 40) % 2) ? 200 : 60;
        }
    const Bytes jpeg = EncodeThumbnail(picture, 90);
    const TThumbnailPixels reduced = DecodeThumbnail(jpeg, 160, 120);
    EXPECT_EQ(reduced.Width, 160);
    EXPECT_EQ(reduced.Height, 120);
    // The reference path: decode all 640 x 480 pixels, then scale. The reduced path lets libjpeg
    // divide by 4 while it decodes.
    const TThumbnailPixels full = StretchPixels(DecodeThumbnail(jpeg), 160, 120);
    const TThumbnailPixels drawn = StretchPixels(reduced, 160, 120);
    ASSERT_EQ(drawn.Rgb.size(), full.Rgb.size());
    // The largest difference finds a local fault, the mean below a slight change over the whole
    // picture that no single value would reveal.
    int worst = 0;
    long total = 0;
    for (std::size_t i = 0; i < full.Rgb.size(); ++i) {
        const int d = std::abs(int(drawn.Rgb[i]) - int(full.Rgb[i]));
        worst = std::max(worst, d);
        total += d;
    }
    // They differ only along the hard edges of the squares.
    EXPECT_LE(worst, 24);
    EXPECT_LE(double(total) / double(full.Rgb.size()), 2.0);

    ExpectDrawnAt(jpeg, 160, 120);
}

TEST(ExifThumbnail, OversizedThumbnailIsDecodedSmall) {
    Bytes crafted = NoisyJpeg(16, 16, 90);
    // A tiny file that claims 64 million pixels. Decoded in full it would need 192 MB; at an
    // eighth it is 1000 x 1000 and 3 MB.
    SetFrameSize(crafted, 8000, 8000);
    const TThumbnailPixels pixels = DecodeThumbnail(crafted, 120, 120);
    EXPECT_EQ(pixels.Width, 1000);
    EXPECT_EQ(pixels.Height, 1000);
    EXPECT_EQ(pixels.Rgb.size(), 1000u * 1000u * 3u);

    ExpectDrawnAt(crafted, 120, 120);
}

TEST(ExifThumbnail, ProgressiveThumbnailsAreBoundedInMemoryAndScans) {
    if (!testsupport::HaveTool("cjpeg")) GTEST_SKIP() << "needs cjpeg";
    testsupport::TempDir dir;
    // A binary PPM header: 16 x 16 pixels with a maximum of 255, followed by three bytes for each
    // pixel.
    Bytes ppm{'P', '6', ' ', '1', '6', ' ', '1', '6', ' ', '2', '5', '5', '\n'};
    for (int i = 0; i < 16 * 16 * 3; ++i) ppm.push_back(static_cast<std::uint8_t>(i * 37));
    testsupport::WriteAll(dir.File("in.ppm"), ppm);
    ASSERT_EQ(
        testsupport::RunCommand("cjpeg -progressive -outfile '" + dir.File("p.jpg") + "' '" + dir.File("in.ppm") + "'"),
        0);
    const Bytes progressive = testsupport::ReadAll(dir.File("p.jpg"));
    EXPECT_EQ(DecodeThumbnail(progressive).Width, 16);

    // The last scan over and over: libjpeg only warns about each repeat.
    const Bytes scanMarker{0xFF, 0xDA};
    // The last scan marker starts the piece to repeat. It runs up to the two-byte end marker,
    // which is left off here and put back after the copies.
    const auto lastScan = std::find_end(progressive.begin(), progressive.end(), scanMarker.begin(), scanMarker.end());
    ASSERT_NE(lastScan, progressive.end());
    Bytes manyScans(progressive.begin(), progressive.end() - 2);
    // The picture already has scans of its own, so this many more is sure to exceed the limit.
    for (int i = 0; i < detail::kMaxThumbnailScans; ++i)
        manyScans.insert(manyScans.end(), lastScan, progressive.end() - 2);
    manyScans.insert(manyScans.end(), {0xFF, 0xD9});
    // Caught by hand because the message matters: another EThumbnailError would not prove that the
    // scan limit stopped it.
    try {
        DecodeThumbnail(manyScans);
        ADD_FAILURE() << "decoded";
    } catch (const EThumbnailError& e) {
        EXPECT_NE(std::string(e.what()).find("scans"), std::string::npos) << e.what();
    }

    // All coefficients of 8000 x 8000 would be held at once: refused.
    Bytes crafted = progressive;
    SetFrameSize(crafted, 8000, 8000);
    // Reduced decoding does not help here: libjpeg keeps the coefficients of a progressive picture
    // at full size. At two bytes each, 8000 x 8000 takes 128 MB for brightness alone.
    EXPECT_THROW(DecodeThumbnail(crafted, 160, 120), EThumbnailError);
    // One a tenth the size fits.
    SetFrameSize(crafted, 800, 800);
    // 800 / 4 = 200 covers 160 x 120, while 800 / 8 = 100 would not.
    EXPECT_EQ(DecodeThumbnail(crafted, 160, 120).Width, 200);
}

// Gives each test its own directory and helpers for files and command output. A derived fixture
// that overrides SetUp has to call this one first.
class ExifJpegFiles : public ::testing::Test {
protected:
    void SetUp() override { InitMetadataLibrary(); }
    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string file = m_dir.File(name);
        testsupport::WriteAll(file, bytes);
        return file;
    }
    static std::vector<std::string> Lines(const std::string& command) { return testsupport::OutputLines(command); }
    testsupport::TempDir m_dir;
};

TEST_F(ExifJpegFiles, LargeThumbnailIsDrawnAgainSmall) {
    const Bytes big = NoisyJpeg(400, 300, 98);
    ASSERT_GT(big.size(), 70000u);
    TExifData data;
    data.SetSoftware("thumb");
    data.Thumbnail().LoadFromBytes(big);
    // The target brings only a valid JPEG frame; its EXIF data comes from the save.
    const std::string file = Write("t.jpg", exiftest::TinyJpeg());
    data.SaveToJPEG(file);
    EXPECT_FALSE(data.ThumbnailLeftOut());
    TExifData back;
    back.LoadFromJPEG(file);
    ASSERT_TRUE(back.HasThumbnail());
    EXPECT_EQ(back.Thumbnail().Width(), 160);
    EXPECT_EQ(back.Thumbnail().Height(), 120);
    EXPECT_LE(back.Thumbnail().Bytes().size(), 61440u);
    // The directory has to describe the new thumbnail: compression 6 is JPEG, and 0x0202 holds its
    // length, which must not be that of the picture loaded above.
    EXPECT_EQ(back.Sections(esThumbnail).GetWordValue(0x0103, 0, 0), 6);
    EXPECT_EQ(back.Sections(esThumbnail).GetLongWordValue(0x0202, 0, 0), back.Thumbnail().Bytes().size());
    // A second opinion from a separate reader, left out when the tool is not there.
    if (testsupport::HaveTool("exiftool")) {
        const auto lines = Lines("exiftool -s -n -ThumbnailLength -ImageWidth '" + file + "'");
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "ThumbnailLength                 : " + std::to_string(back.Thumbnail().Bytes().size())),
                  lines.end());
    }
}

TEST_F(ExifJpegFiles, OversizeBlockDropsTheThumbnailThenRefusesBeforeTouchingTheFile) {
    Bytes thumb;
    // Lowers the quality until the thumbnail is under 60000 bytes. It then stays below the size at
    // which it would be drawn small, so the only way to fit the block is to leave it out.
    for (int quality = 100; quality > 10; quality -= 5) {
        thumb = NoisyJpeg(200, 150, quality);
        if (thumb.size() < 60000) break;
    }
    ASSERT_GT(thumb.size(), 30000u);
    TExifData data;
    data.Thumbnail().LoadFromBytes(thumb);
    // A JPEG segment holds at most 65535 bytes, its length field included. 40000 fit alone, but
    // not with a thumbnail of more than 30000.
    const Bytes note(40000, 0x4D);
    data.GetSection(esDetails).AddOrUpdate(kMakerNoteTagID, dtUndefined, 40000, note.data());
    const std::string file = Write("o.jpg", exiftest::TinyJpeg());
    data.SaveToJPEG(file);
    EXPECT_TRUE(data.ThumbnailLeftOut());
    TExifData back;
    back.LoadFromJPEG(file);
    EXPECT_FALSE(back.HasThumbnail());
    EXPECT_EQ(back.Sections(esDetails).Find(kMakerNoteTagID)->DataSize(), 40000);

    // Too large even without the thumbnail, so the save has nothing left to drop.
    const Bytes huge(70000, 0x4D);
    data.GetSection(esDetails).AddOrUpdate(kMakerNoteTagID, dtUndefined, 70000, huge.data());
    const Bytes before = testsupport::ReadAll(file);
    EXPECT_THROW(data.SaveToJPEG(file), EJPEGSegmentTooLarge);
    EXPECT_EQ(testsupport::ReadAll(file), before);
}

TEST_F(ExifJpegFiles, FailedSaveLeavesTheTargetIntact) {
    const Bytes text{'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'};
    const std::string file = Write("bad.jpg", text);
    TExifData data;
    data.SetSoftware("x");
    EXPECT_THROW(data.SaveToJPEG(file), EInvalidJPEGHeader);
    EXPECT_EQ(testsupport::ReadAll(file), text);
    // One directory entry means that no temporary file is left beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.Path()), {}), 1);
    // Saving edits an existing JPEG. A missing target raises an error and is not created.
    EXPECT_THROW(data.SaveToJPEG(m_dir.File("missing.jpg")), base::Exception);
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("missing.jpg")));
}

TEST(ExifWriterMerge, EmptyDataRemovesTheFirstExifSegmentOnly) {
    TiffBuilder first(false);
    first.Ascii(0, kSoftware, "first");
    TiffBuilder second(false);
    second.Ascii(0, kSoftware, "second");
    // Two EXIF segments in one file: the first is the one that loading and saving deal with, the
    // second must pass through untouched.
    const Bytes jpeg = exiftest::JpegWith({exiftest::ExifSegment(first.Build()), exiftest::ExifSegment(second.Build())});
    TExifData data;
    base::TReadOnlyMemoryStream in(jpeg);
    base::TMemoryStream out;
    data.MergeIntoJpeg(in, out);
    const auto segments = App1Segments(out.Data());
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0], Payload(second.Build()));

    // With data, the new block comes first and the second stays behind it.
    data.SetSoftware("new");
    base::TMemoryStream out2;
    // The first merge read the stream to its end, so it has to be rewound.
    in.SetPosition(0);
    data.MergeIntoJpeg(in, out2);
    const auto two = App1Segments(out2.Data());
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1], Payload(second.Build()));
    TExifData back;
    base::TReadOnlyMemoryStream reread(out2.Data());
    back.LoadFromJPEG(reread);
    EXPECT_EQ(back.Software(), "new");
}

// Camera-like fixture made with the Debian tools: JFIF, EXIF with GPS,
// interop and a thumbnail, XMP and an IPTC block.
class ExifRoundTrip : public ExifJpegFiles {
protected:
    void SetUp() override {
        ExifJpegFiles::SetUp();
        // A skip in SetUp also keeps the test body from running, so no test sees a half-made
        // source file.
        if (!testsupport::HaveTool("exiftool") || !testsupport::HaveTool("convert") || !testsupport::HaveTool("exiv2"))
            GTEST_SKIP() << "needs exiftool, convert and exiv2";
        m_source = m_dir.File("source.jpg");
        const std::string thumb = m_dir.File("thumb.jpg");
        ASSERT_EQ(testsupport::RunCommand("convert -size 320x240 gradient:red-blue '" + m_source + "'"), 0);
        ASSERT_EQ(testsupport::RunCommand("convert -size 160x120 gradient:blue-red '" + thumb + "'"), 0);
        // The quotes around the thumbnail argument keep the shell from taking its < as a
        // redirection. The XMP title and IPTC keyword add segments that a save has to preserve.
        ASSERT_EQ(testsupport::RunCommand(
                      "exiftool -q -overwrite_original -Make=Maker -Model=M1 -Artist=Someone -ImageDescription=Desc "
                      "-ExposureTime=0.004 -FNumber=5.6 -ISO=200 '-DateTimeOriginal=2020:01:02 03:04:05' "
                      "-GPSLatitude=48.5 -GPSLatitudeRef=N -GPSLongitude=11.25 -GPSLongitudeRef=E "
                      "-InteropIndex=R98 -XMP-dc:Title=Hello -IPTC:Keywords=kw '-ThumbnailImage<=" +
                      thumb + "' '" + m_source + "'"),
                  0);
    }
    std::vector<std::string> Tags(const std::string& file) {
        std::vector<std::string> kept;
        // The thumbnail's position may change whenever the block is written again, so that line
        // says nothing about lost data.
        for (const std::string& line : testsupport::ExiftoolTags(file))
            if (line.find("ThumbnailOffset") == std::string::npos) kept.push_back(line);
        return kept;
    }
    static std::set<std::string> Warnings(const std::string& file) { return testsupport::ExiftoolWarnings(file); }
    std::string m_source;
};

TEST_F(ExifRoundTrip, UnchangedDataKeepsEveryTag) {
    const auto tagsBefore = Tags(m_source);
    // The tool may already complain about the fixture. Only warnings that were not there before
    // count as failures.
    const auto warningsBefore = Warnings(m_source);
    TExifData data;
    data.LoadFromJPEG(m_source);
    ASSERT_TRUE(data.HasThumbnail());
    data.SaveToJPEG(m_source);
    const auto tagsAfter = Tags(m_source);
    EXPECT_EQ(tagsAfter, tagsBefore);
    // These loops only make a failure readable by naming the single lines that differ.
    for (const std::string& t : tagsAfter)
        if (std::find(tagsBefore.begin(), tagsBefore.end(), t) == tagsBefore.end()) ADD_FAILURE() << "new: " << t;
    for (const std::string& t : tagsBefore)
        if (std::find(tagsAfter.begin(), tagsAfter.end(), t) == tagsAfter.end()) ADD_FAILURE() << "lost: " << t;
    for (const std::string& w : Warnings(m_source)) EXPECT_TRUE(warningsBefore.count(w)) << w;

    std::vector<std::string> order;
    for (const std::string& line : Lines("exiv2 -pS '" + m_source + "'")) {
        const auto at = line.find("0xff");
        // The marker is printed as 0xff and two more digits, then a space: 7 characters before the
        // name. Names are padded to five.
        if (at != std::string::npos) order.push_back(line.substr(at + 7, 5));
    }
    ASSERT_GE(order.size(), 6u);
    // The JFIF segment must stay first, with EXIF, XMP and IPTC behind it in their old order.
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 6),
              (std::vector<std::string>{"SOI  ", "APP0 ", "APP1 ", "APP1 ", "APP13", "DQT  "}));
}

TEST_F(ExifRoundTrip, AnEditChangesOnlyItsTag) {
    const auto tagsBefore = Tags(m_source);
    TExifData data;
    data.LoadFromJPEG(m_source);
    data.GetSection(esGeneral).SetStringValue(0x013B, "Another");
    // A typed setter parses the XMP packet, which is then written anew.
    data.SetSoftware("Quorvane");
    // The edit goes to a copy; the lists below compare it with the tags of the untouched source.
    const std::string target = m_dir.File("target.jpg");
    std::filesystem::copy_file(m_source, target);
    data.SaveToJPEG(target);
    const auto tagsAfter = Tags(target);
    std::vector<std::string> gone;
    std::vector<std::string> added;
    // set_difference needs both lists sorted, so this depends on the order in which Tags returns
    // the lines. Running it both ways gives the lines that vanished and those that are new.
    std::set_difference(tagsBefore.begin(), tagsBefore.end(), tagsAfter.begin(), tagsAfter.end(),
                        std::back_inserter(gone));
    std::set_difference(tagsAfter.begin(), tagsAfter.end(), tagsBefore.begin(), tagsBefore.end(),
                        std::back_inserter(added));
    // An edited tag shows up in both lists, with its old and its new value. Software was not in
    // the source and is only added.
    EXPECT_EQ(gone, (std::vector<std::string>{"[IFD0]          Artist                          : Someone"}));
    EXPECT_EQ(added, (std::vector<std::string>{"[IFD0]          Artist                          : Another",
                                               "[IFD0]          Software                        : Quorvane"}));
    EXPECT_FALSE(data.HasPendingXMPSegment());
}

TEST_F(ExifRoundTrip, TypicalEditsDrawNoNewWarnings) {
    // A user comment to rewrite and no GPS yet: the comment must be written
    // in the block's byte order and the new GPS directory needs its version.
    ASSERT_EQ(testsupport::RunCommand("exiftool -q -overwrite_original -ExifByteOrder=MM -UserComment=old -GPS:all= '" +
                                      m_source + "'"),
              0);
    const auto warningsBefore = Warnings(m_source);
    TExifData data;
    data.LoadFromJPEG(m_source);
    // Guards the setup: in a little-endian block the comment's byte order would not be put to the
    // test.
    ASSERT_EQ(data.Endianness(), TEndianness::BigEndian);
    data.SetAuthor("New Author");
    data.SetTitle("New Title");
    data.SetComments("New comments");
    data.SetOrientation(TExifOrientation::toRightTop);
    data.GPSLatitude().Assign(51u, 30u, 0u, TGPSLatitudeRef::ltNorth);
    // 7 minutes and 30 seconds are 7.5 / 60 = 0.125 degrees. The value has no sign, since west is
    // kept in its own tag.
    data.GPSLongitude().Assign(0u, 7u, 30u, TGPSLongitudeRef::lnWest);
    data.SaveToJPEG(m_source);
    for (const std::string& w : Warnings(m_source)) EXPECT_TRUE(warningsBefore.count(w)) << w;
    const auto tags = Tags(m_source);
    // Compared by line end, because the tool puts the group name in front of each tag.
    for (const char* expected : {"UserComment                     : New comments",
                                 "GPSLatitude                     : 51.5", "GPSLongitude                    : 0.125",
                                 "Orientation                     : 6", "Artist                          : New Author"})
        EXPECT_TRUE(std::any_of(tags.begin(), tags.end(), [&](const std::string& t) { return t.ends_with(expected); }))
            << expected;
}

}  // namespace
