// Targa: every saveable format raw and run-length encoded, run-length
// packets, the layouts other writers produce, the structures after the
// pixels, and hostile headers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/stream.h"
#include "imaging/format_conversion.h"
#include "imaging/format_registry.h"
#include "imaging/formats/targa.h"
#include "imaging/image_functions.h"
#include "imaging/startup.h"
#include "tests/imaging/format_bytes.h"
#include "tests/support/allocation_probe.h"
#include "tests/support/test_support.h"

namespace imaging {
namespace {

using testing::Bytes;
using testing::ToRgba;

// Checks how Targa files are read and written, through the format object that the imaging library
// registers. Input files are put together byte by byte and loaded, and the format, pixels and
// palette that come out are compared with values worked out by hand. In the other direction a
// generated picture is saved and then read back, or handed to an external reader when one is
// installed. The fixture needs the library initialised before it looks the format up, and it keeps
// the run-length choice in a library-wide option that must not leak from test to test.
void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
    // Targa numbers are little-endian, so the low byte goes first: 300 (0x012C) becomes 0x2C,
    // 0x01. Anything above 16 bits is dropped, and at() throws if the field would lie outside the
    // buffer.
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

// The defaults mean no colour map. MakeTga writes length and entries independently, so a caller
// has to keep them in step: 2 entries at 24 bits need 6 bytes.
struct ColorMap {
    std::uint16_t first = 0;
    std::uint16_t length = 0;
    std::uint8_t entryBits = 0;
    Bytes entries;
};

// An 18-byte header, an image ID, the colour map and the data as given.
Bytes MakeTga(std::uint8_t imageType, std::uint16_t width, std::uint16_t height, std::uint8_t pixelSize,
              std::uint8_t desc, const Bytes& data, const ColorMap& map = {}, const std::string& id = {}) {
    // The bytes not set below, the image origin at 8 to 11, stay zero.
    Bytes b(18, 0);
    // The ID length has a single byte, so an ID must stay within 255 characters; a longer one
    // would make a reader take its tail for map or pixel data.
    b[0] = static_cast<std::uint8_t>(id.size());
    // The map flag follows from the length alone; a map with entries but length 0 would be
    // announced as absent.
    b[1] = map.length > 0 ? 1 : 0;
    b[2] = imageType;
    Put16(b, 3, map.first);
    Put16(b, 5, map.length);
    b[7] = map.entryBits;
    Put16(b, 12, width);
    Put16(b, 14, height);
    b[16] = pixelSize;
    b[17] = desc;
    // The order is fixed by the format: a reader finds the map by passing over the ID, and the
    // pixels by passing over the map.
    b.insert(b.end(), id.begin(), id.end());
    b.insert(b.end(), map.entries.begin(), map.entries.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// An extension area (its first two bytes give its size, 495) and a footer.
Bytes ExtensionArea() {
    Bytes area(495, 0);
    Put16(area, 0, 495);
    return area;
}
// 26 bytes: two 4-byte offsets, 17 characters of signature and a closing zero. The offsets stay
// zero even where an extension area comes before the footer, so they do not tell a reader where
// that area is.
Bytes Footer() {
    Bytes footer(8, 0);
    const std::string signature = "TRUEVISION-XFILE.";
    footer.insert(footer.end(), signature.begin(), signature.end());
    // The iterators of a std::string leave out its terminator, so the zero that ends the footer is
    // added by hand.
    footer.push_back(0);
    return footer;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A picture with runs and noise, in format; 16-bit pixels get their top
// bit set in some places, palettes are opaque.
TImageData Sample(std::int32_t width, std::int32_t height, TImageFormat format) {
    TImageData image;
    EXPECT_TRUE(CreateImageData(width, height, format, image));
    // The value steps by 37 every five bytes and wobbles by i % 3 between, so bytes 0 to 6 are 0,
    // 1, 2, 0, 1, 39, 37. Neighbouring pixels therefore mostly differ, which gives raw packets.
    for (std::size_t i = 0; i < image.Bits.size(); ++i) image.Bits[i] = static_cast<std::uint8_t>((i / 5) * 37 + i % 3);
    // One constant third at the front gives runs at any pixel size. It also makes 16-bit pixels of
    // 0x9999, whose top bit is set; without such a pixel an ifA1R5G5B5 picture would load back as
    // ifX1R5G5B5.
    std::fill(image.Bits.begin(), image.Bits.begin() + static_cast<std::ptrdiff_t>(image.Bits.size() / 3),
              std::uint8_t{0x99});
    // No two entries are equal, so a shifted or swapped palette shows up. Alpha has to be 255
    // because the palette is saved with 24-bit entries, which have no room for it.
    for (std::size_t i = 0; i < image.Palette.size(); ++i)
        image.Palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 7, 255};
    return image;
}

class TargaFormat : public ::testing::Test {
protected:
    // Runs once, ahead of the first SetUp, so that the format is registered by the time it is
    // looked up.
    static void SetUpTestSuite() { InitImagingLibrary(); }
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // pointer without checking it again.
        format = FindFileFormatByClass<TTargaFileFormat>();
        ASSERT_NE(format, nullptr);
    }
    // The option outlives the fixture, so it goes back to 0 even when a test stops halfway.
    void TearDown() override { SetImagingOption(OptionTargaRLE, 0); }

    // Sets the option on each call in both directions, so a raw save is not affected by a
    // run-length save before it.
    Bytes Save(const TImageData& image, bool rle) {
        SetImagingOption(OptionTargaRLE, rle ? 1 : 0);
        return testing::SaveToBytes(*format, image);
    }
    TImageData Load(const Bytes& bytes) { return testing::LoadFromBytes(*format, bytes); }

    // Points at the registered object; the fixture does not own it and must not delete it.
    TTargaFileFormat* format = nullptr;
};

TEST_F(TargaFormat, IdentityAndContentTest) {
    EXPECT_EQ(format->Name(), "Truevision Targa Image");
    EXPECT_EQ(format->MasksText(), "*.tga");
    EXPECT_FALSE(format->IsMultiImageFormat());
    // size is the number of header bytes the handle exposes, which may be fewer than the buffer
    // holds.
    struct Case {
        std::uint8_t imageType, pixelSize, entryBits;
        std::size_t size;
        bool accepted;
    };
    // 18 bytes, a bare header, are enough to be accepted and 17 are not. The other refusals each
    // change one thing: an unknown image type, 12 bits per pixel, or 15-bit map entries.
    const Case cases[] = {{2, 24, 0, 18, true},   {0, 8, 0, 18, true},    {11, 8, 0, 18, true}, {1, 8, 24, 18, true},
                          {9, 8, 32, 18, true},   {3, 1, 16, 18, true},   {4, 24, 0, 18, false}, {12, 24, 0, 18, false},
                          {2, 12, 0, 18, false}, {1, 8, 15, 18, false}, {2, 24, 0, 17, false}};
    for (const Case& c : cases) {
        Bytes head = MakeTga(c.imageType, 1, 1, c.pixelSize, 0, {});
        // Set by hand because MakeTga gets no map here; the entry size is thus judged although the
        // map flag and length are 0.
        head[7] = c.entryBits;
        TMemoryHandleRec rec;
        InitMemoryHandle(head.data(), static_cast<std::int64_t>(c.size), rec);
        TIOContext context{&MemoryIOTable, &rec};
        // The casts make the message show numbers, since a uint8_t is streamed as a character.
        EXPECT_EQ(format->TestFormat(context), c.accepted)
            << int(c.imageType) << " " << int(c.pixelSize) << " " << int(c.entryBits) << " " << c.size;
        // The test must put the stream back where it was, or whatever reads the header next would
        // start in the wrong place.
        EXPECT_EQ(rec.Position, 0);
    }
}

TEST_F(TargaFormat, RunLengthEncoding) {
    struct Case {
        const char* name;
        std::int32_t bytesPerPixel;
        Bytes row;
        Bytes encoded;
    };
    Bytes distinct(200);
    for (std::size_t i = 0; i < distinct.size(); ++i) distinct[i] = static_cast<std::uint8_t>(i);
    // 200 different pixels make three packets: header 127 for pixels 0 to 127, header 70 for the
    // 71 pixels 128 to 198, and header 0 for pixel 199, since the last pixel stands alone.
    Bytes distinctEncoded{127};
    distinctEncoded.insert(distinctEncoded.end(), distinct.begin(), distinct.begin() + 128);
    distinctEncoded.push_back(70);
    distinctEncoded.insert(distinctEncoded.end(), distinct.begin() + 128, distinct.end() - 1);
    distinctEncoded.insert(distinctEncoded.end(), {0, 199});
    // A packet header holds the pixel count less one, with the top bit set for a run. So 1 2 3 3 3
    // 4 becomes raw 1 2 (header 1), a run of three 3s (0x82) and raw 4 (header 0). A packet holds
    // at most 128 pixels, so 300 equal ones split into 128, 128 and 44, the last with header 0x80
    // | 43.
    const Case cases[] = {
        {"raw, run, raw", 1, {1, 2, 3, 3, 3, 4}, {1, 1, 2, 0x82, 3, 0, 4}},
        {"one pixel", 1, {5}, {0, 5}},
        {"two equal", 1, {5, 5}, {0x81, 5}},
        {"two different", 1, {5, 6}, {0, 5, 0, 6}},
        {"three different: the last alone", 1, {5, 6, 7}, {1, 5, 6, 0, 7}},
        {"run then one", 1, {5, 5, 6}, {0x81, 5, 0, 6}},
        {"one then run", 1, {5, 6, 6}, {0, 5, 0x81, 6}},
        {"300 equal pixels", 1, Bytes(300, 9), {0xFF, 9, 0xFF, 9, 0x80 | 43, 9}},
        {"200 different pixels", 1, distinct, distinctEncoded},
        {"pixels compared whole", 2, {1, 2, 1, 3, 1, 3}, {0, 1, 2, 0x81, 1, 3}},
        {"three-byte run", 3, {1, 2, 3, 1, 2, 3, 4, 5, 6}, {0x81, 1, 2, 3, 0, 4, 5, 6}},
        {"four-byte pixels", 4, {1, 2, 3, 4, 1, 2, 3, 5}, {0, 1, 2, 3, 4, 0, 1, 2, 3, 5}},
    };
    for (const Case& c : cases) {
        Bytes out;
        // The encoder takes a count of pixels, not bytes: the 6-byte row with two bytes a pixel is
        // passed as 3 pixels.
        detail::EncodeTargaRLERow(c.row.data(), static_cast<std::int32_t>(c.row.size()) / c.bytesPerPixel,
                                  c.bytesPerPixel, out);
        EXPECT_EQ(out, c.encoded) << c.name;
    }
}

// What is saved reads back as the same format, pixels and palette, raw and
// run-length encoded, at widths that are all packet edges; the header says
// what the format is.
TEST_F(TargaFormat, EverySaveableFormatRoundTrips) {
    struct Case {
        TImageFormat format;
        std::uint8_t imageType, pixelSize, desc;
    };
    // In the descriptor 0x20 means top row first, and the low four bits count the alpha bits: 1
    // for ifA1R5G5B5, 8 for ifA8R8G8B8.
    const Case cases[] = {{ifIndex8, 1, 8, 0x20},
                          {ifGray8, 3, 8, 0x20},
                          {ifA1R5G5B5, 2, 16, 0x21},
                          {ifR8G8B8, 2, 24, 0x20},
                          {ifA8R8G8B8, 2, 32, 0x28}};
    // Width 130 goes past the 128 pixels a packet can hold, and three rows show whether packets
    // start afresh with each row.
    for (const Case& c : cases)
        for (bool rle : {false, true})
            for (std::int32_t width : {1, 2, 3, 7, 130}) {
                SCOPED_TRACE(FormatDisplayName(c.format) + (rle ? " RLE " : " raw ") + std::to_string(width));
                const TImageData image = Sample(width, 3, c.format);
                const Bytes file = Save(image, rle);
                // Run-length types are the raw ones plus 8: 1 becomes 9, 2 becomes 10, 3 becomes
                // 11.
                EXPECT_EQ(file[2], c.imageType + (rle ? 8 : 0));
                EXPECT_EQ(file[16], c.pixelSize);
                EXPECT_EQ(file[17], c.desc);
                EXPECT_EQ(file[1], c.format == ifIndex8 ? 1 : 0);
                EXPECT_EQ(file[5] | (file[6] << 8), c.format == ifIndex8 ? 256 : 0);
                EXPECT_EQ(file[7], c.format == ifIndex8 ? 24 : 0);
                const TImageData loaded = Load(file);
                EXPECT_EQ(loaded.Format, c.format);
                EXPECT_EQ(loaded.Bits, image.Bits);
                EXPECT_EQ(loaded.Palette, image.Palette);
            }
    // A one-pixel column costs two bytes a pixel run-length encoded.
    TImageData column = Sample(1, 40, ifIndex8);
    // 18 bytes of header, 256 palette entries of 3 bytes, and 40 rows of one packet header and one
    // index. Packets that ran across rows would make the file smaller, and a footer would make it
    // larger.
    EXPECT_EQ(Save(column, true).size(), 18u + 768u + 80u);
}

TEST_F(TargaFormat, OtherFormatsAreConvertedOnSave) {
    struct Case {
        TImageFormat from, saved;
    };
    const Case cases[] = {{ifX1R5G5B5, ifA1R5G5B5}, {ifR5G6B5, ifA1R5G5B5},       {ifGray16, ifGray8},
                          {ifA8Gray8, ifA8R8G8B8},  {ifX8R8G8B8, ifR8G8B8},       {ifR16G16B16, ifR8G8B8},
                          {ifA16R16G16B16, ifA8R8G8B8}, {ifA32R32G32B32F, ifA8R8G8B8}};
    for (const Case& c : cases) {
        TImageData image;
        ASSERT_TRUE(CreateImageData(4, 2, c.from, image));
        // The saved format is seen through the loader, which reports ifA1R5G5B5 only if some pixel
        // has its top bit set. The 16-bit sources without alpha must therefore be saved with that
        // bit on.
        EXPECT_EQ(Load(Save(image, false)).Format, c.saved) << FormatDisplayName(c.from);
    }
}

TEST_F(TargaFormat, LoadsTheLayoutsOfTheFormat) {
    // Rows bottom-up unless the descriptor says top-down.
    EXPECT_EQ(Load(MakeTga(3, 2, 2, 8, 0, {1, 2, 3, 4})).Bits, (Bytes{3, 4, 1, 2}));
    EXPECT_EQ(Load(MakeTga(3, 2, 2, 8, 0x20, {1, 2, 3, 4})).Bits, (Bytes{1, 2, 3, 4}));
    // True colour at 8 bits per pixel is grey; the image ID is passed over.
    const TImageData grey = Load(MakeTga(2, 2, 1, 8, 0x20, {7, 8}, {}, "an id"));
    EXPECT_EQ(grey.Format, ifGray8);
    EXPECT_EQ(grey.Bits, (Bytes{7, 8}));
    // 16 bits: alpha only when some pixel sets the top bit.
    EXPECT_EQ(Load(MakeTga(2, 2, 1, 16, 0x20, {1, 0x7F, 2, 0x00})).Format, ifX1R5G5B5);
    // One pixel is enough: the first, 0x7F01, has the top bit clear, the second, 0x8002, has it
    // set.
    EXPECT_EQ(Load(MakeTga(2, 2, 1, 16, 0x20, {1, 0x7F, 2, 0x80})).Format, ifA1R5G5B5);
    // 15 bits per pixel still take two bytes in the file.
    EXPECT_EQ(Load(MakeTga(2, 1, 1, 15, 0x20, {1, 0x7F})).Format, ifX1R5G5B5);
    // A colour map of true-colour pixels is passed over.
    EXPECT_EQ(Load(MakeTga(2, 1, 1, 24, 0x20, {1, 2, 3}, {0, 2, 24, Bytes(6, 9)})).Bits, (Bytes{1, 2, 3}));
    // Grey at 16 bits per pixel is a grey byte and an alpha byte, raw or
    // run-length encoded.
    const TImageData greyAlpha = Load(MakeTga(3, 2, 2, 16, 0x28, {1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(greyAlpha.Format, ifA8Gray8);
    EXPECT_EQ(greyAlpha.Bits, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    // 0x82 repeats a whole two-byte pixel three times, so grey and alpha stay paired.
    const TImageData runs = Load(MakeTga(11, 3, 1, 16, 0x28, {0x82, 9, 200}));
    EXPECT_EQ(runs.Format, ifA8Gray8);
    EXPECT_EQ(runs.Bits, (Bytes{9, 200, 9, 200, 9, 200}));
}

// Grey with alpha as Pillow writes it (16 bits per pixel, bottom row
// first, raw and run-length encoded) reads as Pillow reads it. ImageMagick
// 6 and GraphicsMagick take these pixels for 5-bit colour and are no
// reference here.
TEST_F(TargaFormat, GreyWithAlphaOfPillow) {
    // A missing Pillow skips the test rather than failing it.
    if (testsupport::RunCommand("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0) GTEST_SKIP() << "no Pillow";
    testsupport::TempDir dir;
    const std::string script = dir.File("make.py");
    // The script writes the picture, reads it back with Pillow and stores that view as RGBA beside
    // it. A failed assert ends it with a non-zero code, which the command check below reports.
    const std::string text =
        "import sys\n"
        "from PIL import Image\n"
        "w, h = 13, 5\n"
        "im = Image.new('LA', (w, h))\n"
        "im.putdata([((x * 19 + y * 7) % 256, (x * 20 + y * 40) % 256) for y in range(h) for x in range(w)])\n"
        "im.save(sys.argv[1], compression=sys.argv[2] or None)\n"
        "back = Image.open(sys.argv[1])\n"
        "assert back.mode == 'LA'\n"
        "open(sys.argv[1] + '.rgba', 'wb').write(back.convert('RGBA').tobytes())\n";
    testsupport::WriteAll(script, Bytes(text.begin(), text.end()));
    // The two quote characters are for the shell, which turns them into an empty argument; the
    // script maps that to None, meaning no compression. Without them sys.argv[2] would not exist.
    for (const char* compression : {"''", "tga_rle"}) {
        SCOPED_TRACE(compression);
        const std::string tga = dir.File("pillow.tga");
        ASSERT_EQ(testsupport::RunCommand("/usr/bin/python3 " + script + " " + tga + " " + compression), 0);
        const Bytes file = testsupport::ReadAll(tga);
        EXPECT_EQ(file.at(2), std::string(compression) == "''" ? 3 : 11);
        EXPECT_EQ(file.at(16), 16);
        const TImageData image = Load(file);
        EXPECT_EQ(image.Format, ifA8Gray8);
        EXPECT_EQ(ToRgba(image), testsupport::ReadAll(tga + ".rgba"));
    }
}

TEST_F(TargaFormat, ColorMaps) {
    struct Case {
        const char* name;
        ColorMap map;
        std::vector<std::pair<int, TColor32Rec>> entries;
    };
    // Entries the map does not reach stay all zero, alpha included, while 24-bit ones become
    // opaque. In the 16-bit case 0x801F gives 31 * 8 = 248 in the first channel with alpha 255,
    // and 0x03E0 gives 248 in the second with alpha 0, because the other entry set the top bit. Of
    // a map of 300 entries the first 256 are kept.
    const Case cases[] = {
        {"24-bit", {0, 2, 24, {1, 2, 3, 4, 5, 6}}, {{0, {1, 2, 3, 255}}, {1, {4, 5, 6, 255}}, {2, {0, 0, 0, 0}}}},
        {"32-bit", {0, 1, 32, {1, 2, 3, 4}}, {{0, {1, 2, 3, 4}}}},
        // 5-bit fields times 8; the top bit is alpha when any entry sets it.
        {"16-bit with alpha bits", {0, 2, 16, {0x1F, 0x80, 0xE0, 0x03}}, {{0, {248, 0, 0, 255}}, {1, {0, 248, 0, 0}}}},
        {"16-bit without alpha bits", {0, 1, 16, {0x00, 0x7C}}, {{0, {0, 0, 248, 255}}}},
        // The first entry of the map belongs to the index the header gives.
        {"starting at index 2", {2, 1, 24, {1, 2, 3}}, {{0, {0, 0, 0, 0}}, {2, {1, 2, 3, 255}}}},
        {"starting beyond the palette", {300, 1, 24, {1, 2, 3}}, {{0, {0, 0, 0, 0}}}},
        {"longer than the palette", {0, 300, 24, Bytes(900, 5)}, {{255, {5, 5, 5, 255}}}},
    };
    for (const Case& c : cases) {
        // The single pixel is only there to make the file complete; the palette is what is
        // checked.
        const TImageData image = Load(MakeTga(1, 1, 1, 8, 0x20, {0}, c.map));
        ASSERT_EQ(image.Palette.size(), 256u) << c.name;
        for (const auto& [index, color] : c.entries) EXPECT_EQ(image.Palette[index], color) << c.name << " " << index;
    }
}

TEST_F(TargaFormat, RunLengthDecoding) {
    struct Case {
        const char* name;
        std::uint8_t pixelSize;
        std::uint16_t width, height;
        Bytes data;
        Bytes expected;  // rows top to bottom
    };
    // In the first case 0x83 writes four 7s, filling the row of three and starting the next, and
    // header 1 then brings 8 and 9. In the raw packet cut short, header 1 promises two 24-bit
    // pixels, 6 bytes; the 4 that arrive are kept and the last 2 stay zero.
    const Case cases[] = {
        {"packets run from row to row", 8, 3, 2, {0x83, 7, 1, 8, 9}, {7, 7, 7, 7, 8, 9}},
        {"a run past the last pixel is cut", 8, 2, 1, {0xFF, 4}, {4, 4}},
        {"raw pixels past the last pixel are cut", 8, 2, 1, {3, 1, 2, 3, 4}, {1, 2}},
        {"data that ends early leaves zeros", 8, 4, 1, {0x81, 6}, {6, 6, 0, 0}},
        {"a raw packet cut short", 24, 2, 1, {1, 1, 2, 3, 4}, {1, 2, 3, 4, 0, 0}},
        {"24-bit run", 24, 2, 1, {0x81, 1, 2, 3}, {1, 2, 3, 1, 2, 3}},
        {"16-bit run", 16, 2, 1, {0x81, 1, 0x80}, {1, 0x80, 1, 0x80}},
        {"32-bit raw", 32, 1, 1, {0, 1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        // The 8-bit cases go in as run-length grey, which needs no colour map; the wider ones as
        // run-length true colour.
        const std::uint8_t type = c.pixelSize == 8 ? 11 : 10;
        EXPECT_EQ(Load(MakeTga(type, c.width, c.height, c.pixelSize, 0x20, c.data)).Bits, c.expected) << c.name;
    }
}

// An extension area and a footer after the pixels are read past, and the
// stream is left just behind them, raw or run-length encoded.
TEST_F(TargaFormat, StructuresAfterThePixelsArePassed) {
    // Stands for whatever follows the picture in a longer stream; it must not be taken for an
    // extension area or a footer.
    const Bytes rest = {'n', 'e', 'x', 't'};
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"raw, nothing after", MakeTga(3, 2, 1, 8, 0x20, {1, 2})},
        {"raw, footer", Concat({MakeTga(3, 2, 1, 8, 0x20, {1, 2}), Footer()})},
        {"raw, extension area and footer", Concat({MakeTga(3, 2, 1, 8, 0x20, {1, 2}), ExtensionArea(), Footer()})},
        {"run-length, extension area and footer",
         Concat({MakeTga(11, 2, 1, 8, 0x20, {0x81, 5}), ExtensionArea(), Footer()})},
    };
    for (const Case& c : cases) {
        base::TMemoryStream stream;
        const Bytes all = Concat({c.file, rest});
        stream.Write(all.data(), static_cast<std::int64_t>(all.size()));
        stream.SetPosition(0);
        TDynImageDataArray images;
        ASSERT_TRUE(format->LoadFromStream(stream, images, true)) << c.name;
        // With the extension area and footer the raw file ends at 18 + 2 + 495 + 26 = 541, and the
        // stream must stand there, on the first byte of rest. Reading ahead without stepping back
        // fails here.
        EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(c.file.size())) << c.name;
    }
}

// Each header that used to overflow the image, allocate absurdly or read
// nonsense is refused with a message.
TEST_F(TargaFormat, HostileHeadersAreRefused) {
    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    };
    // The first three cases carry enough pixel bytes for their size, so the pairing of type and
    // depth is what gets refused. A raw row of 16000 pixels at 24 bits takes 48000 bytes, and the
    // file has one less. Run-length encoded, a row needs at least 16000 / 128 = 125 packets of 1 +
    // 3 bytes, which is 500.
    const Case cases[] = {
        {"colour-mapped at 16 bits per pixel", MakeTga(1, 4, 4, 16, 0x20, Bytes(32, 1)), "type 1 with 16 bits"},
        {"grey at 32 bits per pixel", MakeTga(3, 4, 4, 32, 0x20, Bytes(64, 1)), "type 3 with 32 bits"},
        {"run-length colour-mapped at 24 bits", MakeTga(9, 4, 4, 24, 0x20, Bytes(64, 0x83)), "type 9 with 24 bits"},
        {"1 bit per pixel", MakeTga(2, 4, 4, 1, 0x20, Bytes(4, 1)), "type 2 with 1 bits"},
        {"width 0", MakeTga(2, 0, 4, 24, 0x20, Bytes(12, 1)), "0 x 4"},
        {"height 0", MakeTga(2, 4, 0, 24, 0x20, Bytes(12, 1)), "4 x 0"},
        {"65535 x 65535", MakeTga(2, 65535, 65535, 32, 0x20, Bytes(64, 1)), "65535 x 65535"},
        {"less than a row of pixels", MakeTga(2, 16000, 16000, 24, 0x20, Bytes(47999, 1)), "at least 48000"},
        {"less than a row of packets", MakeTga(10, 16000, 16000, 24, 0x20, Bytes(100, 0xFF)), "at least 500"},
        {"truncated header", Bytes(17, 2), "valid image"},
    };
    for (const Case& c : cases) {
        // Reset just before the load, so the peak measured belongs to this case and not to
        // building the files.
        testsupport::ResetLargestAllocation();
        TDynImageDataArray images;
        std::string message;
        try {
            format->LoadFromMemory(c.file.data(), static_cast<std::int64_t>(c.file.size()), images, true);
        } catch (const EImagingError& e) {
            // If nothing is thrown, message stays empty and the search for the expected text
            // fails.
            message = e.what();
        }
        EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
        // The limit is 16 MiB, while 16000 x 16000 at 24 bits would take 768 million bytes; the
        // size must be checked against the data before the pixels are allocated.
        EXPECT_LT(testsupport::LargestAllocation(), 16u << 20) << c.name;
        EXPECT_TRUE(images.empty()) << c.name;
    }
}

TEST_F(TargaFormat, SidesBeyondSixteenBitsAreNotSaved) {
    TImageData wide;
    // The header has 16 bits for each side, so 70000 would wrap to 4464. A width of 1 keeps the
    // picture small.
    ASSERT_TRUE(CreateImageData(1, 70000, ifGray8, wide));
    base::TMemoryStream stream;
    EXPECT_FALSE(format->SaveToStream(stream, std::span<const TImageData>(&wide, 1), true));
    // The refusal has to come before the first write, leaving no partial file behind.
    EXPECT_EQ(stream.Size(), 0);
}

// Files of other writers: colour-mapped, grey, true colour and alpha,
// raw and run-length encoded. The reference is ImageMagick's oriented view:
// its own files store the top row first under a bottom-left origin, which
// it reads back unturned and only -auto-orient turns as the format says.
TEST_F(TargaFormat, LoadsFilesOfOtherWriters) {
    testsupport::TempDir dir;
    struct Case {
        const char* writer;
        const char* options;
        std::uint8_t imageType;
        TImageFormat loaded;
    };
    // The fixed seeds make the fractal pictures of convert repeatable.
    const Case cases[] = {
        {"convert", "plasma:fractal -seed 3 -colors 40 -type Palette", 1, ifIndex8},
        {"convert", "plasma:fractal -seed 3 -colors 40 -type Palette -compress RLE", 9, ifIndex8},
        {"convert", "gradient: -type Grayscale", 3, ifGray8},
        {"convert", "gradient: -type Grayscale -compress RLE", 11, ifGray8},
        {"convert", "gradient:red-blue", 2, ifR8G8B8},
        {"convert", "plasma:fractal -seed 5 -compress RLE", 10, ifR8G8B8},
        {"convert", "gradient:red-blue -alpha set -channel A -evaluate set 50% +channel -compress RLE", 10, ifA8R8G8B8},
        {"gm convert", "plasma:fractal", 2, ifR8G8B8},
        {"gm convert", "plasma:fractal -type Palette", 1, ifIndex8},
        {"gm convert", "gradient: -type Grayscale", 3, ifGray8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.writer) + " " + c.options);
        // Takes the word before the space, so "gm convert" is looked up as gm; with no space, find
        // gives npos and substr returns the whole name.
        const std::string program = std::string(c.writer).substr(0, std::string(c.writer).find(' '));
        if (!testsupport::HaveTool(program)) continue;
        const std::string tga = dir.File("their.tga");
        const std::string make = std::string(c.writer) + " -size 21x9 " + c.options + " TGA:" + tga + " >/dev/null 2>&1";
        ASSERT_EQ(testsupport::RunCommand(make), 0);
        // The reference comes from the written file, not from the source picture, so both readers
        // see the same bytes and colours lost in writing do not count.
        ASSERT_EQ(testsupport::RunCommand("convert " + tga + " -auto-orient -depth 8 RGBA:" + dir.File("ref.rgba")), 0);
        const Bytes file = testsupport::ReadAll(tga);
        // Makes sure the writer really produced the layout this case is meant to cover.
        EXPECT_EQ(file.at(2), c.imageType);
        const TImageData image = Load(file);
        EXPECT_EQ(image.Format, c.loaded);
        EXPECT_EQ(ToRgba(image), testsupport::ReadAll(dir.File("ref.rgba")));
    }
}

// Our files read the same in other readers, every format raw and
// run-length encoded, at widths 1 to 3 and wider.
TEST_F(TargaFormat, SavedFilesReadTheSameInOtherTools) {
    testsupport::TempDir dir;
    const char* readers[] = {"convert", "gm convert"};
    for (TImageFormat f : {ifIndex8, ifGray8, ifA1R5G5B5, ifR8G8B8, ifA8R8G8B8})
        for (bool rle : {false, true})
            for (std::int32_t width : {1, 2, 3, 9}) {
                SCOPED_TRACE(FormatDisplayName(f) + (rle ? " RLE " : " raw ") + std::to_string(width));
                const TImageData image = Sample(width, 4, f);
                testsupport::WriteAll(dir.File("ours.tga"), Save(image, rle));
                // Taken from the picture in memory rather than from a reload, so an error shared
                // by our saver and loader cannot hide.
                const Bytes expected = ToRgba(image);
                for (const char* reader : readers) {
                    const std::string program = std::string(reader).substr(0, std::string(reader).find(' '));
                    if (!testsupport::HaveTool(program)) continue;
                    SCOPED_TRACE(reader);
                    const std::string ref = dir.File("ref.rgba");
                    ASSERT_EQ(testsupport::RunCommand(std::string(reader) + " " + dir.File("ours.tga") +
                                                      " -auto-orient -depth 8 RGBA:" + ref + " 2>/dev/null"),
                              0);
                    const Bytes theirs = testsupport::ReadAll(ref);
                    // Has to stop the test on a mismatch, because the loop below indexes both
                    // buffers by the size of one.
                    ASSERT_EQ(theirs.size(), expected.size());
                    // Readers widen 5-bit channels with slightly different rounding.
                    const int tolerance = f == ifA1R5G5B5 ? 2 : 0;
                    for (std::size_t i = 0; i < theirs.size(); ++i) ASSERT_NEAR(theirs[i], expected[i], tolerance) << i;
                }
            }
}

// Writes the fuzz target's seeds; run by hand when the generators change.
TEST_F(TargaFormat, DISABLED_WriteFuzzSeeds) {
    // The seeds go into the source tree, so a run overwrites the files there.
    const std::string dir = std::string(QV_SOURCE_DIR) + "/fuzz/corpus/fuzz_targa_load/";
    testsupport::WriteAll(dir + "mapped_rle.tga", Save(Sample(5, 3, ifIndex8), true));
    testsupport::WriteAll(dir + "a1r5g5b5_rle.tga", Save(Sample(3, 2, ifA1R5G5B5), true));
    testsupport::WriteAll(dir + "argb.tga", Save(Sample(3, 2, ifA8R8G8B8), false));
    // The bottom-up data fills 3 x 2 pixels exactly: 0x82 repeats 1 2 3 three times, then header 2
    // brings three raw pixels of 9 bytes.
    testsupport::WriteAll(dir + "rgb_bottom_up_footer.tga",
                          Concat({MakeTga(10, 3, 2, 24, 0, {0x82, 1, 2, 3, 2, 4, 5, 6, 7, 8, 9, 1, 1, 1}), ExtensionArea(),
                                  Footer()}));
    // The map starts at index 1 and holds two entries, so pixels 1 and 2 use both, and the
    // two-character ID shifts everything after the header.
    testsupport::WriteAll(dir + "map16_offset.tga",
                          MakeTga(1, 2, 1, 8, 0x20, {1, 2}, {1, 2, 16, {0x1F, 0x80, 0xE0, 0x03}}, "id"));
}

}  // namespace
}  // namespace imaging
