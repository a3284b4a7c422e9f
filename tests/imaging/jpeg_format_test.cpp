// JPEG loading and saving through libjpeg: decodes compared with the
// codec's own tools, damaged data, stream positions, options, density and
// several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "base/exception.h"
#include "base/stream.h"
#include "imaging/format_registry.h"
#include "imaging/formats/jpeg.h"
#include "imaging/image_functions.h"
#include "imaging/pixel_storage.h"
#include "imaging/startup.h"
#include "tests/imaging/format_bytes.h"
#include "tests/support/test_support.h"

namespace imaging {
namespace {

using testing::Bytes;

// A smooth picture with some detail, so that every codec path has work.
TImageData MakePicture(std::int32_t width, std::int32_t height, TImageFormat format) {
    // A failed creation is recorded as a test failure but does not stop this helper, because
    // EXPECT_TRUE only notes it and goes on.
    TImageData image;
    EXPECT_TRUE(CreateImageData(width, height, format, image));
    // Bytes per pixel come from the image itself, so one loop serves every format used here: 24 by
    // 16 in ifR8G8B8 gives 1152 / 384 = 3. Both sides must be above zero, or this divides by zero.
    const std::int32_t bpp = image.Size / (width * height);
    // Each channel gets its own slope, so swapped channels show up, and a checkerboard of 8-pixel
    // squares adds 40 on every other square. Pixel x = 9, y = 0, channel 0 is 9 * 2 + 40 = 58.
    // Larger sums keep only their low eight bits, and a fourth byte, the alpha, is a constant 200.
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            for (std::int32_t c = 0; c < bpp; ++c)
                image.Bits[static_cast<std::size_t>((y * width + x) * bpp + c)] = static_cast<std::uint8_t>(
                    c == 3 ? 200 : (x * (c + 2) + y * (3 - c) * 2 + ((x / 8 + y / 8) % 2) * 40));
    return image;
}

// A binary PPM or PGM of the picture (channels in file order R, G, B).
Bytes ToNetpbm(const TImageData& image) {
    // Only ifGray8 counts as grey. All else is read as three bytes per pixel, so callers pass
    // ifGray8 or ifR8G8B8.
    const bool grey = image.Format == ifGray8;
    std::string head = std::string(grey ? "P5\n" : "P6\n") + std::to_string(image.Width) + " " +
                       std::to_string(image.Height) + "\n255\n";
    Bytes out(head.begin(), head.end());
    const std::size_t bpp = grey ? 1 : 3;
    // Colour pixels lie in memory as B, G, R while a PPM wants R, G, B, hence the indexes running
    // from i + 2 down to i.
    for (std::size_t i = 0; i < image.Bits.size(); i += bpp)
        if (grey)
            out.push_back(image.Bits[i]);
        else
            out.insert(out.end(), {image.Bits[i + 2], image.Bits[i + 1], image.Bits[i]});
    return out;
}

// Shared ground for the tests: the library is initialised once for the suite, then each test looks
// up the registered JPEG format and works on that one object. Its metadata and the imaging options
// outlive a single test, so tests that change them put them back.
class JpegFormat : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitImagingLibrary(); }
    void SetUp() override {
        format = FindFileFormatByClass<TJpegFileFormat>();
        ASSERT_NE(format, nullptr);
    }

    Bytes Save(const TImageData& image) { return testing::SaveToBytes(*format, image); }
    TImageData Load(const Bytes& bytes) { return testing::LoadFromBytes(*format, bytes); }
    // The message of a load that must fail.
    std::string LoadError(const Bytes& bytes) {
        // Only EImagingError counts as the expected failure; another exception type escapes and
        // fails the calling test. A load that returns without throwing is recorded as a failure,
        // and the empty string returned then matches none of the callers' message checks.
        TDynImageDataArray images;
        try {
            format->LoadFromMemory(bytes.data(), static_cast<std::int64_t>(bytes.size()), images, true);
        } catch (const EImagingError& e) {
            return e.what();
        }
        ADD_FAILURE() << "the load succeeded";
        return {};
    }

