// PNG files: every colour type, bit depth and interlacing, transparency and
// background, the prefilters, what other writers make and what other
// readers make of ours, and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "base/stream.h"
#include "imaging/format_conversion.h"
#include "imaging/format_registry.h"
#include "imaging/formats/png.h"
#include "imaging/image_functions.h"
#include "imaging/startup.h"
#include "tests/imaging/format_bytes.h"
#include "tests/imaging/png_test_files.h"
#include "tests/support/allocation_probe.h"
#include "tests/support/test_support.h"

namespace imaging {
namespace {

using testing::Bytes;
using testing::Chunk;
using testing::File;
using testing::Ihdr;
using testing::kPngSig;
using testing::PackRows;
using testing::StoredZlib;

// A PNG of one IDAT holding the samples as plain rows, after the extra chunks.
Bytes MakePng(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colorType,
              const std::vector<std::uint16_t>& samples, const std::vector<Bytes>& extra = {}) {
    // Indexed by the PNG colour type: grey 1, RGB 3, palette 1, grey with alpha 2, RGBA 4. Types 1
    // and 5 do not exist and hold 0, and the table ends at 6, so a file with an invalid colour
    // type is put together from File and Chunk directly instead of through here.
    static constexpr int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
    std::vector<Bytes> chunks = {Chunk("IHDR", Ihdr(width, height, depth, colorType))};
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    // PackRows counts in samples, not pixels, so an RGB picture 2 pixels wide has rows of 6. The
    // caller passes samples in file order, red first.
    chunks.push_back(Chunk("IDAT", StoredZlib(PackRows(samples, width * kChannels[colorType], depth))));
    chunks.push_back(Chunk("IEND", {}));
    return File(kPngSig, chunks);
}

// Gives a braced list the type Bytes. The loop over several palettes needs this, because a
// range-for cannot deduce an element type from nested plain braces.
Bytes Rgb(std::initializer_list<std::uint8_t> bytes) { return Bytes(bytes); }

// The picture as 16-bit R, G, B, A samples per pixel (little-endian), the
// way ImageMagick writes raw RGBA at depth 16 with -endian LSB; 8-bit
// samples are widened by 257, as readers do.
Bytes AsRgba16(const TImageData& image) {
    // The copy leaves the caller's picture alone, since Binary has to be converted: its pixels are
    // packed eight to a byte, while the loop below steps by whole samples.
    TImageData plain;
    EXPECT_TRUE(CloneImageData(image, plain));
    if (plain.Format == ifBinary) {
        EXPECT_TRUE(ConvertImageFormat(plain, ifGray8));
    }
    // Looked up after the conversion, so that a Binary picture is described by the channel count
    // of Gray8.
    const TImageFormatInfo& info = *GetFormatInfo(plain.Format);
    // Any format not named here is read as one byte per sample. The blue-and-red-exchanged twins
    // such as ifB16G16R16 are not covered, so callers pass the picture as loaded, not as it was
    // before saving.
    const bool wide = plain.Format == ifGray16 || plain.Format == ifA16Gray16 || plain.Format == ifR16G16B16 ||
                      plain.Format == ifA16R16G16B16;
    const int channels = info.ChannelCount;
    const std::size_t sample = wide ? 2 : 1;
    Bytes out;
    auto put = [&](std::uint16_t v) { out.insert(out.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}); };
    for (std::size_t at = 0; at < plain.Bits.size(); at += sample * static_cast<std::size_t>(channels)) {
        std::uint16_t s[4] = {};
        for (int c = 0; c < channels; ++c) {
            const std::uint8_t* p = &plain.Bits[at + sample * static_cast<std::size_t>(c)];
            // Multiplying by 257 repeats the byte in both halves: 0xAB becomes 0xABAB and 255
            // becomes 65535, so full intensity stays full. Wide samples are joined low byte first.
            s[c] = wide ? static_cast<std::uint16_t>(p[0] | (p[1] << 8)) : static_cast<std::uint16_t>(p[0] * 257);
        }
        // For an indexed picture the byte is only a position in the palette, so the widened s[0]
        // is ignored and the entry's own four channels are written.
        if (info.IsIndexed) {
            const TColor32Rec e = plain.Palette[plain.Bits[at]];
            for (std::uint8_t v : {e.R, e.G, e.B, e.A}) put(static_cast<std::uint16_t>(v * 257));
        } else if (info.HasGrayChannel) {
            // Grey is written three times as R, G and B. A second channel is alpha; without one
            // the pixel is opaque.
            for (int i = 0; i < 3; ++i) put(s[0]);
            put(channels == 2 ? s[1] : 0xFFFF);
        } else {
            // Pixels lie in memory as blue, green, red, alpha, so reading 2, 1, 0 gives red first.
            for (int i : {2, 1, 0}) put(s[i]);
            put(channels == 4 ? s[3] : 0xFFFF);
        }
    }
    return out;
}

// ImageMagick's own decode of file as 16-bit RGBA.
Bytes DecodedByImageMagick(const testsupport::TempDir& dir, const std::string& file) {
    // Each call overwrites the same raw file in dir, so the bytes are read back before another
    // picture is decoded.
    const std::string raw = dir.File("decoded.rgba");
    EXPECT_EQ(testsupport::RunCommand("convert " + file + " -depth 16 -endian LSB RGBA:" + raw + " 2>/dev/null"), 0);
    return testsupport::ReadAll(raw);
}

// A picture with every value of each channel somewhere.
TImageData Pattern(std::int32_t width, std::int32_t height, TImageFormat format) {
    TImageData image;
    EXPECT_TRUE(CreateImageData(width, height, format, image));
    // The sum is cut to its low byte, and i / 7 shifts the sequence as it goes: byte 1 is 73, and
    // byte 7 is 511 + 1 = 512, which wraps to 0. The values are the same on every run.
    for (std::size_t i = 0; i < image.Bits.size(); ++i) image.Bits[i] = static_cast<std::uint8_t>(i * 73 + i / 7);
    // Entries are blue, green, red, alpha, so entry 10 is blue 10, green 245, red 30. Blue differs
    // in every one of 256 entries, which shows up any exchange of entries. A picture with no
    // palette skips the loop.
    for (std::size_t i = 0; i < image.Palette.size(); ++i)
        image.Palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                            static_cast<std::uint8_t>(i * 3), 255};
    return image;
}

