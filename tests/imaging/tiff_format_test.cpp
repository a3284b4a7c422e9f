// TIFF through libtiff: round trips of every savable pixel format, the
// compression option as libtiff's own tools read it, files of other
// writers (tiled, big-endian, CMYK, YCbCr JPEG, pages, floats, palettes),
// resolution, damaged files and several threads with their own errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/stream.h"
#include "imaging/format_conversion.h"
#include "imaging/format_registry.h"
#include "imaging/formats/tiff.h"
#include "imaging/image_functions.h"
#include "imaging/startup.h"
#include "tests/imaging/format_bytes.h"
#include "tests/imaging/format_checks.h"
#include "tests/support/test_support.h"

namespace imaging {
namespace {

using testing::Bytes;

// ---- A little-endian TIFF made from tags, for files no tool writes ----

struct TTag {
    std::uint16_t Id;
    std::uint16_t Type;  // 3 SHORT, 4 LONG, 5 RATIONAL (values in pairs)
    std::vector<std::uint32_t> Values;
};

struct TPage {
    std::vector<TTag> Tags;
    Bytes Data;
    // What StripByteCounts claims; the data's size when not given.
    std::optional<std::uint32_t> ByteCount;
    // The data is one tile (TileOffsets and TileByteCounts) instead of a strip.
    bool Tiled = false;
};

void Put(Bytes& b, std::uint32_t v, int size) {
    for (int i = 0; i < size; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutAt(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// One strip (or tile) per page; its offset and byte count tags are added
// when the page has none.
Bytes BuildTiff(const std::vector<TPage>& pages) {
    Bytes out = {'I', 'I', 42, 0, 0, 0, 0, 0};
    std::vector<std::uint32_t> dataAt;
    for (const TPage& page : pages) {
        dataAt.push_back(static_cast<std::uint32_t>(out.size()));
        out.insert(out.end(), page.Data.begin(), page.Data.end());
    }
    std::size_t nextPointer = 4;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        std::vector<TTag> tags = pages[p].Tags;
        const bool tiled = pages[p].Tiled;
        // Unless the page gives its own (pointing wherever it likes).
        if (std::none_of(tags.begin(), tags.end(), [](const TTag& tag) { return tag.Id == 273 || tag.Id == 324; })) {
            tags.push_back({static_cast<std::uint16_t>(tiled ? 324 : 273), 4, {dataAt[p]}});
            tags.push_back({static_cast<std::uint16_t>(tiled ? 325 : 279), 4,
                            {pages[p].ByteCount.value_or(static_cast<std::uint32_t>(pages[p].Data.size()))}});
        }
        std::sort(tags.begin(), tags.end(), [](const TTag& a, const TTag& b) { return a.Id < b.Id; });
        if (out.size() % 2) out.push_back(0);
        PutAt(out, nextPointer, static_cast<std::uint32_t>(out.size()));
        const std::size_t ifd = out.size();
        const std::size_t extra = ifd + 2 + tags.size() * 12 + 4;
        Bytes values;
        Put(out, static_cast<std::uint32_t>(tags.size()), 2);
        for (const TTag& tag : tags) {
            const int size = tag.Type == 3 ? 2 : 4;
            const std::uint32_t count =
                static_cast<std::uint32_t>(tag.Type == 5 ? tag.Values.size() / 2 : tag.Values.size());
            Put(out, tag.Id, 2);
            Put(out, tag.Type, 2);
            Put(out, count, 4);
            Bytes bytes;
            for (std::uint32_t v : tag.Values) Put(bytes, v, size);
            if (bytes.size() <= 4) {
                bytes.resize(4, 0);
                out.insert(out.end(), bytes.begin(), bytes.end());
            } else {
                Put(out, static_cast<std::uint32_t>(extra + values.size()), 4);
                values.insert(values.end(), bytes.begin(), bytes.end());
            }
        }
        nextPointer = out.size();
        Put(out, 0, 4);
        out.insert(out.end(), values.begin(), values.end());
    }
    return out;
}

// The tags of a plain strip image.
std::vector<TTag> ImageTags(std::uint32_t width, std::uint32_t height, std::vector<std::uint32_t> bitsPerSample,
                            std::uint16_t photometric, std::uint16_t samplesPerPixel) {
    return {{256, 4, {width}},       {257, 4, {height}},          {258, 3, std::move(bitsPerSample)},
            {259, 3, {1}},           {262, 3, {photometric}},     {277, 3, {samplesPerPixel}},
            {278, 4, {height}}};
}

// ---- Helpers ----

// A picture with a little of everything: gradients, edges, every byte value.
TImageData MakePicture(std::int32_t width, std::int32_t height, TImageFormat format) {
    TImageData image;
    EXPECT_TRUE(CreateImageData(width, height, format, image));
    const TImageFormatInfo& info = *GetFormatInfo(format);
    if (info.IsFloatingPoint) {
        TImageData argb;
        EXPECT_TRUE(CreateImageData(width, height, ifA32R32G32B32F, argb));
        std::vector<float> f(argb.Bits.size() / 4);
        for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<float>((i * 37) % 101) / 64.0f;
        std::memcpy(argb.Bits.data(), f.data(), argb.Bits.size());
        EXPECT_TRUE(ConvertImageFormat(argb, format));
        return argb;
    }
    for (std::size_t i = 0; i < image.Bits.size(); ++i)
        image.Bits[i] = static_cast<std::uint8_t>((i * 29 + i / 7) ^ (i >> 5));
    if (format == ifBinary) {
        // Bits past the right edge are no pixels: keep them clear.
        const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
        const auto mask = static_cast<std::uint8_t>(0xFF << ((8 - width % 8) % 8));
        for (std::size_t i = rowBytes - 1; i < image.Bits.size(); i += rowBytes) image.Bits[i] &= mask;
    }
    for (std::size_t i = 0; i < image.Palette.size(); ++i)
        image.Palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 5), static_cast<std::uint8_t>(255 - i),
                            255};
    return image;
}

// Red, green, blue, alpha bytes of an image, for comparisons with ImageMagick.
Bytes Rgba(const TImageData& source) {
    TImageData image;
    EXPECT_TRUE(CloneImageData(source, image));
    EXPECT_TRUE(ConvertImageFormat(image, ifA8R8G8B8));
    Bytes rgba;
    for (std::size_t i = 0; i < image.Bits.size(); i += 4)
        rgba.insert(rgba.end(), {image.Bits[i + 2], image.Bits[i + 1], image.Bits[i], image.Bits[i + 3]});
    return rgba;
}

int MaxDifference(const Bytes& a, const Bytes& b) {
    EXPECT_EQ(a.size(), b.size());
    int worst = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// What a command line prints, errors included.
std::string Output(const std::string& commandLine) {
    testsupport::TempDir dir;
    const std::string out = dir.File("out.txt");
    testsupport::RunCommand(commandLine + " > " + out + " 2>&1");
    const Bytes bytes = testsupport::ReadAll(out);
    return std::string(bytes.begin(), bytes.end());
}

class TiffFormat : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitImagingLibrary(); }
    void SetUp() override {
        format = FindFileFormatByClass<TTiffLibFileFormat>();
        ASSERT_NE(format, nullptr);
    }
    void TearDown() override {
        SetImagingOption(OptionTiffCompression, 1);
        format->Metadata().ClearMetaItemsForSaving();
    }

