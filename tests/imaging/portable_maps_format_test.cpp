// Portable bit, grey, pixel, arbitrary and float maps: headers as other
// writers produce them, scaling, text and binary data, round trips, files
// exchanged with ImageMagick and netpbm, and hostile headers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/format_conversion.h"
#include "imaging/format_registry.h"
#include "imaging/formats/jpeg.h"
#include "imaging/formats/portable_maps.h"
#include "imaging/image_functions.h"
#include "imaging/startup.h"
#include "tests/imaging/format_bytes.h"
#include "tests/imaging/format_checks.h"
#include "tests/support/test_support.h"

namespace imaging {
namespace {

using testing::AsRgba;
using testing::Bytes;
using testing::Concat;
using testing::ImageMagickRgba;

// Feeds small hand-built files to the map formats and compares the decoded sample bytes with
// values worked out by hand. The fixture fills the format registry once, and its static helpers
// look a format up by extension and load or save through memory buffers. Later tests close the
// loop in two ways: what is saved is loaded again, and files are exchanged with command line
// tools, whose raw output is compared with the image after its samples are put into file order.
// The save options for text or binary are global, so they are put back after each test.
Bytes Text(std::string_view s) { return testing::TextBytes(s); }
// Reads the samples as 16-bit values in machine order by copying the bytes, which avoids casting a
// byte pointer. The image must hold whole 16-bit samples: the copy takes every byte, and an odd
// size would not fit the words reserved.
std::vector<std::uint16_t> Words(const TImageData& image) {
    std::vector<std::uint16_t> words(image.Bits.size() / 2);
    std::memcpy(words.data(), image.Bits.data(), image.Bits.size());
    return words;
}
// Same copy as in Words, for images whose samples are all 32-bit floats.
std::vector<float> Floats(const TImageData& image) {
    std::vector<float> floats(image.Bits.size() / 4);
    std::memcpy(floats.data(), image.Bits.data(), image.Bits.size());
    return floats;
}
// Starts from the bytes in memory and reverses them for big-endian, so the result matches the flag
// on a little-endian machine.
Bytes FloatBytes(std::initializer_list<float> values, bool bigEndian) {
    Bytes out;
    for (float v : values) {
        std::uint8_t b[4];
        std::memcpy(b, &v, 4);
        if (bigEndian) std::swap(b[0], b[3]), std::swap(b[1], b[2]);
        out.insert(out.end(), b, b + 4);
    }
    return out;
}

// The samples of an image in file order: grey (and alpha), or red, green,
// blue (and alpha); 16-bit samples big-endian, floats as they are.
Bytes FileOrder(const TImageData& image) {
    const TImageFormatInfo& info = *GetFormatInfo(image.Format);
    const std::int32_t channels = info.ChannelCount;
    // Bytes per channel, which assumes that all channels of a format are equally wide: 8 bytes
    // over 4 channels gives 2.
    const std::int32_t size = info.BytesPerPixel / channels;
    // Grey with alpha has two channels and is already in file order, so the reordering below is
    // for colour alone.
    const bool colour = !info.HasGrayChannel && channels >= 3;
    Bytes out;
    for (std::size_t p = 0; p < image.Bits.size(); p += static_cast<std::size_t>(info.BytesPerPixel))
        for (std::int32_t c = 0; c < channels; ++c) {
            // Colour is held blue first, so file channels 0, 1, 2 come from memory channels 2, 1,
            // 0, while alpha stays at 3. A pixel held as 3 2 1 4 is therefore written out as 1 2 3
            // 4.
            const std::uint8_t* s = &image.Bits[p + static_cast<std::size_t>((colour && c < 3 ? 2 - c : c) * size)];
            if (size == 2)
                out.insert(out.end(), {s[1], s[0]});
            else
                out.insert(out.end(), s, s + size);
        }
    return out;
}

// Holds no image state of its own. Tests share the format registry and the two save options, and
// those options are the state that has to be restored.
class PortableMaps : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitImagingLibrary(); }
    void TearDown() override {
        // Tests set these options to 0 to get text output. They outlive the test that set them, so
        // without this a later test that expects binary files would depend on the order of the
        // run.
        SetImagingOption(OptionPgmSaveBinary, 1);
        SetImagingOption(OptionPpmSaveBinary, 1);
    }

