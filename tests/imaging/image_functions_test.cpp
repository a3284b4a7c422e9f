/*
 * Checks the imaging functions that work on a bare TImageData record: raising errors, creating and
 * cloning, flipping, mirroring and rotating, swapping channels, copying and filling rectangles,
 * and palettes. Many tests build their source with Numbered, whose pixels carry their own
 * coordinates, run one function and read pixels back through Pixel, so an expected value names the
 * source pixel that should have arrived. The rotation tests also compare whole images with an
 * index formula, track the centre of a bright patch and sweep small sizes over many angles. The
 * tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/exception.h"
#include "imaging/format_conversion.h"
#include "imaging/image_functions.h"
#include "imaging/pixel_access.h"

namespace {

using namespace imaging;

TColor32Rec C(std::uint32_t argb) { return TColor32Rec::FromColor(argb); }

// A width x height A8R8G8B8 image whose pixel (x, y) is $FF00YYXX.
TImageData Numbered(std::int32_t width, std::int32_t height, TImageFormat format = ifA8R8G8B8) {
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so fits
    // only in functions that return void.
    TImageData image;
    EXPECT_TRUE(CreateImageData(width, height, format, image));
    // Pixel (2, 1) gets $FF000102. The coordinates can be read apart while x stays below 256; a
    // larger x would run into the byte that holds y.
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            SetImagePixel32(image, x, y, C(0xFF000000u | static_cast<std::uint32_t>(y) << 8 | static_cast<std::uint32_t>(x)));
    return image;
}

// Reads a pixel as a 32-bit colour whatever the image's format is, so one table of expected values
// serves several formats. R8G8B8 pixels come back with alpha $FF.
std::uint32_t Pixel(const TImageData& image, std::int32_t x, std::int32_t y) {
    return GetImagePixel32(image, x, y).Color();
}

// ---- Errors ----

TEST(ImagingErrors, RaiseFormatsAndAppendsTheHandledMessage) {
    // No exception is being handled at this point, so the text is the formatted message alone.
    try {
        RaiseImagingError("Cannot do %s at %d", {"this", 7});
    } catch (const EImagingError& e) {
        EXPECT_STREQ(e.what(), "Cannot do this at 7");
    }
    // The raise has to happen inside the inner handler, since the text that gets appended is that
    // of the exception being handled there.
    try {
        try {
            throw std::runtime_error("inner");
        } catch (...) {
            RaiseImagingError("100% outer");  // taken as it stands, no formatting
        }
    } catch (const EImagingError& e) {
        EXPECT_STREQ(e.what(), "100% outer Exception Message: inner");
    }
}

// The outer handlers catch by the original class, so code that tells errors apart by type keeps
// working after a prefix has been added.
TEST(ImagingErrors, ReraiseKeepsTheClassAndPrefixesTheText) {
    try {
        try {
            throw base::EConvertError("bad number");
        } catch (...) {
            ReraiseWithPrefix("Step %d failed.", {3});
        }
    } catch (const base::EConvertError& e) {
        EXPECT_STREQ(e.what(), "Step 3 failed. Exception Message: bad number");
    }
    // A standard exception with a fixed text comes back as an imaging error.
    try {
        try {
            throw std::bad_alloc();
        } catch (...) {
            ReraiseWithPrefix("Making %s failed.", {"it"});
        }
    } catch (const EImagingError& e) {
        // The text of std::bad_alloc differs between standard libraries, so the expected string is
        // built from what() instead of being spelled out.
        EXPECT_EQ(std::string(e.what()), std::string("Making it failed. Exception Message: ") + std::bad_alloc().what());
    }
    // An object without a text passes as it is.
    EXPECT_THROW(
        {
            try {
                throw 42;
            } catch (...) {
                ReraiseWithPrefix("ignored", {});
            }
        },
        int);
}

// ---- Lifetime ----

TEST(ImageLifetime, CreateImageData) {
    TImageData image;
    EXPECT_FALSE(CreateImageData(0, 10, ifA8R8G8B8, image));
    // A refused size leaves an empty record behind, not a half-filled one.
    EXPECT_EQ(image.Width, 0);
    EXPECT_TRUE(image.Bits.empty());
    EXPECT_FALSE(CreateImageData(-5, 10, ifA8R8G8B8, image));
    EXPECT_FALSE(CreateImageData(10, 10, static_cast<TImageFormat>(2), image));
    // 70000 x 70000 is 4.9 billion pixels, more than 32 bits can count, so the size has to be
    // worked out in a wider type before it is compared.
    EXPECT_FALSE(CreateImageData(70000, 70000, ifA8R8G8B8, image));  // beyond the size limit, no allocation

    ASSERT_TRUE(CreateImageData(10, 10, ifDefault, image));
    // ifDefault is resolved on creation: the record holds a real format, here one with 4 bytes a
    // pixel, hence 10 * 10 * 4 = 400.
    EXPECT_EQ(image.Format, ifA8R8G8B8);
    EXPECT_EQ(image.Size, 400);
    // A block format keeps the size asked for; its edge blocks are whole.
    ASSERT_TRUE(CreateImageData(10, 10, ifDXT1, image));
    EXPECT_EQ(image.Width, 10);
    EXPECT_EQ(image.Height, 10);
    // 10 pixels need 3 blocks of 4 along each side, and a DXT1 block takes 8 bytes: 3 * 3 * 8 =
    // 72.
    EXPECT_EQ(image.Size, 72);
    ASSERT_TRUE(CreateImageData(3, 2, ifIndex8, image));
    // The palette has 256 entries however few pixels there are, so any index byte has an entry to
    // point at.
    EXPECT_EQ(image.Palette.size(), 256u);
}

TEST(ImageLifetime, CloneIsDeepAndCloningIntoItselfKeepsThePixels) {
    TImageData image = Numbered(3, 2, ifIndex8);
    // Changes one entry so that the palette comparison below would notice a clone that got a
    // freshly made palette instead of a copy.
    image.Palette[5] = C(0x12345678);
    TImageData clone;
    ASSERT_TRUE(CloneImageData(image, clone));
    EXPECT_EQ(clone.Bits, image.Bits);
    EXPECT_EQ(clone.Palette, image.Palette);
    EXPECT_NE(clone.Bits.data(), image.Bits.data());
    // Source and destination are the same record here, so clearing the destination before reading
    // the source would lose the pixels. The earlier clone serves as the reference.
    ASSERT_TRUE(CloneImageData(image, image));
    EXPECT_EQ(image.Bits, clone.Bits);

    TImageData invalid;
    EXPECT_FALSE(CloneImageData(invalid, clone));
    EXPECT_EQ(clone.Width, 3);  // left alone

    TDynImageDataArray images;
    // An empty array counts as invalid, and below a single empty record is enough to spoil an
    // array that also holds a good one.
    EXPECT_FALSE(AreImagesValid(images));
    images.push_back(std::move(clone));
    EXPECT_TRUE(AreImagesValid(images));
    images.emplace_back();
    EXPECT_FALSE(AreImagesValid(images));
    FreeImageArray(images);
    EXPECT_TRUE(images.empty());
}

// ---- Flip, mirror, rotation ----

TEST(ImageGeometry, FlipAndMirror) {
    TImageData image = Numbered(3, 2);
    ASSERT_TRUE(FlipImage(image));
    // Row 1 is now on top, so (0, 0) shows the old (0, 1). The mirror below then works on the
    // flipped image, which brings the old (2, 1) to the same place.
    EXPECT_EQ(Pixel(image, 0, 0), 0xFF000100u);
    EXPECT_EQ(Pixel(image, 2, 1), 0xFF000002u);
    ASSERT_TRUE(MirrorImage(image));
    EXPECT_EQ(Pixel(image, 0, 0), 0xFF000102u);

    // A single row has nothing to exchange when flipped, nor has a single column when mirrored.
    // The raw bytes are compared, with pixels of 6 and 16 bytes.
    TImageData row = Numbered(3, 1, ifR16G16B16);
    const std::vector<std::uint8_t> before = row.Bits;
    ASSERT_TRUE(FlipImage(row));
    EXPECT_EQ(row.Bits, before);
    TImageData column = Numbered(1, 3, ifA32R32G32B32F);
    const std::vector<std::uint8_t> columnBefore = column.Bits;
    ASSERT_TRUE(MirrorImage(column));
    EXPECT_EQ(column.Bits, columnBefore);

    TImageData invalid;
    EXPECT_FALSE(FlipImage(invalid));
    EXPECT_FALSE(MirrorImage(invalid));
}

// The source rows end in 000 001 002 and 100 101 102. A turn by 90 makes the right column the top
// row, giving 002 102, 001 101, 000 100. Three corners are enough to tell each turn from the
// others and from a mirrored result. The last case, 810 degrees, must reduce to 90.
TEST(ImageGeometry, QuarterTurnsOfA3x2Image) {
    struct Case {
        float angle;
        std::int32_t width, height;
        std::uint32_t topLeft, topRight, bottomLeft;
    };
    // Pixel (x, y) of the source is $FF00YYXX; positive angles turn counter-clockwise.
    const Case cases[] = {
        {90, 2, 3, 0xFF000002, 0xFF000102, 0xFF000000},
        {-90, 2, 3, 0xFF000100, 0xFF000000, 0xFF000102},
        {180, 3, 2, 0xFF000102, 0xFF000100, 0xFF000002},
        {270, 2, 3, 0xFF000100, 0xFF000000, 0xFF000102},
        {720 + 90, 2, 3, 0xFF000002, 0xFF000102, 0xFF000000},
    };
    for (const Case& c : cases) {
        // Pixels of 4, 3 and 8 bytes.
        for (TImageFormat format : {ifA8R8G8B8, ifR8G8B8, ifA16R16G16B16}) {
            TImageData image = Numbered(3, 2, format);
            RotateImage(image, c.angle);
            SCOPED_TRACE(testing::Message() << "angle " << c.angle << " format " << int(format));
            // Fatal, because the reads below take their coordinates from the expected size and
            // would leave the image if it were wrong.
            ASSERT_EQ(image.Width, c.width);
            ASSERT_EQ(image.Height, c.height);
            EXPECT_TRUE(IsImageValid(image));
            EXPECT_EQ(Pixel(image, 0, 0), c.topLeft);
            EXPECT_EQ(Pixel(image, c.width - 1, 0), c.topRight);
            EXPECT_EQ(Pixel(image, 0, c.height - 1), c.bottomLeft);
        }
    }
}

TEST(ImageGeometry, TiledQuarterTurnMatchesThePixelRule) {
    // Larger than one tile in both directions, odd sizes.
    const TImageData source = Numbered(131, 70);
    // Calls the quarter-turn step directly. It returns a new image, so the source stays available
    // as the reference.
    const TImageData rotated = detail::RotatedRightAngle(source, 90);
    ASSERT_EQ(rotated.Width, 70);
    ASSERT_EQ(rotated.Height, 131);
    // For 90 degrees the target (0, 0) comes from (130, 0), the top right corner of the source;
    // for 270 degrees, below, it comes from (0, 69), the bottom left one.
    for (std::int32_t y = 0; y < rotated.Height; ++y)
        for (std::int32_t x = 0; x < rotated.Width; ++x)
            ASSERT_EQ(Pixel(rotated, x, y), Pixel(source, source.Width - 1 - y, x));
    const TImageData turned = detail::RotatedRightAngle(source, 270);
    for (std::int32_t y = 0; y < turned.Height; ++y)
        for (std::int32_t x = 0; x < turned.Width; ++x)
            ASSERT_EQ(Pixel(turned, x, y), Pixel(source, y, source.Height - 1 - x));
}

TEST(ImageGeometry, QuarterTurnsMoveWholePixelsOfEverySize) {
    // Pixels of 3, 6 and 12 bytes are moved with wider stores; each must
    // still land whole, tile edges and the image's last byte included.
    for (TImageFormat format : {ifGray8, ifR8G8B8, ifR16G16B16, ifR32G32B32F, ifA32R32G32B32F}) {
        TImageData source;
        ASSERT_TRUE(CreateImageData(133, 70, format, source));
        // i * 13 alone would repeat after 256 bytes. The slowly growing i / 251 shifts the
        // pattern, so a pixel taken from 256 bytes away does not match by chance.
        for (std::size_t i = 0; i < source.Bits.size(); ++i) source.Bits[i] = static_cast<std::uint8_t>(i * 13 + i / 251);
        // Rows follow each other without padding in these formats, so the byte count divided by
        // the pixel count is the pixel size.
        const std::size_t bpp = source.Bits.size() / (133 * 70);
        for (std::int32_t angle : {90, 180, 270}) {
            const TImageData turned = detail::RotatedRightAngle(source, angle);
            for (std::int32_t y = 0; y < turned.Height; ++y)
                for (std::int32_t x = 0; x < turned.Width; ++x) {
                    // Source of target pixel (x, y): (132 - y, x) for 90 degrees, (132 - x, 69 -
                    // y) for 180 and (y, 69 - x) for 270.
                    const std::int32_t sx = angle == 90 ? 132 - y : angle == 180 ? 132 - x : y;
                    const std::int32_t sy = angle == 90 ? x : angle == 180 ? 69 - y : 69 - x;
                    // Compares raw bytes, because reading the wide formats as 32-bit colours would
                    // hide differences in their lower bits.
                    ASSERT_EQ(std::memcmp(&turned.Bits[(static_cast<std::size_t>(y) * turned.Width + x) * bpp],
                                          &source.Bits[(static_cast<std::size_t>(sy) * 133 + sx) * bpp], bpp),
                              0)
                        << bpp << " bytes, " << angle << " degrees, at " << x << "," << y;
                }
        }
    }
}

// Whole turns leave the image as it is, and so do angles that are not finite numbers, which cannot
// be reduced to a range.
TEST(ImageGeometry, AnglesThatChangeNothing) {
    for (float angle : {0.0f, 360.0f, -720.0f, std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
        TImageData image = Numbered(3, 2);
        const std::vector<std::uint8_t> before = image.Bits;
        RotateImage(image, angle);
        EXPECT_EQ(image.Width, 3) << angle;
        EXPECT_EQ(image.Bits, before) << angle;
    }
    // A huge angle is reduced at once instead of by steps of 360.
    TImageData image = Numbered(3, 2);
    // At 1e30 neighbouring floats lie much further apart than 360, so subtracting 360 would not
    // change the value and a loop doing that would never end.
    RotateImage(image, 1e30f);
    EXPECT_TRUE(IsImageValid(image));
}

TEST(ImageGeometry, FreeRotationSizes) {
    TImageData image = Numbered(20, 10);
    RotateImage(image, 30);
    const double rad = 30.0 * 3.14159265358979323846 / 180.0;
    // The turned box is h * sin + w * cos wide: 10 * 0.5 + 20 * 0.866 = 22.32, which rounds to 22,
    // and one more column makes 23.
    EXPECT_EQ(image.Width, static_cast<std::int32_t>(10 * std::sin(rad) + 20 * std::cos(rad) + 0.5) + 1);
    EXPECT_TRUE(IsImageValid(image));

    // 100 degrees: a quarter turn, then a shear by 10.
    TImageData turned = Numbered(20, 10);
    RotateImage(turned, 100);
    const double ten = 10.0 * 3.14159265358979323846 / 180.0;
    // The quarter turn has already made the image 10 x 20, so the sides trade places in the
    // formula: 3.47 + 9.85 = 13.32, rounded to 13, plus 1 is 14.
    EXPECT_EQ(turned.Width, static_cast<std::int32_t>(20 * std::sin(ten) + 10 * std::cos(ten) + 0.5) + 1);
}

// A bright patch up and right of the centre must travel counter-clockwise
// with the angle, whether the turn is a quarter turn, a shear or both.
TEST(ImageGeometry, FreeRotationTurnsTheSameWayAsQuarterTurns) {
    struct Case {
        float angle;
        double x, y;  // the patch centre relative to the image centre, y down
    };
    // The patch centre is (36, 4) and the image centre (20, 20), so the patch starts at (16, -16),
    // which is 45 degrees up from the x axis at this radius. A turn by 30 takes it to 75 degrees,
    // one by 200 to 245 and one by 350 to 35. For 46 the result, 91 degrees, is taken as straight
    // up, well within the tolerance.
    const double r = 16.0 * std::sqrt(2.0);
    const double pi = 3.14159265358979323846;
    const Case cases[] = {{30, r * std::cos(75 * pi / 180), -r * std::sin(75 * pi / 180)},
                          {46, 0.0, -r},
                          {90, -16, -16},
                          {200, -r * std::cos(65 * pi / 180), r * std::sin(65 * pi / 180)},
                          {350, r * std::cos(35 * pi / 180), -r * std::sin(35 * pi / 180)}};
    for (const Case& c : cases) {
        TImageData image;
        ASSERT_TRUE(CreateImageData(41, 41, ifGray8, image));
        for (std::int32_t y = 2; y < 7; ++y)
            for (std::int32_t x = 34; x < 39; ++x) image.Bits[static_cast<std::size_t>(y * 41 + x)] = 255;
        RotateImage(image, c.angle);
        // Finds the patch as the mean position weighted by brightness, which still works when the
        // shears have blurred its edges. Subtracting the centre of the result allows for the image
        // having grown.
        double sx = 0, sy = 0, sum = 0;
        for (std::int32_t y = 0; y < image.Height; ++y)
            for (std::int32_t x = 0; x < image.Width; ++x) {
                const double v = image.Bits[static_cast<std::size_t>(y * image.Width + x)];
                sx += v * x, sy += v * y, sum += v;
            }
        EXPECT_NEAR(sx / sum - (image.Width - 1) / 2.0, c.x, 1.5) << c.angle;
        EXPECT_NEAR(sy / sum - (image.Height - 1) / 2.0, c.y, 1.5) << c.angle;
    }
}

// Every shear angle and small size, so the sanitizer sees every write of
// the three skews, the carries at both ends included.
TEST(ImageGeometry, ShearStaysInsideTheImageForEveryAngleAndSmallSize) {
    for (std::int32_t w = 1; w <= 7; ++w) {
        for (std::int32_t h = 1; h <= 5; ++h) {
            // Starting at a half and stepping by 1 gives 360 angles, none of them a multiple of
            // 90, so no case is a plain quarter turn. Halves and whole numbers of this size are
            // exact in a float, so the steps do not drift.
            for (float angle = 0.5f; angle < 360.0f; angle += 1.0f) {
                // The parity of the height picks the format, which covers pixels of both 4 and 3
                // bytes without doubling the number of runs.
                TImageData image = Numbered(w, h, h % 2 == 0 ? ifA8R8G8B8 : ifR8G8B8);
                RotateImage(image, angle);
                ASSERT_TRUE(IsImageValid(image)) << w << "x" << h << " by " << angle;
            }
        }
    }
}

TEST(ImageGeometry, FailedRotationLeavesTheImageIntact) {
    // The first shear of a 1 x 40000 line by 45 degrees needs more than the
    // largest image size, so the rotation fails after the setup.
    TImageData image = Numbered(1, 40000);
    const std::vector<std::uint8_t> before = image.Bits;
    try {
        RotateImage(image, 45);
        ADD_FAILURE() << "the rotation should fail";
    } catch (const EImagingError& e) {
        // rfind with position 0 tests for a prefix. The description of the image that follows is
        // left unchecked, and the next line looks for the tail with the angle in two decimals.
        EXPECT_EQ(std::string(e.what()).rfind("Error while rotating image Image @", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find(" by 45.00 degrees Exception Message: "), std::string::npos) << e.what();
    }
    // A caller that catches the error can carry on with the same image: size and pixels are as
    // they were before the call.
    EXPECT_EQ(image.Width, 1);
    EXPECT_EQ(image.Height, 40000);
    EXPECT_EQ(image.Bits, before);
}

TEST(ImageGeometry, ShearOfAUniformImageKeepsItsInside) {
    TImageData image;
    ASSERT_TRUE(CreateImageData(40, 40, ifGray8, image));
    std::memset(image.Bits.data(), 200, image.Bits.size());
    RotateImage(image, 20);
    // The centre lies well inside the turned square: blending there mixes
    // only equal values.
    EXPECT_NEAR(image.Bits[static_cast<std::size_t>(image.Height / 2 * image.Width + image.Width / 2)], 200, 1);
    // The result is larger than the turned square, so its corner pixels receive nothing from the
    // source.
    EXPECT_EQ(image.Bits[0], 0);  // corners stay zero
}

// Every format, special ones included, keeps its format and a valid record
// through every editing function.
TEST(ImageGeometry, EveryFormatSurvivesEditing) {
    // Walks through the 256 values of a byte and lets IsFormatKnown pick the real formats, so a
    // newly added id in this range is covered without touching the test.
    for (int id = 0; id < 256; ++id) {
        const auto format = static_cast<TImageFormat>(id);
        if (!IsFormatKnown(format) || format == ifDefault) continue;
        TImageData image;
        ASSERT_TRUE(CreateImageData(5, 3, format, image));
        for (std::size_t i = 0; i < image.Bits.size(); ++i) image.Bits[i] = static_cast<std::uint8_t>(i * 37);
        const TImageFormat kept = image.Format;
        EXPECT_TRUE(FlipImage(image));
        EXPECT_TRUE(MirrorImage(image));
        // Swaps blue with alpha. A refusal is accepted just for formats with a gray channel and
        // for R8G8B8, which may have no alpha to swap.
        EXPECT_TRUE(SwapImageChannels(image, 0, 3) || GetFormatInfo(format)->HasGrayChannel || format == ifR8G8B8);
        // The fill colour is one raw pixel in the image's own format, so the buffer has to be as
        // long as the largest pixel, 16 bytes. The bytes not listed are zero.
        const std::uint8_t color[16] = {1, 2, 3, 4};
        EXPECT_TRUE(FillImageRect(image, 1, 1, 2, 2, color));
        // A quarter turn, a shear and a mix of both, each applied to the result of the one before.
        for (float angle : {90.0f, 30.0f, 200.0f}) RotateImage(image, angle);
        EXPECT_EQ(image.Format, kept) << GetFormatInfo(format)->Name;
        EXPECT_TRUE(IsImageValid(image)) << GetFormatInfo(format)->Name;
    }
}

// ---- Channels ----

TEST(ImageChannels, SwapImageChannels) {
    TImageData image = Numbered(2, 1);  // $FF000000, $FF000001
    // Channels are numbered 0 for blue, 1 for green, 2 for red and 3 for alpha. Equal numbers and
    // numbers outside this range are refused.
    EXPECT_FALSE(SwapImageChannels(image, 2, 2));
    EXPECT_FALSE(SwapImageChannels(image, 0, 4));
    EXPECT_FALSE(SwapImageChannels(image, -1, 2));
    ASSERT_TRUE(SwapImageChannels(image, 0, 2));
    EXPECT_EQ(Pixel(image, 1, 0), 0xFF010000u);
    ASSERT_TRUE(SwapImageChannels(image, 3, 2));
    // Red holds 01 after the first swap and alpha holds FF, so exchanging them gives $01FF0000.
    EXPECT_EQ(Pixel(image, 1, 0), 0x01FF0000u);

    TImageData rgb = Numbered(2, 1, ifR8G8B8);
    EXPECT_FALSE(SwapImageChannels(rgb, 0, 3));  // R8G8B8 holds no alpha byte

    TImageData gray;
    ASSERT_TRUE(CreateImageData(1, 1, ifGray8, gray));
    EXPECT_FALSE(SwapImageChannels(gray, 0, 3));
    TImageData grayAlpha;
    ASSERT_TRUE(CreateImageData(1, 1, ifA8Gray8, grayAlpha));
    grayAlpha.Bits = {10, 20};
    // In a gray format with alpha a colour channel number, here 1, addresses the gray byte.
    ASSERT_TRUE(SwapImageChannels(grayAlpha, 3, 1));
    EXPECT_EQ(grayAlpha.Bits, (std::vector<std::uint8_t>{20, 10}));

    TImageData indexed;
    ASSERT_TRUE(CreateImageData(2, 2, ifIndex8, indexed));
    indexed.Bits = {1, 2, 3, 4};
    indexed.Palette[1] = C(0x80112233);
    // For an indexed image the swap is made in the palette, and the index bytes stay as they are.
    ASSERT_TRUE(SwapImageChannels(indexed, 0, 2));
    EXPECT_EQ(indexed.Palette[1].Color(), 0x80332211u);
    EXPECT_EQ(indexed.Bits, (std::vector<std::uint8_t>{1, 2, 3, 4}));

    // Formats without alpha read alpha as full, so the swapped colour channel becomes full.
    TImageData packed;
    ASSERT_TRUE(CreateImageData(1, 1, ifR5G6B5, packed));
    ASSERT_TRUE(SwapImageChannels(packed, 0, 3));
    // The new pixel is zero and blue takes the lowest 5 bits of R5G6B5, so a full blue reads $1F.
    EXPECT_EQ(packed.Bits[0] & 0x1F, 0x1F);
}

// ---- Rectangles ----

TEST(ImageRects, CopyImageRectClipsAndConverts) {
    TImageData src = Numbered(4, 4);
    TImageData dst;
    ASSERT_TRUE(CreateImageData(3, 3, ifR8G8B8, dst));
    EXPECT_FALSE(CopyImageRect(src, 0, 0, 2, 2, dst, 5, 5));  // wholly outside
    // From (1, 1) the source has 3 x 3 pixels left and the destination 2 x 2, so the smaller area
    // wins. Source and destination start at the same point, so the copied pixels keep their
    // coordinates.
    ASSERT_TRUE(CopyImageRect(src, 1, 1, 4, 4, dst, 1, 1));  // clipped to 2 x 2
    EXPECT_EQ(Pixel(dst, 0, 0), 0xFF000000u);
    EXPECT_EQ(Pixel(dst, 1, 1), 0xFF000101u);
    EXPECT_EQ(Pixel(dst, 2, 2), 0xFF000202u);

    // Overlapping copy inside one image reads the source first.
    TImageData same = Numbered(4, 1);
    ASSERT_TRUE(CopyImageRect(same, 0, 0, 3, 1, same, 1, 0));
    // The row 0 1 2 3 becomes 0 0 1 2. Copying in place from left to right would have spread pixel
    // 0 over the whole row.
    EXPECT_EQ(Pixel(same, 3, 0), 0xFF000002u);
    EXPECT_EQ(Pixel(same, 1, 0), 0xFF000000u);
}

TEST(ImageRects, CopyFromAnIndexedImageKeepsItsColours) {
    TImageData src;
    ASSERT_TRUE(CreateImageData(3, 2, ifIndex8, src));
    src.Palette[5] = C(0xFF123456u);
    src.Bits[2 + 1 * 3] = 5;  // pixel (2, 1)
    TImageData dst;
    ASSERT_TRUE(CreateImageData(2, 2, ifR8G8B8, dst));
    ASSERT_TRUE(CopyImageRect(src, 1, 1, 2, 1, dst, 0, 1));
    EXPECT_EQ(Pixel(dst, 1, 1), 0xFF123456u);
    EXPECT_EQ(Pixel(dst, 0, 1), 0xFF000000u);  // entry 0, which is black
}

TEST(ImageRects, ColoursCopiedIntoAnIndexedImageUseItsPalette) {
    // Red and blue sit at indices 7 and 3 of the destination; a source
    // converted to Index8 on its own would number them differently.
    TImageData dst;
    ASSERT_TRUE(CreateImageData(2, 1, ifIndex8, dst));
    // Every entry becomes black first, so that red and blue each have a single matching index.
    for (auto& entry : dst.Palette) entry = C(0xFF000000u);
    dst.Palette[7] = C(0xFFFF0000u);
    dst.Palette[3] = C(0xFF0000FFu);
    TImageData src;
    ASSERT_TRUE(CreateImageData(2, 1, ifR8G8B8, src));
    SetImagePixel32(src, 0, 0, C(0xFFFF0000u));
    SetImagePixel32(src, 1, 0, C(0xFF0000FFu));
    ASSERT_TRUE(CopyImageRect(src, 0, 0, 2, 1, dst, 0, 0));
    EXPECT_EQ(7, dst.Bits[0]);
    EXPECT_EQ(3, dst.Bits[1]);
}

TEST(ImageRects, FillAndReplace) {
    TImageData image;
    ASSERT_TRUE(CreateImageData(4, 3, ifR8G8B8, image));
    // Raw R8G8B8 pixels, stored with blue first and red last.
    const std::uint8_t red[3] = {0, 0, 255};
    const std::uint8_t blue[3] = {255, 0, 0};
    EXPECT_TRUE(FillImageRect(image, 10, 10, 2, 2, red));  // nothing left, still True
    // Starting at column -1 with width 3 leaves columns 0 and 1, and the height of 5 is cut to
    // rows 1 and 2.
    ASSERT_TRUE(FillImageRect(image, -1, 1, 3, 5, red));
    EXPECT_EQ(Pixel(image, 0, 0), 0xFF000000u);
    EXPECT_EQ(Pixel(image, 1, 2), 0xFFFF0000u);
    EXPECT_EQ(Pixel(image, 2, 1), 0xFF000000u);
    ASSERT_TRUE(ReplaceImageColor(image, 0, 0, 4, 3, red, blue));
    EXPECT_EQ(Pixel(image, 0, 1), 0xFF0000FFu);
    EXPECT_EQ(Pixel(image, 3, 1), 0xFF000000u);
    EXPECT_FALSE(FillImageRect(image, 0, 0, 1, 1, nullptr));
}

// ---- Palettes ----

TEST(Palettes, FindPaletteColorReachesEveryEntry) {
    const TColor32Rec black = C(0x00000000);
    // The only entry lies at the largest possible distance.
    const TColor32Rec white = C(0xFFFFFFFF);
    EXPECT_EQ(FindPaletteColor(&white, 1, black), 0);
    // Without entries there is no index to return, hence -1.
    EXPECT_EQ(FindPaletteColor(&white, 0, black), -1);
    const TColor32Rec pal[3] = {C(0xFF101010), C(0xFF000000), C(0xFF000000)};
    EXPECT_EQ(FindPaletteColor(pal, 3, C(0xFF000000)), 1);
    EXPECT_EQ(FindPaletteColor(pal, 3, C(0xFF000001)), 1);  // first of equals
}

TEST(Palettes, FillAndSwap) {
    TPalette32 pal(256);
    FillGrayPalette(pal.data(), 256);
    // Entry i is opaque gray of level i.
    EXPECT_EQ(pal[7].Color(), 0xFF070707u);
    // Channel widths of 1, 2 and 1 bits make 16 colours: blue is bit 0 of the index, green bits 1
    // and 2, red bit 3. The last argument is the alpha, 200 or $C8, and 20 is the number of
    // entries to write.
    FillBitsPalette(pal.data(), 20, 1, 2, 1, 200);
    EXPECT_EQ(pal[0].Color(), 0xC8000000u);
    EXPECT_EQ(pal[1].Color(), 0xC80000FFu);  // blue at shift 0
    EXPECT_EQ(pal[2].Color(), 0xC8005500u);  // green 1 of 3 = 85
    EXPECT_EQ(pal[15].Color(), 0xC8FFFFFFu);
    EXPECT_EQ(pal[16].Color(), 0u);           // beyond 2^4 colours: zero
    EXPECT_EQ(pal[20].Color(), 0xFF141414u);  // beyond the entries: untouched
    SwapPaletteChannels(pal.data(), 2, 0, 3);
    // Blue $FF and alpha $C8 have changed places.
    EXPECT_EQ(pal[1].Color(), 0xFF0000C8u);
    TPalette32 copy(4);
    // Copies 2 entries from index 14 on to index 1 on, so entry 15 lands at 2 and entry 0 is not
    // written.
    CopyPaletteEntries(pal.data(), copy.data(), 14, 1, 2);
    EXPECT_EQ(copy[2], pal[15]);
    EXPECT_EQ(copy[0].Color(), 0u);
}

}  // namespace
