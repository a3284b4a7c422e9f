// MNG and JNG files: frames, global palettes and the intrapixel filter of
// MNG; the JPEG image and its alpha channel (PNG or JPEG data) of JNG; what
// ImageMagick writes and reads of both; damaged files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/stream.h"
#include "imaging/format_conversion.h"
#include "imaging/format_registry.h"
#include "imaging/formats/jpeg.h"
#include "imaging/formats/png.h"
#include "imaging/image_functions.h"
#include "imaging/startup.h"
#include "tests/imaging/format_bytes.h"
#include "tests/imaging/png_test_files.h"
#include "tests/support/test_support.h"

namespace imaging {
namespace {

using testing::Bytes;
using testing::Chunk;
using testing::ChunkTypes;
using testing::File;
using testing::Ihdr;
using testing::kJngSig;
using testing::kMngSig;
using testing::PackRows;
using testing::StoredZlib;
using Types = std::vector<std::string>;

// Lays out the 28-byte MHDR payload as seven big-endian 32-bit fields: width at offset 0, height
// at 4, four zeros, and 1 at offset 24. The damaged-file test cuts this payload to 20 bytes, so
// its full length matters there.
Bytes Mhdr(std::uint32_t width, std::uint32_t height) {
    Bytes d;
    for (std::uint32_t v : {width, height, 0u, 0u, 0u, 0u, 1u}) testing::PutBE32(d, v);
    return d;
}

// Builds the 16-byte JHDR payload: two big-endian sizes, then eight single bytes. Colour type
// lands at offset 8, sample depth at 9, the progressive flag (0 here) at 11, alpha depth at 12 and
// alpha compression at 13, the same offsets the JNG tests read back from saved files.
Bytes Jhdr(std::uint32_t width, std::uint32_t height, std::uint8_t colorType, std::uint8_t sampleDepth,
           std::uint8_t alphaDepth, std::uint8_t alphaCompression) {
    Bytes d;
    testing::PutBE32(d, width);
    testing::PutBE32(d, height);
    d.insert(d.end(), {colorType, sampleDepth, 8, 0, alphaDepth, alphaCompression, 0, 0});
    return d;
}

// A smooth picture (JPEG keeps it close) with alpha running across it.
TImageData Smooth(std::int32_t width, std::int32_t height, TImageFormat format) {
    TImageData image;
    // The picture is always painted as 32-bit pixels and converted at the end, so one set of ramps
    // serves every format a test asks for.
    EXPECT_TRUE(CreateImageData(width, height, ifA8R8G8B8, image));
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &image.Bits[static_cast<std::size_t>(y * width + x) * 4];
            // Bytes run blue, green, red, alpha. The casts would wrap on a large picture, and a
            // wrap is a hard edge that JPEG blurs: blue stays in range up to x = 26 and green up
            // to y = 24. The largest picture used here is 16 x 8, where blue ends at 160, green at
            // 116 and red at 140.
            p[0] = static_cast<std::uint8_t>(40 + x * 8);
            p[1] = static_cast<std::uint8_t>(60 + y * 8);
            p[2] = static_cast<std::uint8_t>(200 - x * 4);
            // Alpha runs from 0 in the first column to 255 in the last; at width 6 the steps are
            // 0, 51, 102, 153, 204, 255. The width must be at least 2, or this divides by zero.
            p[3] = static_cast<std::uint8_t>(x * 255 / (width - 1));
        }
    EXPECT_TRUE(ConvertImageFormat(image, format));
    return image;
}

// JPEG keeps a smooth picture within a few steps; a swapped channel or a
// misplaced alpha is off by far more.
void ExpectNear(const Bytes& expected, const Bytes& actual, int tolerance) {
    // Equal sizes are required before the loop, which indexes both buffers by the length of the
    // first. A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(expected.size(), actual.size());
    int worst = 0;
    // The bytes are promoted to int before the subtraction, so 3 - 5 gives -2 and a distance of 2
    // instead of wrapping to 254.
    for (std::size_t i = 0; i < expected.size(); ++i) worst = std::max(worst, std::abs(expected[i] - actual[i]));
    EXPECT_LE(worst, tolerance);
}

// The picture as 8-bit R, G, B, A per pixel, as ImageMagick writes raw RGBA.
Bytes AsRgba8(const TImageData& image) {
    // Conversion works in place, so it is done on a clone and the caller's image keeps its own
    // format for later checks.
    TImageData argb;
    EXPECT_TRUE(CloneImageData(image, argb));
    EXPECT_TRUE(ConvertImageFormat(argb, ifA8R8G8B8));
    Bytes out;
    // Pixels are stored blue first; reading offsets 2, 1, 0, 3 puts them in R, G, B, A order.
    // Stored 10, 20, 30, 255 comes out as 30, 20, 10, 255.
    for (std::size_t i = 0; i < argb.Bits.size(); i += 4)
        out.insert(out.end(), {argb.Bits[i + 2], argb.Bits[i + 1], argb.Bits[i], argb.Bits[i + 3]});
    return out;
}

// Fixture for all tests below: it looks up the two formats in the registry, wraps loading and
// saving of whole image lists in memory, and puts the options back after each test.
class NetworkGraphics : public ::testing::Test {
protected:
    // Runs once before the first test, since SetUp finds the formats by class in the library's
    // registry.
    static void SetUpTestSuite() { InitImagingLibrary(); }
    void SetUp() override {
        mng = FindFileFormatByClass<TMNGFileFormat>();
        jng = FindFileFormatByClass<TJNGFileFormat>();
        // A fatal failure in SetUp keeps the test body from running, so the tests use both
        // pointers without checking them.
        ASSERT_TRUE(mng != nullptr && jng != nullptr);
    }
    // Options are global to the library and outlive a test. Resetting them here, which also
    // happens after a failed test, keeps a lossy or progressive setting from changing what the
    // next test saves.
    void TearDown() override {
        for (std::int32_t id : {OptionMngLossyCompression, OptionMngLossyAlpha, OptionJngLossyAlpha, OptionJngProgressive})
            SetImagingOption(id, 0);
    }

