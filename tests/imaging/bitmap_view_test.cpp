/*
 * Exercises the exchange of pixels between TImageData and a TBitmapView in both directions, with
 * an in-memory bitmap standing in for a GUI one. Sample images go out through ImageDataToBitmap,
 * which chooses the bitmap's layout, and return through BitmapToImageData, which chooses the image
 * format. The tests then compare formats, pixels, palettes and the alpha flag. The bitmap also
 * counts requests to change its layout, which shows whether a conversion had to ask for one.
 * Further tests cover packed pixels, short palettes, empty or invalid input and a layout that is
 * refused.
 */
#include "imaging/bitmap_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/format_conversion.h"
#include "imaging/image_functions.h"
#include "tests/imaging/sample_pictures.h"

namespace {

using namespace imaging;
using imaging::testing::MaxChannelDifference;
using imaging::testing::SamplePicture;
using enum TBitmapPixelFormat;

// Gives the storage size of a pixel, so 15-bit pixels count as 16. Layouts without a known size
// give 0, which makes SetSize compute a stride of 0 and hold no pixel bytes.
std::int32_t BitsPerPixel(TBitmapPixelFormat format) {
    switch (format) {
        case pf1bit: return 1;
        case pf4bit: return 4;
        case pf8bit: return 8;
        case pf15bit:
        case pf16bit: return 16;
        case pf24bit: return 24;
        case pf32bit: return 32;
        default: return 0;
    }
}

// A bitmap in memory with rows padded to four bytes, as GUI bitmaps have
// them, so that a copy that takes the padding for pixels shows. The two
// layouts of the GUI's own cannot be converted here: formats that
// never need it must not ask.
class TMemoryBitmap : public TBitmapView {
public:
    TMemoryBitmap() = default;
    TMemoryBitmap(std::int32_t width, std::int32_t height, TBitmapPixelFormat format) {
        // The class is named because a virtual call in a constructor does not reach an override in
        // a derived class.
        TMemoryBitmap::SetSize(width, height, format);
    }

    std::int32_t Width() const override { return m_width; }
    std::int32_t Height() const override { return m_height; }
    TBitmapPixelFormat PixelFormat() const override { return m_format; }
    bool AlphaDefined() const override { return m_alpha; }
    void SetAlphaDefined(bool defined) override { m_alpha = defined; }

    // Resizing discards pixels, palette and alpha flag, so a caller has to set the palette and the
    // flag after this call, not before it.
    void SetSize(std::int32_t width, std::int32_t height, TBitmapPixelFormat format) override {
        m_width = width;
        m_height = height;
        m_format = format;
        m_alpha = false;
        m_palette.clear();
        // Rounds the row up to whole 32-bit words. Five 24-bit pixels need 120 bits: (120 + 31) /
        // 32 = 4 words, or 16 bytes, of which 15 hold pixels and one is padding.
        m_stride = (width * BitsPerPixel(format) + 31) / 32 * 4;
        // Padding filled, so that bytes read from it show in the result.
        m_bits.assign(static_cast<std::size_t>(m_stride) * static_cast<std::size_t>(height), 0xA5);
    }
    // Counts the request and leaves the layout as it was, so a converter that asks still finds the
    // old layout afterwards.
    void ChangePixelFormat(TBitmapPixelFormat) override { ++ChangeRequests; }

    // Rows lie top down in one block, and the row number is not checked. SetSize may reallocate
    // the block, so a pointer must not be kept across it.
    const std::uint8_t* ScanLine(std::int32_t row) const override { return m_bits.data() + row * m_stride; }
    std::uint8_t* ScanLine(std::int32_t row) override { return m_bits.data() + row * m_stride; }
    std::vector<TBitmapPaletteEntry> Palette() const override { return m_palette; }
    void SetPalette(std::span<const TBitmapPaletteEntry> entries) override {
        m_palette.assign(entries.begin(), entries.end());
    }

