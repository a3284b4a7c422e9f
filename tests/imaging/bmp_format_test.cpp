// Windows bitmaps: round trips of every saveable format, the layouts other
// writers produce, run-length data, and hostile headers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "base/stream.h"
#include "imaging/format_conversion.h"
#include "imaging/format_registry.h"
#include "imaging/formats/bmp.h"
#include "imaging/image_functions.h"
#include "imaging/startup.h"
#include "tests/imaging/format_bytes.h"
#include "tests/support/test_support.h"

namespace imaging {
namespace {

using testing::Bytes;

// Writes the low 16 bits of v, low byte first, as bitmap headers store their numbers. The checked
// at() throws on a wrong offset instead of writing past the buffer.
void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}
// Two halves, the low one first: 0x00012345 becomes 45 23 01 00.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, v);
    Put16(b, at + 2, v >> 16);
}
// The top byte is widened to unsigned before its shift, because a uint8_t promotes to int and a
// value from 0x80 up would reach the sign bit.
std::uint32_t Get32(const Bytes& b, std::size_t at) {
    return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) | (std::uint32_t{b.at(at + 3)} << 24);
}

// A bitmap file with a 40-byte info header: palette entries (4 bytes each)
// and pixel data follow as given; Offset points just after the palette.
Bytes MakeBmp(std::int32_t width, std::int32_t height, std::uint16_t bitCount, std::uint32_t compression,
              const Bytes& palette, const Bytes& pixels, std::uint32_t sizeImage = 0) {
    // 14 bytes of file header and 40 of info header. Fields not set below stay zero.
    Bytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    const auto offset = static_cast<std::uint32_t>(54 + palette.size());
    Put32(b, 2, static_cast<std::uint32_t>(offset + pixels.size()));
    Put32(b, 10, offset);
    Put32(b, 14, 40);
    Put32(b, 18, static_cast<std::uint32_t>(width));
    // The cast keeps the bit pattern: -2 is stored as 0xFFFFFFFE, and a reader that takes the
    // field as signed sees a top-down image.
    Put32(b, 22, static_cast<std::uint32_t>(height));
    Put16(b, 26, 1);
    Put16(b, 28, bitCount);
    Put32(b, 30, compression);
    Put32(b, 34, sizeImage);
    // The number of palette entries. An empty palette gives 0, which in this format stands for the
    // default count of the bit depth.
    Put32(b, 46, static_cast<std::uint32_t>(palette.size() / 4));
    b.insert(b.end(), palette.begin(), palette.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// A grey ramp palette of n entries.
Bytes RampPalette(int n) {
    // The fourth byte of an entry is the reserved one and stays 0; the loaded palette is still
    // expected to be opaque.
    Bytes p;
    for (int i = 0; i < n; ++i) p.insert(p.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                                                   static_cast<std::uint8_t>(i), 0});
    return p;
}

// The library is initialised once for the suite, and the registered bitmap format is looked up
// before each test. The fixture borrows that pointer and does not delete it. Tests make their
// files with MakeBmp or Save and read them back with Load.
class BitmapFormat : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitImagingLibrary(); }
    void SetUp() override {
        format = FindFileFormatByClass<TBitmapFileFormat>();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // pointer without checking it.
        ASSERT_NE(format, nullptr);
    }
    // Some tests switch run-length saving off with 0. Setting -1 here switches it on again even
    // after a failed assertion, so the option does not leak into the next test.
    void TearDown() override { SetImagingOption(OptionBitmapRLE, -1); }

    Bytes Save(const TImageData& image) { return testing::SaveToBytes(*format, image); }
    TImageData Load(const Bytes& bytes) { return testing::LoadFromBytes(*format, bytes); }

    TBitmapFileFormat* format = nullptr;
};

TEST_F(BitmapFormat, IdentityAndContentTest) {
    EXPECT_EQ(format->Name(), "Windows Bitmap Image");
    EXPECT_EQ(format->MasksText(), "*.bmp;*.dib");
    EXPECT_EQ(GetFileFormatAtIndex(0), format);
    Bytes file = MakeBmp(1, 1, 24, 0, {}, {1, 2, 3, 0});
    // 13 bytes are one short of the file header and 14 are just enough. The probe has to leave the
    // position at 0 in both cases, so that another format can be tried on the same data.
    for (std::size_t size : {13, 14}) {
        TMemoryHandleRec rec;
        InitMemoryHandle(file.data(), static_cast<std::int64_t>(size), rec);
        TIOContext context{&MemoryIOTable, &rec};
        EXPECT_EQ(format->TestFormat(context), size == 14);
        EXPECT_EQ(rec.Position, 0);
    }
}