    TDynImageDataArray LoadAll(TImageFileFormat& format, const Bytes& bytes) {
        TDynImageDataArray images;
        // A failed load is recorded but the list is still returned, so callers assert its size
        // before they index it.
        EXPECT_TRUE(format.LoadFromMemory(bytes.data(), static_cast<std::int64_t>(bytes.size()), images));
        return images;
    }
    Bytes SaveAll(TImageFileFormat& format, const TDynImageDataArray& images) {
        base::TMemoryStream stream;
        EXPECT_TRUE(format.SaveToStream(stream, images));
        return stream.Data();
    }

    // Found by SetUp for each test; the fixture never deletes them.
    TMNGFileFormat* mng = nullptr;
    TJNGFileFormat* jng = nullptr;
};

TEST_F(NetworkGraphics, Identity) {
    EXPECT_EQ(mng->MasksText(), "*.mng");
    EXPECT_TRUE(mng->CanSave() && mng->IsMultiImageFormat());
    EXPECT_EQ(jng->MasksText(), "*.jng");
    EXPECT_TRUE(jng->CanSave() && !jng->IsMultiImageFormat());
    // JNG saves what JPEG can hold, with or without alpha; so does MNG when lossy.
    EXPECT_TRUE(jng->SupportedFormats() == (TImageFormats{ifGray8, ifA8Gray8, ifR8G8B8, ifA8R8G8B8}));
    EXPECT_TRUE(mng->SupportedFormats().Contains(ifA16R16G16B16));
    SetImagingOption(OptionMngLossyCompression, 1);
    // The set of formats follows the option at the moment of the call: the same object offered
    // 16-bit colour two lines earlier.
    EXPECT_FALSE(mng->SupportedFormats().Contains(ifA16R16G16B16));
}

// ---- MNG ----

TEST_F(NetworkGraphics, MngFramesRoundTripAndTheHeaderCoversTheLargest) {
    TDynImageDataArray frames;
    frames.push_back(Smooth(6, 4, ifA8R8G8B8));
    // The first frame is the widest (6) and this one the tallest (7), so the expected 6 x 7 header
    // matches no single frame and must be built from both maxima.
    frames.push_back(Smooth(3, 7, ifGray16));
    TImageData indexed = Smooth(5, 5, ifIndex8);
    // A palette entry that is not opaque makes the writer add a tRNS chunk, and gives the lossy
    // pass below an alpha channel to store.
    indexed.Palette[3].A = 0;
    frames.push_back(std::move(indexed));
    const Bytes file = SaveAll(*mng, frames);
    EXPECT_EQ(ChunkTypes(file), (Types{"MHDR", "IHDR", "IDAT", "IEND", "IHDR", "IDAT", "IEND", "IHDR", "PLTE", "tRNS",
                                       "IDAT", "IEND", "MEND"}));
    const Bytes mhdr = testing::ChunkData(file, "MHDR");
    EXPECT_EQ(testing::GetBE32(mhdr, 0), 6u);   // frame width
    EXPECT_EQ(testing::GetBE32(mhdr, 4), 7u);   // frame height
    EXPECT_EQ(testing::GetBE32(mhdr, 8), 1u);   // ticks per second: each image its own frame
    EXPECT_EQ(testing::GetBE32(mhdr, 16), 3u);  // nominal frame count
    EXPECT_EQ(testing::GetBE32(mhdr, 24), 473u);
    const TDynImageDataArray loaded = LoadAll(*mng, file);
    // Lossless frames must return bit for bit, each in its own format, including the 16-bit grey
    // one and the palette with its alpha.
    ASSERT_EQ(loaded.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(loaded[i].Format, frames[i].Format) << i;
        EXPECT_EQ(loaded[i].Bits, frames[i].Bits) << i;
        EXPECT_EQ(loaded[i].Palette, frames[i].Palette) << i;
    }

    // Lossy: every frame a JNG, with its alpha as PNG data.
    SetImagingOption(OptionMngLossyCompression, 1);
    const Bytes lossy = SaveAll(*mng, frames);
    // The middle frame is 16-bit grey without alpha, so no IDAT stands between its JDAT and IEND;
    // the indexed frame has one because of its transparent palette entry.
    EXPECT_EQ(ChunkTypes(lossy), (Types{"MHDR", "JHDR", "JDAT", "IDAT", "IEND", "JHDR", "JDAT", "IEND", "JHDR", "JDAT",
                                        "IDAT", "IEND", "MEND"}));
    const TDynImageDataArray jpegFrames = LoadAll(*mng, lossy);
    ASSERT_EQ(jpegFrames.size(), 3u);
    EXPECT_EQ(jpegFrames[0].Format, ifA8R8G8B8);
    // The 16-bit grey frame comes back with 8 bits, so its bytes can't be compared directly with
    // the source.
    EXPECT_EQ(jpegFrames[1].Format, ifGray8);
    ExpectNear(AsRgba8(frames[0]), AsRgba8(jpegFrames[0]), 12);
}

// One hand-made file carries both features: the first frame tests the palette fallback, the second
// the filter, chosen by the value 64 in its IHDR.
TEST_F(NetworkGraphics, MngFramesShareTheGlobalPaletteAndUndoTheIntrapixelFilter) {
    const Bytes empty;
    // An acTL belongs to PNG: an MNG holding one still reads to its MEND.
    const Bytes mngFile = File(kMngSig, {
        Chunk("MHDR", Mhdr(2, 1)), Chunk("acTL", Bytes(8, 0)), Chunk("PLTE", {1, 2, 3, 4, 5, 6}), Chunk("tRNS", {9}),
        // Indexed frame with empty PLTE and tRNS: it takes the global ones.
        Chunk("IHDR", Ihdr(2, 1, 8, 3)), Chunk("PLTE", empty), Chunk("tRNS", empty),
        Chunk("IDAT", StoredZlib(PackRows({1, 0}, 2, 8))), Chunk("IEND", empty),
        // Red and blue stored as differences from green.
        Chunk("IHDR", Ihdr(1, 1, 8, 2, 0, 64)), Chunk("IDAT", StoredZlib(PackRows({250, 10, 5}, 3, 8))),
        Chunk("IEND", empty), Chunk("MEND", empty)});
    const TDynImageDataArray frames = LoadAll(*mng, mngFile);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].Bits, (Bytes{1, 0}));
    // PLTE stores R, G, B while the palette record is blue first, so 1, 2, 3 becomes 3, 2, 1. The
    // alpha 9 comes from the single global tRNS byte.
    EXPECT_EQ(frames[0].Palette[0], (TColor32Rec{3, 2, 1, 9}));
    // The global tRNS is shorter than the palette; entries past its end are opaque.
    EXPECT_EQ(frames[0].Palette[1], (TColor32Rec{6, 5, 4, 255}));
    EXPECT_EQ(frames[1].Bits, (Bytes{15, 10, 4}));  // blue 5 + 10, green 10, red 250 + 10 (mod 256)

    // Nothing but the header holds no picture: refused, not a blank one of
    // its frame size passed off as loaded.
    EXPECT_NE(testing::LoadError(*mng, File(kMngSig, {Chunk("MHDR", Mhdr(3, 2)), Chunk("MEND", empty)}))
                  .find("declared 3 x 2"),
              std::string::npos);
}