    // Borrowed from the registry, which hands out the same pointer by index; the fixture never
    // frees it.
    TJpegFileFormat* format = nullptr;
};

// The position of a marker's first byte, or npos.
std::size_t FindMarker(const Bytes& bytes, std::uint8_t marker) {
    // A plain search for the byte pair, not a walk through the segments. Writing the bound as i +
    // 1 < size also covers an empty vector, where size - 1 would wrap around. Compressed scan data
    // cannot give a false hit for a frame marker, since JPEG follows a data byte 0xFF with 0.
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == marker) return i;
    return std::string::npos;
}

// "JPEG Error", a blank, the code, a colon, a blank and the codec's
// sentence; the wording of the sentence belongs to the codec.
bool HasJpegErrorForm(const std::string& message) {
    const std::size_t at = message.find("JPEG Error ");
    if (at == std::string::npos) return false;
    // The prefix with its blank is 11 characters long, so pos lands on the first digit. In "JPEG
    // Error 42: Bad" the digits end at 13, the colon and blank take 13 and 14, and the sentence
    // starts at 15.
    std::size_t pos = at + 11;
    const std::size_t digits = pos;
    while (pos < message.size() && std::isdigit(static_cast<unsigned char>(message[pos]))) ++pos;
    // The order of the tests matters: the length is checked before message[pos + 2] is read. A
    // missing number, a missing sentence or a second blank each make the form wrong.
    return pos > digits && message.compare(pos, 2, ": ") == 0 && pos + 2 < message.size() && message[pos + 2] != ' ';
}

bool HasJpegErrorCode(const std::string& message, int code) {
    // The colon after the number keeps code 4 from matching a message with code 42. The callers
    // take their codes from jerror.h, so they follow the libjpeg the test is built with.
    return HasJpegErrorForm(message) && message.find("JPEG Error " + std::to_string(code) + ": ") != std::string::npos;
}

TEST_F(JpegFormat, IdentityAndContentTest) {
    EXPECT_EQ(format->Name(), "Joint Photographic Experts Group Image");
    EXPECT_EQ(format->DefaultExtension(), "jpg");
    EXPECT_EQ(GetFileFormatAtIndex(1), format);  // second, after the bitmap format

    Bytes head = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'};
    // The two sizes sit on either side of the limit: nine bytes cut the last letter of JFIF and
    // must be refused, ten are just enough.
    for (std::size_t size : {9, 10}) {
        TMemoryHandleRec rec;
        InitMemoryHandle(head.data(), static_cast<std::int64_t>(size), rec);
        TIOContext context{&MemoryIOTable, &rec};
        EXPECT_EQ(format->TestFormat(context), size == 10) << size;
        // Detection has to rewind whether it says yes or no, because the next reader of the same
        // handle starts from where it is left.
        EXPECT_EQ(rec.Position, 0);
    }
}

TEST_F(JpegFormat, QualityOutsideItsRangeIsCorrectedAndNeverUsed) {
    const TImageData picture = MakePicture(24, 16, ifR8G8B8);
    // Corrected as it is set; the check before a save then finds nothing to change.
    for (std::int32_t quality : {0, 101, 1, 100}) {
        ASSERT_TRUE(SetImagingOption(OptionJpegQuality, quality));
        const std::int32_t stored = GetImagingOption(OptionJpegQuality);
        // 0 and 101 lie just outside the range and become 90, while the bounds 1 and 100 are kept
        // as they are.
        EXPECT_EQ(stored, quality == 0 || quality == 101 ? 90 : quality);
        format->CheckOptionsValidity();
        EXPECT_EQ(GetImagingOption(OptionJpegQuality), stored);
    }
    // A save takes its own corrected copy of whatever it is handed.
    auto encode = [&](std::int32_t quality) {
        // Calling SaveJpeg directly hands it the raw quality, bypassing the correction that
        // SetImagingOption makes. The lambda returns the bytes by value, so they outlive the local
        // stream.
        base::TMemoryStream stream;
        TIOContext context{&StreamIOTable, &stream};
        format->SaveJpeg(context, picture, quality, false);
        return stream.Data();
    };
    EXPECT_EQ(encode(0), encode(90));
    EXPECT_EQ(encode(-5), encode(90));
    // Without this check the two equalities above would also hold for a codec call that ignored
    // the quality altogether.
    EXPECT_LT(encode(10).size(), encode(95).size());
    // The loop left the option at 100; later tests save with the stored value.
    SetImagingOption(OptionJpegQuality, 90);
}