    Bytes Save(const TImageData& image) { return testing::SaveToBytes(*format, image); }
    TImageData Load(const Bytes& bytes) { return testing::LoadFromBytes(*format, bytes); }
    TDynImageDataArray LoadAll(const Bytes& bytes, bool onlyFirst = false) {
        TDynImageDataArray images;
        EXPECT_TRUE(format->LoadFromMemory(bytes.data(), static_cast<std::int64_t>(bytes.size()), images, onlyFirst));
        return images;
    }
    std::string LoadError(const Bytes& bytes, bool onlyFirst = true) {
        return testing::LoadError(*format, bytes, onlyFirst);
    }

    TTiffLibFileFormat* format = nullptr;
};

TEST_F(TiffFormat, IdentityAndSignatures) {
    EXPECT_EQ(format->Name(), "Tagged Image File Format");
    EXPECT_EQ(format->MasksText(), "*.tif;*.tiff");
    EXPECT_TRUE(format->IsMultiImageFormat());
    struct Case {
        Bytes head;
        bool accepted;
    };
    const Case cases[] = {{{0x49, 0x49, 0x2A, 0x00}, true},
                          {{0x4D, 0x4D, 0x00, 0x2A}, true},
                          {{0x49, 0x49, 0x2B, 0x00}, false},  // BigTIFF
                          {{0x49, 0x49, 0x2A}, false}};
    for (const Case& c : cases) EXPECT_EQ(testing::Recognises(*format, c.head), c.accepted);
    // A BigTIFF file is not taken for one of ours.
    Bytes big = Save(MakePicture(4, 4, ifGray8));
    big[2] = 0x2B;
    EXPECT_NE(LoadError(big).find("does not contain valid image"), std::string::npos);
}

// Every format the saver takes comes back as it went, pixels and palette;
// the caller's image is not touched by the red and blue exchange.
TEST_F(TiffFormat, EverySavableFormatRoundTrips) {
    for (TImageFormat f : {ifIndex8, ifGray8, ifA8Gray8, ifGray16, ifGray32, ifA16Gray16, ifR8G8B8, ifA8R8G8B8,
                           ifR16G16B16, ifA16R16G16B16, ifR32F, ifA32R32G32B32F, ifR16F, ifA16R16G16B16F, ifBinary}) {
        SCOPED_TRACE(FormatDisplayName(f));
        const TImageData image = MakePicture(21, 9, f);
        TImageData copy;
        ASSERT_TRUE(CloneImageData(image, copy));
        const TImageData loaded = Load(Save(image));
        EXPECT_EQ(loaded.Format, f);
        EXPECT_EQ(loaded.Bits, image.Bits);
        EXPECT_EQ(loaded.Palette, image.Palette);
        EXPECT_EQ(image.Bits, copy.Bits);
    }
    // Formats of no TIFF layout go to the nearest one.
    EXPECT_EQ(Load(Save(MakePicture(3, 3, ifA16B16G16R16))).Format, ifA16R16G16B16);
    EXPECT_EQ(Load(Save(MakePicture(3, 3, ifX8R8G8B8))).Format, ifR8G8B8);
    EXPECT_EQ(Load(Save(MakePicture(3, 3, ifGray64))).Format, ifGray32);
}

// The option's table as libtiff's own tool reads the files back.
TEST_F(TiffFormat, CompressionOptionAsTiffinfoReadsIt) {
    if (!testsupport::HaveTool("tiffinfo")) GTEST_SKIP() << "no tiffinfo";
    testsupport::TempDir dir;
    struct Case {
        std::int32_t option;
        TImageFormat image;
        const char* scheme;
        const char* loadedName;
    };
    const Case cases[] = {
        {0, ifR8G8B8, "None", "None"},         {1, ifR8G8B8, "LZW", "LZW"},
        {2, ifR8G8B8, "PackBits", "Packbits RLE"}, {3, ifR8G8B8, "Deflate", "Deflate"},
        {4, ifR8G8B8, "JPEG", "JPEG"},         {4, ifGray8, "JPEG", "JPEG"},
        {4, ifGray16, "LZW", "LZW"},           {4, ifIndex8, "LZW", "LZW"},
        {5, ifR8G8B8, "LZW", "LZW"},           {9, ifR8G8B8, "LZW", "LZW"},
        {0, ifBinary, "None", "None"},         {1, ifBinary, "CCITT Group 4", "CCITT Group 4 Fax"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.option) + " " + FormatDisplayName(c.image));
        ASSERT_TRUE(SetImagingOption(OptionTiffCompression, c.option));
        EXPECT_EQ(GetImagingOption(OptionTiffCompression), c.option > 5 ? 5 : c.option);
        const TImageData image = MakePicture(40, 24, c.image);
        const Bytes file = Save(image);
        testsupport::WriteAll(dir.File("a.tif"), file);
        const std::string info = Output("tiffinfo " + dir.File("a.tif"));
        EXPECT_NE(info.find(std::string("Compression Scheme: ") + c.scheme + "\n"), std::string::npos) << info;
        const TImageData loaded = Load(file);
        EXPECT_EQ(std::get<std::string>(format->Metadata().GetMetaById("TiffCompressionName")), c.loadedName);
        if (std::string(c.scheme) != "JPEG") {
            EXPECT_EQ(loaded.Bits, image.Bits);
        }
    }
}