// What is saved reads back as the same format, pixels and palette; odd
// widths exercise the row padding.
TEST_F(BitmapFormat, EverySaveableFormatRoundTrips) {
    // One format with the header values its file should carry. Compression 0 is plain data, 1 is
    // 8-bit run-length and 3 means that channel masks describe the pixels.
    struct Case {
        TImageFormat format;
        bool rle;
        std::uint16_t bitCount;
        std::uint32_t compression;
    };
    const Case cases[] = {{ifIndex8, true, 8, 1},      {ifIndex8, false, 8, 0},     {ifR5G6B5, false, 16, 3},
                          {ifA1R5G5B5, false, 16, 3},  {ifA4R4G4B4, false, 16, 3},  {ifX1R5G5B5, false, 16, 0},
                          {ifX4R4G4B4, false, 16, 3},  {ifR8G8B8, false, 24, 0},    {ifA8R8G8B8, false, 32, 0},
                          {ifX8R8G8B8, false, 32, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(FormatDisplayName(c.format) + (c.rle ? " RLE" : ""));
        SetImagingOption(OptionBitmapRLE, c.rle ? -1 : 0);
        TImageData image;
        // Seven pixels take 21 bytes at 24 bits, padded to 24; 14 bytes at 16 bits, padded to 16;
        // and 7 bytes at 8 bits, padded to 8.
        ASSERT_TRUE(CreateImageData(7, 5, c.format, image));
        for (std::size_t i = 0; i < image.Bits.size(); ++i) image.Bits[i] = static_cast<std::uint8_t>(i * 37 / 5);
        // Runs for the encoder to find.
        std::fill(image.Bits.begin(), image.Bits.begin() + 12, std::uint8_t{9});
        // Unused top bits and fourth bytes stay zero where the format has none.
        if (c.format == ifX1R5G5B5)
            for (std::size_t i = 1; i < image.Bits.size(); i += 2) image.Bits[i] &= 0x7F;
        // The loader tells X8R8G8B8 from A8R8G8B8 by these bytes, so a single non-zero one would
        // bring the image back in the other format.
        if (c.format == ifX8R8G8B8)
            for (std::size_t i = 3; i < image.Bits.size(); i += 4) image.Bits[i] = 0;
        if (c.format == ifX4R4G4B4)
            for (std::size_t i = 1; i < image.Bits.size(); i += 2) image.Bits[i] &= 0x0F;
        // Red, green and blue differ within an entry, so a swapped channel shows up. Alpha is 255
        // because palettes come back opaque from a file.
        for (std::size_t i = 0; i < image.Palette.size(); ++i)
            image.Palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 7, 255};

        const Bytes file = Save(image);
        EXPECT_EQ(file[28], c.bitCount);
        EXPECT_EQ(Get32(file, 30), c.compression);
        // Offset 2 holds the size of the whole file, which is known only once the run-length data
        // has been written.
        EXPECT_EQ(Get32(file, 2), file.size());
        const TImageData loaded = Load(file);
        EXPECT_EQ(loaded.Format, c.format);
        EXPECT_EQ(loaded.Bits, image.Bits);
        EXPECT_EQ(loaded.Palette, image.Palette);
    }
}