TEST_F(NetworkGraphics, MngOfImageMagickLoadsAndOursReadsBack) {
    // Without the tool the test is reported as skipped, not passed or failed.
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    testsupport::TempDir dir;
    const std::string theirs = dir.File("theirs.mng");
    ASSERT_EQ(testsupport::RunCommand("convert -size 9x6 plasma:fractal -seed 1 -size 9x6 gradient:red-blue "
                                      "-size 9x6 plasma:fractal -seed 2 -depth 8 " + theirs + " 2>/dev/null"), 0);
    // With +adjoin each frame goes to its own raw file, numbered from 0 through the %d, which
    // matches the loop index below.
    ASSERT_EQ(testsupport::RunCommand("convert " + theirs + " -depth 8 +adjoin RGBA:" + dir.File("frame%d.rgba")), 0);
    const TDynImageDataArray frames = LoadAll(*mng, testsupport::ReadAll(theirs));
    ASSERT_EQ(frames.size(), 3u);
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(AsRgba8(frames[i]), testsupport::ReadAll(dir.File("frame" + std::to_string(i) + ".rgba"))) << i;

    const std::string ours = dir.File("ours.mng");
    // Second direction: the frames just checked are saved by our writer and decoded by
    // ImageMagick. The comparison is exact because lossy compression is off.
    testsupport::WriteAll(ours, SaveAll(*mng, frames));
    ASSERT_EQ(testsupport::RunCommand("convert " + ours + " -depth 8 +adjoin RGBA:" + dir.File("back%d.rgba")), 0);
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(AsRgba8(frames[i]), testsupport::ReadAll(dir.File("back" + std::to_string(i) + ".rgba"))) << i;
}