// Alpha is marked as plain alpha, so other readers do not take the fourth
// sample for something else.
TEST_F(TiffFormat, SavedFilesDecodeTheSameInImageMagick) {
    if (!testsupport::HaveTool("convert") || !testsupport::HaveTool("tiffinfo")) GTEST_SKIP() << "no tools";
    testsupport::TempDir dir;
    for (TImageFormat f : {ifR8G8B8, ifA8R8G8B8, ifA8Gray8, ifIndex8, ifBinary, ifR16G16B16}) {
        SCOPED_TRACE(FormatDisplayName(f));
        TImageData image = MakePicture(33, 7, f);
        testsupport::WriteAll(dir.File("ours.tif"), Save(image));
        if (GetFormatInfo(f)->HasAlphaChannel && f != ifIndex8) {
            EXPECT_NE(Output("tiffinfo " + dir.File("ours.tif")).find("Extra Samples: 1<unassoc-alpha>"),
                      std::string::npos);
        }
        ASSERT_EQ(testsupport::RunCommand("convert " + dir.File("ours.tif") + " -depth 8 RGBA:" + dir.File("ref.rgba")),
                  0);
        EXPECT_LE(MaxDifference(Rgba(image), testsupport::ReadAll(dir.File("ref.rgba"))), 1);
    }
}