// Our decodes must be the codec's own, byte for byte: no quantisation of
// grey, no channel mix-up for YCbCr or RGB-coded files.
TEST_F(JpegFormat, DecodesEqualTheCodecToolsOutput) {
    if (!testsupport::HaveTool("cjpeg") || !testsupport::HaveTool("djpeg")) GTEST_SKIP() << "no cjpeg/djpeg";
    testsupport::TempDir dir;
    struct Case {
        const char* options;
        TImageFormat source;
        TImageFormat loaded;
    };
    // The rows cover one grey component, the usual YCbCr coding, components stored as RGB, and
    // progressive and baseline files with the colour channels subsampled in both directions or
    // only across.
    const Case cases[] = {{"-grayscale", ifGray8, ifGray8},
                          {"", ifR8G8B8, ifR8G8B8},
                          {"-rgb", ifR8G8B8, ifR8G8B8},
                          {"-progressive -sample 2x2", ifR8G8B8, ifR8G8B8},
                          {"-quality 40 -sample 2x1", ifR8G8B8, ifR8G8B8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // Neither side is a multiple of 8 or 16, so the blocks at the right and bottom edges are
        // only partly used: 37 is 2 * 16 + 5 and 23 is 16 + 7.
        const TImageData picture = MakePicture(37, 23, c.source);
        testsupport::WriteAll(dir.File("in.pnm"), ToNetpbm(picture));
        ASSERT_EQ(testsupport::RunCommand("cjpeg " + std::string(c.options) + " -outfile " + dir.File("a.jpg") + " " +
                                          dir.File("in.pnm")),
                  0);
        // With -pnm, djpeg writes a PGM for grey and a PPM for colour, the same choice ToNetpbm
        // makes.
        ASSERT_EQ(testsupport::RunCommand("djpeg -pnm -outfile " + dir.File("out.pnm") + " " + dir.File("a.jpg")), 0);
        const TImageData loaded = Load(testsupport::ReadAll(dir.File("a.jpg")));
        // These must stop the test on a mismatch, as ToNetpbm picks its layout from the format.
        ASSERT_EQ(loaded.Format, c.loaded);
        ASSERT_EQ(loaded.Width, 37);
        ASSERT_EQ(loaded.Height, 23);
        // JPEG is lossy, so the yardstick is djpeg's decode of the same file and not the picture
        // that went in.
        EXPECT_EQ(ToNetpbm(loaded), testsupport::ReadAll(dir.File("out.pnm")));
    }
}

TEST_F(JpegFormat, RgbCodedAndYCbCrFilesAgree) {
    if (!testsupport::HaveTool("cjpeg")) GTEST_SKIP() << "no cjpeg";
    testsupport::TempDir dir;
    const TImageData picture = MakePicture(32, 32, ifR8G8B8);
    testsupport::WriteAll(dir.File("in.ppm"), ToNetpbm(picture));
    // Sampling 1x1 keeps the colour channels at full resolution, so that only rounding and
    // quantisation separate the result from the source.
    ASSERT_EQ(testsupport::RunCommand("cjpeg -quality 98 -sample 1x1 -outfile " + dir.File("ycc.jpg") + " " +
                                      dir.File("in.ppm")),
              0);
    ASSERT_EQ(testsupport::RunCommand("cjpeg -rgb -quality 98 -outfile " + dir.File("rgb.jpg") + " " +
                                      dir.File("in.ppm")),
              0);
    const TImageData ycc = Load(testsupport::ReadAll(dir.File("ycc.jpg")));
    const TImageData rgb = Load(testsupport::ReadAll(dir.File("rgb.jpg")));
    // The loop below indexes all three buffers with one counter, so their sizes have to agree
    // first.
    ASSERT_EQ(ycc.Bits.size(), picture.Bits.size());
    ASSERT_EQ(rgb.Bits.size(), picture.Bits.size());
    int worst = 0;
    for (std::size_t i = 0; i < picture.Bits.size(); ++i) {
        worst = std::max(worst, std::abs(ycc.Bits[i] - picture.Bits[i]));
        worst = std::max(worst, std::abs(rgb.Bits[i] - picture.Bits[i]));
    }
    // The bound leaves room for coding loss but not for swapped channels. At x = 31, y = 0 the
    // source has blue 62 + 40 = 102 and red 124 + 40 = 164, which is 62 apart.
    EXPECT_LE(worst, 12);
}

TEST_F(JpegFormat, CmykFileLoadsOpaqueWithItsColour) {
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    testsupport::TempDir dir;
    ASSERT_EQ(testsupport::RunCommand("convert -size 16x8 xc:'rgb(200,40,30)' -colorspace CMYK -quality 95 " +
                                      dir.File("cmyk.jpg")),
              0);
    const TImageData loaded = Load(testsupport::ReadAll(dir.File("cmyk.jpg")));
    ASSERT_EQ(loaded.Format, ifA8R8G8B8);
    // Bytes run B, G, R, A. The colour may drift by 8 through the ink conversion and the lossy
    // coding, but alpha is made up by the loader and must be exactly 255.
    for (std::size_t i = 0; i < loaded.Bits.size(); i += 4) {
        ASSERT_EQ(loaded.Bits[i + 3], 255);
        EXPECT_NEAR(loaded.Bits[i + 2], 200, 8);
        EXPECT_NEAR(loaded.Bits[i + 1], 40, 8);
        EXPECT_NEAR(loaded.Bits[i], 30, 8);
    }
}

TEST_F(JpegFormat, SavesGreyAsOneComponentAndEverythingElseAsThree) {
    struct Case {
        TImageFormat source;
        TImageFormat loaded;
    };
    // Sixteen-bit grey comes back as eight-bit grey and the alpha channel is dropped, since the
    // file keeps neither.
    for (const Case& c : {Case{ifGray8, ifGray8}, Case{ifGray16, ifGray8}, Case{ifA8R8G8B8, ifR8G8B8},
                          Case{ifR8G8B8, ifR8G8B8}}) {
        SCOPED_TRACE(static_cast<int>(c.source));
        const TImageData picture = MakePicture(20, 12, c.source);
        const Bytes jpeg = Save(picture);
        // 0xC0 marks a baseline frame header, so finding it also shows that the save was not
        // progressive.
        const std::size_t sof = FindMarker(jpeg, 0xC0);
        ASSERT_NE(sof, std::string::npos);
        // Counted from the marker: two bytes of marker, two of length, one of precision at 4, two
        // of height at 5, two of width at 7, then the count at 9.
        EXPECT_EQ(jpeg.at(sof + 9), c.loaded == ifGray8 ? 1 : 3);  // component count
        const TImageData loaded = Load(jpeg);
        EXPECT_EQ(loaded.Format, c.loaded);
        EXPECT_EQ(loaded.Width, 20);
    }
}

TEST_F(JpegFormat, ProgressiveOptionWritesAProgressiveScan) {
    ASSERT_TRUE(SetImagingOption(OptionJpegProgressive, 1));
    const Bytes jpeg = Save(MakePicture(40, 30, ifR8G8B8));
    // Reset before the checks, since the option would otherwise carry over into the saves of later
    // tests.
    SetImagingOption(OptionJpegProgressive, 0);
    // 0xC2 is the frame marker of a progressive file, where a baseline one has 0xC0.
    EXPECT_NE(FindMarker(jpeg, 0xC2), std::string::npos);
    EXPECT_EQ(Load(jpeg).Width, 40);
}

TEST_F(JpegFormat, AFileWithEndlessScansIsRefused) {
    ASSERT_TRUE(SetImagingOption(OptionJpegProgressive, 1));
    const Bytes progressive = Save(MakePicture(16, 16, ifR8G8B8));
    SetImagingOption(OptionJpegProgressive, 0);
    // The last scan over and over: each repeat is another pass for the codec.
    const Bytes scanMarker{0xFF, 0xDA};
    // A progressive file holds several scans; find_end picks the start of the last one, which runs
    // up to the end marker.
    const auto lastScan = std::find_end(progressive.begin(), progressive.end(), scanMarker.begin(), scanMarker.end());
    ASSERT_NE(lastScan, progressive.end());
    // The two bytes left off are the end marker. It has to come after the copies, or the decoder
    // would stop before reaching them, so it is appended again at the end.
    Bytes manyScans(progressive.begin(), progressive.end() - 2);
    for (int i = 0; i < 500; ++i) manyScans.insert(manyScans.end(), lastScan, progressive.end() - 2);
    manyScans.insert(manyScans.end(), {0xFF, 0xD9});
    // The message must name the scans, so a refusal for some other damage does not pass. An
    // accepted file gives an empty message and fails here as well.
    EXPECT_NE(LoadError(manyScans).find("scans"), std::string::npos);
}

TEST_F(JpegFormat, DensityIsReadAndWritten) {
    TMetadata& meta = format->Metadata();
    Bytes jpeg = Save(MakePicture(8, 8, ifGray8));
    // Fixes the layout the indexes below rely on: after the name at 6 come a zero and two version
    // bytes, then the unit at 13, the horizontal density at 14 and the vertical at 16, high byte
    // first.
    ASSERT_EQ(std::string(jpeg.begin() + 6, jpeg.begin() + 10), "JFIF");
    EXPECT_EQ(jpeg[13], 0);  // no density for saving: the codec's aspect ratio

    // 300 dots per inch in.
    jpeg[13] = 1;
    // 0x012C is 256 + 44 = 300, written for both directions.
    jpeg[14] = 0x01, jpeg[15] = 0x2C, jpeg[16] = 0x01, jpeg[17] = 0x2C;
    // The pixels are dropped; the load matters for what it leaves in the format's metadata.
    Load(jpeg);
    float x = 0, y = 0;
    ASSERT_TRUE(meta.GetPhysicalPixelSize(ruDpi, x, y));
    EXPECT_NEAR(x, 300, 0.01);
    EXPECT_NEAR(y, 300, 0.01);
    // Unit 0 is an aspect ratio only.
    jpeg[13] = 0;
    Load(jpeg);
    // The 300 from the load before must be gone too, so each load has to start with fresh density
    // data.
    EXPECT_FALSE(meta.GetPhysicalPixelSize(ruDpi, x, y));

    // 72 dots per inch out, as whole dots per centimetre.
    meta.SetPhysicalPixelSize(ruDpi, 72, 72, true);
    const Bytes saved = Save(MakePicture(8, 8, ifGray8));
    // Cleared before the checks, so that the density does not end up in files saved by later tests
    // through the same format object.
    meta.ClearMetaItemsForSaving();
    // Unit 2 means dots per centimetre: 72 / 2.54 is about 28.3, stored as 28.
    EXPECT_EQ(saved[13], 2);
    EXPECT_EQ(saved[14] * 256 + saved[15], 28);
    EXPECT_EQ(saved[16] * 256 + saved[17], 28);
}

TEST_F(JpegFormat, DamagedHeadersRaiseTheCodecsMessage) {
    const Bytes jpeg = Save(MakePicture(64, 48, ifR8G8B8));
    const std::size_t sof = FindMarker(jpeg, 0xC0);
    ASSERT_NE(sof, std::string::npos);

    // The cut keeps the bytes up to sof + 5, so the frame header breaks off between the two bytes
    // of the height. Which code the codec reports for that is left open.
    Bytes truncated(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(sof + 6));
    EXPECT_TRUE(HasJpegErrorForm(LoadError(truncated)));

    Bytes emptyImage = jpeg;
    emptyImage[sof + 5] = emptyImage[sof + 6] = 0;  // height 0
    EXPECT_TRUE(HasJpegErrorCode(LoadError(emptyImage), JERR_EMPTY_IMAGE));

    Bytes precision = jpeg;
    // The byte at sof + 4 holds the bits per sample, 8 in the saved file.
    precision[sof + 4] = 9;
    EXPECT_TRUE(HasJpegErrorCode(LoadError(precision), JERR_BAD_PRECISION));
}

TEST_F(JpegFormat, DataEndingInTheScanLoadsAtFullSize) {
    const Bytes jpeg = Save(MakePicture(64, 48, ifR8G8B8));
    // A scan header for three components takes 14 bytes, which leaves 26 bytes of picture data for
    // 64 by 48 pixels. Only the size is checked, as the remaining rows are the codec's filling.
    const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(FindMarker(jpeg, 0xDA) + 40));
    const TImageData loaded = Load(cut);
    EXPECT_EQ(loaded.Width, 64);
    EXPECT_EQ(loaded.Height, 48);
}