    /// Pretends to hold pixels in a layout of the GUI's own.
    void SetLayout(TBitmapPixelFormat format) { m_format = format; }
    // Runs on through SetSize, so it covers the whole life of the bitmap.
    int ChangeRequests = 0;

private:
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_stride = 0;
    TBitmapPixelFormat m_format = pf24bit;
    bool m_alpha = false;
    std::vector<std::uint8_t> m_bits;
    std::vector<TBitmapPaletteEntry> m_palette;
};

// 5 x 3 pixels: rows that are no whole number of 4-byte words in most
// layouts.
TImageData Sample(TImageFormat format) { return SamplePicture(5, 3, format); }

// Index8 with 256 palette entries, entry 0 with the given alpha.
TImageData IndexedSample(std::uint8_t alphaOfEntry0) {
    TImageData image;
    EXPECT_TRUE(CreateImageData(5, 3, ifIndex8, image));
    // Red rises, green falls and blue wraps modulo 256 (entry 40 has 280 - 256 = 24), so a shifted
    // palette or swapped channels would show.
    for (std::size_t i = 0; i < 256; ++i)
        image.Palette[i] = MakeColor32(255, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                       static_cast<std::uint8_t>(i * 7));
    image.Palette[0].A = alphaOfEntry0;
    // The 15 indices are all different: 0, 40, up to 240, then 280 wraps to 24, and so on. The
    // first pixel uses entry 0, the one whose alpha the caller chooses.
    for (std::size_t i = 0; i < image.Bits.size(); ++i) image.Bits[i] = static_cast<std::uint8_t>(i * 40);
    return image;
}

// X8R8G8B8 whose X bytes are 0, as most loaders leave them.
TImageData ZeroXSample() {
    TImageData image = Sample(ifX8R8G8B8);
    // The X byte is the last of each four-byte pixel, hence the start at 3 and the step of 4.
    for (std::size_t i = 3; i < image.Bits.size(); i += 4) image.Bits[i] = 0;
    return image;
}

TEST(BitmapExchange, EachImageFormatGoesToItsBitmapLayoutAndComesBack) {
    // One row of the table: the image sent out, the layout and alpha flag expected on the bitmap,
    // the format expected on return, and the largest channel difference allowed.
    struct Case {
        std::string name;
        TImageData image;
        TBitmapPixelFormat layout;
        bool alpha;
        TImageFormat readBack;
        int tolerance;
    };
    std::vector<Case> cases;
    cases.push_back({"Index8", IndexedSample(255), pf8bit, false, ifIndex8, 0});
    // A single palette entry that is not opaque is enough to send the picture out as 32 bits with
    // alpha instead of 8 bits with a palette.
    cases.push_back({"Index8 palette alpha", IndexedSample(0), pf32bit, true, ifA8R8G8B8, 0});
    cases.push_back({"R5G6B5", Sample(ifR5G6B5), pf16bit, false, ifR5G6B5, 0});
    cases.push_back({"R8G8B8", Sample(ifR8G8B8), pf24bit, false, ifR8G8B8, 0});
    cases.push_back({"A8R8G8B8", Sample(ifA8R8G8B8), pf32bit, true, ifA8R8G8B8, 0});
    cases.push_back({"X8R8G8B8, X bytes 0", ZeroXSample(), pf32bit, false, ifA8R8G8B8, 0});
    // Gray values go out as 8-bit indices and return as Index8, so the formats differ and the
    // colours are compared rather than the raw bytes.
    cases.push_back({"Gray8", Sample(ifGray8), pf8bit, false, ifIndex8, 0});
    cases.push_back({"A16R16G16B16", Sample(ifA16R16G16B16), pf32bit, true, ifA8R8G8B8, 0});
    // Floating-point channels are reduced to 8 bits, so a rounding step of 1 is allowed.
    cases.push_back({"A32R32G32B32F", Sample(ifA32R32G32B32F), pf32bit, true, ifA8R8G8B8, 1});
    cases.push_back({"A1R5G5B5", Sample(ifA1R5G5B5), pf32bit, true, ifA8R8G8B8, 0});
    // Green goes from 5 to 6 bits on the way through the 16-bit layout, so its widened value can
    // shift slightly.
    cases.push_back({"X1R5G5B5", Sample(ifX1R5G5B5), pf16bit, false, ifR5G6B5, 4});
    cases.push_back({"Binary", Sample(ifBinary), pf32bit, true, ifA8R8G8B8, 0});
    cases.push_back({"R16G16B16", Sample(ifR16G16B16), pf24bit, false, ifR8G8B8, 0});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bitsBefore = c.image.Bits;
        TMemoryBitmap bitmap;
        ImageDataToBitmap(c.image, bitmap);
        EXPECT_EQ(c.layout, bitmap.PixelFormat());
        EXPECT_EQ(c.alpha, bitmap.AlphaDefined());
        EXPECT_EQ(5, bitmap.Width());
        EXPECT_EQ(3, bitmap.Height());
        EXPECT_EQ(bitsBefore, c.image.Bits) << "the caller's image changed";

        TImageData back;
        BitmapToImageData(bitmap, back);
        // Stops the test here, since the comparison below reads the pixels of the returned image.
        ASSERT_TRUE(IsImageValid(back));
        EXPECT_EQ(c.readBack, back.Format);
        EXPECT_LE(MaxChannelDifference(c.image, back), c.tolerance);
        // Raw bytes can be compared only when the format survived the trip; this is stricter than
        // the tolerance above.
        if (c.image.Format == back.Format) {
            EXPECT_EQ(c.image.Bits, back.Bits);
        }
        // Each format in the table maps to a layout the converter handles itself, so the bitmap
        // must not be asked to change.
        EXPECT_EQ(0, bitmap.ChangeRequests);
    }
}