// Files of ImageMagick and libtiff's tools load as ImageMagick decodes them.
TEST_F(TiffFormat, FilesOfOtherWritersLoadAsTheyDecode) {
    if (!testsupport::HaveTool("convert") || !testsupport::HaveTool("tiffcp")) GTEST_SKIP() << "no tools";
    testsupport::TempDir dir;
    const std::string src = dir.File("src.tif");
    ASSERT_EQ(testsupport::RunCommand("convert -size 37x23 plasma:fractal -seed 1 -depth 8 -compress none " + src), 0);
    struct Case {
        const char* name;
        std::string make;  // writes in.tif from src.tif
        TImageFormat loaded;
        int tolerance;
    };
    const std::string in = dir.File("in.tif");
    const Case cases[] = {
        {"tiled", "tiffcp -t -w 16 -l 16 " + src + " " + in, ifR8G8B8, 0},
        {"tiled grey", "convert " + src + " -colorspace gray -depth 8 " + dir.File("g.tif") +
                           " && tiffcp -t -w 16 -l 32 " + dir.File("g.tif") + " " + in, ifGray8, 0},
        {"16-bit big-endian", "convert " + src + " -depth 16 -define tiff:endian=msb " + in, ifR16G16B16, 0},
        {"YCbCr JPEG", "tiffcp -c jpeg:90 " + src + " " + in, ifA8R8G8B8, 2},
        {"CMYK", "convert " + src + " -colorspace CMYK " + in, ifA8R8G8B8, 1},
        // Colour maps hold 16 bits: their high bytes may round otherwise.
        {"8-bit palette", "convert " + src + " -colors 200 -type palette " + in, ifIndex8, 1},
        {"4-bit palette", "convert " + src + " -colors 12 -type palette " + in, ifA8R8G8B8, 1},
        {"separate planes", "tiffcp -p separate " + src + " " + in, ifA8R8G8B8, 0},
        {"bilevel Group 4", "convert " + src + " -monochrome -compress Group4 " + in, ifBinary, 0},
        {"grey with alpha", "convert " + src + " -colorspace gray -alpha set -channel A -fx 'i/w' +channel -depth 8 " + in,
         ifA8Gray8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(testsupport::RunCommand(c.make + " 2>/dev/null"), 0);
        ASSERT_EQ(testsupport::RunCommand("convert " + in + " -depth 8 RGBA:" + dir.File("ref.rgba")), 0);
        const TImageData image = Load(testsupport::ReadAll(in));
        ASSERT_EQ(image.Format, c.loaded);
        ASSERT_EQ(image.Width, 37);
        ASSERT_EQ(image.Height, 23);
        EXPECT_LE(MaxDifference(Rgba(image), testsupport::ReadAll(dir.File("ref.rgba"))), c.tolerance);
    }
    // Floats without alpha, as high-range pictures are written (the tool
    // complains about a tag it cannot set and fails, but writes the file).
    testsupport::RunCommand("convert " + src + " -define quantum:format=floating-point -depth 32 " + in +
                            " 2>/dev/null");
    ASSERT_NE(Output("tiffinfo " + in).find("IEEE floating point"), std::string::npos);
    const TImageData floats = Load(testsupport::ReadAll(in));
    ASSERT_EQ(floats.Format, ifR32G32B32F);
    EXPECT_LE(MaxDifference(Rgba(floats), Rgba(Load(testsupport::ReadAll(src)))), 1);
}

// Alpha already multiplied into the colour is divided out again, as other
// readers do, whether the samples are read as stored or through libtiff's
// RGBA reader (planes kept apart), which multiplies plain alpha itself.
TEST_F(TiffFormat, AssociatedAlphaLoadsUnmultiplied) {
    if (!testsupport::HaveTool("convert") || !testsupport::HaveTool("tiffcp")) GTEST_SKIP() << "no tools";
    testsupport::TempDir dir;
    const std::string alpha = " -alpha set -channel A -fx '(i+j)/(w+h-2)' +channel ";
    const std::string src = "convert -size 29x11 plasma:fractal -seed 4 " + alpha;
    const std::string in = dir.File("in.tif");
    const std::string tmp = dir.File("tmp.tif");
    struct Case {
        const char* name;
        std::string make;  // writes in.tif
        TImageFormat loaded;
        bool throughReader;  // colour rounded once more by libtiff's RGBA reader
    };
    const Case cases[] = {
        {"8-bit", src + "-depth 8 -define tiff:alpha=associated " + in, ifA8R8G8B8, false},
        {"16-bit", src + "-depth 16 -define tiff:alpha=associated " + in, ifA16R16G16B16, false},
        {"grey", src + "-colorspace gray -depth 8 -define tiff:alpha=associated " + in, ifA8Gray8, false},
        {"16-bit grey", src + "-colorspace gray -depth 16 -define tiff:alpha=associated " + in, ifA16Gray16, false},
        {"separate planes", src + "-depth 8 -define tiff:alpha=associated " + tmp + " && tiffcp -p separate " + tmp +
                                " " + in, ifA8R8G8B8, true},
        {"separate planes, plain alpha", src + "-depth 8 -define tiff:alpha=unassociated " + tmp +
                                             " && tiffcp -p separate " + tmp + " " + in, ifA8R8G8B8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(testsupport::RunCommand("(" + c.make + ") 2>/dev/null"), 0);
        const Bytes theirs = testing::ImageMagickRgba(dir, in);
        const TImageData image = Load(testsupport::ReadAll(in));
        ASSERT_EQ(image.Format, c.loaded);
        const Bytes ours = Rgba(image);
        ASSERT_EQ(ours.size(), theirs.size());
        int transparent = 0;
        for (std::size_t i = 0; i < ours.size(); i += 4) {
            // 16-bit samples come to 8 bits cut here, rounded there.
            const int a = ours[i + 3];
            ASSERT_NEAR(a, theirs[i + 3], 1) << "pixel " << i / 4;
            if (a == 0) {
                ++transparent;
                for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(ours[i + k], 0) << "pixel " << i / 4;
                continue;
            }
            // Colour multiplied by alpha in 8 bits keeps 1 / alpha of its steps.
            const int tolerance = c.throughReader ? 1 + 255 / (2 * a) : 1;
            for (std::size_t k = 0; k < 3; ++k)
                ASSERT_NEAR(ours[i + k], theirs[i + k], tolerance) << "pixel " << i / 4 << " alpha " << a;
        }
        EXPECT_EQ(transparent, 1);
    }
}

// 64-bit floats are read into the 32-bit float formats; what still cannot
// be read says what its samples are.
TEST_F(TiffFormat, SixtyFourBitFloats) {
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    testsupport::TempDir dir;
    const std::string in = dir.File("in.tif");
    const std::string src = "convert -size 19x7 plasma:fractal -seed 2 ";
    struct Case {
        const char* name;
        std::string options;
        TImageFormat loaded;
    };
    const Case cases[] = {
        {"grey", "-colorspace gray", ifR32F},
        {"colour", "", ifR32G32B32F},
        {"colour and alpha", "-alpha set -channel A -fx 'i/w' +channel", ifA32R32G32B32F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tool complains about a tag it cannot set, but writes the file.
        testsupport::RunCommand(src + c.options + " -define quantum:format=floating-point -depth 64 " + in +
                                " 2>/dev/null");
        ASSERT_NE(Output("tiffinfo " + in).find("Bits/Sample: 64"), std::string::npos);
        const TImageData image = Load(testsupport::ReadAll(in));
        ASSERT_EQ(image.Format, c.loaded);
        EXPECT_LE(MaxDifference(Rgba(image), testing::ImageMagickRgba(dir, in)), 1);
    }
    // Grey and alpha in 64-bit floats: no 32-bit format holds them.
    std::vector<TTag> tags = ImageTags(1, 1, {64, 64}, 1, 2);
    tags.push_back({338, 3, {2}});
    tags.push_back({339, 3, {3, 3}});
    const std::string message = LoadError(BuildTiff({{tags, Bytes(16, 0)}}));
    EXPECT_NE(message.find("64-bit floating-point samples, 2 per pixel"), std::string::npos) << message;
}

// The colour map is 16-bit with 65535 full: ImageMagick, which scales it,
// reads every palette entry as it was.
TEST_F(TiffFormat, PaletteFilesReadExactlyInImageMagick) {
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    testsupport::TempDir dir;
    TImageData image = MakePicture(16, 16, ifIndex8);
    for (std::size_t i = 0; i < 256; ++i) {
        image.Bits[i] = static_cast<std::uint8_t>(i);
        image.Palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                            static_cast<std::uint8_t>(i * 7), 255};
    }
    const Bytes file = Save(image);
    testsupport::WriteAll(dir.File("ours.tif"), file);
    EXPECT_EQ(Rgba(image), testing::ImageMagickRgba(dir, dir.File("ours.tif")));
    EXPECT_EQ(Load(file).Palette, image.Palette);
}

TEST_F(TiffFormat, PagesLoadOneImageEach) {
    TImageData pages[2] = {MakePicture(5, 4, ifR8G8B8), MakePicture(3, 2, ifGray16)};
    base::TMemoryStream stream;
    ASSERT_TRUE(format->SaveToStream(stream, pages, false));
    const TDynImageDataArray all = LoadAll(stream.Data());
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].Format, ifGray16);
    EXPECT_EQ(all[1].Bits, pages[1].Bits);
    EXPECT_EQ(LoadAll(stream.Data(), true).size(), 1u);

    // A second directory that cannot be read fails a load of every page,
    // not only the first.
    const Bytes broken = BuildTiff({{ImageTags(2, 1, {8}, 1, 1), {1, 2}},
                                    {{{256, 4, {2}}, {259, 3, {1}}}, {3, 4}}});
    EXPECT_EQ(LoadAll(broken, true).size(), 1u);
    LoadError(broken, false);
}