TEST_F(JpegFormat, DecodesIntoAReusedBlockEqualFreshOnes) {
    // A worker's next photo is decoded into the block of its last one, stale
    // bytes and all: every byte must be written, also when the data ends in
    // the scan and the codec makes up the missing rows.
    const Bytes whole = Save(MakePicture(700, 600, ifR8G8B8));
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    const Bytes grey = Save(MakePicture(1100, 1000, ifGray8));
    for (const Bytes* jpeg : {&whole, &cut, &grey}) {
        // Decoded before the storage scope opens, so the reference does not come out of the
        // recycled block.
        const TImageData fresh = Load(*jpeg);
        const TPixelStorageScope scope;
        TImageData stale;
        // Same size and format as the coming decode, so that the recycled block fits it.
        ASSERT_TRUE(CreateImageDataForOverwrite(fresh.Width, fresh.Height, fresh.Format, stale));
        std::fill(stale.Bits.begin(), stale.Bits.end(), std::uint8_t{0x5A});
        // Kept only to compare addresses; it is not read through once the block has been given
        // back.
        const std::uint8_t* block = stale.Bits.data();
        RecycleImageData(stale);
        const TImageData reused = Load(*jpeg);
        // If the load had taken another block, the byte comparison below would say nothing about
        // stale data.
        EXPECT_EQ(reused.Bits.data(), block);
        EXPECT_TRUE(reused.Bits == fresh.Bits);
    }
}