TEST(BitmapExchange, UndefinedXBytesBecomeFullyOpaqueInTheBitmap) {
    TMemoryBitmap bitmap;
    ImageDataToBitmap(ZeroXSample(), bitmap);
    // Byte x * 4 + 3 is the fourth byte of pixel x. The sample holds 0 there, so a plain copy of
    // the rows would fail.
    for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 0; x < 5; ++x) EXPECT_EQ(0xFF, bitmap.ScanLine(y)[x * 4 + 3]);
}

TEST(BitmapExchange, PackedBitmapsAreWidenedToEightBitsWithTheirPalette) {
    struct Case {
        TBitmapPixelFormat layout;
        std::int32_t width;
        std::int32_t entries;
    };
    // Both widths end a row inside a byte: 11 one-bit pixels take 2 bytes with 5 bits over, and 5
    // four-bit pixels take 3 bytes with 4 bits over.
    for (const Case c : {Case{pf1bit, 11, 2}, Case{pf4bit, 5, 16}}) {
        SCOPED_TRACE(BitsPerPixel(c.layout));
        TMemoryBitmap bitmap(c.width, 2, c.layout);
        std::vector<TBitmapPaletteEntry> palette;
        for (std::int32_t i = 0; i < c.entries; ++i)
            palette.push_back({static_cast<std::uint8_t>(10 + i), static_cast<std::uint8_t>(20 + i),
                               static_cast<std::uint8_t>(30 + i), 0});
        bitmap.SetPalette(palette);
        // Pixel x of row y has index (x + y) modulo the palette size.
        const int bits = BitsPerPixel(c.layout);
        for (std::int32_t y = 0; y < 2; ++y) {
            std::uint8_t* row = bitmap.ScanLine(y);
            // The loop below ORs indices into the row, so the filler has to go from the pixel
            // bytes first. The padding after them keeps its filler.
            std::memset(row, 0, static_cast<std::size_t>((c.width * bits + 7) / 8));
            for (std::int32_t x = 0; x < c.width; ++x) {
                const int index = (x + y) % c.entries;
                // The leftmost pixel sits in the highest bits. With 4 bits, x = 0 shifts by 4 and
                // x = 1 by 0; with 1 bit, x = 10 lands in byte 1 with a shift of 8 - 1 - 2 = 5.
                const int shift = 8 - bits - (x * bits) % 8;
                row[x * bits / 8] = static_cast<std::uint8_t>(row[x * bits / 8] | (index << shift));
            }
        }

        TImageData image;
        BitmapToImageData(bitmap, image);
        ASSERT_EQ(ifIndex8, image.Format);
        for (std::int32_t y = 0; y < 2; ++y)
            for (std::int32_t x = 0; x < c.width; ++x)
                EXPECT_EQ((x + y) % c.entries, image.Bits[static_cast<std::size_t>(y * c.width + x)]);
        // Entries past the bitmap's own palette must come back as opaque black, and the given ones
        // as opaque although their fourth byte is 0.
        for (std::int32_t i = 0; i < 256; ++i) {
            const TColor32Rec expected = i < c.entries ? MakeColor32(255, static_cast<std::uint8_t>(10 + i),
                                                                     static_cast<std::uint8_t>(20 + i),
                                                                     static_cast<std::uint8_t>(30 + i))
                                                       : MakeColor32(255, 0, 0, 0);
            EXPECT_EQ(expected, image.Palette[static_cast<std::size_t>(i)]) << i;
        }
        // The source itself is rewritten. ChangePixelFormat does nothing here, so the new layout
        // has to come through SetSize, which clears the palette; the next check shows that it was
        // set again.
        EXPECT_EQ(pf8bit, bitmap.PixelFormat()) << "the bitmap is changed to 8 bits";
        EXPECT_EQ(palette, bitmap.Palette());
    }
}