// ---- JNG ----

TEST_F(NetworkGraphics, JngChunksFollowTheAlphaSetting) {
    struct Case {
        TImageFormat format;
        std::int32_t lossyAlpha;
        Types chunks;
        std::uint8_t colorType, alphaDepth, alphaCompression;
    };
    // Alpha compression 0 goes with an IDAT chunk and 8 with JDAA. The ifR8G8B8 row shows that
    // this byte follows the option even when the picture has no alpha and its depth is 0.
    const Case cases[] = {
        {ifA8R8G8B8, 0, {"JHDR", "JDAT", "IDAT", "IEND"}, 14, 8, 0},
        {ifA8R8G8B8, 1, {"JHDR", "JDAT", "JDAA", "IEND"}, 14, 8, 8},
        {ifA8Gray8, 0, {"JHDR", "JDAT", "IDAT", "IEND"}, 12, 8, 0},
        {ifR8G8B8, 1, {"JHDR", "JDAT", "IEND"}, 10, 0, 8},
        {ifGray8, 0, {"JHDR", "JDAT", "IEND"}, 8, 0, 0},
    };
    for (const Case& c : cases) {
        // Names the format and setting in each failure message, since all rows share the same
        // checks.
        SCOPED_TRACE(FormatDisplayName(c.format) + (c.lossyAlpha != 0 ? " lossy alpha" : ""));
        SetImagingOption(OptionJngLossyAlpha, c.lossyAlpha);
        const TImageData image = Smooth(16, 8, c.format);
        const Bytes file = testing::SaveToBytes(*jng, image);
        EXPECT_EQ(ChunkTypes(file), c.chunks);
        const Bytes jhdr = testing::ChunkData(file, "JHDR");
        EXPECT_EQ(jhdr.at(8), c.colorType);
        EXPECT_EQ(jhdr.at(12), c.alphaDepth);
        EXPECT_EQ(jhdr.at(13), c.alphaCompression);
        const TImageData loaded = testing::LoadFromBytes(*jng, file);
        EXPECT_EQ(loaded.Format, c.format);
        ExpectNear(AsRgba8(image), AsRgba8(loaded), 12);
        if (c.alphaDepth != 0 && c.lossyAlpha == 0) {  // PNG alpha is exact
            // Alpha is the last byte of a pixel, 2 bytes long for grey with alpha and 4 for
            // colour, so the loop starts at index 1 or 3 and visits alpha bytes only.
            const std::size_t step = c.format == ifA8Gray8 ? 2 : 4;
            for (std::size_t i = step - 1; i < image.Bits.size(); i += step) ASSERT_EQ(loaded.Bits[i], image.Bits[i]) << i;
        }
    }
    SetImagingOption(OptionJngProgressive, 1);
    // Byte 11 of JHDR is the interlace field; 8 marks a progressive JPEG, where the default is 0.
    EXPECT_EQ(testing::ChunkData(testing::SaveToBytes(*jng, Smooth(4, 4, ifR8G8B8)), "JHDR").at(11), 8);
}