// White is zero: grey turns around, alpha does not.
TEST_F(TiffFormat, MinIsWhiteInvertsOnlyTheGreySample) {
    struct Case {
        const char* name;
        TPage page;
        TImageFormat format;
        Bytes bits;
    };
    const Case cases[] = {
        {"grey", {ImageTags(2, 1, {8}, 0, 1), {0, 200}}, ifGray8, {255, 55}},
        {"grey with alpha", {ImageTags(2, 1, {8, 8}, 0, 2), {0, 255, 200, 10}}, ifA8Gray8, {255, 255, 55, 10}},
        {"16-bit grey with alpha", {ImageTags(1, 1, {16, 16}, 0, 2), {0x00, 0x10, 0x34, 0x12}}, ifA16Gray16,
         {0xFF, 0xEF, 0x34, 0x12}},
        {"bits", {ImageTags(3, 1, {1}, 0, 1), {0x40}}, ifBinary, {0xA0}},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        if (c.format == ifA8Gray8 || c.format == ifA16Gray16) c.page.Tags.push_back({338, 3, {2}});
        const TImageData image = Load(BuildTiff({c.page}));
        EXPECT_EQ(image.Format, c.format);
        EXPECT_EQ(image.Bits, c.bits);
    }
}

TEST_F(TiffFormat, Resolution) {
    TMetadata& meta = format->Metadata();
    const TImageData image = MakePicture(4, 4, ifGray8);
    // Without a unit item the size goes out in centimetres.
    meta.SetPhysicalPixelSize(ruDpi, 300, 300, true);
    TImageData loaded = Load(Save(image));
    EXPECT_EQ(std::get<std::int64_t>(meta.GetMetaById("TiffResolutionUnit")), 3);
    float x = 0, y = 0;
    ASSERT_TRUE(meta.GetPhysicalPixelSize(ruDpcm, x, y));
    EXPECT_NEAR(x, 118.11, 0.01);
    // "TiffResolutionUnit" 2 writes inches.
    meta.SetMetaItemForSaving("TiffResolutionUnit", std::int64_t{2});
    const Bytes inches = Save(image);
    loaded = Load(inches);
    EXPECT_EQ(std::get<std::int64_t>(meta.GetMetaById("TiffResolutionUnit")), 2);
    ASSERT_TRUE(meta.GetPhysicalPixelSize(ruDpi, x, y));
    EXPECT_NEAR(x, 300, 0.01);
    EXPECT_NEAR(y, 300, 0.01);
    if (testsupport::HaveTool("tiffinfo")) {
        testsupport::TempDir dir;
        testsupport::WriteAll(dir.File("a.tif"), inches);
        EXPECT_NE(Output("tiffinfo " + dir.File("a.tif")).find("Resolution: 300, 300 pixels/inch"), std::string::npos);
    }
    // Unit 1 (none) gives no physical size.
    TPage page{ImageTags(1, 1, {8}, 1, 1), {7}};
    page.Tags.push_back({282, 5, {72, 1}});
    page.Tags.push_back({283, 5, {72, 1}});
    page.Tags.push_back({296, 3, {1}});
    Load(BuildTiff({page}));
    EXPECT_FALSE(meta.GetPhysicalPixelSize(ruDpi, x, y));
    page.Tags.back().Values = {2};
    Load(BuildTiff({page}));
    EXPECT_TRUE(meta.GetPhysicalPixelSize(ruDpi, x, y));
    EXPECT_NEAR(x, 72, 0.01);
}