TEST_F(JpegFormat, LoadLeavesTheStreamJustAfterTheJpeg) {
    // Larger than the read buffer, so the codec reads ahead across refills.
    const Bytes jpeg = Save(MakePicture(300, 200, ifR8G8B8));
    ASSERT_GT(jpeg.size(), 16384u);
    for (const std::string trailer : {"TRAILING DATA", ""}) {
        base::TMemoryStream stream;
        stream.Data() = jpeg;
        stream.Data().insert(stream.Data().end(), trailer.begin(), trailer.end());
        TDynImageDataArray images;
        ASSERT_TRUE(format->LoadFromStream(stream, images, true));
        EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(jpeg.size())) << trailer;
    }
    // Without its end marker the data ends where the file ends; the marker
    // the source inserted is not counted.
    base::TMemoryStream stream;
    // Dropping the last two bytes removes the end marker and nothing else.
    stream.Data().assign(jpeg.begin(), jpeg.end() - 2);
    TDynImageDataArray images;
    ASSERT_TRUE(format->LoadFromStream(stream, images, true));
    EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(jpeg.size() - 2));
}

// A stream that fails once a read reaches the given position.
class TFailingStream : public base::TStream {
public:
    TFailingStream(Bytes data, std::int64_t failAt) : m_data(std::move(data)), m_failAt(failAt) {}
    std::int64_t Read(void* buffer, std::int64_t count) override {
        // The test uses the requested count, not the bytes left in the data, and throws before
        // anything is copied or the position moves. With failAt = 100, a first request for more
        // than 100 bytes already fails.
        if (m_pos + count > m_failAt) throw base::EStreamError("disk gone at the test's position");
        // Near the end fewer bytes than asked are returned, and 0 at the end itself.
        const std::int64_t n = std::min<std::int64_t>(count, static_cast<std::int64_t>(m_data.size()) - m_pos);
        std::memcpy(buffer, m_data.data() + m_pos, static_cast<std::size_t>(n));
        m_pos += n;
        return n;
    }
    std::int64_t Write(const void*, std::int64_t) override {
        throw base::EStreamError("disk gone at the test's position");
    }
    std::int64_t Seek(std::int64_t offset, int origin) override {
        // Origin 0 counts from the start, 1 from the current position and any other value from the
        // end. The target is not checked against the size.
        m_pos = (origin == 0 ? 0 : origin == 1 ? m_pos : Size()) + offset;
        return m_pos;
    }
    std::int64_t Size() override { return static_cast<std::int64_t>(m_data.size()); }

private:
    Bytes m_data;
    std::int64_t m_pos = 0;
    std::int64_t m_failAt;
};