// An alpha channel of another size than the JPEG image is brought to the
// image's size by taking the nearest alpha sample.
TEST_F(NetworkGraphics, JngAlphaOfAnotherSizeIsScaledToTheImage) {
    TImageData colour;
    ASSERT_TRUE(CreateImageData(4, 4, ifR8G8B8, colour));
    std::fill(colour.Bits.begin(), colour.Bits.end(), std::uint8_t{128});
    const Bytes jpeg = testing::SaveToBytes(*FindFileFormatByClass<TJpegFileFormat>(), colour);
    // The header and the alpha data say 2 x 2 while the JPEG is 4 x 4. The alpha also comes before
    // the JPEG data, so it can't be scaled until the later chunk is decoded.
    const Bytes file = File(kJngSig, {Chunk("JHDR", Jhdr(2, 2, 14, 8, 8, 0)),
                                      Chunk("IDAT", StoredZlib(PackRows({0, 100, 200, 255}, 2, 8))), Chunk("JDAT", jpeg),
                                      Chunk("IEND", {})});
    const TImageData image = testing::LoadFromBytes(*jng, file);
    ASSERT_EQ(image.Format, ifA8R8G8B8);
    // The size of the JPEG wins over the 2 x 2 declared in the header.
    ASSERT_EQ(image.Width, 4);
    Bytes alpha;
    for (std::size_t i = 3; i < image.Bits.size(); i += 4) alpha.push_back(image.Bits[i]);
    // Each alpha sample covers a 2 x 2 block: columns 0 and 1 take 0 and columns 2 and 3 take 100
    // in the upper two rows, with 200 and 255 below. Blended values between the samples would mean
    // smoothing instead of nearest sampling.
    EXPECT_EQ(alpha, (Bytes{0, 0, 100, 100, 0, 0, 100, 100, 200, 200, 255, 255, 200, 200, 255, 255}));
}

TEST_F(NetworkGraphics, JngOfImageMagickLoadsAndOursReadsBack) {
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    testsupport::TempDir dir;
    // Its alpha channel comes as 16-bit PNG data before the JPEG data.
    const std::string theirs = dir.File("theirs.jng");
    ASSERT_EQ(testsupport::RunCommand("convert -size 16x8 gradient:red-blue -alpha set -channel A -fx i/w +channel JNG:" +
                                      theirs + " 2>/dev/null"), 0);
    const Bytes file = testsupport::ReadAll(theirs);
    // Confirms that the file really has 16-bit alpha, so that the load below exercises the
    // reduction to 8 bits.
    EXPECT_EQ(testing::ChunkData(file, "JHDR").at(12), 16);
    const TImageData image = testing::LoadFromBytes(*jng, file);
    ASSERT_EQ(image.Format, ifA8R8G8B8);
    ASSERT_EQ(testsupport::RunCommand("convert " + theirs + " -depth 8 RGBA:" + dir.File("theirs.rgba")), 0);
    // Both sides decode the same JPEG data, so only small rounding differences between decoders
    // are allowed, far less than the 12 used where a picture is compressed anew.
    ExpectNear(testsupport::ReadAll(dir.File("theirs.rgba")), AsRgba8(image), 2);

    const std::string ours = dir.File("ours.jng");
    testsupport::WriteAll(ours, testing::SaveToBytes(*jng, image));
    ASSERT_EQ(testsupport::RunCommand("convert " + ours + " -depth 8 RGBA:" + dir.File("ours.rgba")), 0);
    // Our file is decoded by both readers and the results compared with each other, not with the
    // source, which keeps the compression loss out of the tolerance.
    ExpectNear(AsRgba8(testing::LoadFromBytes(*jng, testsupport::ReadAll(ours))),
               testsupport::ReadAll(dir.File("ours.rgba")), 2);
}

// ---- Damaged files ----