// Failures that used to pass for a loaded picture raise libtiff's message.
TEST_F(TiffFormat, DamagedFilesRaiseTheirMessage) {
    // Strip data that lies wholly past the end of the file: the image would
    // have come out blank.
    std::vector<TTag> pastTheEnd = ImageTags(64, 4, {8}, 1, 1);
    pastTheEnd.push_back({273, 4, {100000}});
    pastTheEnd.push_back({279, 4, {256}});
    const std::string missing = LoadError(BuildTiff({{pastTheEnd, {}}}));
    EXPECT_NE(missing.find("ends before the first of its 1 strips"), std::string::npos) << missing;
    // A palette image without its colour map (libtiff itself takes 8-bit
    // ones for grey).
    const std::string noMap = LoadError(BuildTiff({{ImageTags(2, 1, {4}, 3, 1), {0x01}}}));
    EXPECT_NE(noMap.find("olormap"), std::string::npos) << noMap;
    // One tile of 65536 x 65536 pixels for a picture of 16 x 16.
    TPage bigTile{{{256, 4, {16}}, {257, 4, {16}}, {258, 3, {8}}, {259, 3, {1}}, {262, 3, {1}}, {277, 3, {1}},
                   {322, 4, {65536}}, {323, 4, {65536}}},
                  Bytes(256, 1)};
    bigTile.Tiled = true;
    const std::string tile = LoadError(BuildTiff({bigTile}));
    EXPECT_NE(tile.find("too large"), std::string::npos) << tile;
    // Dimensions beyond what a load may allocate.
    const std::string huge = LoadError(BuildTiff({{ImageTags(100000, 100000, {8}, 1, 1), {0}}}));
    EXPECT_NE(huge.find("larger than"), std::string::npos) << huge;
}