    // The extension must belong to a registered format, because the lookup result is dereferenced
    // unchecked. Registration happens in SetUpTestSuite.
    static TImageFileFormat& Format(const char* ext) { return *FindFileFormatByExt(ext); }
    static TImageData Load(const char* ext, const Bytes& bytes) { return testing::LoadFromBytes(Format(ext), bytes); }
    static Bytes Save(const char* ext, const TImageData& image) { return testing::SaveToBytes(Format(ext), image); }
    // Answers whether the load succeeded; a raised error fails the test.
    static bool Loads(const char* ext, const Bytes& bytes) {
        TDynImageDataArray images;
        return Format(ext).LoadFromMemory(bytes.data(), static_cast<std::int64_t>(bytes.size()), images, true);
    }
};

TEST_F(PortableMaps, IdentityOrderAndContentTest) {
    // The strings accepted and refused are the first bytes of a file. They show that the magic
    // needs whitespace after it: "P6\r" is recognised, but "P6x" is not, nor is a bare "PF" with
    // nothing behind it.
    struct Case {
        const char* ext;
        const char* name;
        bool canSave;
        const char* accepted;
        const char* refused;
    };
    const Case cases[] = {
        {"pbm", "Portable Bit Map", false, "P4\n", "P5\n"},   {"pgm", "Portable Gray Map", true, "P2 ", "P6\n"},
        {"ppm", "Portable Pixel Map", true, "P6\r", "P6x"},   {"pam", "Portable Arbitrary Map", true, "P7\n", "P1\n"},
        {"pfm", "Portable Float Map", true, "Pf\n", "PF"},
    };
    // -1 means that no format has been located yet, so the first one may stand anywhere in the
    // registry and the others must follow directly behind.
    std::int32_t previous = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        TImageFileFormat& format = Format(c.ext);
        EXPECT_EQ(format.Name(), c.name);
        EXPECT_EQ(format.MasksText(), std::string("*.") + c.ext);
        EXPECT_EQ(format.CanSave(), c.canSave);
        // Registered one after the other, in this order.
        std::int32_t at = 0;
        while (GetFileFormatAtIndex(at) != &format) ++at;
        if (previous >= 0) {
            EXPECT_EQ(at, previous + 1);
        }
        previous = at;
        EXPECT_TRUE(testing::Recognises(format, Text(c.accepted)));
        EXPECT_FALSE(testing::Recognises(format, Text(c.refused)));
    }
}