// A failure of the I/O layer inside the codec's callbacks reaches the
// caller as itself, not as a codec message or a half-decoded success.
TEST_F(JpegFormat, IOFailuresInsideTheCodecPassThrough) {
    const Bytes jpeg = Save(MakePicture(300, 200, ifR8G8B8));
    // The small limit strikes at the first large read; the other lets a read of 16384 bytes
    // through and strikes at the next one, 32768 being above 20000, when decoding may be under
    // way.
    for (std::int64_t failAt : {std::int64_t{100}, std::int64_t{20000}}) {
        TFailingStream stream(jpeg, failAt);
        TIOContext context{&StreamIOTable, &stream};
        TImageData image;
        try {
            format->LoadJpeg(context, image);
            ADD_FAILURE() << "the load succeeded";
        } catch (const base::EStreamError& e) {
            EXPECT_STREQ(e.what(), "disk gone at the test's position");
        }
        // The caller's image has to stay empty, even when the failure comes after the header was
        // read.
        EXPECT_EQ(image.Width, 0);
    }
    TFailingStream target({}, 0);
    TIOContext context{&StreamIOTable, &target};
    EXPECT_THROW(format->SaveJpeg(context, MakePicture(8, 8, ifGray8), 90, false), base::EStreamError);
}

TEST_F(JpegFormat, SaveIntoATooSmallMemoryBlockFails) {
    const TImageData picture = MakePicture(64, 64, ifR8G8B8);
    // Far too small on purpose: the quantisation and Huffman tables of a baseline colour file
    // alone need more than 200 bytes.
    Bytes block(200);
    std::int64_t size = static_cast<std::int64_t>(block.size());
    EXPECT_THROW(format->SaveToMemory(block.data(), size, std::span<const TImageData>(&picture, 1), true),
                 EImagingError);
    // Directly through the codec too: the short write is its error.
    TMemoryHandleRec rec;
    InitMemoryHandle(block.data(), static_cast<std::int64_t>(block.size()), rec);
    TIOContext context{&MemoryIOTable, &rec};
    try {
        format->SaveJpeg(context, picture, 90, false);
        ADD_FAILURE() << "the save succeeded";
    } catch (const EImagingError& e) {
        EXPECT_TRUE(HasJpegErrorCode(e.what(), JERR_FILE_WRITE)) << e.what();
    }
}

