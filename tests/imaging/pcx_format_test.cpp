// ZSoft Paintbrush pictures: every kind of scan line, run-length data, the
// palettes, hostile headers, and files of other writers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/stream.h"
#include "imaging/format_registry.h"
#include "imaging/formats/pcx.h"
#include "imaging/image_functions.h"
#include "imaging/startup.h"
#include "tests/imaging/format_bytes.h"
#include "tests/imaging/format_checks.h"
#include "tests/support/allocation_probe.h"
#include "tests/support/test_support.h"

namespace imaging {
namespace {

using testing::AsRgba;
using testing::Bytes;
using testing::ImageMagickRgba;

void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

// A header of width x height pixels followed by data as given; the
// 16-colour palette holds entry i = (i, 2i, 3i).
Bytes MakePcx(std::uint16_t width, std::uint16_t height, std::uint8_t bitsPerPixel, std::uint8_t planes,
              std::uint16_t bytesPerLine, const Bytes& data, std::uint8_t encoding = 1) {
    Bytes b(128, 0);
    b[0] = 10;
    b[1] = 5;
    b[2] = encoding;
    b[3] = bitsPerPixel;
    Put16(b, 8, width - 1u);
    Put16(b, 10, height - 1u);
    for (std::size_t i = 0; i < 16; ++i) {
        b[16 + 3 * i] = static_cast<std::uint8_t>(i);
        b[17 + 3 * i] = static_cast<std::uint8_t>(2 * i);
        b[18 + 3 * i] = static_cast<std::uint8_t>(3 * i);
    }
    b[65] = planes;
    Put16(b, 66, bytesPerLine);
    Put16(b, 68, 1);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes EndPalette() {
    Bytes p = {12};
    for (int i = 0; i < 256; ++i)
        p.insert(p.end(), {static_cast<std::uint8_t>(i), 100, static_cast<std::uint8_t>(255 - i)});
    return p;
}

class PcxFormat : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitImagingLibrary(); }
    void SetUp() override {
        format = FindFileFormatByClass<TPCXFileFormat>();
        ASSERT_NE(format, nullptr);
    }
    TImageData Load(const Bytes& bytes) { return testing::LoadFromBytes(*format, bytes); }