TEST(BitmapExchange, BitmapsWithoutAlphaReadAsOpaque) {
    // 15 bits: the unused top bit as alpha would make every pixel clear.
    TMemoryBitmap bitmap15(3, 1, pf15bit);
    // Pure blue, green and red with the top bit clear. The image must have that bit set: 0x001F
    // becomes 0x801F, stored low byte first as 1F 80.
    const std::uint16_t words[3] = {0x001F, 0x03E0, 0x7C00};
    std::memcpy(bitmap15.ScanLine(0), words, sizeof words);
    TImageData image;
    BitmapToImageData(bitmap15, image);
    ASSERT_EQ(ifA1R5G5B5, image.Format);
    EXPECT_EQ((std::vector<std::uint8_t>{0x1F, 0x80, 0xE0, 0x83, 0x00, 0xFC}), image.Bits);

    // 32 bits: the fourth byte is alpha only when the bitmap says so.
    for (const bool defined : {false, true}) {
        TMemoryBitmap bitmap32(2, 1, pf32bit);
        bitmap32.SetAlphaDefined(defined);
        // Fourth bytes of 0 and 128 tell the two cases apart: they are kept when alpha is defined,
        // and both become 255 when it is not.
        const std::uint8_t pixels[8] = {1, 2, 3, 0, 4, 5, 6, 128};
        std::memcpy(bitmap32.ScanLine(0), pixels, sizeof pixels);
        BitmapToImageData(bitmap32, image);
        ASSERT_EQ(ifA8R8G8B8, image.Format);
        EXPECT_EQ(defined ? (std::vector<std::uint8_t>{1, 2, 3, 0, 4, 5, 6, 128})
                          : (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}),
                  image.Bits);
    }
}

TEST(BitmapExchange, ShortBitmapPaletteKeepsTheIndexedImageOpaque) {
    TMemoryBitmap bitmap(3, 1, pf8bit);
    const std::vector<TBitmapPaletteEntry> three = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    bitmap.SetPalette(three);
    // Index 200 lies beyond the three palette entries. It must stay a valid index and show as
    // opaque black.
    const std::uint8_t indices[3] = {0, 2, 200};
    std::memcpy(bitmap.ScanLine(0), indices, 3);

    TImageData image;
    BitmapToImageData(bitmap, image);
    ASSERT_EQ(ifIndex8, image.Format);
    EXPECT_EQ(MakeColor32(255, 7, 8, 9), image.Palette[2]);
    EXPECT_EQ(MakeColor32(255, 0, 0, 0), image.Palette[200]);
    EXPECT_FALSE(PaletteHasAlpha(image.Palette.data(), 256));

    // So it goes back out as 8 bits, not as a 32-bit picture with alpha.
    TMemoryBitmap again;
    ImageDataToBitmap(image, again);
    EXPECT_EQ(pf8bit, again.PixelFormat());
}

TEST(BitmapExchange, EmptyAndInvalidSidesChangeNothingButTheTarget) {
    TMemoryBitmap empty(0, 0, pf24bit);
    // Starts with pixels, so the checks prove that reading an empty bitmap clears the target
    // rather than leaving old content.
    TImageData image = Sample(ifR8G8B8);
    BitmapToImageData(empty, image);
    EXPECT_EQ(0, image.Width);
    EXPECT_TRUE(image.Bits.empty());

    TMemoryBitmap bitmap(2, 2, pf8bit);
    TImageData invalid;
    // The fields are set by hand, so the size claims 4 x 4 pixels while Bits stays empty. Such an
    // image must leave the bitmap's size and layout alone.
    invalid.Width = 4;
    invalid.Height = 4;
    invalid.Format = ifR8G8B8;  // and no pixels
    ImageDataToBitmap(invalid, bitmap);
    EXPECT_EQ(2, bitmap.Width());
    EXPECT_EQ(pf8bit, bitmap.PixelFormat());
}

TEST(BitmapExchange, BitmapThatCannotBeConvertedIsRefused) {
    TMemoryBitmap bitmap(2, 2, pf24bit);
    // Just the reported layout changes; size and memory stay those of 24 bits. The refusal
    // therefore comes from the layout and not from an empty bitmap.
    bitmap.SetLayout(pfCustom);
    TImageData image = Sample(ifR8G8B8);
    try {
        BitmapToImageData(bitmap, image);
        FAIL() << "no error";
    } catch (const EImagingError& e) {
        // Looks for a part of the message, so text around it may vary.
        EXPECT_NE(std::string(e.what()).find("Cannot find compatible data format for bitmap"), std::string::npos);
    }
    // The converter asks the bitmap once for a layout it can read, and gives up when the layout is
    // still unknown. The target is emptied even though the call raises.
    EXPECT_EQ(1, bitmap.ChangeRequests);
    EXPECT_TRUE(image.Bits.empty());
}

}  // namespace
