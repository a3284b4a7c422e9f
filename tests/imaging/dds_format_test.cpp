// DirectDraw Surface textures: round trips of every saveable format, the
// header variants writers produce, mipmap chains, cube maps and volumes,
// hostile headers, and files of another reader and writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/stream.h"
#include "imaging/format_conversion.h"
#include "imaging/format_registry.h"
#include "imaging/formats/dds.h"
#include "imaging/image_functions.h"
#include "imaging/resample.h"
#include "imaging/startup.h"
#include "tests/imaging/format_bytes.h"
#include "tests/imaging/format_checks.h"
#include "tests/support/allocation_probe.h"
#include "tests/support/test_support.h"

namespace imaging {
namespace {

using testing::AsRgba;
using testing::Bytes;
using testing::CloneOf;
using testing::ImageMagickRgba;

// Little endian, as the DDS header is. The at() calls throw on an offset past the end, so a wrong
// offset fails the test instead of writing outside the buffer.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}
// The top byte is widened before its shift: as a plain int, a byte of 0x80 or more would be
// shifted into the sign bit.
std::uint32_t Get32(const Bytes& b, std::size_t at) {
    return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) | (std::uint32_t{b.at(at + 3)} << 24);
}
// The first character goes into the low byte, so Put32 writes the code in reading order: "DDS "
// becomes the bytes 44 44 53 20. The array of five accepts four characters and the terminator, and
// a literal of another length does not compile.
constexpr std::uint32_t FourCC(const char (&code)[5]) {
    return std::uint32_t{static_cast<std::uint8_t>(code[0])} |
           (std::uint32_t{static_cast<std::uint8_t>(code[1])} << 8) |
           (std::uint32_t{static_cast<std::uint8_t>(code[2])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(code[3])} << 24);
}

// Header offsets, magic included.
constexpr std::size_t kFlags = 8, kPitch = 20, kMipMaps = 28, kPfFlags = 80, kFourCC = 84, kBitCount = 88, kRMask = 92,
                      kAMask = 104, kCaps1 = 108, kCaps2 = 112;

// The header fields a test sets; the defaults describe a plain texture
// with its pitch flag.
struct TDdsHead {
    std::uint32_t Flags = 0x100F;  // caps, height, width, pitch, pixel format
    // PitchOrLinearSize has two meanings, chosen by Flags: with 0x8 it is the bytes of one row,
    // with 0x80000 the bytes of the whole top-level surface.
    std::uint32_t Width = 1, Height = 1, PitchOrLinearSize = 0, Depth = 0, MipMapCount = 0;
    std::uint32_t PfFlags = 0, FourCC = 0, BitCount = 0, RMask = 0, GMask = 0, BMask = 0, AMask = 0;
    // 0x1000 is the texture bit, without which the content test turns a file down.
    std::uint32_t Caps1 = 0x1000, Caps2 = 0;
};

// The masks put blue in the lowest byte, so pixel bytes in the tests read B, G, R. The pitch flag
// stays set while the pitch stays 0, which the loader takes as rows padded to four bytes; tests
// that need tight rows change the flags or the pitch.
TDdsHead RgbHead(std::uint32_t width, std::uint32_t height, std::uint32_t bitCount) {
    TDdsHead h;
    h.Width = width;
    h.Height = height;
    h.PfFlags = 0x40;
    h.BitCount = bitCount;
    h.RMask = 0xFF0000;
    h.GMask = 0xFF00;
    h.BMask = 0xFF;
    return h;
}

TDdsHead FourCCHead(std::uint32_t width, std::uint32_t height, std::uint32_t fourCC) {
    TDdsHead h;
    // The default flags with the linear size bit 0x80000 in place of the pitch bit 0x8. The size
    // itself stays 0, and the loader must work out the surface from the dimensions.
    h.Flags = 0x81007;
    h.Width = width;
    h.Height = height;
    // 0x4 says that the FourCC field names the format, so the bit count and masks can stay 0.
    h.PfFlags = 0x4;
    h.FourCC = fourCC;
    return h;
}

// Joins the magic and header (4 + 124 = 128 bytes), the optional DX10 extension and the pixel
// data, in file order. Nothing compares the data with what the header promises, which is what lets
// tests build files that are too short, too long or contradictory.
Bytes MakeDds(const TDdsHead& h, const Bytes& data, const Bytes& dx10 = {}) {
    Bytes b(128, 0);
    Put32(b, 0, FourCC("DDS "));
    // The header's size field leaves out the four bytes of the magic.
    Put32(b, 4, 124);
    Put32(b, kFlags, h.Flags);
    Put32(b, 12, h.Height);
    Put32(b, 16, h.Width);
    Put32(b, kPitch, h.PitchOrLinearSize);
    Put32(b, 24, h.Depth);
    Put32(b, kMipMaps, h.MipMapCount);
    // Size of the pixel format block nested in the header: it starts here at 76 and ends with the
    // alpha mask at 104 to 107.
    Put32(b, 76, 32);
    Put32(b, kPfFlags, h.PfFlags);
    Put32(b, kFourCC, h.FourCC);
    Put32(b, kBitCount, h.BitCount);
    Put32(b, kRMask, h.RMask);
    Put32(b, 96, h.GMask);
    Put32(b, 100, h.BMask);
    Put32(b, kAMask, h.AMask);
    Put32(b, kCaps1, h.Caps1);
    Put32(b, kCaps2, h.Caps2);
    b.insert(b.end(), dx10.begin(), dx10.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Values wrap after 255, so Ramp(3, 254) is 254, 255, 0. The start value lets a test check one
// surface as a section of a longer ramp that runs through the whole file.
Bytes Ramp(std::size_t n, std::uint8_t start = 1) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(start + i);
    return b;
}

// An image whose bytes count up, so that any misplaced byte shows.
TImageData RampImage(std::int32_t width, std::int32_t height, TImageFormat format, std::uint8_t start = 1) {
    TImageData image;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so need a
    // void function.
    EXPECT_TRUE(CreateImageData(width, height, format, image));
    // The length is taken from the allocated bits and not from width times height, so block
    // formats are filled to their stored size as well.
    const Bytes bytes = Ramp(image.Bits.size(), start);
    std::copy(bytes.begin(), bytes.end(), image.Bits.begin());
    return image;
}

// Shared by all the DDS tests: it finds the registered format object, wraps loading and saving in
// memory, and puts the save options back after each test. LoadAll and SaveAll handle whole lists
// of surfaces, Load and Save a single image. The tests use the format object but do not delete it.
class DdsFormat : public ::testing::Test {
protected:
    // Runs once, before the first SetUp, which looks the format up in the registry.
    static void SetUpTestSuite() { InitImagingLibrary(); }
    void SetUp() override {
        format = FindFileFormatByClass<TDDSFileFormat>();
        ASSERT_NE(format, nullptr);
    }
    // Options are set through free functions and outlive the fixture object, so a cube map or
    // volume setting left behind would change what the next test saves. These values describe a
    // plain texture.
    void TearDown() override {
        SetImagingOption(OptionDdsSaveCubeMap, 0);
        SetImagingOption(OptionDdsSaveVolume, 0);
        SetImagingOption(OptionDdsSaveMipMapCount, 1);
        SetImagingOption(OptionDdsSaveDepth, 1);
    }

    TDynImageDataArray LoadAll(const Bytes& bytes, bool onlyFirstLevel = false) {
        // A failed load is recorded but does not stop the test, so callers assert the number of
        // images before they index into the result.
        TDynImageDataArray images;
        EXPECT_TRUE(
            format->LoadFromMemory(bytes.data(), static_cast<std::int64_t>(bytes.size()), images, onlyFirstLevel));
        return images;
    }
    TImageData Load(const Bytes& bytes) { return testing::LoadFromBytes(*format, bytes); }
    Bytes SaveAll(const TDynImageDataArray& images) {
        base::TMemoryStream stream;
        EXPECT_TRUE(format->SaveToStream(stream, images, false));
        return stream.Data();
    }
    Bytes Save(const TImageData& image) { return testing::SaveToBytes(*format, image); }

    TDDSFileFormat* format = nullptr;
};

TEST_F(DdsFormat, IdentityAndContentTest) {
    EXPECT_EQ(format->Name(), "DirectDraw Surface");
    EXPECT_EQ(format->MasksText(), "*.dds");
    EXPECT_TRUE(format->IsMultiImageFormat());
    EXPECT_EQ(FindFileFormatByExt("DDS"), format);
    const Bytes file = MakeDds(RgbHead(1, 1, 24), {1, 2, 3});
    // The caps become 0x8, the bit for a complex surface: they are not zero, but the texture bit
    // 0x1000 is gone.
    Bytes noTextureBit = file;
    Put32(noTextureBit, kCaps1, 0x8);
    // 128 bytes, the magic and the full header, are just enough to recognise the file; with 127
    // the answer must be no.
    EXPECT_TRUE(testing::RecognisesContent(*format, file, 128));
    EXPECT_FALSE(testing::RecognisesContent(*format, file, 127));
    EXPECT_FALSE(testing::RecognisesContent(*format, noTextureBit, 131));
}

// What is saved reads back as the same format and bytes, and the header
// names the format as other readers expect it.
TEST_F(DdsFormat, EverySaveableFormatRoundTrips) {
    struct Case {
        TImageFormat format;
        std::uint32_t pfFlags;
        std::uint32_t fourCCOrBits;  // FourCC with flag 4, else the bit count
        std::uint32_t rMask, aMask;
    };
    // Small numbers in the FourCC column, such as 36 or 116, are Direct3D format numbers stored
    // where the four characters would be. The rows with pixel flag 4 expect zero masks.
    const Case cases[] = {
        {ifGray8, 0x20000, 8, 0xFF, 0},
        {ifA8Gray8, 0x20001, 16, 0xFF, 0xFF00},
        {ifGray16, 0x20000, 16, 0xFFFF, 0},
        {ifR3G3B2, 0x40, 8, 0xE0, 0},
        {ifR5G6B5, 0x40, 16, 0xF800, 0},
        {ifA1R5G5B5, 0x41, 16, 0x7C00, 0x8000},
        {ifA4R4G4B4, 0x41, 16, 0x0F00, 0xF000},
        {ifX1R5G5B5, 0x40, 16, 0x7C00, 0},
        {ifX4R4G4B4, 0x40, 16, 0x0F00, 0},
        {ifR8G8B8, 0x40, 24, 0xFF0000, 0},
        {ifA8R8G8B8, 0x41, 32, 0xFF0000, 0xFF000000},
        {ifX8R8G8B8, 0x40, 32, 0xFF0000, 0},
        {ifA16B16G16R16, 0x4, 36, 0, 0},
        {ifR32F, 0x4, 114, 0, 0},
        {ifA32B32G32R32F, 0x4, 116, 0, 0},
        {ifR16F, 0x4, 111, 0, 0},
        {ifA16B16G16R16F, 0x4, 113, 0, 0},
        {ifDXT1, 0x4, FourCC("DXT1"), 0, 0},
        {ifDXT3, 0x4, FourCC("DXT3"), 0, 0},
        {ifDXT5, 0x4, FourCC("DXT5"), 0, 0},
        {ifATI1N, 0x4, FourCC("ATI1"), 0, 0},
        {ifATI2N, 0x4, FourCC("ATI2"), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FormatDisplayName(c.format));
        // 7 x 5 is no whole number of 4 x 4 blocks, and its rows of 8, 16 or 24 bits a pixel are
        // no multiple of four bytes. R8G8B8 has 21 bytes a row, so the file must be 128 + 105 =
        // 233 bytes; padding would make it 248.
        const TImageData image = RampImage(7, 5, c.format);
        const Bytes file = Save(image);
        // The writer states the size of the surface and not a pitch, which is why the field at
        // kPitch is compared with the whole image size.
        EXPECT_EQ(Get32(file, kFlags), 0x81007u);
        EXPECT_EQ(Get32(file, kPitch), static_cast<std::uint32_t>(image.Size));
        EXPECT_EQ(Get32(file, kPfFlags), c.pfFlags);
        EXPECT_EQ(Get32(file, c.pfFlags == 0x4 ? kFourCC : kBitCount), c.fourCCOrBits);
        EXPECT_EQ(Get32(file, kRMask), c.rMask);
        EXPECT_EQ(Get32(file, kAMask), c.aMask);
        EXPECT_EQ(file.size(), 128 + image.Bits.size());
        const TImageData loaded = Load(file);
        EXPECT_EQ(loaded.Format, c.format);
        EXPECT_EQ(loaded.Width, image.Width);
        EXPECT_EQ(loaded.Bits, image.Bits);
    }
}

TEST_F(DdsFormat, FormatsItCannotHoldAreConvertedOnSave) {
    // Each pair gives the format put in and the one that comes back. The fallback keeps the kind
    // of data where it can: floats stay floats, 16-bit colour stays 16-bit in another channel
    // order, and grey stays grey with fewer bits. Indexed and BTC images become A8R8G8B8.
    const std::pair<TImageFormat, TImageFormat> cases[] = {
        {ifIndex8, ifA8R8G8B8},           {ifBTC, ifA8R8G8B8},           {ifA16R16G16B16F, ifA16B16G16R16F},
        {ifR32G32B32F, ifA32B32G32R32F},  {ifGray32, ifGray16},          {ifA16Gray16, ifA8Gray8},
        {ifA16R16G16B16, ifA16B16G16R16}, {ifR16G16B16, ifA16B16G16R16},
    };
    for (const auto& [from, to] : cases)
        EXPECT_EQ(testing::FormatAfterRoundTrip(*format, from), to) << FormatDisplayName(from);
}

// The headers other writers produce, each read into the right pixels.
TEST_F(DdsFormat, HeaderVariantsLoadTheirPixels) {
    // 3 x 2 R8G8B8: 9 bytes a row, 12 with padding.
    const Bytes padded = {1,  2,  3,  4,  5,  6,  7,  8,  9,  0xEE, 0xEE, 0xEE,
                          11, 12, 13, 14, 15, 16, 17, 18, 19, 0xEE, 0xEE, 0xEE};
    // The pixels every R8G8B8 case must yield. The padding in the other buffer is 0xEE, a value no
    // pixel has, so a row read from the wrong place shows at once.
    const Bytes rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    auto rgb24 = [](std::uint32_t flags, std::uint32_t pitch) {
        TDdsHead h = RgbHead(3, 2, 24);
        h.Flags = flags;
        h.PitchOrLinearSize = pitch;
        return h;
    };
    TDdsHead swapped32 = RgbHead(1, 1, 32);
    swapped32.PfFlags = 0x41;
    swapped32.AMask = 0xFF000000;
    // Exchanging the masks makes red the lowest byte of the file's pixel. A8R8G8B8 keeps blue
    // lowest, so the bytes 1, 2, 3, 4 must load as 3, 2, 1, 4.
    std::swap(swapped32.RMask, swapped32.BMask);
    TDdsHead dx10 = FourCCHead(1, 1, FourCC("DX10"));
    // The extension is five 32-bit fields between the header and the pixels, with the DXGI format
    // at 0 and the array size at 12.
    Bytes dx10Header(20, 0);
    Put32(dx10Header, 0, 28);  // R8G8B8A8_UNORM
    Put32(dx10Header, 12, 1);  // array size
    // Its masks all stay 0, so the format has to come from the luminance and alpha flags and the
    // bit count.
    TDdsHead luminance;
    luminance.PfFlags = 0x20001;
    luminance.BitCount = 16;
    TDdsHead dxt1 = FourCCHead(4, 4, FourCC("DXT1"));
    dxt1.Flags = 0x100F;  // a pitch flag on block data
    // One DXT1 block has 8 bytes, so a loader that believed a pitch of 2 could not read the data.
    dxt1.PitchOrLinearSize = 2;
    struct Case {
        const char* name;
        Bytes file;
        TImageFormat loaded;
        Bytes bits;
    };
    // A pitch of 5 cannot hold a 9-byte row, so it counts like pitch 0 and the rows are taken as
    // padded to 12. A linear size of 4 is less than the 18 bytes needed and is ignored. One of
    // 0xFFFFFFF0 promises far more than the file has, yet the surface itself is complete, so the
    // missing surplus must not fail the load.
    const Case cases[] = {
        {"pitch 0 means padded rows", MakeDds(rgb24(0x100F, 0), padded), ifR8G8B8, rows},
        {"pitch of the row itself", MakeDds(rgb24(0x100F, 9), rows), ifR8G8B8, rows},
        {"pitch shorter than a row", MakeDds(rgb24(0x100F, 5), padded), ifR8G8B8, rows},
        {"pitch longer than a row", MakeDds(rgb24(0x100F, 12), padded), ifR8G8B8, rows},
        {"no pitch or size flag: linear", MakeDds(rgb24(0x1007, 0), rows), ifR8G8B8, rows},
        {"linear size too small", MakeDds(rgb24(0x81007, 4), rows), ifR8G8B8, rows},
        {"linear size larger than the surface", MakeDds(rgb24(0x81007, 0xFFFFFFF0), rows), ifR8G8B8, rows},
        {"block data is linear whatever its flags", MakeDds(dxt1, Ramp(8)), ifDXT1, Ramp(8)},
        {"red in the low byte", MakeDds(swapped32, {1, 2, 3, 4}), ifA8R8G8B8, {3, 2, 1, 4}},
        {"DXGI 28 exchanges red and blue", MakeDds(dx10, {1, 2, 3, 4}, dx10Header), ifA8R8G8B8, {3, 2, 1, 4}},
        {"luminance with alpha", MakeDds(luminance, {7, 9}), ifA8Gray8, {7, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TImageData image = Load(c.file);
        EXPECT_EQ(image.Format, c.loaded);
        EXPECT_EQ(image.Bits, c.bits);
    }
    // The last file the loop loaded was the luminance one, so the DX10 file is loaded again before
    // its metadata is read.
    LoadAll(MakeDds(dx10, {1, 2, 3, 4}, dx10Header));
    EXPECT_EQ(std::get<std::int64_t>(format->Metadata().GetMetaById("DdsDxgiFormat")), 28);
    EXPECT_EQ(std::get<std::int64_t>(format->Metadata().GetMetaById("DdsArraySize")), 1);
}

// A linear size beyond the surface is skipped, so the next level is read
// from where it really starts.
TEST_F(DdsFormat, TheSurplusOfALinearSizeIsSkipped) {
    TDdsHead h = RgbHead(2, 1, 24);
    // The usual 0x81007 plus 0x20000, the flag for a mipmap count.
    h.Flags = 0xA1007;
    // The 2 x 1 level needs 6 bytes and the header claims 10. The four 0xEE bytes are the surplus,
    // and the 1 x 1 level starts at data offset 10, not 6.
    h.PitchOrLinearSize = 10;
    h.MipMapCount = 2;
    const TDynImageDataArray images = LoadAll(MakeDds(h, {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 0xEE, 0xEE, 7, 8, 9}));
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].Bits, (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(images[1].Bits, (Bytes{7, 8, 9}));
}

// Rows stored without padding on the first level are so stored on every
// level; padded ones pad every level.
TEST_F(DdsFormat, LaterLevelsFollowTheFirstLevelsRowPadding) {
    TDdsHead h = RgbHead(3, 1, 24);
    // The flag for a mipmap count stays unset: the count alone must bring the second level.
    h.MipMapCount = 2;
    // With 9 bytes a row the 1 x 1 level starts at data offset 9. With a pitch of 12, below, it
    // starts at 12, after three bytes of padding.
    h.PitchOrLinearSize = 9;
    EXPECT_EQ(LoadAll(MakeDds(h, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xEE}))[1].Bits, (Bytes{10, 11, 12}));
    h.PitchOrLinearSize = 12;
    const Bytes paddedFile = MakeDds(h, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 0});
    EXPECT_EQ(LoadAll(paddedFile)[1].Bits, (Bytes{10, 11, 12}));
}

TEST_F(DdsFormat, ChainsCubeMapsAndVolumesLoadInFileOrder) {
    struct Surface {
        std::int32_t width, height;
    };
    // Turned into 8-bit luminance below, so that a surface takes exactly width times height bytes
    // and the totals in the loop can be summed from the sizes alone.
    TDdsHead chain = RgbHead(4, 2, 8);
    chain.PfFlags = 0x20000;
    chain.RMask = 0xFF;
    // Replaces the pitch flag. With that flag and a pitch of 0, the narrow rows would be read as
    // padded to four bytes and the surfaces would no longer lie back to back.
    chain.Flags = 0x81007;
    chain.MipMapCount = 0xFFFFFFFF;  // only three levels fit 4 x 2
    TDdsHead cube = chain;
    cube.Width = cube.Height = 2;
    cube.MipMapCount = 2;
    // The cube map bit 0x200 together with the six face bits 0x400 to 0x8000.
    cube.Caps2 = 0xFE00;
    TDdsHead volume = chain;
    volume.Width = volume.Height = 4;
    // 0x800000 marks the depth field as valid, and 0x200000 in the second caps word declares the
    // volume.
    volume.Flags |= 0x800000;
    volume.Depth = 4;
    volume.MipMapCount = 3;
    volume.Caps2 = 0x200000;
    struct Case {
        const char* name;
        TDdsHead head;
        std::vector<Surface> surfaces;
        // The expected values of the loaded options. For a cube map the depth is its number of
        // faces, hence 6; a plain texture reports 1.
        std::int32_t cubeMap, isVolume, mipMaps, depth;
    };
    // The file stores each face with its full chain before the next face begins, so the sizes
    // alternate and are not grouped by level.
    const std::vector<Surface> cubeFaces = {{2, 2}, {1, 1}, {2, 2}, {1, 1}, {2, 2}, {1, 1},
                                            {2, 2}, {1, 1}, {2, 2}, {1, 1}, {2, 2}, {1, 1}};
    const Case cases[] = {
        {"chain with an endless count", chain, {{4, 2}, {2, 1}, {1, 1}}, 0, 0, 3, 1},
        {"six faces of two levels", cube, cubeFaces, 1, 0, 2, 6},
        {"volume of 4 + 2 + 1 slices", volume, {{4, 4}, {4, 4}, {4, 4}, {4, 4}, {2, 2}, {2, 2}, {1, 1}}, 0, 1, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t total = 0;
        for (const Surface& s : c.surfaces) total += static_cast<std::size_t>(s.width * s.height);
        const TDynImageDataArray images = LoadAll(MakeDds(c.head, Ramp(total)));
        ASSERT_EQ(images.size(), c.surfaces.size());
        // The ramp value expected at the start of the next surface. For the 4 x 2 chain it goes 1,
        // 9, 11, so a surface that is skipped, repeated or out of order fails on its bytes even
        // when its size is right.
        std::uint8_t next = 1;
        for (std::size_t i = 0; i < images.size(); ++i) {
            EXPECT_EQ(images[i].Width, c.surfaces[i].width) << i;
            EXPECT_EQ(images[i].Height, c.surfaces[i].height) << i;
            EXPECT_EQ(images[i].Bits, Ramp(images[i].Bits.size(), next)) << i;
            next = static_cast<std::uint8_t>(next + images[i].Bits.size());
        }
        EXPECT_EQ(GetImagingOption(OptionDdsLoadedCubeMap), c.cubeMap);
        EXPECT_EQ(GetImagingOption(OptionDdsLoadedVolume), c.isVolume);
        EXPECT_EQ(GetImagingOption(OptionDdsLoadedMipMapCount), c.mipMaps);
        EXPECT_EQ(GetImagingOption(OptionDdsLoadedDepth), c.depth);
        EXPECT_EQ(std::get<std::int64_t>(format->Metadata().GetMetaById("DdsMipMapCount")), c.mipMaps);

        // The program wants the first surface only; the counts still describe the file.
        const TDynImageDataArray first = LoadAll(MakeDds(c.head, Ramp(total)), true);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0].Bits, images[0].Bits);
        EXPECT_EQ(GetImagingOption(OptionDdsLoadedMipMapCount), c.mipMaps);
    }
}

// Each header that used to read past its buffer, allocate without bound or
// loop for ever is refused with a message, before anything large is made.
TEST_F(DdsFormat, HostileHeadersAreRefused) {
    TDdsHead deep = RgbHead(1, 1, 24);
    deep.Flags |= 0x800000;
    deep.Caps2 = 0x200000;
    deep.Depth = 0xFFFFFFFF;
    TDdsHead noDepth = deep;
    noDepth.Depth = 0;
    TDdsHead both = deep;
    // A depth of 2 is harmless by itself, which leaves the mix of volume and cube map bits as the
    // reason for the refusal.
    both.Depth = 2;
    both.Caps2 = 0x200000 | 0xFE00;
    TDdsHead noFaces = RgbHead(1, 1, 24);
    noFaces.Caps2 = 0x200;
    TDdsHead hugeCube = FourCCHead(16384, 16384, FourCC("DXT1"));
    hugeCube.Caps2 = 0xFE00;
    // 16384 is 2^14, so fifteen levels are a proper chain. The trouble is the total: the first
    // level of six faces alone has about 1.6 * 10^9 pixels, while the file brings 4096 bytes.
    hugeCube.MipMapCount = 15;
    // At four bytes a pixel these sides come to almost 2^64 bytes, more than a signed 64-bit size
    // can hold.
    TDdsHead wide = RgbHead(0x7FFFFFFF, 0x7FFFFFFF, 32);
    TDdsHead zero = RgbHead(0, 1, 32);
    // A row takes 256 bytes, and the file below supplies 100.
    TDdsHead shortData = RgbHead(64, 64, 32);
    const Bytes whole = MakeDds(zero, {});
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"volume of 2^32 - 1 slices", MakeDds(deep, {1, 2, 3})},
        {"volume of no slices", MakeDds(noDepth, {1, 2, 3})},
        {"cube map and volume at once", MakeDds(both, {1, 2, 3})},
        {"cube map without faces", MakeDds(noFaces, {1, 2, 3})},
        {"six faces beyond the pixel budget", MakeDds(hugeCube, Bytes(4096))},
        {"sides of 2^31 - 1", MakeDds(wide, Bytes(16))},
        {"width 0", MakeDds(zero, Bytes(16))},
        {"less than a row of data", MakeDds(shortData, Bytes(100))},
        {"truncated header", Bytes(whole.begin(), whole.begin() + 100)},
        {"truncated extended header", MakeDds(FourCCHead(1, 1, FourCC("DX10")), {1, 2, 3})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset after the case's file has been built, so that the limit of 1 MiB below measures
        // the load and not the test's own buffers.
        testsupport::ResetLargestAllocation();
        TDynImageDataArray images;
        // The content test needs the 128 bytes: a shorter file is not a texture.
        EXPECT_THROW(format->LoadFromMemory(c.file.data(), static_cast<std::int64_t>(c.file.size()), images, false),
                     EImagingError);
        EXPECT_TRUE(images.empty());
        EXPECT_LT(testsupport::LargestAllocation(), 1u << 20);
    }
}