TEST_F(BitmapFormat, HeadersOfSaves) {
    TImageData argb;
    ASSERT_TRUE(CreateImageData(3, 2, ifA8R8G8B8, argb));
    Bytes file = Save(argb);
    EXPECT_EQ(Get32(file, 14), 40u);
    EXPECT_EQ(Get32(file, 30), 0u);
    EXPECT_EQ(file[28], 32);
    // Offset 38 is the horizontal resolution in pixels per metre.
    EXPECT_EQ(Get32(file, 38), 2835u);

    TImageData a1;
    ASSERT_TRUE(CreateImageData(3, 2, ifA1R5G5B5, a1));
    file = Save(a1);
    // One bit of alpha needs a mask of its own. The header grows to 108 bytes and carries four
    // masks from offset 54 on, in the order red, green, blue, alpha.
    EXPECT_EQ(Get32(file, 14), 108u);
    EXPECT_EQ(Get32(file, 30), 3u);
    EXPECT_EQ(Get32(file, 54), 0x7C00u);
    EXPECT_EQ(Get32(file, 58), 0x03E0u);
    EXPECT_EQ(Get32(file, 62), 0x001Fu);
    EXPECT_EQ(Get32(file, 66), 0x8000u);

    // Indexed with RLE: the data ends with the end-of-bitmap pair; without
    // it rows are padded to four bytes.
    TImageData indexed;
    ASSERT_TRUE(CreateImageData(3, 2, ifIndex8, indexed));
    file = Save(indexed);
    EXPECT_EQ(file[file.size() - 2], 0);
    EXPECT_EQ(file[file.size() - 1], 1);
    // Without run-length data the size can be worked out: 54 header bytes, 256 palette entries of
    // 4 bytes, and two rows of 3 pixels padded to 4, which makes 1086.
    SetImagingOption(OptionBitmapRLE, 0);
    file = Save(indexed);
    EXPECT_EQ(file.size(), 54u + 1024u + 2 * 4);

    // A floating-point image with alpha goes through A8R8G8B8.
    TImageData fp;
    ASSERT_TRUE(CreateImageData(2, 2, ifA32R32G32B32F, fp));
    EXPECT_EQ(Save(fp)[28], 32);
}