// libtiff's offsets count from where the TIFF starts, not from the start
// of the stream that holds it.
TEST_F(TiffFormat, TiffInsideALargerStream) {
    const TImageData image = MakePicture(9, 5, ifR8G8B8);
    base::TMemoryStream stream;
    const std::string prefix = "some bytes before the image";
    stream.Write(prefix.data(), static_cast<std::int64_t>(prefix.size()));
    ASSERT_TRUE(format->SaveToStream(stream, std::span<const TImageData>(&image, 1), true));
    const Bytes whole = stream.Data();
    EXPECT_EQ(Load(Bytes(whole.begin() + static_cast<std::ptrdiff_t>(prefix.size()), whole.end())).Bits, image.Bits);
    stream.Seek(static_cast<std::int64_t>(prefix.size()), 0);
    TDynImageDataArray images;
    ASSERT_TRUE(format->LoadFromStream(stream, images, true));
    EXPECT_EQ(images.at(0).Bits, image.Bits);
}

// A source that counts the bytes read from it.
class TCountingStream : public base::TMemoryStream {
public:
    std::int64_t Read(void* buffer, std::int64_t count) override {
        const std::int64_t read = TMemoryStream::Read(buffer, count);
        BytesRead += read;
        return read;
    }
    std::int64_t BytesRead = 0;
};