// A header that is sound but names a format the library does not know makes the load return false,
// while the damaged headers of the test above throw. In both cases the list of images stays empty.
TEST_F(DdsFormat, UnknownPixelFormatsAnswerFalse) {
    TDdsHead fourCC = FourCCHead(1, 1, FourCC("ABCD"));
    TDdsHead dx10 = FourCCHead(1, 1, FourCC("DX10"));
    TDdsHead masks = RgbHead(1, 1, 16);
    masks.PfFlags = 0x41;  // alpha, but masks of no format
    // In turn: a FourCC of no format, the DXGI format number 0, which stands for unknown, and
    // 16-bit pixels with masks that are 24 bits wide.
    for (const Bytes& file :
         {MakeDds(fourCC, Bytes(8)), MakeDds(dx10, Bytes(8), Bytes(20, 0)), MakeDds(masks, {1, 2})}) {
        TDynImageDataArray images;
        EXPECT_FALSE(format->LoadFromMemory(file.data(), static_cast<std::int64_t>(file.size()), images, false));
        EXPECT_TRUE(images.empty());
    }
}

TEST_F(DdsFormat, SavedChainsCubeMapsAndVolumes) {
    // Sides halve at each level and stop at 1. Each level's ramp starts at its own index, so
    // levels of equal size still differ in their bytes.
    auto chainOf = [](std::int32_t count) {
        TDynImageDataArray images;
        for (std::int32_t i = 0; i < count; ++i)
            images.push_back(
                RampImage(std::max(256 >> i, 1), std::max(64 >> i, 1), ifA8R8G8B8, static_cast<std::uint8_t>(i)));
        return images;
    };
    // One image makes one level; a chain as long as the size allows, no longer.
    Bytes file = SaveAll(chainOf(1));
    EXPECT_EQ(Get32(file, kFlags), 0x81007u);
    EXPECT_EQ(Get32(file, kMipMaps), 0u);
    // 256 halves eight times before it reaches 1, which makes nine levels; the shorter side is at
    // 1 from level 6 on. Nine images fit exactly, and of twenty the last eleven must be dropped.
    for (std::int32_t count : {9, 20}) {
        file = SaveAll(chainOf(count));
        EXPECT_EQ(Get32(file, kFlags), 0xA1007u);
        // The mipmap bit 0x400000, the texture bit 0x1000 and the complex bit 0x8.
        EXPECT_EQ(Get32(file, kCaps1), 0x401008u);
        EXPECT_EQ(Get32(file, kMipMaps), 9u);
        const TDynImageDataArray loaded = LoadAll(file);
        ASSERT_EQ(loaded.size(), 9u);
        const TDynImageDataArray chain = chainOf(9);
        for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(loaded[i].Bits, chain[i].Bits) << i;
    }

    // A cube map needs its faces: five images for six faces make a plain texture.
    SetImagingOption(OptionDdsSaveCubeMap, 1);
    // For a cube map the depth option is the number of faces.
    SetImagingOption(OptionDdsSaveDepth, 6);
    TDynImageDataArray faces;
    for (int i = 0; i < 6; ++i) faces.push_back(RampImage(8, 8, ifR8G8B8, static_cast<std::uint8_t>(i * 40)));
    TDynImageDataArray five;
    for (int i = 0; i < 5; ++i) five.push_back(RampImage(8, 8, ifR8G8B8));
    EXPECT_EQ(Get32(SaveAll(five), kCaps2), 0u);
    file = SaveAll(faces);
    EXPECT_EQ(Get32(file, kCaps2), 0xFE00u);
    // Complex because of the faces, but without the mipmap bit, as each face has a single level.
    EXPECT_EQ(Get32(file, kCaps1), 0x1008u);
    TDynImageDataArray loaded = LoadAll(file);
    ASSERT_EQ(loaded.size(), 6u);
    EXPECT_EQ(loaded[5].Bits, faces[5].Bits);
    // Seven faces would set bits beyond the cube's: no cube map then.
    SetImagingOption(OptionDdsSaveDepth, 7);
    // The seventh image makes the list long enough, so the plain result comes from the face count
    // and not from a missing surface.
    faces.push_back(RampImage(8, 8, ifR8G8B8));
    EXPECT_EQ(Get32(SaveAll(faces), kCaps2), 0u);

    // A volume of depth 4 with 3 levels holds 4 + 2 + 1 slices; a slice of
    // the wrong size and format is brought to the expected ones.
    SetImagingOption(OptionDdsSaveCubeMap, 0);
    SetImagingOption(OptionDdsSaveVolume, 1);
    SetImagingOption(OptionDdsSaveDepth, 4);
    SetImagingOption(OptionDdsSaveMipMapCount, 3);
    TDynImageDataArray slices;
    for (int i = 0; i < 4; ++i) slices.push_back(RampImage(4, 4, ifGray8));
    slices.push_back(RampImage(2, 2, ifGray8));
    // The second slice of level 1, where a 2 x 2 grey one belongs.
    slices.push_back(RampImage(3, 3, ifR8G8B8));
    slices.push_back(RampImage(1, 1, ifGray8));
    file = SaveAll(slices);
    EXPECT_EQ(Get32(file, kFlags), 0xA1007u | 0x800000u);
    EXPECT_EQ(Get32(file, kCaps2), 0x200000u);
    EXPECT_EQ(Get32(file, 24), 4u);
    // Four slices of 16 bytes, two of 4 and one of 1: 201 bytes with the header. The odd slice
    // would add 27 bytes of its own if it were stored as it came.
    EXPECT_EQ(file.size(), 128u + 4 * 16 + 2 * 4 + 1);
    loaded = LoadAll(file);
    ASSERT_EQ(loaded.size(), 7u);
    // Index 5 is the slice that came in as 3 x 3 R8G8B8.
    EXPECT_EQ(loaded[5].Format, ifGray8);
    EXPECT_EQ(loaded[5].Width, 2);
    EXPECT_EQ(GetImagingOption(OptionDdsLoadedVolume), 1);
    EXPECT_EQ(GetImagingOption(OptionDdsLoadedDepth), 4);
}