    TPCXFileFormat* format = nullptr;
};

TEST_F(PcxFormat, IdentityAndContentTest) {
    EXPECT_EQ(format->Name(), "ZSoft Paintbrush Image");
    EXPECT_EQ(format->MasksText(), "*.pcx");
    EXPECT_TRUE(format->CanLoad());
    EXPECT_FALSE(format->CanSave());
    const Bytes good = MakePcx(1, 1, 8, 1, 2, {1, 2});
    auto with = [&](std::size_t at, std::uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        bool recognised;
    };
    const Case cases[] = {
        {"good", good, true},
        {"version 1", with(1, 1), false},
        {"encoding 2", with(2, 2), false},
        {"3 bits", with(3, 3), false},
        {"2 planes", with(65, 2), false},
        // Many writers leave the palette type at 0; other readers read them.
        {"palette type 0", with(68, 0), true},
        {"palette type 9", with(68, 9), true},
        {"id 11", with(0, 11), false},
        {"127 bytes", Bytes(good.begin(), good.begin() + 127), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(testing::RecognisesContent(*format, c.bytes, c.bytes.size()), c.recognised) << c.name;
}

TEST_F(PcxFormat, EveryKindOfScanLine) {
    Bytes ramp256 = EndPalette();
    struct Case {
        const char* name;
        Bytes file;
        TImageFormat loaded;
        Bytes bits;
    };
    const Case cases[] = {
        // Three planes of 4 bytes for 3 pixels: the padding byte is passed over.
        {"24-bit with padded planes",
         MakePcx(3, 1, 8, 3, 4, {1, 2, 3, 0x3E, 4, 5, 6, 0x3E, 7, 8, 9, 0x3E}),
         ifR8G8B8,
         {7, 4, 1, 8, 5, 2, 9, 6, 3}},
        // Planes red, green, blue and alpha, as other programs write them.
        {"32-bit in four planes", MakePcx(1, 1, 8, 4, 1, {1, 2, 3, 4}), ifA8R8G8B8, {3, 2, 1, 4}},
        {"run C3 7F is three 7F", MakePcx(4, 1, 8, 1, 4, {0xC3, 0x7F, 5}), ifIndex8, {0x7F, 0x7F, 0x7F, 5}},
        {"run across the end of a line", MakePcx(2, 2, 8, 1, 2, {1, 0xC2, 9, 2}), ifIndex8, {1, 9, 9, 2}},
        {"data stored without runs", MakePcx(2, 1, 8, 1, 2, {0xC3, 0xC4}, 0), ifIndex8, {0xC3, 0xC4}},
        {"monochrome", MakePcx(10, 1, 1, 1, 2, {0xA5, 0x40}), ifIndex8, {1, 0, 1, 0, 0, 1, 0, 1, 0, 1}},
        {"2 bits", MakePcx(5, 1, 2, 1, 2, {0x1B, 0x80}), ifIndex8, {0, 1, 2, 3, 2}},
        {"4 bits", MakePcx(3, 1, 4, 1, 2, {0x12, 0xC1, 0xF0}), ifIndex8, {1, 2, 15}},
        // Pixel 0 has bits in planes 0 and 3, pixel 1 in plane 1 only.
        {"1 bit in four planes",
         MakePcx(9, 1, 1, 4, 2, {0x80, 0x80, 0x40, 0, 0, 0, 0x80, 0x80}),
         ifIndex8,
         {9, 2, 0, 0, 0, 0, 0, 0, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TImageData image = Load(c.file);
        EXPECT_EQ(image.Format, c.loaded);
        EXPECT_EQ(image.Bits, c.bits);
    }
}

TEST_F(PcxFormat, Palettes) {
    // The header's 16 colours for the small kinds; the rest as created.
    TImageData image = Load(MakePcx(2, 1, 4, 1, 2, {0x1F, 0}));
    EXPECT_EQ(image.Palette[15], (TColor32Rec{45, 30, 15, 255}));
    EXPECT_EQ(image.Palette[16], TColor32Rec{});

    // A monochrome file whose two colours are the same shows black and white.
    Bytes blank = MakePcx(8, 1, 1, 1, 2, {0x0F, 0});
    std::fill(blank.begin() + 16, blank.begin() + 64, std::uint8_t{0});
    image = Load(blank);
    EXPECT_EQ(image.Palette[0], (TColor32Rec{0, 0, 0, 255}));
    EXPECT_EQ(image.Palette[1], (TColor32Rec{255, 255, 255, 255}));

    // 256 colours after the marker; without it the palette stays as
    // created and the stream is left just after the pixels.
    Bytes withPalette = MakePcx(2, 1, 8, 1, 2, {1, 2});
    const Bytes end = EndPalette();
    withPalette.insert(withPalette.end(), end.begin(), end.end());
    image = Load(withPalette);
    EXPECT_EQ(image.Palette[2], (TColor32Rec{253, 100, 2, 255}));
    const Bytes withoutMarker = MakePcx(2, 1, 8, 1, 2, {0xC2, 7, 13, 13});
    base::TMemoryStream stream;
    stream.Write(withoutMarker.data(), static_cast<std::int64_t>(withoutMarker.size()));
    stream.SetPosition(0);
    TDynImageDataArray images;
    ASSERT_TRUE(format->LoadFromStream(stream, images, true));
    EXPECT_EQ(images[0].Palette[2], TColor32Rec{});
    EXPECT_EQ(stream.Position(), 130);

    // Only an 8-bit one-plane picture has a palette at its end: a 4-bit one
    // keeps its header colours whatever follows.
    Bytes fourBit = MakePcx(2, 1, 4, 1, 2, {0x12, 0});
    fourBit.insert(fourBit.end(), end.begin(), end.end());
    EXPECT_EQ(Load(fourBit).Palette[2], (TColor32Rec{6, 4, 2, 255}));
}

// Each header that used to read past a line, wrap a size or allocate for
// data that is not there is refused with a message.
TEST_F(PcxFormat, HostileHeadersAreRefused) {
    auto swappedX = MakePcx(4, 1, 8, 1, 4, {1, 2, 3, 4});
    Put16(swappedX, 4, 5);  // XMin beyond XMax
    auto swappedY = MakePcx(4, 1, 8, 1, 4, {1, 2, 3, 4});
    Put16(swappedY, 6, 9);
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"no bytes per line", MakePcx(4, 1, 8, 1, 0, {0xC4, 1})},
        {"8-bit line shorter than the width", MakePcx(9, 1, 8, 3, 8, Bytes(30, 1))},
        {"1-bit line shorter than the width", MakePcx(17, 1, 1, 1, 2, {1, 2, 3})},
        {"planar line shorter than the width", MakePcx(17, 1, 1, 4, 2, Bytes(12, 1))},
        {"XMax before XMin", swappedX},
        {"YMax before YMin", swappedY},
        {"65536 x 65536", MakePcx(0, 0, 8, 1, 65535, Bytes(64, 1))},
        {"raw data shorter than a line", MakePcx(300, 300, 8, 3, 300, Bytes(100, 1), 0)},
        {"runs shorter than a line", MakePcx(3000, 3000, 8, 3, 3000, {0xFF, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ResetLargestAllocation();
        TDynImageDataArray images;
        EXPECT_THROW(format->LoadFromMemory(c.file.data(), static_cast<std::int64_t>(c.file.size()), images, true),
                     EImagingError);
        EXPECT_LT(testsupport::LargestAllocation(), 1u << 20);
    }
    // 1 bit in three planes is no kind this reader knows.
    const Bytes threePlanes = MakePcx(8, 1, 1, 3, 1, {1, 2, 3});
    TDynImageDataArray images;
    EXPECT_FALSE(
        format->LoadFromMemory(threePlanes.data(), static_cast<std::int64_t>(threePlanes.size()), images, true));
}

// Files of two other writers, compared with the pictures they were made
// from: ImageMagick writes 8-bit palettes and 24- and 32-bit planes, the
// netpbm tools 1-bit, 2-bit and four-plane 16-colour files.
TEST_F(PcxFormat, LoadsFilesOfOtherWriters) {
    if (!testsupport::HaveTool("convert") || !testsupport::HaveTool("ppmtopcx"))
        GTEST_SKIP() << "no ImageMagick or netpbm";
    testsupport::TempDir dir;
    const std::string picture = "-seed 8 -size 21x7 plasma:fractal -depth 8 ";
    const std::string pcx = dir.File("file.pcx");
    const std::string ppm = dir.File("source.ppm");
    struct Case {
        const char* name;
        std::string make;  // makes pcx (and ppm, the picture it was made from, for netpbm)
        TImageFormat loaded;
    };
    const Case cases[] = {
        {"8-bit palette", "convert " + picture + "-colors 40 -type palette " + pcx, ifIndex8},
        {"24-bit", "convert " + picture + pcx, ifR8G8B8},
        {"32-bit", "convert " + picture + "-alpha set -channel A -fx 'i/w' +channel " + pcx, ifA8R8G8B8},
        {"16 colours in four planes", "convert " + picture + "-colors 12 " + ppm + " && ppmtopcx " + ppm + " >" + pcx,
         ifIndex8},
        {"4 colours packed", "convert " + picture + "-colors 4 " + ppm + " && ppmtopcx -packed " + ppm + " >" + pcx,
         ifIndex8},
        {"2 colours", "convert " + picture + "-colors 2 " + ppm + " && ppmtopcx " + ppm + " >" + pcx, ifIndex8},
        {"256 colours", "convert " + picture + "-colors 100 " + ppm + " && ppmtopcx -8bit " + ppm + " >" + pcx,
         ifIndex8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(ppm);
        ASSERT_EQ(testsupport::RunCommand("(" + c.make + ") 2>/dev/null"), 0);
        const TImageData image = Load(testsupport::ReadAll(pcx));
        EXPECT_EQ(image.Format, c.loaded);
        EXPECT_EQ(AsRgba(image), ImageMagickRgba(dir, std::filesystem::exists(ppm) ? ppm : pcx));
    }
}

// A 256-colour file whose writer left the palette type at 0 is found by its
// content, as a user opening it would, and reads as ImageMagick reads it.
TEST_F(PcxFormat, FilesWithoutPaletteTypeAreFoundByContent) {
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    testsupport::TempDir dir;
    const std::string pcx = dir.File("file.pcx");
    ASSERT_EQ(testsupport::RunCommand("convert -seed 3 -size 13x5 plasma:fractal -depth 8 -colors 30 -type palette " +
                                      pcx + " 2>/dev/null"),
              0);
    Bytes bytes = testsupport::ReadAll(pcx);
    ASSERT_GT(bytes.size(), 128u);
    ASSERT_EQ(bytes[3], 8);
    ASSERT_EQ(bytes[65], 1);
    Put16(bytes, 68, 0);
    testsupport::WriteAll(pcx, bytes);
    TImageData image;
    ASSERT_TRUE(LoadImageFromFile(pcx, image));
    EXPECT_EQ(image.Format, ifIndex8);
    EXPECT_EQ(AsRgba(image), ImageMagickRgba(dir, pcx));
}

// Writes the fuzz target's seeds; run by hand when the generators change.
TEST_F(PcxFormat, DISABLED_WriteFuzzSeeds) {
    const std::string dir = std::string(QV_SOURCE_DIR) + "/fuzz/corpus/fuzz_pcx_load/";
    Bytes indexed = MakePcx(4, 2, 8, 1, 4, {0xC3, 0x7F, 5, 0xC4, 9});
    const Bytes end = EndPalette();
    indexed.insert(indexed.end(), end.begin(), end.end());
    testsupport::WriteAll(dir + "indexed.pcx", indexed);
    testsupport::WriteAll(dir + "rgb.pcx", MakePcx(3, 2, 8, 3, 4, Bytes(24, 0x41)));
    testsupport::WriteAll(dir + "rgba.pcx", MakePcx(2, 1, 8, 4, 2, {0xC8, 3}));
    testsupport::WriteAll(dir + "planar.pcx", MakePcx(9, 1, 1, 4, 2, {0x80, 0x80, 0x40, 0, 0, 0, 0x80, 0x80}));
    testsupport::WriteAll(dir + "mono.pcx", MakePcx(10, 1, 1, 1, 2, {0xA5, 0x40}, 0));
    testsupport::WriteAll(dir + "two_bits.pcx", MakePcx(5, 1, 2, 1, 2, {0x1B, 0x80}));
    testsupport::WriteAll(dir + "four_bits.pcx", MakePcx(3, 1, 4, 1, 2, {0x12, 0xC1, 0xF0}));
}

}  // namespace
}  // namespace imaging