// Reads each PNG named on its command line and prints its name, the filter
// type of every row, and for every row the type a filter-by-filter search
// finds cheapest (smallest sum of the filtered bytes as signed values,
// lower type on a tie): an independent check of what the saver chose.
constexpr const char* kFilterReport = R"(
import sys, zlib, struct
def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)
for name in sys.argv[1:]:
    data, at, idat = open(name, 'rb').read(), 8, b''
    while at + 12 <= len(data):
        n, kind = struct.unpack('>I4s', data[at:at + 8])
        if kind == b'IHDR': w, h, depth, ct = struct.unpack('>IIBB', data[at + 8:at + 18])
        if kind == b'IDAT': idat += data[at + 8:at + 8 + n]
        at += 12 + n
    bpp = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ct] * depth
    rb, dist, raw = (w * bpp + 7) // 8, max(1, bpp // 8), zlib.decompress(idat)
    prev, types, best = bytes(rb), '', ''
    def pred(k, cur, i):
        a = cur[i - dist] if i >= dist else 0
        b, c = prev[i], prev[i - dist] if i >= dist else 0
        return [0, a, b, (a + b) // 2, paeth(a, b, c)][k]
    for y in range(h):
        row = raw[y * (rb + 1):(y + 1) * (rb + 1)]
        cur = bytearray(rb)
        for i in range(rb): cur[i] = (row[1 + i] + pred(row[0], cur, i)) & 255
        costs = [sum(min(v, 256 - v) for v in ((cur[i] - pred(k, cur, i)) & 255 for i in range(rb))) for k in range(5)]
        types, best, prev = types + str(row[0]), best + str(costs.index(min(costs))), bytes(cur)
    print(name.split('/')[-1], types, best)
)";

// Fixture of the PNG tests. The library is initialised once, before the first SetUp looks the
// format up in the registry. Options and metadata are global, so whatever a test leaves set would
// reach the tests after it; TearDown puts back the two PNG options and the items meant for saving.
class PngFormat : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitImagingLibrary(); }
    void SetUp() override {
        png = FindFileFormatByClass<TPNGFileFormat>();
        // A fatal failure in SetUp keeps the test body from running, so no test dereferences a
        // null format.
        ASSERT_NE(png, nullptr);
    }
    void TearDown() override {
        // The prefilter loop ends with 6 set, and a test that saves later must not inherit that.
        // Likewise a pixel size left for saving would add a pHYs chunk to every later file.
        // TearDown also runs after a failed or skipped test.
        SetImagingOption(OptionPngPreFilter, kDefaultPngPreFilter);
        SetImagingOption(OptionPngCompressLevel, kDefaultPngCompressLevel);
        GlobalMetadata().ClearMetaItemsForSaving();
    }

    Bytes Save(const TImageData& image) { return testing::SaveToBytes(*png, image); }
    TImageData Load(const Bytes& bytes) { return testing::LoadFromBytes(*png, bytes); }

    TPNGFileFormat* png = nullptr;
};