// A texture cannot be a cube map and a volume at once, and the loader refuses such a header; when
// both options are set, the volume is the one turned off. Counts below 1 are raised to 1.
TEST_F(DdsFormat, OptionsOutOfRangeAreCorrectedBeforeASave) {
    SetImagingOption(OptionDdsSaveCubeMap, 1);
    SetImagingOption(OptionDdsSaveVolume, 1);
    SetImagingOption(OptionDdsSaveDepth, -3);
    SetImagingOption(OptionDdsSaveMipMapCount, 0);
    format->CheckOptionsValidity();
    EXPECT_EQ(GetImagingOption(OptionDdsSaveVolume), 0);
    EXPECT_EQ(GetImagingOption(OptionDdsSaveDepth), 1);
    EXPECT_EQ(GetImagingOption(OptionDdsSaveMipMapCount), 1);
}

// Block decoders may round the interpolated colours differently by one,
// and give a fully transparent pixel any colour.
void ExpectNear(const Bytes& ours, const Bytes& theirs, int tolerance) {
    // A failed ASSERT leaves this helper but not the test that called it, so the caller goes on
    // with its next case.
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        // i | 3 is the index of the alpha byte of the pixel that holds byte i: 4, 5, 6 and 7 all
        // give 7. A pixel is passed over when both sides have alpha 0; if one side alone is
        // transparent, its bytes are still compared.
        if (ours[i | 3] == 0 && theirs[i | 3] == 0) continue;
        ASSERT_NEAR(ours[i], theirs[i], tolerance) << "byte " << i;
    }
}