// Strips or tiles that all name one block of data show the same pixels:
// the block is read and decoded once, and copied where it repeats. A file
// of a few bytes of data named by thousands of strips made libtiff decode
// it for each of them.
TEST_F(TiffFormat, StripsAndTilesNamingOneBlockOfDataDecodeItOnce) {
    constexpr std::uint32_t kSide = 1024;
    struct Case {
        const char* name;
        bool tiled;
        std::uint32_t blockWidth, blockRows;
    };
    for (const Case& c : {Case{"strips of 16 rows", false, kSide, 16}, Case{"tiles of 256 x 256", true, 256, 256}}) {
        SCOPED_TRACE(c.name);
        Bytes block(std::size_t{c.blockWidth} * c.blockRows);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i % c.blockWidth + 3 * (i / c.blockWidth));
        const std::uint32_t count = kSide / c.blockWidth * (kSide / c.blockRows);
        TPage page{ImageTags(kSide, kSide, {8}, 1, 1), block};
        page.Tiled = c.tiled;
        if (c.tiled) {
            std::erase_if(page.Tags, [](const TTag& tag) { return tag.Id == 278; });
            page.Tags.push_back({322, 4, {c.blockWidth}});
            page.Tags.push_back({323, 4, {c.blockRows}});
        } else {
            page.Tags.back().Values = {c.blockRows};  // RowsPerStrip
        }
        // The data lies right after the 8-byte header.
        page.Tags.push_back({static_cast<std::uint16_t>(c.tiled ? 324 : 273), 4, std::vector<std::uint32_t>(count, 8)});
        page.Tags.push_back({static_cast<std::uint16_t>(c.tiled ? 325 : 279), 4,
                             std::vector<std::uint32_t>(count, static_cast<std::uint32_t>(block.size()))});
        const Bytes file = BuildTiff({page});
        TCountingStream stream;
        stream.Write(file.data(), static_cast<std::int64_t>(file.size()));
        stream.SetPosition(0);
        TDynImageDataArray images;
        ASSERT_TRUE(format->LoadFromStream(stream, images, true));
        EXPECT_LT(stream.BytesRead, 2 * static_cast<std::int64_t>(file.size()));
        Bytes expected(std::size_t{kSide} * kSide);
        for (std::size_t y = 0; y < kSide; ++y)
            for (std::size_t x = 0; x < kSide; ++x)
                expected[y * kSide + x] = block[y % c.blockRows * c.blockWidth + x % c.blockWidth];
        EXPECT_TRUE(images.at(0).Bits == expected);
    }
}

// Each load keeps its own handlers: eight threads loading differently
// damaged files at once each raise their own file's message.
TEST_F(TiffFormat, EightThreadsEachGetTheirOwnError) {
    constexpr int kThreads = 8;
    std::vector<Bytes> files;
    for (int t = 0; t < kThreads; ++t) {
        // JPEG-coded strips that start with bytes of their own, which the
        // codec's message names.
        std::vector<TTag> tags = ImageTags(100, 2, {8}, 1, 1);
        for (TTag& tag : tags)
            if (tag.Id == 259) tag.Values = {7};
        files.push_back(BuildTiff({{tags, Bytes(50, static_cast<std::uint8_t>(0x10 + t))}}));
    }
    const TImageData good = MakePicture(64, 64, ifR8G8B8);
    const Bytes goodFile = Save(good);
    std::vector<std::string> messages(kThreads);
    std::vector<int> goodLoads(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                TDynImageDataArray images;
                try {
                    format->LoadFromMemory(files[t].data(), static_cast<std::int64_t>(files[t].size()), images, true);
                } catch (const EImagingError& e) {
                    if (round == 0 || messages[t] == e.what()) messages[t] = e.what();
                    else messages[t] = "changed: " + std::string(e.what());
                }
                TDynImageDataArray ok;
                if (format->LoadFromMemory(goodFile.data(), static_cast<std::int64_t>(goodFile.size()), ok, true) &&
                    ok.at(0).Bits == good.Bits)
                    ++goodLoads[t];
            }
        });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        const std::string start = "0x" + std::to_string(10 + t);
        EXPECT_NE(messages[t].find("starts with " + start + " " + start), std::string::npos) << messages[t];
        EXPECT_EQ(goodLoads[t], 20);
    }
}

}  // namespace
}  // namespace imaging