TEST_F(PortableMaps, GreyAndPixelMapHeadersAndScaling) {
    // The expected bits are in memory order, so a colour pixel appears as blue, green, red. A file
    // pixel of 1 2 3 is listed as 3 2 1.
    struct Case {
        const char* name;
        const char* ext;
        Bytes file;
        TImageFormat format;
        std::int32_t width;
        Bytes bits;
    };
    // Scaling is sample * 255 / maxval: with maxval 15, a 7 becomes 119, and with maxval 3 the
    // values 1 2 3 become 85 170 255. In a bit map 1 is black, so it loads as 0 and a 0 bit as
    // 255. For the ten-pixel binary row, 0x80 0x40 sets bits 0 and 9, and the last six bits are
    // padding. One whitespace byte ends the header of a binary file, and further bytes that look
    // like whitespace are already pixels.
    const Case cases[] = {
        {"maxval 255 unscaled", "pgm", Concat(Text("P5\n2 1\n255\n"), {7, 200}), ifGray8, 2, {7, 200}},
        {"maxval 15 scaled", "pgm", Concat(Text("P5\n3 1\n15\n"), {1, 15, 7}), ifGray8, 3, {17, 255, 119}},
        {"samples above maxval count as maxval", "pgm", Concat(Text("P5\n1 1\n15\n"), {200}), ifGray8, 1, {255}},
        {"first pixel byte is a line feed", "pgm", Concat(Text("P5\n2 1\n255\n"), {10, 32}), ifGray8, 2, {10, 32}},
        {"first pixel byte is a blank", "pgm", Concat(Text("P5 2 1 255 "), {32, 9}), ifGray8, 2, {32, 9}},
        {"comments and CR LF", "pgm", Concat(Text("P5\r\n# made by hand\r\n2 # width\r\n1\r\n255\n"), {4, 5}),
         ifGray8, 2, {4, 5}},
        {"header on the magic's line", "ppm", Concat(Text("P6 1 1 255\n"), {1, 2, 3}), ifR8G8B8, 1, {3, 2, 1}},
        {"text grey", "pgm", Text("P2\n3 1\n255\n0 128\n255\n"), ifGray8, 3, {0, 128, 255}},
        {"text colour", "ppm", Text("P3\n1 1\n255\n10 20 30\n"), ifR8G8B8, 1, {30, 20, 10}},
        {"text colour scaled", "ppm", Text("P3\n1 1\n3\n1 2 3"), ifR8G8B8, 1, {255, 170, 85}},
        {"text bits", "pbm", Text("P1\n3 1\n0 1\n1"), ifGray8, 3, {255, 0, 0}},
        {"text bits without blanks", "pbm", Text("P1\n# netpbm's own layout\n4 1\n0110\n"), ifGray8, 4,
         {255, 0, 0, 255}},
        {"binary bits", "pbm", Concat(Text("P4\n10 1\n"), {0x80, 0x40}), ifGray8, 10,
         {0, 255, 255, 255, 255, 255, 255, 255, 255, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every picture here is one row high, so the width and the exact bytes pin down the whole
        // image.
        const TImageData image = Load(c.ext, c.file);
        EXPECT_EQ(image.Format, c.format);
        EXPECT_EQ(image.Width, c.width);
        EXPECT_EQ(image.Bits, c.bits);
    }
}

TEST_F(PortableMaps, SixteenBitSamples) {
    // MaxVal above 255: 16-bit, big-endian, scaled to the full range.
    const TImageData p6 = Load("ppm", Concat(Text("P6\n2 1\n1000\n"), {0x03, 0xE8, 0x01, 0xF4, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(p6.Format, ifR16G16B16);
    // The file bytes are red 1000, green 500, blue 0 and then 0, 0, 1. Scaling by 65535 / 1000
    // drops the fraction: 500 gives 32767 and 1 gives 65. Blue comes first in memory, which puts
    // the 65 at the start of the second pixel.
    EXPECT_EQ(Words(p6), (std::vector<std::uint16_t>{0, 32767, 65535, 65, 0, 0}));
    // 256 is the lowest maxval that needs two bytes per sample.
    EXPECT_EQ(Load("pgm", Concat(Text("P5\n1 1\n256\n"), {1, 0})).Format, ifGray16);
    // Header lines ended by CR LF mark samples in machine order.
    const TImageData crlf = Load("pgm", Concat(Text("P5\r\n1 1\r\n65535\n"), {0x34, 0x12}));
    // The line with the maxval still ends in a plain line feed, so the CR LF of the earlier lines
    // is what switches the order. The bytes 0x34 0x12 then read as 0x1234 on a little-endian
    // machine.
    EXPECT_EQ(Words(crlf), (std::vector<std::uint16_t>{0x1234}));
    const TImageData lf = Load("pgm", Concat(Text("P5\n1 1\n65535\n"), {0x34, 0x12}));
    EXPECT_EQ(Words(lf), (std::vector<std::uint16_t>{0x3412}));
}

TEST_F(PortableMaps, ArbitraryMaps) {
    // The tuple type is written in lower case on purpose: its name has to match regardless of
    // case.
    const TImageData rgba =
        Load("pam", Concat(Text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE rgb_alpha\nENDHDR\n"),
                           {1, 2, 3, 4}));
    EXPECT_EQ(rgba.Format, ifA8R8G8B8);
    EXPECT_EQ(rgba.Bits, (Bytes{3, 2, 1, 4}));
    // With maxval 1 both the grey and the alpha sample are stretched to 255. Unlike in a bit map,
    // 1 is white here.
    const TImageData bw = Load(
        "pam", Concat(Text("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE_ALPHA\nENDHDR\n"),
                      {1, 1, 0, 0}));
    EXPECT_EQ(bw.Format, ifA8Gray8);
    EXPECT_EQ(bw.Bits, (Bytes{255, 255, 0, 0}));
    // A maxval of 65535 leaves the values unscaled, so this shows the big-endian reading on its
    // own, for grey and alpha alike.
    const TImageData greyAlpha = Load(
        "pam", Concat(Text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 65535\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n"),
                      {0x12, 0x34, 0xFF, 0xFF}));
    EXPECT_EQ(greyAlpha.Format, ifA16Gray16);
    EXPECT_EQ(Words(greyAlpha), (std::vector<std::uint16_t>{0x1234, 0xFFFF}));
}

TEST_F(PortableMaps, FloatMapsByteOrderAndRowOrder) {
    // Two rows, the bottom one first in the file.
    for (const char* scale : {"1.0", "-1.0"}) {
        SCOPED_TRACE(scale);
        // The sign of the scale line gives the byte order of the floats: negative means
        // little-endian. The samples are built to match, so both passes must give the same
        // picture.
        const bool big = scale[0] != '-';
        const TImageData grey = Load("pfm", Concat(Text(std::string("Pf\n1 2\n") + scale + "\n"),
                                                   FloatBytes({0.25f, 0.75f}, big)));
        EXPECT_EQ(grey.Format, ifR32F);
        // 0.25 comes first in the file and so belongs to the bottom row. In memory the top row is
        // first, hence the swapped order.
        EXPECT_EQ(Floats(grey), (std::vector<float>{0.75f, 0.25f}));
    }
    // A scale without a decimal point is accepted, and values below 0 or above 1 come through
    // unclamped.
    const TImageData colour =
        Load("pfm", Concat(Text("PF\n1 1\n-1\n"), FloatBytes({0.5f, 1.5f, -2.0f}, false)));
    EXPECT_EQ(colour.Format, ifB32G32R32F);
    // Red first in memory: the format is the blue-last twin.
    EXPECT_EQ(Floats(colour), (std::vector<float>{0.5f, 1.5f, -2.0f}));
}

// What a header-check fault let through: a division by zero, samples that
// fit no channel, huge allocations from a few bytes, and keys in another order.
TEST_F(PortableMaps, HeadersThatAreRefused) {
    // The text is made from C string literals, which end at the first zero byte. That is why the
    // sample bytes are 1 and not 0.
    struct Case {
        const char* name;
        const char* ext;
        std::string file;
    };
    // These must be refused by answering false. Loads catches nothing, so a format that raised an
    // error here would fail the test as well.
    const Case unreadable[] = {
        {"maxval 0", "pgm", "P5\n1 1\n0\n\x01"},
        {"maxval 65536", "pgm", "P5\n1 1\n65536\n\x01\x01"},
        {"width 0", "pgm", "P5\n0 1\n255\n\x01"},
        {"negative width", "ppm", "P6\n-3 1\n255\n\x01\x02\x03"},
        {"keys in another order", "pam", "P7\nHEIGHT 1\nWIDTH 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n\x01"},
        {"depth that does not fit the tuple type", "pam",
         "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n\x01\x01\x01"},
        {"float tuple type with byte samples", "pam",
         "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALEFP\nENDHDR\n\x01\x01\x01\x01"},
        {"unknown tuple type", "pam", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n\x01"},
        {"no whitespace before binary data", "pgm", "P5\n1 1\n255"},
    };
    for (const Case& c : unreadable) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Loads(c.ext, Text(c.file)));
    }
    // These go through LoadError instead of Loads, as the load is expected to end in an error. A
    // width of 10^12 does not fit in 32 bits, and 100000 by 100000 would ask for 10^10 pixels from
    // a single data byte. The short colour file has 3 of the 300 bytes its first row needs.
    const Case raising[] = {
        {"width 10^12", "pgm", "P5\n1000000000000 1\n255\n\x01"},
        {"picture beyond the pixel limit", "pgm", "P5\n100000 100000\n255\n\x01"},
        {"width that is no number", "pgm", "P5\nwide 1\n255\n\x01"},
        {"text sample that is no number", "pgm", "P2\n2 1\n255\n1 x\n"},
        {"less than one row of data", "ppm", "P6\n100 1\n255\n\x01\x02\x03"},
        {"bits that are neither 0 nor 1", "pbm", "P1\n2 1\n0 2\n"},
    };
    for (const Case& c : raising) {
        SCOPED_TRACE(c.name);
        // The returned error is not looked at, so the wording of the messages is not fixed by this
        // test.
        testing::LoadError(Format(c.ext), Text(c.file));
    }
    // Data ending after a full row leaves the rest of the picture black.
    const TImageData cut = Load("pgm", Concat(Text("P5\n2 3\n255\n"), {9, 9, 9}));
    EXPECT_EQ(cut.Bits, (Bytes{9, 9, 9, 0, 0, 0}));
    // The same tolerance holds for text: the fourth sample is missing and becomes 0.
    const TImageData cutText = Load("pgm", Text("P2\n2 2\n255\n1 2 3"));
    EXPECT_EQ(cutText.Bits, (Bytes{1, 2, 3, 0}));
}

// Everything a format saves reads back unchanged, in binary and in text.
TEST_F(PortableMaps, RoundTrips) {
    // The field magic is the digit or letter after the P in the saved file. The field text matters
    // for pgm and ppm alone, since pam and pfm are saved in one form.
    struct Case {
        const char* ext;
        TImageFormat format;
        bool text;
        char magic;
    };
    const Case cases[] = {
        {"pgm", ifGray8, false, '5'},       {"pgm", ifGray16, false, '5'},     {"pgm", ifGray8, true, '2'},
        {"pgm", ifGray16, true, '2'},       {"ppm", ifR8G8B8, false, '6'},     {"ppm", ifR16G16B16, false, '6'},
        {"ppm", ifR8G8B8, true, '3'},       {"ppm", ifR16G16B16, true, '3'},   {"pam", ifGray8, false, '7'},
        {"pam", ifA8Gray8, false, '7'},     {"pam", ifGray16, false, '7'},     {"pam", ifA16Gray16, false, '7'},
        {"pam", ifR8G8B8, false, '7'},      {"pam", ifA8R8G8B8, false, '7'},   {"pam", ifR16G16B16, false, '7'},
        {"pam", ifA16R16G16B16, false, '7'}, {"pfm", ifR32F, false, 'f'},      {"pfm", ifB32G32R32F, false, 'F'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ext) + " " + FormatDisplayName(c.format) + (c.text ? " text" : ""));
        // Both options are set for every case, so that a text case does not leak into the binary
        // one that follows it.
        SetImagingOption(OptionPgmSaveBinary, c.text ? 0 : 1);
        SetImagingOption(OptionPpmSaveBinary, c.text ? 0 : 1);
        TImageData image;
        ASSERT_TRUE(CreateImageData(23, 5, c.format, image));
        if (GetFormatInfo(c.format)->IsFloatingPoint) {
            for (std::size_t i = 0; i < image.Bits.size() / 4; ++i) {
                // The values start at -3 and climb well past 1, so clamping to the 0 to 1 range on
                // either side would show up as a difference.
                const float v = static_cast<float>(i) * 0.37f - 3.0f;
                std::memcpy(&image.Bits[i * 4], &v, 4);
            }
        } else {
            // i * 7 alone repeats every 256 bytes. The added i / 5 shifts the pattern, so bytes or
            // rows that end up in the wrong place are less likely to match by chance.
            for (std::size_t i = 0; i < image.Bits.size(); ++i) image.Bits[i] = static_cast<std::uint8_t>(i * 7 + i / 5);
        }
        const Bytes file = Save(c.ext, image);
        // Proves that the option took effect. A text case saved as binary would otherwise still
        // pass the comparison below.
        EXPECT_EQ(file.at(1), c.magic);
        const TImageData loaded = Load(c.ext, file);
        EXPECT_EQ(loaded.Format, c.format);
        EXPECT_EQ(loaded.Bits, image.Bits);
    }
}

TEST_F(PortableMaps, SavedHeadersAndTextLines) {
    TImageData grey;
    ASSERT_TRUE(CreateImageData(100, 1, ifGray8, grey));
    std::fill(grey.Bits.begin(), grey.Bits.end(), std::uint8_t{255});
    SetImagingOption(OptionPgmSaveBinary, 0);
    const Bytes text = Save("pgm", grey);
    const std::string s(text.begin(), text.end());
    // The header takes 13 characters, so the samples begin at index 13. The search for the end of
    // the first sample line starts at 14 to get past the line feed at index 12.
    ASSERT_EQ(s.substr(0, 15), "P2\n100\n1\n255\n25");
    // 17 values of "255 " are 68 characters, the first count above 65.
    const std::size_t firstLine = s.find('\n', 14);
    // After 16 values the line has 64 characters and goes on; the 17th brings it to 68 and ends
    // it.
    EXPECT_EQ(firstLine - 13, 17u * 4);
    // 100 values fill five lines of 17 and leave 15 for the last, which also has to end in a line
    // feed.
    EXPECT_EQ(s.back(), '\n');

    TImageData rgba;
    ASSERT_TRUE(CreateImageData(2, 1, ifA8R8G8B8, rgba));
    rgba.Bits = {1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes pam = Save("pam", rgba);
    // The last 8 bytes are the two pixels, so cutting them off leaves the exact header.
    EXPECT_EQ(std::string(pam.begin(), pam.end() - 8),
              "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n");
    // Red and blue change places on the way to the file, while alpha stays last.
    EXPECT_EQ(Bytes(pam.end() - 8, pam.end()), (Bytes{3, 2, 1, 4, 7, 6, 5, 8}));

    TImageData fp;
    ASSERT_TRUE(CreateImageData(1, 1, ifR32F, fp));
    const Bytes pfm = Save("pfm", fp);
    // The one float takes the last 4 bytes. The -1 announces little-endian samples.
    EXPECT_EQ(std::string(pfm.begin(), pfm.end() - 4), "Pf\n1\n1\n-1\n");

    // Formats a map cannot hold are converted: float to 16-bit, palettes
    // (which carry alpha) to colour with alpha.
    TImageData indexed;
    ASSERT_TRUE(CreateImageData(2, 2, ifIndex8, indexed));
    EXPECT_EQ(Load("pam", Save("pam", indexed)).Format, ifA8R8G8B8);
    EXPECT_EQ(Load("pgm", Save("pgm", fp)).Format, ifGray16);
    // The palette's alpha is lost here, as the result has three channels.
    EXPECT_EQ(Load("pfm", Save("pfm", indexed)).Format, ifB32G32R32F);
}

// One file made by another tool and the reference it is held against. An empty raw skips the
// reference and checks that alpha equals grey instead.
struct ToolCase {
    const char* name;
    const char* make;   // a command line writing the file; FILE stands for its name
    const char* ext;
    TImageFormat loaded;
    const char* raw;    // ImageMagick's raw output of the same file
};

// Replaces every FILE, including the one in FILE.g, which gives names such as in.pam.g. The search
// restarts at the front each time, so the file name itself must not contain FILE or the loop would
// not end.
std::string Expand(std::string line, const std::string& file) {
    for (std::size_t at; (at = line.find("FILE")) != std::string::npos;) line.replace(at, 4, file);
    return line;
}

// Files written by ImageMagick and netpbm load as those tools decode them.
TEST_F(PortableMaps, FilesOfOtherToolsLoadAsTheyDecodeThem) {
    // One tool from each package is looked for, and without them the test is skipped and not
    // failed.
    if (!testsupport::HaveTool("convert") || !testsupport::HaveTool("pnmtopnm")) GTEST_SKIP() << "no tools";
    testsupport::TempDir dir;
    const ToolCase cases[] = {
        {"grey", "convert -size 19x7 gradient: -depth 8 FILE", "pgm", ifGray8, "-depth 8 gray"},
        {"grey 16", "convert -size 19x7 gradient: -depth 16 FILE", "pgm", ifGray16, "-depth 16 gray"},
        {"plain grey", "convert -size 19x7 gradient: -depth 8 -compress none FILE", "pgm", ifGray8, "-depth 8 gray"},
        {"colour", "convert -size 19x7 gradient:red-blue -depth 8 FILE", "ppm", ifR8G8B8, "-depth 8 rgb"},
        {"colour 16", "convert -size 19x7 gradient:red-blue -depth 16 FILE", "ppm", ifR16G16B16, "-depth 16 rgb"},
        {"plain colour from netpbm", "ppmpat -g2 19 7 | pnmtopnm -plain > FILE", "ppm", ifR8G8B8, "-depth 8 rgb"},
        {"plain bits from netpbm", "pbmmake -g 19 7 | pnmtopnm -plain > FILE", "pbm", ifGray8, "-depth 8 gray"},
        {"binary bits", "pbmmake -g 19 7 > FILE", "pbm", ifGray8, "-depth 8 gray"},
        {"alpha", "convert -size 19x7 gradient:red-blue -alpha set -channel A -fx 'i/w' +channel -depth 16 FILE",
         "pam", ifA16R16G16B16, "-depth 16 rgba"},
        {"grey alpha from netpbm", "pgmramp -lr 19 7 > FILE.g && pamstack -tupletype GRAYSCALE_ALPHA FILE.g FILE.g > FILE",
         "pam", ifA8Gray8, ""},
    };
    for (const ToolCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.File(std::string("in.") + c.ext);
        // ASSERT ends the test here, because without the file the checks that follow would mean
        // nothing.
        ASSERT_EQ(testsupport::RunCommand(Expand(c.make, file) + " 2>/dev/null"), 0);
        const TImageData image = Load(c.ext, testsupport::ReadAll(file));
        ASSERT_EQ(image.Format, c.loaded);
        // 19 is no multiple of 8: a packed bit row takes 3 bytes, of which the last holds 3 pixels
        // and 5 bits of padding. A loader that ignored row ends would drift from the second row
        // on.
        ASSERT_EQ(image.Width, 19);
        ASSERT_EQ(image.Height, 7);
        if (*c.raw == '\0') {
            // Grey stacked on itself: alpha equals grey.
            for (std::size_t i = 0; i < image.Bits.size(); i += 2) EXPECT_EQ(image.Bits[i], image.Bits[i + 1]);
            continue;
        }
        const std::string raw = dir.File("ref.raw");
        // Splits raw at its last blank: "-depth 16 rgb" gives the kind rgb, used as the output
        // prefix, and the option "-depth 16".
        const std::string kind = std::string(c.raw).substr(std::string(c.raw).rfind(' ') + 1);
        const std::string depth = std::string(c.raw).substr(0, std::string(c.raw).rfind(' '));
        // MSB matches FileOrder, which writes 16-bit samples high byte first. Without it the
        // 16-bit references could come out in the other order.
        ASSERT_EQ(testsupport::RunCommand("convert " + file + " " + depth + " -endian MSB " + kind + ":" + raw), 0);
        EXPECT_EQ(FileOrder(image), testsupport::ReadAll(raw));
    }
}

// Float maps from ImageMagick: rows bottom first, either byte order.
TEST_F(PortableMaps, FloatMapsOfImageMagickKeepTheirRowOrder) {
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    testsupport::TempDir dir;
    for (const char* endian : {"MSB", "LSB"}) {
        SCOPED_TRACE(endian);
        const std::string file = dir.File("g.pfm");
        ASSERT_EQ(testsupport::RunCommand(std::string("convert -size 3x4 gradient:white-black -endian ") + endian +
                                          " -define quantum:format=floating-point " + file),
                  0);
        const TImageData image = Load("pfm", testsupport::ReadAll(file));
        ASSERT_EQ(image.Format, ifR32F);  // a grey picture makes a grey map
        const std::vector<float> values = Floats(image);
        // The file stores the black bottom row first, so a loader that kept the file's order would
        // have 0 here. A wrong byte order would not give exactly 1 either.
        EXPECT_FLOAT_EQ(values.front(), 1.0f);  // the white top row is first in memory
        EXPECT_FLOAT_EQ(values.back(), 0.0f);
    }
}

// A grey float map is grey wherever it goes: netpbm's map loads as
// ImageMagick decodes it, and a grey picture saved as a float map reads back
// grey here and in netpbm.
TEST_F(PortableMaps, GreyFloatMapsStayGrey) {
    if (!testsupport::HaveTool("convert") || !testsupport::HaveTool("pamtopfm")) GTEST_SKIP() << "no tools";
    testsupport::TempDir dir;
    const std::string theirs = dir.File("theirs.pfm");
    ASSERT_EQ(testsupport::RunCommand("pgmramp -lr 9 4 | pamtopfm > " + theirs), 0);
    const TImageData loaded = Load("pfm", testsupport::ReadAll(theirs));
    ASSERT_EQ(loaded.Format, ifR32F);
    // Compared as RGBA, so a loader that put the grey into red alone would differ in the green and
    // blue bytes.
    EXPECT_EQ(AsRgba(loaded), ImageMagickRgba(dir, theirs));
    // Written as JPEG it is a grey JPEG, not a red one.
    auto* jpeg = FindFileFormatByClass<TJpegFileFormat>();
    ASSERT_NE(jpeg, nullptr);
    const std::string jpg = dir.File("grey.jpg");
    testsupport::WriteAll(jpg, testing::SaveToBytes(*jpeg, loaded));
    const Bytes decoded = ImageMagickRgba(dir, jpg);
    // Four bytes for each of 9 * 4 pixels. The loop reads up to i + 3 and the last check reads
    // byte 32, so the size has to be right first.
    ASSERT_EQ(decoded.size(), 4u * 9 * 4);
    for (std::size_t i = 0; i < decoded.size(); i += 4) {
        // A difference of 1 leaves room for rounding in the JPEG decoder. A picture with its grey
        // in red alone would be off by nearly the full sample value in the bright columns.
        EXPECT_NEAR(decoded[i], decoded[i + 1], 1) << "pixel " << i / 4;
        EXPECT_NEAR(decoded[i + 2], decoded[i + 1], 1) << "pixel " << i / 4;
    }
    // Byte 32 is the red of pixel 8, the last one in the top row. It makes sure that the loop
    // above did not pass on an all-black picture.
    EXPECT_GT(decoded[4 * 8], 200);  // the ramp's white end

    TImageData grey;
    ASSERT_TRUE(CreateImageData(9, 4, ifGray8, grey));
    // The 36 values run from 0 to 245 without wrapping, so each pixel has its own grey and a
    // flipped or shifted picture cannot match.
    for (std::size_t i = 0; i < grey.Bits.size(); ++i) grey.Bits[i] = static_cast<std::uint8_t>(i * 7);
    const std::string ours = dir.File("ours.pfm");
    testsupport::WriteAll(ours, Save("pfm", grey));
    // The map comes back as floats while the original has bytes, so both are turned into RGBA
    // before they are compared.
    EXPECT_EQ(AsRgba(Load("pfm", testsupport::ReadAll(ours))), AsRgba(grey));
    const std::string pgm = dir.File("netpbm.pgm");
    ASSERT_EQ(testsupport::RunCommand("pfmtopam -maxval 255 " + ours + " | pamtopnm > " + pgm), 0);
    const Bytes netpbm = testsupport::ReadAll(pgm);
    // Guards the iterator arithmetic below, which steps back 36 bytes from the end.
    ASSERT_GE(netpbm.size(), grey.Bits.size());
    // P5 is a grey map. Had the float map been saved as colour, netpbm would have written P6.
    EXPECT_EQ(std::string(netpbm.begin(), netpbm.begin() + 2), "P5");
    // Taking the pixels from the end of the file avoids parsing a header whose layout is up to
    // netpbm.
    EXPECT_EQ(Bytes(netpbm.end() - static_cast<std::ptrdiff_t>(grey.Bits.size()), netpbm.end()), grey.Bits);
}

// What we save reads in netpbm and decodes in ImageMagick as we hold it.
TEST_F(PortableMaps, SavedFilesDecodeTheSameInOtherTools) {
    // A round trip cannot reveal a mistake that saving and loading share, so the judges here are
    // programs with their own readers.
    if (!testsupport::HaveTool("convert") || !testsupport::HaveTool("pamfile")) GTEST_SKIP() << "no tools";
    testsupport::TempDir dir;
    struct Case {
        const char* ext;
        TImageFormat format;
        bool text;
        const char* raw;
    };
    const Case cases[] = {
        {"pgm", ifGray8, false, "-depth 8 gray"},       {"pgm", ifGray16, true, "-depth 16 gray"},
        {"ppm", ifR8G8B8, true, "-depth 8 rgb"},        {"ppm", ifR16G16B16, false, "-depth 16 rgb"},
        {"pam", ifA8R8G8B8, false, "-depth 8 rgba"},    {"pam", ifA16Gray16, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ext) + " " + FormatDisplayName(c.format));
        SetImagingOption(OptionPgmSaveBinary, c.text ? 0 : 1);
        SetImagingOption(OptionPpmSaveBinary, c.text ? 0 : 1);
        TImageData image;
        ASSERT_TRUE(CreateImageData(31, 6, c.format, image));
        for (std::size_t i = 0; i < image.Bits.size(); ++i) image.Bits[i] = static_cast<std::uint8_t>(i * 13 + i / 7);
        const std::string file = dir.File(std::string("ours.") + c.ext);
        testsupport::WriteAll(file, Save(c.ext, image));
        EXPECT_EQ(testsupport::RunCommand("pamfile " + file + " >/dev/null 2>&1"), 0);
        // The grey and alpha map has no raw reference, so for it the check by pamfile is all there
        // is.
        if (*c.raw == '\0') continue;
        const std::string kind = std::string(c.raw).substr(std::string(c.raw).rfind(' ') + 1);
        const std::string depth = std::string(c.raw).substr(0, std::string(c.raw).rfind(' '));
        ASSERT_EQ(testsupport::RunCommand("convert " + file + " " + depth + " -endian MSB " + kind + ":" +
                                          dir.File("ref.raw")),
                  0);
        EXPECT_EQ(FileOrder(image), testsupport::ReadAll(dir.File("ref.raw")));
    }
    // A float map we save is read by ImageMagick the right way up.
    TImageData fp;
    ASSERT_TRUE(CreateImageData(1, 2, ifR32F, fp));
    // White on top, black below. Two different rows are enough to tell the order, since an
    // upside-down file would decode as 0 255.
    const float rows[2] = {1.0f, 0.0f};
    std::memcpy(fp.Bits.data(), rows, sizeof rows);
    testsupport::WriteAll(dir.File("ours.pfm"), Save("pfm", fp));
    ASSERT_EQ(testsupport::RunCommand("convert " + dir.File("ours.pfm") + " -depth 8 gray:" + dir.File("ref.raw")), 0);
    EXPECT_EQ(testsupport::ReadAll(dir.File("ref.raw")), (Bytes{255, 0}));
}

}  // namespace
}  // namespace imaging