TEST_F(DdsFormat, LoadsImageMagickFiles) {
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    testsupport::TempDir dir;
    // Sets alpha to column over width, so it climbs from 0 at the left edge and the files contain
    // transparent, partly transparent and nearly opaque pixels.
    const std::string alpha = "-alpha set -channel A -fx 'i/w' +channel ";
    struct Case {
        const char* name;
        std::string options;
        TImageFormat loaded;
        // A 16 x 16 image has the levels 16, 8, 4, 2 and 1.
        int levels;
        int tolerance;
    };
    const Case cases[] = {
        {"rgb.dds", "-define dds:compression=none ", ifR8G8B8, 5, 0},
        {"rgba.dds", alpha + "-define dds:compression=none ", ifA8R8G8B8, 5, 0},
        {"dxt1.dds", "-define dds:compression=dxt1 ", ifDXT1, 5, 1},
        {"dxt5.dds", alpha + "-define dds:compression=dxt5 ", ifDXT5, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.File(c.name);
        // Only square power-of-two sizes get mipmaps from this writer.
        ASSERT_EQ(testsupport::RunCommand("convert -seed 5 -size 16x16 plasma:fractal " + c.options + file), 0);
        const Bytes bytes = testsupport::ReadAll(file);
        const TDynImageDataArray images = LoadAll(bytes);
        ASSERT_EQ(images.size(), static_cast<std::size_t>(c.levels));
        // Every level read where it lies: the 1 x 1 one ends the file.
        const Bytes& last = images.back().Bits;
        // Compares from the end backwards, as many bytes as the last level has. A mistake in the
        // size of an earlier level would shift the start of the last one and break the match.
        // Block formats are left out.
        if (!GetFormatInfo(c.loaded)->IsSpecial) {
            EXPECT_TRUE(std::equal(last.rbegin(), last.rend(), bytes.rbegin()));
        }
        EXPECT_EQ(images[0].Format, c.loaded);
        ExpectNear(AsRgba(images[0]), ImageMagickRgba(dir, file), c.tolerance);
    }
}

TEST_F(DdsFormat, SavedFilesReadTheSameInImageMagick) {
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    testsupport::TempDir dir;
    TImageData picture;
    ASSERT_TRUE(CreateImageData(16, 12, ifA8R8G8B8, picture));
    // Every fourth byte is alpha and falls from 254 at the first pixel to 0 at the last, 255 - 767
    // / 3. The colour bytes climb and wrap.
    for (std::size_t i = 0; i < picture.Bits.size(); ++i)
        picture.Bits[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 - i / 3 : i * 7 / 3);
    for (TImageFormat f : {ifA8R8G8B8, ifX8R8G8B8, ifR8G8B8, ifR5G6B5, ifDXT1, ifDXT5}) {
        SCOPED_TRACE(FormatDisplayName(f));
        TImageData image;
        ASSERT_TRUE(CloneImageData(picture, image));
        ASSERT_TRUE(ConvertImageFormat(image, f));
        TDynImageDataArray chain;
        // Clones, because the converted image is still needed for the comparison below; the second
        // one is shrunk into level 1.
        chain.push_back(CloneOf(image));
        chain.push_back(CloneOf(image));
        ASSERT_TRUE(ResizeImage(chain[1], 8, 6, rfBilinear));
        testsupport::WriteAll(dir.File("ours.dds"), SaveAll(chain));
        // The reference is the image after conversion, so what the format itself loses does not
        // count. A difference of one is allowed where 5- or 6-bit channels are widened or block
        // colours are interpolated.
        ExpectNear(AsRgba(image), ImageMagickRgba(dir, dir.File("ours.dds")),
                   f == ifR5G6B5 || f == ifDXT1 || f == ifDXT5 ? 1 : 0);
    }
}

// Block textures whose sides are no whole blocks: the file's edge blocks
// reach past the picture, which keeps the size its header gives.
TEST_F(DdsFormat, BlockTexturesLoadAtTheirHeadersSize) {
    struct Case {
        const char* name;
        std::uint32_t fourCC;
        TImageFormat format;
        std::size_t blockBytes;
    };
    for (const Case& c : {Case{"DXT1", FourCC("DXT1"), ifDXT1, 8}, Case{"DXT3", FourCC("DXT3"), ifDXT3, 16},
                          Case{"DXT5", FourCC("DXT5"), ifDXT5, 16}, Case{"ATI1", FourCC("ATI1"), ifATI1N, 8},
                          Case{"ATI2", FourCC("ATI2"), ifATI2N, 16}}) {
        SCOPED_TRACE(c.name);
        // 10 x 6 blocks; level 1 (18 x 11) has 5 x 3.
        Bytes blocks(60 * c.blockBytes);
        // Multiplying by 131 alone would repeat every 256 bytes and make distant blocks equal; the
        // slowly growing i / 7 breaks that period.
        for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<std::uint8_t>(i * 131 + i / 7);
        TDdsHead head = FourCCHead(37, 23, c.fourCC);
        const TImageData partial = Load(MakeDds(head, blocks));
        ASSERT_EQ(partial.Format, c.format);
        EXPECT_EQ(partial.Width, 37);
        EXPECT_EQ(partial.Height, 23);
        EXPECT_TRUE(IsImageValid(partial));
        // 40 x 24 is the same 10 x 6 blocks without a partial edge, so the same data serves as the
        // reference for the 37 x 23 picture.
        head.Width = 40;
        head.Height = 24;
        const TImageData whole = Load(MakeDds(head, blocks));
        // The same blocks decode to the same pixels; the edge blocks' pixels
        // past the picture are not part of it.
        TImageData expected = CloneOf(whole);
        ASSERT_TRUE(ConvertImageFormat(expected, ifA8R8G8B8));
        TImageData cut;
        ASSERT_TRUE(CreateImageData(37, 23, ifA8R8G8B8, cut));
        ASSERT_TRUE(CopyImageRect(expected, 0, 0, 37, 23, cut, 0, 0));
        EXPECT_EQ(AsRgba(partial), AsRgba(cut));

        // Starts again from a fresh header, since the one above was widened to 40 x 24.
        head = FourCCHead(37, 23, c.fourCC);
        head.Flags = 0xA1007;
        head.MipMapCount = 2;
        Bytes chain = blocks;
        // resize fills just the added tail, 15 blocks of 0x5A. Level 1 can consist wholly of that
        // value only if it is read from directly behind the 60 blocks of level 0.
        chain.resize(chain.size() + 15 * c.blockBytes, 0x5A);
        const TDynImageDataArray levels = LoadAll(MakeDds(head, chain));
        ASSERT_EQ(levels.size(), 2u);
        EXPECT_EQ(levels[1].Width, 18);
        EXPECT_EQ(levels[1].Height, 11);
        EXPECT_EQ(levels[1].Bits, Bytes(15 * c.blockBytes, 0x5A));
    }
}

// ImageMagick's block textures of 37 x 23 load at that size as it decodes
// them; a 37 x 23 picture saved as DXT1 keeps its size, and ImageMagick
// reads it about as close to the picture as its own DXT1 of it.
TEST_F(DdsFormat, BlockTexturesOfOddSizesWithImageMagick) {
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    testsupport::TempDir dir;
    const std::string picture = "-seed 5 -size 37x23 plasma:fractal ";
    const std::string alpha = "-alpha set -channel A -fx 'i/w' +channel ";
    for (const char* compression : {"dxt1", "dxt3", "dxt5"}) {
        SCOPED_TRACE(compression);
        const std::string file = dir.File(std::string(compression) + ".dds");
        // Alpha is added for DXT3 and DXT5 but not for DXT1. With mipmaps set to 0 the file holds
        // a single level.
        ASSERT_EQ(testsupport::RunCommand("convert " + picture + (std::string(compression) == "dxt1" ? "" : alpha) +
                                          "-define dds:mipmaps=0 -define dds:compression=" + compression + " " + file),
                  0);
        const TImageData image = Load(testsupport::ReadAll(file));
        EXPECT_EQ(image.Width, 37);
        EXPECT_EQ(image.Height, 23);
        ExpectNear(AsRgba(image), ImageMagickRgba(dir, file), 1);
    }

    const std::string source = dir.File("source.png");
    ASSERT_EQ(testsupport::RunCommand("convert " + picture + "-depth 8 " + source), 0);
    // The common reference: both DXT1 files are decoded by ImageMagick and measured against these
    // pixels, so the two scores differ by the encoders alone.
    const Bytes original = ImageMagickRgba(dir, source);
    TImageData image;
    ASSERT_TRUE(LoadImageFromFile(source, image));
    ASSERT_TRUE(ConvertImageFormat(image, ifDXT1));
    const std::string ours = dir.File("ours.dds");
    testsupport::WriteAll(ours, Save(image));
    const Bytes file = testsupport::ReadAll(ours);
    // The header must give the picture's own size, not the 40 x 24 that its blocks cover.
    EXPECT_EQ(Get32(file, 16), 37u);
    EXPECT_EQ(Get32(file, 12), 23u);
    EXPECT_EQ(file.size(), 128u + 10 * 6 * 8);
    const std::string theirs = dir.File("theirs.dds");
    ASSERT_EQ(testsupport::RunCommand("convert " + source + " -define dds:mipmaps=0 -define dds:compression=dxt1 " +
                                      theirs),
              0);
    // Peak signal-to-noise ratio over red, green and blue, in decibels; higher is closer. A mean
    // squared error of 65.025 gives 10 * log10(65025 / 65.025) = 30 dB.
    auto psnr = [&](const Bytes& decoded) {
        EXPECT_EQ(decoded.size(), original.size());
        double sum = 0;
        std::size_t count = 0;
        // The size check above does not stop the lambda, so the shorter length bounds the loop.
        for (std::size_t i = 0; i < std::min(decoded.size(), original.size()); ++i) {
            if (i % 4 == 3) continue;
            const double d = double(decoded[i]) - double(original[i]);
            sum += d * d;
            ++count;
        }
        // The floor of 1e-9 keeps an exact match from dividing by zero.
        return 10 * std::log10(255.0 * 255.0 / std::max(sum / double(count), 1e-9));
    };
    const double oursPsnr = psnr(ImageMagickRgba(dir, ours));
    const double theirsPsnr = psnr(ImageMagickRgba(dir, theirs));
    // 3 dB is about a factor of two, so the library's squared error may be up to roughly twice
    // that of ImageMagick's encoder.
    EXPECT_GT(oursPsnr, theirsPsnr - 3.0) << "ours " << oursPsnr << " dB, theirs " << theirsPsnr << " dB";
}

// Writes the fuzz target's seeds; run by hand when the generators change.
TEST_F(DdsFormat, DISABLED_WriteFuzzSeeds) {
    const std::string dir = std::string(QV_SOURCE_DIR) + "/fuzz/corpus/fuzz_dds_load/";
    TDdsHead chain = RgbHead(4, 2, 24);
    chain.MipMapCount = 3;
    testsupport::WriteAll(dir + "rgb_chain.dds", MakeDds(chain, Ramp(24 + 6 + 3)));
    TDdsHead cube = FourCCHead(4, 4, FourCC("DXT1"));
    cube.Caps2 = 0xFE00;
    // Six faces of one 4 x 4 block, 8 bytes each, make the 48.
    testsupport::WriteAll(dir + "dxt1_cube.dds", MakeDds(cube, Ramp(48)));
    TDdsHead volume = RgbHead(2, 2, 8);
    volume.PfFlags = 0x20000;
    volume.RMask = 0xFF;
    volume.Flags |= 0x800000;
    volume.Depth = 2;
    volume.MipMapCount = 2;
    volume.Caps2 = 0x200000;
    testsupport::WriteAll(dir + "grey_volume.dds", MakeDds(volume, Ramp(8 + 1)));
    Bytes dx10Header(20, 0);
    Put32(dx10Header, 0, 28);
    testsupport::WriteAll(dir + "dx10.dds", MakeDds(FourCCHead(2, 1, FourCC("DX10")), Ramp(8), dx10Header));
    // These last two seeds come from the library's own writer and not from MakeDds, so a change to
    // the writer changes them too.
    testsupport::WriteAll(dir + "a1r5g5b5.dds", Save(RampImage(3, 2, ifA1R5G5B5)));
    testsupport::WriteAll(dir + "dxt5.dds", Save(RampImage(8, 4, ifDXT5)));
}

}  // namespace
}  // namespace imaging