// Each load and save owns its codec and error state: threads never see
// each other's failures or pixels.
TEST_F(JpegFormat, EightThreadsAtOnceEachWithItsOwnResult) {
    const TImageData picture = MakePicture(160, 120, ifR8G8B8);
    const Bytes jpeg = Save(picture);
    // Decoded on this thread before the others start, then only read by them.
    const TImageData reference = Load(jpeg);
    const std::size_t sof = FindMarker(jpeg, 0xC0);
    Bytes emptyImage = jpeg;
    emptyImage[sof + 5] = emptyImage[sof + 6] = 0;
    Bytes precision = jpeg;
    precision[sof + 4] = 9;

    // One counter per thread and no resizing afterwards, so the threads need no lock.
    std::vector<int> failures(8, 0);
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it while the threads run; the rest
    // is shared by reference and must outlive the join.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 15; ++round) {
                TDynImageDataArray images;
                // Threads 0 and 1 keep failing, each with its own code, while the other six decode
                // and encode good data. A code crossing over between the two would be counted as a
                // failure.
                if (t < 2) {
                    const Bytes& bad = t == 0 ? emptyImage : precision;
                    const int code = t == 0 ? JERR_EMPTY_IMAGE : JERR_BAD_PRECISION;
                    try {
                        format->LoadFromMemory(bad.data(), static_cast<std::int64_t>(bad.size()), images, true);
                        ++failures[t];
                    } catch (const EImagingError& e) {
                        if (!HasJpegErrorCode(e.what(), code)) ++failures[t];
                    }
                    continue;
                }
                if (!format->LoadFromMemory(jpeg.data(), static_cast<std::int64_t>(jpeg.size()), images, true) ||
                    images.at(0).Bits != reference.Bits)
                    ++failures[t];
                base::TMemoryStream out;
                // Encoding the same picture with unchanged options gives the same bytes, so a
                // whole comparison is enough to reveal mixed-up state.
                if (!format->SaveToStream(out, std::span<const TImageData>(&picture, 1), true) || out.Data() != jpeg)
                    ++failures[t];
            }
        });
    // The counters may be read only after every thread has finished.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
}

// Writes the fuzz target's seeds; run by hand when the generators change.
TEST_F(JpegFormat, DISABLED_WriteFuzzSeeds) {
    // The DISABLED_ prefix makes GoogleTest pass over this unless disabled tests are asked for.
    // The path is built from the source directory, so the seeds land in the source tree.
    const std::string dir = std::string(QV_SOURCE_DIR) + "/fuzz/corpus/fuzz_jpeg_load/";
    const Bytes colour = Save(MakePicture(16, 8, ifR8G8B8));
    testsupport::WriteAll(dir + "colour.jpg", colour);
    testsupport::WriteAll(dir + "grey.jpg", Save(MakePicture(8, 8, ifGray8)));
    ASSERT_TRUE(SetImagingOption(OptionJpegProgressive, 1));
    testsupport::WriteAll(dir + "progressive.jpg", Save(MakePicture(16, 16, ifR8G8B8)));
    SetImagingOption(OptionJpegProgressive, 0);
    // Needs at least 200 bytes in colour, which its tables alone exceed; the cut therefore falls
    // inside the headers.
    testsupport::WriteAll(dir + "truncated.jpg", Bytes(colour.begin(), colour.begin() + 200));
}

}  // namespace
}  // namespace imaging