TEST_F(NetworkGraphics, DamagedFilesAreRefused) {
    const Bytes empty;
    Bytes shortMhdr = Mhdr(1, 1);
    // Cuts the payload from 28 to 20 bytes, which is also the length the error message must
    // report.
    shortMhdr.resize(20);
    TImageData grey;
    ASSERT_TRUE(CreateImageData(4, 4, ifGray8, grey));
    // A valid 4 x 4 JPEG, so that in the JNG rows that carry it the fault lies in the header
    // fields.
    const Bytes jpeg = testing::SaveToBytes(*FindFileFormatByClass<TJpegFileFormat>(), grey);
    struct Case {
        const char* name;
        TImageFileFormat* format;
        Bytes file;
        const char* message;  // empty: the load answers false
    };
    // Each row expects a message that points to its own fault, so a refusal for another reason
    // doesn't pass. The huge frame holds 10,000,000,000 pixels, more than a 32-bit count can
    // express, and has no image data behind it.
    const Case cases[] = {
        {"MNG without MHDR", mng, File(kMngSig, {Chunk("IHDR", Ihdr(1, 1, 8, 0)), Chunk("MEND", empty)}),
         "does not start with an MHDR chunk"},
        {"20-byte MHDR", mng, File(kMngSig, {Chunk("MHDR", shortMhdr), Chunk("MEND", empty)}), "MHDR chunk of 20 bytes"},
        {"MNG of a huge empty frame", mng, File(kMngSig, {Chunk("MHDR", Mhdr(100000, 100000)), Chunk("MEND", empty)}),
         "100000 x 100000"},
        // Loaded for its first image, so only that frame is judged.
        {"MNG frame without data", mng,
         File(kMngSig, {Chunk("MHDR", Mhdr(1, 1)), Chunk("IHDR", Ihdr(16384, 16384, 8, 0)),
                        Chunk("IHDR", Ihdr(16384, 16384, 8, 0)), Chunk("MEND", empty)}),
         "declared 16384 x 16384"},
        {"12-bit JNG", jng, File(kJngSig, {Chunk("JHDR", Jhdr(4, 4, 8, 12, 0, 0)), Chunk("JDAT", jpeg)}), "12-bit"},
        {"15-byte JHDR", jng, File(kJngSig, {Chunk("JHDR", Bytes(15, 1)), Chunk("JDAT", jpeg)}), "JHDR chunk of 15"},
        {"JNG without JPEG data", jng, File(kJngSig, {Chunk("JHDR", Jhdr(4, 4, 8, 8, 0, 0)), Chunk("IEND", empty)}),
         "JPEG Error"},
        {"JNG alpha of 3 bits", jng,
         File(kJngSig, {Chunk("JHDR", Jhdr(4, 4, 12, 8, 3, 0)), Chunk("JDAT", jpeg), Chunk("IDAT", StoredZlib(Bytes(8, 0)))}),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ExpectRefused(*c.format, c.file, c.message);
    }
}

// Writes the fuzz targets' own seeds (the others come from ImageMagick); run
// by hand when the generators change.
TEST_F(NetworkGraphics, DISABLED_WriteFuzzSeeds) {
    const std::string root = std::string(QV_SOURCE_DIR) + "/fuzz/corpus/";
    const Bytes empty;
    testsupport::WriteAll(root + "fuzz_mng_load/global_palette_intrapixel.mng",
                          File(kMngSig, {Chunk("MHDR", Mhdr(2, 1)), Chunk("PLTE", {1, 2, 3, 4, 5, 6}), Chunk("tRNS", {9}),
                                         Chunk("IHDR", Ihdr(2, 1, 8, 3)), Chunk("PLTE", empty),
                                         Chunk("IDAT", StoredZlib(PackRows({1, 0}, 2, 8))), Chunk("IEND", empty),
                                         Chunk("IHDR", Ihdr(1, 1, 8, 2, 0, 64)),
                                         Chunk("IDAT", StoredZlib(PackRows({250, 10, 5}, 3, 8))), Chunk("IEND", empty),
                                         Chunk("MEND", empty)}));
    SetImagingOption(OptionMngLossyCompression, 1);
    TDynImageDataArray frames;
    // One frame with alpha and one without, so the seed holds JNG frames of both chunk layouts.
    frames.push_back(Smooth(8, 4, ifA8Gray8));
    frames.push_back(Smooth(4, 4, ifR8G8B8));
    testsupport::WriteAll(root + "fuzz_mng_load/jng_frames.mng", SaveAll(*mng, frames));
    // These two are set only after the MNG seed is written and are meant for the JNG below;
    // TearDown clears them again.
    SetImagingOption(OptionJngLossyAlpha, 1);
    SetImagingOption(OptionJngProgressive, 1);
    testsupport::WriteAll(root + "fuzz_jng_load/jpeg_alpha_progressive.jng",
                          testing::SaveToBytes(*jng, Smooth(9, 5, ifA8R8G8B8)));
}

}  // namespace
}  // namespace imaging