// Files of another writer, each colour type and bit depth it makes, plain
// and interlaced, load as it decodes them itself.
TEST_F(PngFormat, LoadsImageMagickFilesOfEveryColourTypeDepthAndInterlacing) {
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    testsupport::TempDir dir;
    // The options make ImageMagick write one given colour type and depth; loaded is the format our
    // loader must choose for it. Only 1-bit grey stays packed as Binary, and palettes of every
    // depth widen to Index8.
    struct Case {
        const char* name;
        const char* options;
        TImageFormat loaded;
    };
    const Case cases[] = {
        {"grey1", "-colorspace gray -define png:bit-depth=1 -define png:color-type=0", ifBinary},
        {"grey2", "-colorspace gray -define png:bit-depth=2 -define png:color-type=0", ifGray8},
        {"grey4", "-colorspace gray -define png:bit-depth=4 -define png:color-type=0", ifGray8},
        {"grey8", "-colorspace gray -define png:bit-depth=8 -define png:color-type=0", ifGray8},
        {"grey16", "-colorspace gray -define png:bit-depth=16 -define png:color-type=0", ifGray16},
        {"rgb8", "-define png:bit-depth=8 -define png:color-type=2", ifR8G8B8},
        {"rgb16", "-define png:bit-depth=16 -define png:color-type=2", ifR16G16B16},
        {"index1", "-colors 2 -define png:bit-depth=1 -define png:color-type=3", ifIndex8},
        {"index2", "-colors 4 -define png:bit-depth=2 -define png:color-type=3", ifIndex8},
        {"index4", "-colors 13 -define png:bit-depth=4 -define png:color-type=3", ifIndex8},
        {"index8", "-colors 200 -define png:bit-depth=8 -define png:color-type=3", ifIndex8},
        {"greyalpha8", "-colorspace gray -alpha set -channel A -fx i/w +channel -define png:bit-depth=8 "
                       "-define png:color-type=4", ifA8Gray8},
        {"greyalpha16", "-colorspace gray -alpha set -channel A -fx i/w +channel -define png:bit-depth=16 "
                        "-define png:color-type=4", ifA16Gray16},
        {"rgba8", "-alpha set -channel A -fx j/h +channel -define png:bit-depth=8 -define png:color-type=6",
         ifA8R8G8B8},
        {"rgba16", "-alpha set -channel A -fx j/h +channel -define png:bit-depth=16 -define png:color-type=6",
         ifA16R16G16B16},
    };
    for (const Case& c : cases)
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (interlaced ? " interlaced" : ""));
            const std::string file = dir.File(std::string(c.name) + (interlaced ? "i" : "") + ".png");
            // Neither 37 nor 23 is a multiple of 8. Rows of sub-byte pixels therefore end in a
            // partly used byte (37 one-bit pixels take 4 bytes and 5 bits), and the interlacing
            // passes, which work on 8 x 8 blocks, end in incomplete blocks.
            const std::string make = "convert -size 37x23 plasma:fractal -seed 7 " + std::string(c.options) +
                                     (interlaced ? " -interlace PNG " : " ") + file;
            ASSERT_EQ(testsupport::RunCommand(make + " 2>/dev/null"), 0);
            const Bytes bytes = testsupport::ReadAll(file);
            // The signature takes 8 bytes and the chunk's length and type another 8, so the IHDR
            // data starts at 16. Width and height end at 24, followed by depth, colour type,
            // compression, filter and interlace at 28. Without this check an ignored option would
            // let the plain file be tested twice.
            ASSERT_EQ(bytes.at(24 + 4), interlaced ? 1 : 0);  // IHDR interlace byte
            const TImageData image = Load(bytes);
            EXPECT_EQ(image.Format, c.loaded);
            // Both sides are brought to 16-bit RGBA, so one comparison serves all formats and no
            // precision is lost on the 16-bit ones.
            EXPECT_EQ(AsRgba16(image), DecodedByImageMagick(dir, file));
        }
}

TEST_F(PngFormat, IdentityOptionsAndContentTest) {
    EXPECT_EQ(png->Name(), "Portable Network Graphics");
    EXPECT_EQ(png->MasksText(), "*.png");
    EXPECT_TRUE(png->CanLoad() && png->CanSave() && png->IsMultiImageFormat());
    // Registered after Windows bitmap and JPEG, then MNG and JNG.
    EXPECT_EQ(GetFileFormatAtIndex(2), png);
    EXPECT_EQ(GetFileFormatAtIndex(3)->Name(), "Multiple Network Graphics");
    EXPECT_EQ(GetFileFormatAtIndex(4)->Name(), "JPEG Network Graphics");
    EXPECT_EQ(GetImagingOption(OptionPngLoadAnimated), 1);
    EXPECT_EQ(GetImagingOption(OptionPngZLibStrategy), 1);
    // Values out of range are stored as the default.
    struct Case {
        std::int32_t id, value, stored;
    };
    // Each option is tried on both sides of its range where that matters: prefilter 7 and -1 fall
    // back to 5 while 6 is kept, and JNG quality 0 and 101 fall back to 90 while 1 is kept.
    // Compression level 0 is a valid value, not a missing one.
    const Case cases[] = {{OptionPngPreFilter, 7, 5},  {OptionPngPreFilter, -1, 5},  {OptionPngPreFilter, 6, 6},
                          {OptionPngCompressLevel, 10, 5}, {OptionPngCompressLevel, 0, 0}, {OptionJngQuality, 0, 90},
                          {OptionJngQuality, 101, 90}, {OptionJngQuality, 1, 1},    {OptionMngQuality, 100, 100},
                          {OptionMngPreFilter, 9, 5},  {OptionPngZLibStrategy, 5, 1}};
    // The loop changes JNG, MNG and strategy options that TearDown does not reset, so the pushed
    // set is restored by the pop below.
    PushImagingOptions();
    for (const Case& c : cases) {
        SetImagingOption(c.id, c.value);
        EXPECT_EQ(GetImagingOption(c.id), c.stored) << c.id << " <- " << c.value;
    }
    PopImagingOptions();

    const Bytes file = MakePng(1, 1, 8, 0, {7});
    // The PNG signature is 8 bytes: with 7 the test must answer no, and with exactly 8 it must
    // answer yes without needing any chunk.
    for (std::size_t size : {7, 8}) {
        TMemoryHandleRec rec;
        InitMemoryHandle(const_cast<std::uint8_t*>(file.data()), static_cast<std::int64_t>(size), rec);
        TIOContext context{&MemoryIOTable, &rec};
        EXPECT_EQ(png->TestFormat(context), size == 8);
        // The position has to be back at the start whichever way the answer went, or whoever reads
        // the stream next would begin in the middle of the signature.
        EXPECT_EQ(rec.Position, 0);
    }
}