TEST_F(BitmapFormat, UncompressedLayouts) {
    // 24-bit bottom-up, width 3: 9 data bytes and 3 padding bytes per row.
    TImageData rgb = Load(MakeBmp(3, 2, 24, 0, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0,  //
                                                  11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0}));
    EXPECT_EQ(rgb.Format, ifR8G8B8);
    // The first row in the file is the bottom row of the image, so the rows swap places and the
    // padding is dropped.
    EXPECT_EQ(rgb.Bits, (Bytes{11, 12, 13, 14, 15, 16, 17, 18, 19, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Height -2: rows stored top-down.
    TImageData topDown = Load(MakeBmp(1, -2, 8, 0, RampPalette(4), {1, 0, 0, 0, 2, 0, 0, 0}));
    // Each row holds one pixel and three padding bytes. A negative height makes the first stored
    // row the top one, so 1 comes before 2.
    EXPECT_EQ(topDown.Bits, (Bytes{1, 2}));
    EXPECT_EQ(topDown.Palette[2], (TColor32Rec{2, 2, 2, 255}));
    // 32-bit: fourth bytes all zero mean no alpha; one non-zero keeps it.
    EXPECT_EQ(Load(MakeBmp(2, 1, 32, 0, {}, {1, 2, 3, 0, 4, 5, 6, 0})).Format, ifX8R8G8B8);
    EXPECT_EQ(Load(MakeBmp(2, 1, 32, 0, {}, {1, 2, 3, 0, 4, 5, 6, 1})).Format, ifA8R8G8B8);
    // 16-bit without bit fields: alpha only when a top bit is set.
    EXPECT_EQ(Load(MakeBmp(2, 1, 16, 0, {}, {1, 0x7F, 2, 0x00})).Format, ifX1R5G5B5);
    EXPECT_EQ(Load(MakeBmp(2, 1, 16, 0, {}, {1, 0x80, 2, 0x00})).Format, ifA1R5G5B5);
    // 16-bit bit fields with red mask F800.
    Bytes r565 = MakeBmp(2, 1, 16, 3, {}, {0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0, 1, 2, 3, 4});
    // The three masks take 12 bytes after the 54 header bytes, so the pixels begin at 66. MakeBmp
    // had set the offset to 54, where the masks are.
    Put32(r565, 10, 66);
    EXPECT_EQ(Load(r565).Format, ifR5G6B5);
    // 1-bit and 4-bit pixels become one index each.
    EXPECT_EQ(Load(MakeBmp(10, 1, 1, 0, RampPalette(2), {0xA5, 0x40, 0, 0})).Bits,
              (Bytes{1, 0, 1, 0, 0, 1, 0, 1, 0, 1}));
    // The high nibble comes first; the low nibble of the second byte is padding.
    EXPECT_EQ(Load(MakeBmp(3, 1, 4, 0, RampPalette(16), {0x12, 0x30, 0, 0})).Bits, (Bytes{1, 2, 3}));
}

// A file cut inside a row keeps every whole pixel that row holds, at every
// depth; the rest of the image stays black.
TEST_F(BitmapFormat, RowCutShortKeepsItsWholePixels) {
    // In the 24-bit case the second row has 5 bytes left: 11, 12, 13 make one whole pixel, while
    // 14 and 15 are part of a broken one and have to be dropped. The 32-bit row keeps 4 of its 7
    // bytes and the 16-bit row 2 of 3.
    struct Case {
        const char* name;
        std::uint16_t bitCount;
        Bytes pixels;    // one full row (3 pixels, padded), then the cut one
        Bytes expected;  // image rows top-down: the cut row first
    };
    const Case cases[] = {
        {"24-bit", 24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15},
         {11, 12, 13, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"32-bit", 32, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 21, 22, 23, 24, 25, 26, 27},
         {21, 22, 23, 24, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"16-bit", 16, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9}, {7, 8, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6}},
        {"8-bit", 8, {1, 2, 3, 0, 4, 5}, {4, 5, 0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        const Bytes palette = c.bitCount == 8 ? RampPalette(8) : Bytes{};
        const TImageData image = Load(MakeBmp(3, 2, c.bitCount, 0, palette, c.pixels));
        // Fatal, so that a wrong height stops the test before the bytes are compared.
        ASSERT_EQ(image.Height, 2) << c.name;
        EXPECT_EQ(image.Bits, c.expected) << c.name;
    }
}

// The older 12-byte info header stores width and height as 16-bit numbers and uses three bytes for
// a palette entry, without a reserved one.
TEST_F(BitmapFormat, CoreHeaderWithThreeBytePalette) {
    Bytes b(26, 0);
    b[0] = 'B';
    b[1] = 'M';
    // 14 + 12 header bytes and two entries of 3 bytes put the pixels at offset 32.
    Put32(b, 10, 26 + 6);
    Put32(b, 14, 12);
    Put16(b, 18, 2);  // width
    Put16(b, 20, 1);  // height
    Put16(b, 22, 1);
    Put16(b, 24, 1);  // bit count
    b.insert(b.end(), {10, 20, 30, 40, 50, 60, 0x40, 0, 0, 0});
    const TImageData image = Load(b);
    EXPECT_EQ(image.Bits, (Bytes{0, 1}));
    EXPECT_EQ(image.Palette[0], (TColor32Rec{10, 20, 30, 255}));
    EXPECT_EQ(image.Palette[1], (TColor32Rec{40, 50, 60, 255}));
    // Entries beyond the two in the file have to be opaque as well.
    EXPECT_EQ(image.Palette[200].A, 255);
}

TEST_F(BitmapFormat, RunLengthDecoding) {
    struct Case {
        const char* name;
        bool rle4;
        std::int32_t width, height;
        Bytes data;
        Bytes expected;  // rows top to bottom; the data is bottom-up
        bool whole;      // the data reaches its end or fills the last row
    };
    // In the data, a count above 0 starts a run, while 0 starts an escape: 0 ends the line, 1 ends
    // the bitmap, 2 is a delta and 3 or more is an absolute run padded to an even length. In the
    // delta case, 7 is written at x = 0, the delta (2, 1) moves from x = 1 to x = 3 and one row
    // up, and 8 lands at the end of the top row. In the 4-bit case, the run 3, 0x12 alternates its
    // nibbles: 1, 2, 1.
    const Case cases[] = {
        {"run and padded absolute run", false, 6, 1, {3, 0x41, 0, 3, 1, 2, 3, 0, 0, 1}, {0x41, 0x41, 0x41, 1, 2, 3},
         true},
        {"delta moves right and on", false, 4, 2, {1, 7, 0, 2, 2, 1, 1, 8, 0, 1}, {0, 0, 0, 8, 7, 0, 0, 0}, true},
        {"run cut at the row's end", false, 2, 1, {200, 5, 0, 1}, {5, 5}, true},
        {"absolute run cut at the data's end", false, 4, 1, {0, 4, 1, 2}, {1, 2, 0, 0}, false},
        {"delta beyond the image", false, 2, 2, {0, 2, 255, 255, 1, 9}, {0, 0, 0, 0}, true},
        {"delta without its bytes", false, 2, 1, {1, 3, 0, 2, 1}, {3, 0}, false},
        {"rows missing after an end of line", false, 2, 2, {2, 4, 0, 0}, {0, 0, 4, 4}, false},
        {"4-bit run and absolute run", true, 7, 1, {3, 0x12, 0, 4, 0x34, 0x56}, {1, 2, 1, 3, 4, 5, 6}, true},
        {"4-bit odd absolute run", true, 4, 1, {0, 3, 0x56, 0x70, 1, 0x80}, {5, 6, 7, 8}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at zero, so pixels skipped by a delta or lost to a cut appear as 0 in the
        // expected rows.
        Bytes pixels(static_cast<std::size_t>(c.width * c.height), 0);
        EXPECT_EQ(detail::DecodeBitmapRLE(c.data, c.rle4, true, c.width, c.height, pixels.data()), c.whole);
        EXPECT_EQ(pixels, c.expected);
    }
}

TEST_F(BitmapFormat, RunLengthEncoding) {
    struct Case {
        Bytes row;
        Bytes encoded;
    };
    // After a 0, the counts 0 to 2 are escapes, so an absolute run needs at least three pixels.
    // That is why the leading 1, 2 of the second row become two runs of length one. Three literals
    // get a padding byte, four do not.
    const Case cases[] = {{{5, 5, 5, 1, 2, 3}, {3, 5, 0, 3, 1, 2, 3, 0}},
                          {{1, 2, 3, 3, 3}, {1, 1, 1, 2, 3, 3}},
                          {{1, 2, 3, 4}, {0, 4, 1, 2, 3, 4}},
                          {{9}, {1, 9}}};
    for (const Case& c : cases) {
        Bytes out;
        detail::EncodeBitmapRLE8Row(c.row.data(), static_cast<std::int32_t>(c.row.size()), out);
        EXPECT_EQ(out, c.encoded);
    }
    // Long runs split at 255.
    Bytes out;
    // Run lengths are stored in one byte, so 300 pixels of value 4 need two runs, 255 + 45.
    const Bytes row(300, 4);
    detail::EncodeBitmapRLE8Row(row.data(), 300, out);
    EXPECT_EQ(out, (Bytes{255, 4, 45, 4}));
}

// Each header that used to read out of bounds, allocate absurdly or load a
// blank image is refused.
TEST_F(BitmapFormat, HostileHeadersAreRefused) {
    // Changes just the info header size at offset 14 of an ordinary 24-bit file, so that a refusal
    // has to come from that field.
    auto withInfoSize = [](std::uint32_t size) {
        Bytes b = MakeBmp(1, 1, 24, 0, {}, {1, 2, 3, 0});
        Put32(b, 14, size);
        return b;
    };
    struct Case {
        const char* name;
        Bytes file;
    };
    // INT_MIN has no positive counterpart in 32 bits, so turning its sign for a top-down image
    // would overflow. A width of 0x7FFFFFFF at 4 bytes per pixel gives a row of over 8 billion
    // bytes, too large for 32-bit arithmetic. The truncated file has 16 bytes and ends in the
    // middle of the info size field.
    const Case cases[] = {
        {"info size 8", withInfoSize(8)},
        {"info size 14", withInfoSize(14)},
        {"width 0", MakeBmp(0, 1, 24, 0, {}, {})},
        {"width -1", MakeBmp(-1, 1, 24, 0, {}, {})},
        {"height 0", MakeBmp(1, 0, 24, 0, {}, {})},
        {"height INT_MIN", MakeBmp(1, INT_MIN, 24, 0, {}, {})},
        {"row size overflow", MakeBmp(0x7FFFFFFF, 2, 32, 0, {}, {})},
        {"bit count 7", MakeBmp(1, 1, 7, 0, {}, {0, 0, 0, 0})},
        {"unknown compression", MakeBmp(1, 1, 24, 4, {}, {1, 2, 3, 0})},
        {"RLE8 at 24 bits", MakeBmp(2, 1, 24, 1, {}, {2, 7, 0, 1})},
        {"RLE4 at 8 bits", MakeBmp(2, 1, 8, 2, RampPalette(4), {2, 0x12, 0, 1})},
        {"truncated header", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0}},
    };
    for (const Case& c : cases) {
        TDynImageDataArray images;
        EXPECT_THROW(format->LoadFromMemory(c.file.data(), static_cast<std::int64_t>(c.file.size()), images, true),
                     EImagingError)
            << c.name;
        // A refused file must not leave a half-built image in the list.
        EXPECT_TRUE(images.empty()) << c.name;
    }
}

TEST_F(BitmapFormat, CompressedSizeIsClampedToTheData) {
    // The first claim is negative when taken as a signed 32-bit number and the second is the
    // largest positive one. The third cuts the data to the pair 3, 2, which still fills the row of
    // three pixels, so the missing end marker does no harm.
    for (std::uint32_t claimed : {0xFFFFFFF0u, 0x7FFFFFFFu, 2u}) {
        const TImageData image = Load(MakeBmp(3, 1, 8, 1, RampPalette(4), {3, 2, 0, 1}, claimed));
        EXPECT_EQ(image.Bits, (Bytes{2, 2, 2})) << claimed;
    }
    // Offset beyond the end: the pixels stay as created.
    Bytes far = MakeBmp(2, 1, 8, 1, RampPalette(4), {2, 1, 0, 1});
    // Moves the pixel data far past the end of the file while the headers stay valid.
    Put32(far, 10, 100000);
    EXPECT_EQ(Load(far).Bits, (Bytes{0, 0}));
}

// Files of another writer: run-length 8-bit, 4-bit and 1-bit palettes,
// and its default 124-byte headers with and without alpha.
TEST_F(BitmapFormat, LoadsImageMagickFiles) {
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    testsupport::TempDir dir;
    struct Case {
        const char* name;
        const char* options;
        std::uint16_t bitCount;
        std::uint32_t compression;
        TImageFormat loaded;
    };
    // At 21 pixels a row needs padding at 24 bits (63 bytes to 64), at 4 bits (11 to 12) and at 1
    // bit (3 to 4). The expected bit count and compression make sure that the tool wrote the
    // layout the case is meant to cover.
    const Case cases[] = {
        {"rle8.bmp", "plasma:fractal -seed 3 -colors 40 -compress RLE BMP3:", 8, 1, ifIndex8},
        {"four.bmp", "plasma:fractal -seed 3 -colors 9 -type palette BMP3:", 4, 0, ifIndex8},
        {"mono.bmp", "gradient: -type bilevel BMP:", 1, 0, ifIndex8},
        {"rgb.bmp", "gradient:red-blue BMP:", 24, 0, ifR8G8B8},
        {"alpha.bmp", "gradient:red-blue -alpha set -channel A -evaluate set 50% +channel BMP:", 32, 3, ifA8R8G8B8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bmp = dir.File(c.name);
        const std::string make = "convert -size 21x9 " + std::string(c.options) + bmp + " >/dev/null 2>&1";
        ASSERT_EQ(testsupport::RunCommand(make), 0);
        // The tool decodes its own bitmap to raw RGBA bytes, and these serve as the reference for
        // our loader.
        ASSERT_EQ(testsupport::RunCommand("convert " + bmp + " -depth 8 RGBA:" + dir.File("ref.rgba")), 0);
        const Bytes file = testsupport::ReadAll(bmp);
        EXPECT_EQ(file.at(28), c.bitCount);
        EXPECT_EQ(Get32(file, 30), c.compression);
        TImageData image = Load(file);
        ASSERT_EQ(image.Format, c.loaded);
        ASSERT_TRUE(ConvertImageFormat(image, ifA8R8G8B8));
        Bytes rgba;
        // Pixels lie in memory as blue, green, red, alpha, while the reference has red first, so
        // bytes 0 and 2 of each pixel change places.
        for (std::size_t i = 0; i < image.Bits.size(); i += 4)
            rgba.insert(rgba.end(), {image.Bits[i + 2], image.Bits[i + 1], image.Bits[i], image.Bits[i + 3]});
        EXPECT_EQ(rgba, testsupport::ReadAll(dir.File("ref.rgba")));
    }
}

// Our files read the same in another reader.
TEST_F(BitmapFormat, SavedFilesReadTheSameInImageMagick) {
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    testsupport::TempDir dir;
    for (TImageFormat f : {ifIndex8, ifR8G8B8, ifR5G6B5}) {
        SCOPED_TRACE(FormatDisplayName(f));
        TImageData image;
        ASSERT_TRUE(CreateImageData(9, 4, f, image));
        // Bytes repeat in groups of three, so the indexed image gives the run-length encoder runs
        // to work on.
        for (std::size_t i = 0; i < image.Bits.size(); ++i) image.Bits[i] = static_cast<std::uint8_t>(i / 3 * 11);
        for (std::size_t i = 0; i < image.Palette.size(); ++i)
            image.Palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3), 50, 255};
        testsupport::WriteAll(dir.File("ours.bmp"), Save(image));
        ASSERT_EQ(testsupport::RunCommand("convert " + dir.File("ours.bmp") + " -depth 8 RGB:" + dir.File("ref.rgb")),
                  0);
        TImageData rgb;
        ASSERT_TRUE(CloneImageData(image, rgb));
        ASSERT_TRUE(ConvertImageFormat(rgb, ifR8G8B8));
        Bytes expected;
        for (std::size_t i = 0; i < rgb.Bits.size(); i += 3)
            expected.insert(expected.end(), {rgb.Bits[i + 2], rgb.Bits[i + 1], rgb.Bits[i]});
        // Readers widen 5- and 6-bit channels with slightly different rounding.
        const Bytes theirs = testsupport::ReadAll(dir.File("ref.rgb"));
        // Checked first and fatally, since the loop below indexes both arrays by the size of one.
        ASSERT_EQ(theirs.size(), expected.size());
        const int tolerance = f == ifR5G6B5 ? 2 : 0;
        for (std::size_t i = 0; i < theirs.size(); ++i) ASSERT_NEAR(theirs[i], expected[i], tolerance) << i;
    }
}

TEST_F(BitmapFormat, SavesThroughFilesAndRefusesATooSmallBlock) {
    testsupport::TempDir dir;
    TImageData image;
    ASSERT_TRUE(CreateImageData(16, 16, ifR8G8B8, image));
    image.Bits[5] = 77;
    ASSERT_TRUE(SaveImageToFile(dir.File("a.bmp"), image));
    TImageData loaded;
    ASSERT_TRUE(LoadImageFromFile(dir.File("a.bmp"), loaded));
    EXPECT_EQ(loaded.Bits, image.Bits);

    // 16 x 16 pixels of 3 bytes are 768 bytes before any header, so 100 bytes cannot hold the file
    // and the save has to throw.
    Bytes block(100);
    std::int64_t size = static_cast<std::int64_t>(block.size());
    EXPECT_THROW(format->SaveToMemory(block.data(), size, std::span<const TImageData>(&image, 1), true),
                 EImagingError);
}

// Writes the fuzz target's seeds; run by hand when the generators change.
TEST_F(BitmapFormat, DISABLED_WriteFuzzSeeds) {
    // The DISABLED_ prefix keeps this out of normal runs, as it writes into the source tree. The
    // folder has to exist beforehand, because nothing here creates it.
    const std::string dir = std::string(QV_SOURCE_DIR) + "/fuzz/corpus/fuzz_bmp_load/";
    // Packs a run, a padded absolute run, an end of line, a delta and the end marker into one
    // short stream, so that a fuzzer starts with the escapes at hand.
    const Bytes rle8 = {3, 1, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 2, 1, 0, 1};
    testsupport::WriteAll(dir + "rle8.bmp", MakeBmp(6, 2, 8, 1, RampPalette(4), rle8));
    testsupport::WriteAll(dir + "rle4.bmp", MakeBmp(7, 1, 4, 2, RampPalette(16), {3, 0x12, 0, 4, 0x34, 0x56, 0, 1}));
    testsupport::WriteAll(dir + "four.bmp", MakeBmp(3, 1, 4, 0, RampPalette(16), {0x12, 0x30, 0, 0}));
    testsupport::WriteAll(dir + "mono.bmp", MakeBmp(10, 1, 1, 0, RampPalette(2), {0xA5, 0x40, 0, 0}));
    // Nine data bytes padded to 12, times two rows, make the 24 bytes. The negative height adds a
    // top-down file to the seeds.
    testsupport::WriteAll(dir + "rgb24.bmp", MakeBmp(3, -2, 24, 0, {}, Bytes(24, 7)));
    TImageData a1;
    ASSERT_TRUE(CreateImageData(3, 2, ifA1R5G5B5, a1));
    // Saved by our own writer, because MakeBmp has no support for the 108-byte header with an
    // alpha mask.
    testsupport::WriteAll(dir + "a1r5g5b5.bmp", Save(a1));
}

}  // namespace
}  // namespace imaging