// Sub-byte samples widen to one byte each: grey values spread over 0..255
// (x255, x85, x17), indices kept; 16-bit samples come in machine order.
TEST_F(PngFormat, DepthsWidenOnFiveByThree) {
    for (std::uint8_t colorType : {0, 3})
        for (std::uint8_t depth : {1, 2, 4, 8, 16}) {
            // PNG has no 16-bit palette indices; the test of damaged files checks that such a
            // header is refused.
            if (colorType == 3 && depth == 16) continue;
            SCOPED_TRACE("colour type " + std::to_string(colorType) + " depth " + std::to_string(depth));
            const std::uint32_t max = (1u << depth) - 1;
            std::vector<std::uint16_t> samples;
            // The mask keeps each sample within its depth. At depth 2 the series runs 0, 3, 2, 1,
            // 0 and so on, so neighbouring pixels differ and a wrong bit order shows.
            for (std::uint32_t i = 0; i < 15; ++i) samples.push_back(static_cast<std::uint16_t>((i * 7919u) & max));
            Bytes palette;
            // With 256 entries no index can lie outside the palette, and the 1-bit picture is not
            // taken for the black and white pair that would load as Binary.
            for (int i = 0; i < 256; ++i) palette.insert(palette.end(), {static_cast<std::uint8_t>(i), 1, 2});
            const TImageData image =
                Load(MakePng(5, 3, depth, colorType, samples, colorType == 3 ? std::vector<Bytes>{Chunk("PLTE", palette)}
                                                                             : std::vector<Bytes>{}));
            ASSERT_EQ(image.Width, 5);
            ASSERT_EQ(image.Height, 3);
            Bytes expected;
            if (depth == 1 && colorType == 0) {
                // 1-bit grey stays packed: rows of one byte, first pixel in the top bit.
                EXPECT_EQ(image.Format, ifBinary);
                for (int y = 0; y < 3; ++y) {
                    std::uint8_t packed = 0;
                    // Pixel x goes to bit 7 - x, which leaves the low three bits of each row 0.
                    // The first row's samples 0, 1, 0, 1, 0 pack to 0x50 and the second row's 1,
                    // 0, 1, 0, 1 to 0xA8.
                    for (int x = 0; x < 5; ++x) packed |= static_cast<std::uint8_t>(samples[y * 5 + x] << (7 - x));
                    expected.push_back(packed);
                }
            } else if (depth == 16) {
                EXPECT_EQ(image.Format, ifGray16);
                // The file stores the high byte first and the image the low byte first: the second
                // sample, 7919 or 0x1EEF, is expected as EF 1E.
                for (std::uint16_t v : samples) expected.insert(expected.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
            } else {
                EXPECT_EQ(image.Format, colorType == 0 ? ifGray8 : ifIndex8);
                // The highest sample must reach 255: at depth 2 the scale is 255 / 3 = 85, so 3
                // becomes 255. Depth 8 gives 1, and 1-bit grey was dealt with above. Indices are
                // not brightness and must not be scaled.
                const std::uint32_t scale = colorType == 0 ? 255 / max : 1;
                for (std::uint16_t v : samples) expected.push_back(static_cast<std::uint8_t>(v * scale));
            }
            EXPECT_EQ(image.Bits, expected);
        }
}

TEST_F(PngFormat, ColourSamplesComeBlueFirst) {
    EXPECT_EQ(Load(MakePng(2, 1, 8, 2, {1, 2, 3, 4, 5, 6})).Bits, (Bytes{3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(Load(MakePng(1, 1, 8, 6, {1, 2, 3, 4})).Bits, (Bytes{3, 2, 1, 4}));
    EXPECT_EQ(Load(MakePng(1, 1, 8, 4, {9, 8})).Bits, (Bytes{9, 8}));
    const TImageData rgba16 = Load(MakePng(1, 1, 16, 6, {0x0102, 0x0304, 0x0506, 0x0708}));
    EXPECT_EQ(rgba16.Format, ifA16R16G16B16);
    // Two reversals meet here: the colours turn from R, G, B to B, G, R, and each sample from high
    // byte first to low byte first. Blue 0x0506 therefore leads as 6, 5. Alpha keeps its place at
    // the end and only has its bytes swapped, to 8, 7.
    EXPECT_EQ(rgba16.Bits, (Bytes{6, 5, 4, 3, 2, 1, 8, 7}));
    const TImageData rgb16 = Load(MakePng(1, 1, 16, 2, {0x0102, 0x0304, 0x0506}));
    EXPECT_EQ(rgb16.Format, ifR16G16B16);
    EXPECT_EQ(rgb16.Bits, (Bytes{6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(Load(MakePng(1, 1, 16, 4, {0x0102, 0x0304})).Bits, (Bytes{2, 1, 4, 3}));
}

TEST_F(PngFormat, OneBitPalettesOnlyBlackThenWhiteBecomeBinary) {
    const std::vector<std::uint16_t> bits = {1, 0, 1, 1, 0, 0, 0, 1, 1, 0};
    const TImageData blackWhite = Load(MakePng(10, 1, 1, 3, bits, {Chunk("PLTE", Rgb({0, 0, 0, 255, 255, 255}))}));
    EXPECT_EQ(blackWhite.Format, ifBinary);
    // The first eight pixels 10110001 make 0xB1; the last two, 1 and 0, fill the top of a second
    // byte, giving 0x80.
    EXPECT_EQ(blackWhite.Bits, (Bytes{0xB1, 0x80}));
    // Three near misses: white off by one in a single channel, the two colours in reverse order,
    // and the right pair followed by a third entry. Taking any of them for Binary would change
    // colours or drop an entry.
    for (const Bytes& palette : {Rgb({0, 0, 0, 255, 255, 254}), Rgb({255, 255, 255, 0, 0, 0}),
                                 Rgb({0, 0, 0, 255, 255, 255, 9, 9, 9})}) {
        const TImageData indexed = Load(MakePng(10, 1, 1, 3, bits, {Chunk("PLTE", palette)}));
        EXPECT_EQ(indexed.Format, ifIndex8);
        EXPECT_EQ(indexed.Bits, (Bytes{1, 0, 1, 1, 0, 0, 0, 1, 1, 0}));
    }
}

// tRNS marks one colour (or palette alphas); bKGD gives transparent pixels
// their colour.
TEST_F(PngFormat, TransparencyAndBackground) {
    struct Case {
        const char* name;
        Bytes file;
        TImageFormat format;
        Bytes bits;
    };
    // A tRNS colour has two bytes per channel whatever the depth of the picture, so this is red
    // 10, green 20, blue 30.
    const Bytes transparent = {0, 10, 0, 20, 0, 30};
    // In each case the marked colour gets alpha 0 and the others full alpha. In the 2-bit case
    // sample 2 is marked and arrives as 170 with alpha 0, while 1 arrives as 85 with alpha 255.
    // The 16-bit grey samples 0x1234 and 0x1235 differ only in the low byte, so a match on the
    // high byte alone would make both transparent.
    const Case cases[] = {
        {"RGB colour without background keeps its colour", MakePng(2, 1, 8, 2, {10, 20, 30, 1, 2, 3}, {Chunk("tRNS", transparent)}),
         ifA8R8G8B8, {30, 20, 10, 0, 3, 2, 1, 255}},
        {"RGB colour takes the background",
         MakePng(2, 1, 8, 2, {10, 20, 30, 1, 2, 3}, {Chunk("tRNS", transparent), Chunk("bKGD", {0, 100, 0, 110, 0, 120})}),
         ifA8R8G8B8, {120, 110, 100, 0, 3, 2, 1, 255}},
        {"16-bit RGB", MakePng(1, 1, 16, 2, {0x0102, 0x0304, 0x0506}, {Chunk("tRNS", {1, 2, 3, 4, 5, 6})}),
         ifA16R16G16B16, {6, 5, 4, 3, 2, 1, 0, 0}},
        {"2-bit grey on the widened scale", MakePng(2, 1, 2, 0, {2, 1}, {Chunk("tRNS", {0, 2})}), ifA8Gray8,
         {170, 0, 85, 255}},
        {"16-bit grey", MakePng(2, 1, 16, 0, {0x1234, 0x1235}, {Chunk("tRNS", {0x12, 0x34})}), ifA16Gray16,
         {0x34, 0x12, 0, 0, 0x35, 0x12, 0xFF, 0xFF}},
        // Binary has no colours to make transparent: the white stays see-through.
        {"1-bit grey keeps its transparency", MakePng(3, 1, 1, 0, {1, 0, 1}, {Chunk("tRNS", {0, 1})}), ifA8Gray8,
         {255, 0, 0, 255, 255, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TImageData image = Load(c.file);
        EXPECT_EQ(image.Format, c.format);
        EXPECT_EQ(image.Bits, c.bits);
    }

    // A tRNS shorter than the palette leaves the other entries opaque;
    // entries beyond the palette are opaque white.
    const TImageData indexed =
        Load(MakePng(4, 1, 8, 3, {0, 1, 2, 3}, {Chunk("PLTE", Rgb({1, 2, 3, 4, 5, 6, 7, 8, 9})), Chunk("tRNS", {0})}));
    // The palette lookups below only make sense for an indexed picture, so the test stops here on
    // any other format.
    ASSERT_EQ(indexed.Format, ifIndex8);
    // The file's entry 1, 2, 3 is red, green, blue and is held blue first; the single tRNS byte
    // gives this entry alpha 0.
    EXPECT_EQ(indexed.Palette[0], (TColor32Rec{3, 2, 1, 0}));
    EXPECT_EQ(indexed.Palette[1], (TColor32Rec{6, 5, 4, 255}));
    EXPECT_EQ(indexed.Palette[2], (TColor32Rec{9, 8, 7, 255}));
    // The last pixel uses index 3 although the palette ends at 2, so the entry has to exist and
    // have a defined colour.
    EXPECT_EQ(indexed.Palette[3], (TColor32Rec{255, 255, 255, 255}));
    EXPECT_EQ(indexed.Palette[255], (TColor32Rec{255, 255, 255, 255}));
}

// What we save reads back the same in ours and in ImageMagick, with the
// header and row filters the prefilter asks for.
TEST_F(PngFormat, SavesEverySupportedFormatWithEachPrefilter) {
    // depth and colorType are what the IHDR must say. loaded differs from format only for the two
    // twins with red and blue exchanged, since a PNG has one channel order and reads back in one
    // format.
    struct Case {
        TImageFormat format;
        std::uint8_t depth, colorType;
        TImageFormat loaded;
    };
    const Case cases[] = {
        {ifIndex8, 8, 3, ifIndex8},          {ifGray8, 8, 0, ifGray8},
        {ifA8Gray8, 8, 4, ifA8Gray8},        {ifGray16, 16, 0, ifGray16},
        {ifA16Gray16, 16, 4, ifA16Gray16},   {ifR8G8B8, 8, 2, ifR8G8B8},
        {ifA8R8G8B8, 8, 6, ifA8R8G8B8},      {ifR16G16B16, 16, 2, ifR16G16B16},
        {ifA16R16G16B16, 16, 6, ifA16R16G16B16}, {ifB16G16R16, 16, 2, ifR16G16B16},
        {ifA16B16G16R16, 16, 6, ifA16R16G16B16}, {ifBinary, 1, 0, ifBinary},
    };
    // Only the checks by other programs depend on the tools. Saving and loading back is tested on
    // every machine.
    const bool tools = testsupport::HaveTool("convert") && testsupport::HaveTool("python3");
    testsupport::TempDir dir;
    std::vector<std::string> saved;
    for (const Case& c : cases)
        for (std::int32_t prefilter = 0; prefilter <= 6; ++prefilter) {
            // The name carries the format and the prefilter through the report, where both are
            // read out of it again; the digit must stay directly before ".png".
            const std::string name = std::string(FormatDisplayName(c.format)) + "-" + std::to_string(prefilter) + ".png";
            SCOPED_TRACE(name);
            // Thirteen pixels of Binary take two bytes, and the pattern also sets the three spare
            // bits, so the comparison of Bits below requires those to come back as well.
            TImageData image = Pattern(13, 7, c.format);
            if (c.format == ifIndex8) image.Palette[5].A = 17;  // written as tRNS
            SetImagingOption(OptionPngPreFilter, prefilter);
            const Bytes file = Save(image);
            // Bytes 24 and 25 of the file are the IHDR's depth and colour type, after the
            // signature, the chunk's length and type, and the two sizes.
            EXPECT_EQ(file.at(24), c.depth);
            EXPECT_EQ(file.at(25), c.colorType);
            const TImageData loaded = Load(file);
            TImageData expected;
            ASSERT_TRUE(CloneImageData(image, expected));
            ASSERT_TRUE(ConvertImageFormat(expected, c.loaded));  // only the twins change: red and blue exchanged
            EXPECT_EQ(loaded.Format, c.loaded);
            EXPECT_EQ(loaded.Bits, expected.Bits);
            EXPECT_EQ(loaded.Palette, expected.Palette);
            // Each row filter on a small and a large pixel; every format once.
            const bool check = prefilter >= 5 || c.format == ifR8G8B8 || c.format == ifA16R16G16B16;
            // Stands after our own comparisons, so they cover every format and prefilter; only the
            // slower outside checks are thinned out.
            if (!tools || !check) continue;
            testsupport::WriteAll(dir.File(name), file);
            saved.push_back(name);
            // The loaded picture is compared, not the one saved: it was just found equal to the
            // expected pixels, and AsRgba16 can read its format, which is not so for the twins.
            EXPECT_EQ(DecodedByImageMagick(dir, dir.File(name)), AsRgba16(loaded));
        }
    // Skipping here reports that the outside checks did not run; a failure recorded in the loop
    // above still counts as a failure.
    if (!tools) GTEST_SKIP() << "no ImageMagick or python3";

    testsupport::WriteAll(dir.File("report.py"), Bytes(kFilterReport, kFilterReport + std::strlen(kFilterReport)));
    std::string command = "cd " + dir.Path().string() + " && python3 report.py";
    for (const std::string& name : saved) command += " '" + name + "'";
    ASSERT_EQ(testsupport::RunCommand(command + " > report.txt"), 0);
    const Bytes reportBytes = testsupport::ReadAll(dir.File("report.txt"));
    std::istringstream report(std::string(reportBytes.begin(), reportBytes.end()));
    std::string name, types, best;
    std::size_t rows = 0;
    // A report line is three words separated by blanks: the name, one filter digit per row, and
    // the cheapest digit per row. A format name with a blank in it would break the reading.
    while (report >> name >> types >> best) {
        SCOPED_TRACE(name);
        const std::int32_t prefilter = name[name.size() - 5] - '0';
        const bool colour = name.find("R8G8B8") != std::string::npos || name.find("16G16") != std::string::npos;
        // Index8 and Binary are left out of the row-by-row choice: neighbouring indices or packed
        // bits say little about each other, so prefilter 6 must give them filter 0.
        const bool bytewise = name.find("Index8") == std::string::npos && name.find("Binary") == std::string::npos;
        // Prefilter 6 on whole-byte samples must match the script's own search in each row.
        // Otherwise all seven rows have one type: 0 to 4 stand for themselves, 5 means 4 for
        // colour pictures and 0 for the rest, and 6 on Index8 or Binary means 0.
        if (prefilter == 6 && bytewise)
            EXPECT_EQ(types, best);
        else
            EXPECT_EQ(types, std::string(7, static_cast<char>('0' + (prefilter <= 4 ? prefilter : colour && prefilter == 5 ? 4 : 0))));
        rows += types.size();
    }
    // An empty or shortened report would pass the loop without checking anything. 34 files are
    // saved (12 formats with prefilters 5 and 6, two formats with 0 to 4), so 238 rows are due.
    EXPECT_EQ(rows, saved.size() * 7);
}

// Data that ends before the last row loads with the missing rows zero; data
// arriving before its frame, chunks the loader does not know and a last
// chunk that claims more than the file holds are passed over.
TEST_F(PngFormat, IncompleteAndUnusualFilesLoadWhatTheyHold) {
    const Bytes rows = PackRows({1, 2, 3, 4, 5, 6}, 2, 8);  // three rows of two grey pixels
    // A packed row is its filter byte and two pixels, 3 bytes, so the first 6 bytes are two full
    // rows.
    Bytes twoRows(rows.begin(), rows.begin() + 6);
    Bytes compressed = StoredZlib(twoRows);
    compressed.resize(compressed.size() - 4);  // no checksum: the stream just stops
    const TImageData cut = Load(File(kPngSig, {Chunk("IHDR", Ihdr(2, 3, 8, 0)), Chunk("IDAT", compressed), Chunk("IEND", {})}));
    EXPECT_EQ(cut.Bits, (Bytes{1, 2, 3, 4, 0, 0}));

    // The first IDAT is not even valid zlib data, so reading it as pixels would fail the load.
    // There is no IEND either: the file ends in the oversized chunk added below.
    Bytes unusual = File(kPngSig, {Chunk("IDAT", {1, 2, 3}), Chunk("pHYs", {1}), Chunk("IHDR", Ihdr(2, 3, 8, 0)),
                                   Chunk("zzZz", {9, 9}), Chunk("IDAT", StoredZlib(rows))});
    testing::PutBE32(unusual, 0x7FFFFF00);  // a chunk reaching far past the end of the file
    unusual.insert(unusual.end(), {'t', 'E', 'X', 't', 0, 0});
    EXPECT_EQ(Load(unusual).Bits, (Bytes{1, 2, 3, 4, 5, 6}));
}

// Each of these used to crash, loop, read outside the data, allocate what
// a header declared or load a blank image as if it were the picture.
TEST_F(PngFormat, DamagedFilesAreRefused) {
    const Bytes rows = StoredZlib(PackRows({1, 2}, 2, 8));
    Bytes cutInIdat = MakePng(2, 1, 8, 0, {1, 2});
    // Keeps the signature (8), the whole IHDR chunk (4 + 4 + 13 + 4 = 25) and 10 bytes of IDAT:
    // its length, its type and two bytes of data, too few for any pixel.
    cutInIdat.resize(8 + 25 + 10);
    Bytes lengthPastEnd = File(kPngSig, {Chunk("IHDR", Ihdr(2, 1, 8, 0))});
    // The chunk claims 1000 bytes but only four follow.
    testing::PutBE32(lengthPastEnd, 1000);
    lengthPastEnd.insert(lengthPastEnd.end(), {'I', 'D', 'A', 'T', 0x78, 0x01, 1, 2});
    Bytes ihdr5 = Ihdr(2, 1, 8, 0);
    ihdr5.resize(5);
    struct Case {
        const char* name;
        Bytes file;
        const char* message;  // empty: the load answers false
    };
    // The refusals come in two kinds: damaged or impossible data raises an error with a message,
    // while a combination of depth, colour type or interlacing that PNG does not define makes the
    // load answer false.
    const Case cases[] = {
        // Data cut short is read as far as it goes: here not one row.
        {"IDAT data cut short", cutInIdat, "holds no complete row"},
        {"length past the end", lengthPastEnd, "holds no complete row"},
        {"5-byte IHDR", File(kPngSig, {Chunk("IHDR", ihdr5), Chunk("IDAT", rows)}), "IHDR chunk of 5 bytes"},
        {"damaged zlib data", File(kPngSig, {Chunk("IHDR", Ihdr(2, 1, 8, 0)), Chunk("IDAT", {0x78, 0x01, 0xFF, 0xFF, 0xFF})}),
         "PNG image data is damaged"},
        {"no pixel data", File(kPngSig, {Chunk("IHDR", Ihdr(2, 1, 8, 0)), Chunk("IEND", {})}), "holds no complete row"},
        {"zero width", MakePng(0, 1, 8, 0, {}), "0 x 1 pixels is not valid"},
        {"width beyond 31 bits", File(kPngSig, {Chunk("IHDR", Ihdr(0x80000000u, 1, 8, 0)), Chunk("IDAT", rows)}),
         "is larger than"},
        {"16-bit palette", MakePng(1, 1, 16, 3, {1}), ""},
        {"3-bit grey", MakePng(1, 1, 3, 0, {1}), ""},
        {"8-bit grey with alpha at 4 bits", MakePng(1, 1, 4, 4, {1, 1}), ""},
        {"unknown colour type", File(kPngSig, {Chunk("IHDR", Ihdr(2, 1, 8, 5)), Chunk("IDAT", rows)}), ""},
        {"interlacing method 2", File(kPngSig, {Chunk("IHDR", Ihdr(2, 1, 8, 0, 2)), Chunk("IDAT", rows)}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ExpectRefused(*png, c.file, c.message);
    }
}

TEST_F(PngFormat, HugeDeclaredSizeIsRefusedBeforeAllocating) {
    const Bytes file = File(kPngSig, {Chunk("IHDR", Ihdr(100000, 100000, 8, 6)), Chunk("IDAT", StoredZlib(Bytes(100, 0)))});
    // Reset only once the file is built, so that its own buffers do not count. The picture would
    // need 100000 x 100000 x 4 bytes, 40 GB, while the load may ask for less than 1 MiB at a time.
    testsupport::ResetLargestAllocation();
    TDynImageDataArray images;
    EXPECT_THROW(png->LoadFromMemory(file.data(), static_cast<std::int64_t>(file.size()), images, true), EImagingError);
    EXPECT_LT(testsupport::LargestAllocation(), std::size_t{1} << 20);
    // Under the limit, a stream can only inflate to what its bytes can hold:
    // only the picture itself is allocated at its full size.
    const Bytes small = File(kPngSig, {Chunk("IHDR", Ihdr(8000, 8000, 8, 0)), Chunk("IDAT", StoredZlib(PackRows(std::vector<std::uint16_t>(8000, 9), 8000, 8)))});
    testsupport::ResetLargestAllocation();
    const TImageData image = Load(small);
    // The data holds one row of 8000 nines: the last pixel of that row is 9 and the first of the
    // next, which never came, is 0.
    EXPECT_EQ(image.Bits[7999], 9);
    EXPECT_EQ(image.Bits[8000], 0);
    // The bound is exactly the 64,000,000 bytes of the picture. A buffer for all rows with their
    // filter bytes would need 8001 x 8000 and exceed it.
    EXPECT_LE(testsupport::LargestAllocation(), std::size_t{8000} * 8000);
}

TEST_F(PngFormat, PhysicalPixelSize) {
    auto loadWith = [&](const Bytes& phys) {
        // Without this a size read by the previous call would still be there, and a pHYs that
        // should be ignored would seem accepted. The lambda answers -1 when no size is known.
        GlobalMetadata().ClearMetaItems();
        Load(MakePng(1, 1, 8, 0, {1}, {Chunk("pHYs", phys)}));
        float x = 0, y = 0;
        return GlobalMetadata().GetPhysicalPixelSize(ruDpi, x, y) ? std::pair(x, y) : std::pair(-1.0f, -1.0f);
    };
    // Dots per metre times 0.0254 gives dots per inch: 3780 becomes 96.012 and 7560 becomes
    // 192.024. The last byte, 1, says the unit is the metre.
    const auto [x, y] = loadWith({0, 0, 0x0E, 0xC4, 0, 0, 0x1D, 0x88, 1});  // 3780 x 7560 dots per metre
    EXPECT_NEAR(x, 96.012, 0.01);
    EXPECT_NEAR(y, 192.024, 0.01);
    EXPECT_EQ(loadWith({0, 0, 0x0E, 0xC4, 0, 0, 0x1D, 0x88, 0}).first, -1.0f);  // aspect ratio only
    EXPECT_EQ(loadWith({0, 0, 0, 0, 0, 0, 0x1D, 0x88, 1}).first, -1.0f);        // an axis of 0
    EXPECT_EQ(loadWith({0, 0, 0x0E, 0xC4, 0, 0, 0x1D, 0x88}).first, -1.0f);     // 8 bytes

    TImageData image = Pattern(2, 2, ifGray8);
    // Saved before any size is set, to show that pHYs is written only on request.
    EXPECT_EQ(testing::ChunkTypes(Save(image)), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    GlobalMetadata().SetPhysicalPixelSize(ruDpi, 300, 150, true);
    const Bytes file = Save(image);
    EXPECT_EQ(testing::ChunkTypes(file), (std::vector<std::string>{"IHDR", "pHYs", "IDAT", "IEND"}));
    // 300 / 0.0254 is 11811.02 and 150 / 0.0254 is 5905.51, so the second value also shows
    // rounding to the nearest rather than cutting off.
    EXPECT_EQ(testing::ChunkData(file, "pHYs"), (Bytes{0, 0, 0x2E, 0x23, 0, 0, 0x17, 0x12, 1}));  // 11811, 5906
}

// Writes the fuzz target's hand-made seeds (the others come from
// ImageMagick); run by hand when the generators change.
TEST_F(PngFormat, DISABLED_WriteFuzzSeeds) {
    // Writes into the source tree and replaces files of the same names. The DISABLED_ prefix keeps
    // googletest from running it unless disabled tests are asked for.
    const std::string dir = std::string(QV_SOURCE_DIR) + "/fuzz/corpus/fuzz_png_load/";
    testsupport::WriteAll(dir + "rgb_trns_bkgd.png", MakePng(2, 2, 8, 2, {10, 20, 30, 1, 2, 3, 10, 20, 30, 4, 5, 6},
                                                              {Chunk("tRNS", {0, 10, 0, 20, 0, 30}),
                                                               Chunk("bKGD", {0, 1, 0, 2, 0, 3})}));
    // Nine 1-bit pixels take a row into a second byte of which one bit is used.
    testsupport::WriteAll(dir + "grey1_trns.png", MakePng(9, 2, 1, 0, {1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0},
                                                           {Chunk("tRNS", {0, 1})}));
    testsupport::WriteAll(dir + "black_white.png", MakePng(3, 1, 1, 3, {1, 0, 1}, {Chunk("PLTE", Rgb({0, 0, 0, 255, 255, 255}))}));
    testsupport::WriteAll(dir + "grey16_phys.png", MakePng(2, 1, 16, 0, {0x1234, 0xFEDC}, {Chunk("pHYs", {0, 0, 0x0E, 0xC4, 0, 0, 0x0E, 0xC4, 1})}));
}

}  // namespace
}  // namespace imaging
