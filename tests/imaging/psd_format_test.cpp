// Photoshop documents: the merged image of every colour mode and depth the
// reader takes, PackBits, the layer written on save, hostile headers, and
// files of another reader and writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imaging/colors.h"
#include "imaging/format_conversion.h"
#include "imaging/format_registry.h"
#include "imaging/formats/psd.h"
#include "imaging/image_functions.h"
#include "imaging/startup.h"
#include "tests/imaging/format_bytes.h"
#include "tests/imaging/format_checks.h"
#include "tests/imaging/png_test_files.h"
#include "tests/support/allocation_probe.h"
#include "tests/support/test_support.h"

namespace imaging {
namespace {

using testing::AsRgba;
using testing::Bytes;
using testing::CloneOf;
using testing::ImageMagickRgba;

void Add16(Bytes& b, std::uint32_t v) {
    b.insert(b.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}
void Add32(Bytes& b, std::uint32_t v) {
    Add16(b, v >> 16);
    Add16(b, v);
}
std::uint32_t Get16(const Bytes& b, std::size_t at) { return (b.at(at) << 8) | b.at(at + 1); }
std::uint32_t Get32(const Bytes& b, std::size_t at) { return (Get16(b, at) << 16) | Get16(b, at + 2); }

// A document's fields as a test sets them; each channel holds its samples
// (big-endian, rows top to bottom) as the file stores them unpacked.
struct TPsdDoc {
    std::uint16_t Mode = 3, Depth = 8;
    std::uint32_t Width = 1, Height = 1;
    std::vector<Bytes> Channels;
    Bytes ColorData;
    bool PackBits = false;
    std::uint16_t ChannelCount() const { return static_cast<std::uint16_t>(Channels.size()); }
};

// PackBits by literal stretches only, so the reader is tested apart from our encoder.
Bytes LiteralPackBits(const std::uint8_t* row, std::size_t length) {
    Bytes out;
    for (std::size_t i = 0; i < length; i += 128) {
        const std::size_t n = std::min<std::size_t>(128, length - i);
        out.push_back(static_cast<std::uint8_t>(n - 1));
        out.insert(out.end(), row + i, row + i + n);
    }
    return out;
}

Bytes MakePsd(const TPsdDoc& d, std::uint16_t channelCount = 0) {
    Bytes b = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    Add16(b, channelCount != 0 ? channelCount : d.ChannelCount());
    Add32(b, d.Height);
    Add32(b, d.Width);
    Add16(b, d.Depth);
    Add16(b, d.Mode);
    Add32(b, static_cast<std::uint32_t>(d.ColorData.size()));
    b.insert(b.end(), d.ColorData.begin(), d.ColorData.end());
    Add32(b, 4);  // resources, passed over
    Add32(b, 0xDEADBEEF);
    Add32(b, 0);  // layers
    Add16(b, d.PackBits ? 1 : 0);
    if (!d.PackBits) {
        for (const Bytes& c : d.Channels) b.insert(b.end(), c.begin(), c.end());
        return b;
    }
    const std::size_t rowBytes = d.Channels.empty() ? 0 : d.Channels[0].size() / d.Height;
    std::vector<Bytes> rows;
    for (const Bytes& c : d.Channels)
        for (std::uint32_t y = 0; y < d.Height; ++y)
            rows.push_back(LiteralPackBits(c.data() + y * rowBytes, rowBytes));
    for (const Bytes& r : rows) Add16(b, static_cast<std::uint32_t>(r.size()));
    for (const Bytes& r : rows) b.insert(b.end(), r.begin(), r.end());
    return b;
}

class PsdFormat : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitImagingLibrary(); }
    void SetUp() override {
        format = FindFileFormatByClass<TPSDFileFormat>();
        ASSERT_NE(format, nullptr);
    }
    void TearDown() override { SetImagingOption(OptionPsdSaveAsLayer, -1); }

    Bytes Save(const TImageData& image) { return testing::SaveToBytes(*format, image); }
    TImageData Load(const Bytes& bytes) { return testing::LoadFromBytes(*format, bytes); }

    TPSDFileFormat* format = nullptr;
};

TEST_F(PsdFormat, IdentityAndContentTest) {
    EXPECT_EQ(format->Name(), "Photoshop Image");
    EXPECT_EQ(format->MasksText(), "*.psd;*.pdd");
    EXPECT_EQ(FindFileFormatByExt("pdd"), format);
    Bytes file = MakePsd({.Channels = {{1}, {2}, {3}}});
    Bytes version2 = file;
    version2[5] = 2;
    EXPECT_TRUE(testing::RecognisesContent(*format, file, 26));
    EXPECT_FALSE(testing::RecognisesContent(*format, file, 25));
    EXPECT_FALSE(testing::RecognisesContent(*format, version2, 40));
}

TEST_F(PsdFormat, PackBitsDecoding) {
    struct Case {
        const char* name;
        Bytes input;
        std::size_t rowLength;
        Bytes row;
    };
    const Case cases[] = {
        {"literal and repeat", {2, 1, 2, 3, 0xFE, 9}, 6, {1, 2, 3, 9, 9, 9}},
        {"-128 is passed over", {0x80, 0xFF, 4}, 2, {4, 4}},
        {"repeat cut at the row's end", {0x81, 7}, 3, {7, 7, 7}},
        {"literal cut at the row's end", {4, 1, 2, 3, 4, 5}, 2, {1, 2}},
        {"literal cut at the data's end", {4, 1, 2}, 4, {1, 2, 0, 0}},
        {"repeat without its byte", {1, 5, 6, 0xFD}, 4, {5, 6, 0, 0}},
    };
    for (const Case& c : cases) {
        Bytes row(c.rowLength, 0);
        detail::DecodePackBits(c.input, row);
        EXPECT_EQ(row, c.row) << c.name;
    }
}

TEST_F(PsdFormat, PackBitsEncoding) {
    struct Case {
        const char* name;
        Bytes row;
        Bytes encoded;
    };
    const Case cases[] = {
        // A run of 128, then the two left over as one-byte literals.
        {"130 equal bytes", Bytes(130, 5), {0x81, 5, 0, 5, 0, 5}},
        {"run then literals", {5, 5, 5, 1, 2, 3, 4}, {0xFE, 5, 1, 1, 2, 0, 3, 0, 4}},
        {"literal ends where three equal begin", {1, 2, 7, 7, 7, 7}, {1, 1, 2, 0xFD, 7}},
        {"two equal bytes are no run", {4, 4, 1, 9, 9}, {2, 4, 4, 1, 0, 9, 0, 9}},
        {"one byte", {8}, {0, 8}},
        {"two different bytes", {8, 9}, {0, 8, 0, 9}},
    };
    for (const Case& c : cases) {
        Bytes out;
        detail::EncodePackBits(c.row, out);
        EXPECT_EQ(out, c.encoded) << c.name;
    }
    // Whatever the row, its encoding decodes to it; literal stretches of
    // up to 128 bytes and long runs alike.
    std::mt19937 random(7);
    for (std::size_t length : {1u, 2u, 3u, 127u, 128u, 129u, 300u, 1000u}) {
        Bytes row(length);
        for (std::size_t i = 0; i < length; ++i)
            row[i] = static_cast<std::uint8_t>(i % 97 < 40 ? random() % 3 : random());
        Bytes out;
        detail::EncodePackBits(row, out);
        Bytes decoded(length, 0xAA);
        EXPECT_EQ(detail::DecodePackBits(out, decoded), length);
        EXPECT_EQ(decoded, row) << length;
    }
}

TEST_F(PsdFormat, LoadsEveryModeItTakes) {
    Bytes palette(768, 0);
    for (int i = 0; i < 256; ++i) {
        palette[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);  // red
        palette[static_cast<std::size_t>(512 + i)] = 200;                     // blue
    }
    Bytes longPalette = palette;
    longPalette.insert(longPalette.end(), {0xEE, 0xEE, 0xEE, 0xEE});
    std::uint8_t r = 0, g = 0, b = 0;
    // C, M, Y, K of 10%, 20%, 30%, 0% ink stored inverted.
    CMYKToRGB(26, 51, 77, 0, r, g, b);
    struct Case {
        const char* name;
        TPsdDoc doc;
        TImageFormat loaded;
        Bytes bits;
    };
    const Case cases[] = {
        {"RGB: file channel 0 in byte 2",
         {.Width = 2, .Channels = {{1, 2}, {3, 4}, {5, 6}}},
         ifR8G8B8,
         {5, 3, 1, 6, 4, 2}},
        {"RGB with alpha", {.Channels = {{1}, {2}, {3}, {4}}}, ifA8R8G8B8, {3, 2, 1, 4}},
        {"fifth channel ignored", {.Channels = {{1}, {2}, {3}, {4}, {5}}}, ifA8R8G8B8, {3, 2, 1, 4}},
        {"PackBits rows",
         {.Width = 2, .Height = 2, .Channels = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}, .PackBits = true},
         ifR8G8B8,
         {9, 5, 1, 10, 6, 2, 11, 7, 3, 12, 8, 4}},
        {"CMYK with alpha 255", {.Mode = 4, .Channels = {{229}, {204}, {178}, {255}}}, ifA8R8G8B8, {b, g, r, 255}},
        {"CMYK with a fifth channel",
         {.Mode = 4, .Channels = {{229}, {204}, {178}, {255}, {0}}},
         ifA8R8G8B8,
         {b, g, r, 255}},
        {"16-bit grey from big-endian",
         {.Mode = 1, .Depth = 16, .Width = 2, .Channels = {{0x12, 0x34, 0xAB, 0xCD}}},
         ifGray16,
         {0x34, 0x12, 0xCD, 0xAB}},
        {"grey with alpha", {.Mode = 1, .Channels = {{9}, {8}}}, ifA8Gray8, {9, 8}},
        {"duotone as grey", {.Mode = 8, .Channels = {{7}}}, ifGray8, {7}},
        {"32-bit grey", {.Mode = 1, .Depth = 32, .Channels = {{0x3F, 0x80, 0, 0}}}, ifR32F, {0, 0, 0x80, 0x3F}},
        {"Lab taken as RGB", {.Mode = 9, .Channels = {{1}, {2}, {3}}}, ifR8G8B8, {3, 2, 1}},
        {"16-bit RGB", {.Depth = 16, .Channels = {{1, 2}, {3, 4}, {5, 6}}}, ifR16G16B16, {6, 5, 4, 3, 2, 1}},
        {"indexed", {.Mode = 2, .Width = 2, .Channels = {{3, 4}}, .ColorData = palette}, ifIndex8, {3, 4}},
        {"indexed with a longer colour section",
         {.Mode = 2, .Channels = {{5}}, .ColorData = longPalette},
         ifIndex8,
         {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TImageData image = Load(MakePsd(c.doc));
        EXPECT_EQ(image.Format, c.loaded);
        EXPECT_EQ(image.Bits, c.bits);
        if (c.loaded == ifIndex8) {
            EXPECT_EQ(image.Palette[4], (TColor32Rec{200, 0, 4, 255}));
        }
    }
}

TEST_F(PsdFormat, DocumentsItDoesNotTakeAnswerFalse) {
    const TPsdDoc cases[] = {
        {.Mode = 0, .Channels = {{1}}},            // bitmap
        {.Mode = 4, .Channels = {{1}, {2}, {3}}},  // CMYK needs four channels
        {.Mode = 4, .Depth = 32, .Channels = {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}}},
        {.Mode = 3, .Channels = {{1}, {2}}},  // RGB needs three
        {.Mode = 2, .Depth = 16, .Channels = {{1, 2}}},
        {.Mode = 1, .Depth = 1, .Channels = {{1}}},
        {.Mode = 3, .Channels = {}},
    };
    for (const TPsdDoc& doc : cases) {
        const Bytes file = MakePsd(doc);
        TDynImageDataArray images;
        EXPECT_FALSE(format->LoadFromMemory(file.data(), static_cast<std::int64_t>(file.size()), images, true))
            << doc.Mode << " " << doc.Depth << " " << doc.Channels.size();
        EXPECT_TRUE(images.empty());
    }
}

// Each header that used to overrun a buffer or allocate without bound is
// refused with a message, before anything large is made.
TEST_F(PsdFormat, HostileDocumentsAreRefused) {
    auto withByte = [](Bytes b, std::size_t at, std::uint8_t value) {
        b.at(at) = value;
        return b;
    };
    const Bytes rgb = MakePsd({.Channels = {{1}, {2}, {3}}});
    // The PackBits table of 60000 channels x 65535 rows claims 7.8 GB.
    Bytes table = MakePsd({.Channels = {{1}, {2}, {3}}, .PackBits = true});
    table[12] = 0xEA;
    table[13] = 0x60;
    table[16] = table[17] = 0xFF;
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"sides of 2^32 - 1", withByte(withByte(withByte(withByte(rgb, 14, 0xFF), 15, 0xFF), 18, 0xFF), 19, 0xFF)},
        {"width 0", withByte(rgb, 21, 0)},
        {"row length table beyond the data", table},
        {"compression 2", withByte(rgb, 43, 2)},
        {"raw data shorter than a row", MakePsd({.Width = 400, .Channels = {{1}, {2}, {3}}})},
        {"colour section beyond the data", withByte(rgb, 26, 0x7F)},
        {"truncated header", Bytes(rgb.begin(), rgb.begin() + 26)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ResetLargestAllocation();
        TDynImageDataArray images;
        EXPECT_THROW(format->LoadFromMemory(c.file.data(), static_cast<std::int64_t>(c.file.size()), images, true),
                     EImagingError);
        EXPECT_LT(testsupport::LargestAllocation(), 1u << 20);
    }
}

// What is saved reads back as the same format and pixels, with a layer or
// without; the header says what other readers need.
TEST_F(PsdFormat, EverySaveableFormatRoundTrips) {
    struct Case {
        TImageFormat format;
        std::uint16_t depth, mode, compression;
    };
    const Case cases[] = {
        {ifIndex8, 8, 2, 1},        {ifGray8, 8, 1, 1},  {ifA8Gray8, 8, 1, 1},        {ifGray16, 16, 1, 1},
        {ifA16Gray16, 16, 1, 1},    {ifR8G8B8, 8, 3, 1}, {ifA8R8G8B8, 8, 3, 1},       {ifR16G16B16, 16, 3, 1},
        {ifA16R16G16B16, 16, 3, 1}, {ifR32F, 32, 1, 0},  {ifA32R32G32B32F, 32, 3, 0}, {ifR32G32B32F, 32, 3, 0},
    };
    for (const Case& c : cases) {
        for (std::int32_t layer : {0, -1}) {
            SCOPED_TRACE(FormatDisplayName(c.format) + (layer != 0 ? " with layer" : ""));
            SetImagingOption(OptionPsdSaveAsLayer, layer);
            TImageData image;
            ASSERT_TRUE(CreateImageData(7, 5, c.format, image));
            for (std::size_t i = 0; i < image.Bits.size(); ++i)
                image.Bits[i] = static_cast<std::uint8_t>(i % 5 < 3 ? 9 : i);
            for (std::size_t i = 0; i < image.Palette.size(); ++i)
                image.Palette[i] = {static_cast<std::uint8_t>(i), 7, static_cast<std::uint8_t>(255 - i), 255};
            const Bytes file = Save(image);
            const TImageFormatInfo& info = *GetFormatInfo(c.format);
            EXPECT_EQ(Get16(file, 12), static_cast<std::uint32_t>(info.ChannelCount));
            EXPECT_EQ(Get16(file, 22), c.depth);
            EXPECT_EQ(Get16(file, 24), c.mode);
            const TImageData loaded = Load(file);
            EXPECT_EQ(loaded.Format, c.format);
            EXPECT_EQ(loaded.Bits, image.Bits);
            EXPECT_EQ(loaded.Palette, image.Palette);
        }
    }
}

// The sections of a file: colour data, resources, layers, then the merged data.
struct TSections {
    std::size_t layers;  // offset of the layer and mask section's length
    std::size_t merged;  // offset of the merged data's compression word
};
TSections SectionsOf(const Bytes& file) {
    std::size_t at = 26;
    at += 4 + Get32(file, at);
    at += 4 + Get32(file, at);
    return {at, at + 4 + Get32(file, at)};
}

TEST_F(PsdFormat, TheLayerHoldsThePictureAsOneNormalLayer) {
    TImageData image;
    ASSERT_TRUE(CreateImageData(3, 2, ifA8R8G8B8, image));
    Bytes file = Save(image);
    TSections s = SectionsOf(file);
    const std::size_t layerInfo = Get32(file, s.layers + 4);
    // The layer info, its even padding and the empty global mask fill the section.
    EXPECT_EQ(Get32(file, s.layers), 4 + layerInfo + 4);
    EXPECT_EQ(layerInfo % 2, 0u);
    EXPECT_EQ(Get16(file, s.layers + 8), 0xFFFFu);  // -1: the alpha channel is the transparency
    const std::size_t record = s.layers + 10;
    EXPECT_EQ(Get32(file, record + 8), 2u);   // bottom
    EXPECT_EQ(Get32(file, record + 12), 3u);  // right
    EXPECT_EQ(Get16(file, record + 16), 4u);
    const std::uint32_t ids[] = {0, 1, 2, 0xFFFF};
    for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ(Get16(file, record + 18 + 6 * c), ids[c]) << c;
    EXPECT_EQ(std::string(file.begin() + static_cast<std::ptrdiff_t>(record + 42),
                          file.begin() + static_cast<std::ptrdiff_t>(record + 50)),
              "8BIMnorm");
    EXPECT_EQ(Get16(file, s.merged), 1u);

    // Without alpha the count is 1 and the ids run 0, 1, 2; an indexed image
    // and a float one get no layer.
    ASSERT_TRUE(ConvertImageFormat(image, ifR8G8B8));
    file = Save(image);
    s = SectionsOf(file);
    EXPECT_EQ(Get16(file, s.layers + 8), 1u);
    EXPECT_EQ(Get16(file, s.layers + 10 + 18 + 12), 2u);
    for (TImageFormat noLayer : {ifIndex8, ifR32F}) {
        ASSERT_TRUE(ConvertImageFormat(image, noLayer));
        file = Save(image);
        EXPECT_EQ(Get32(file, SectionsOf(file).layers), 0u) << FormatDisplayName(noLayer);
    }
}

// A document cut inside its layer keeps the channels read; transparency
// the data never reached does not hide them.
TEST_F(PsdFormat, ALayerCutShortKeepsWhatItHolds) {
    TImageData image;
    ASSERT_TRUE(CreateImageData(3, 2, ifA8R8G8B8, image));
    for (std::size_t i = 0; i < image.Bits.size(); i += 4) {
        image.Bits[i] = 10;
        image.Bits[i + 1] = 20;
        image.Bits[i + 2] = 30;
        image.Bits[i + 3] = 128;
    }
    const Bytes file = Save(image);
    const std::size_t record = SectionsOf(file).layers + 10;
    // The channel data follows the record: its 18 bytes, 6 a channel, the
    // blending fields and 16 bytes of extra data.
    std::size_t alphaStart = record + 18 + 6 * 4 + 8 + 4 + 4 + 16;
    for (std::size_t c = 0; c < 3; ++c) alphaStart += Get32(file, record + 18 + 6 * c + 2);
    for (const std::size_t cut : {alphaStart, alphaStart + 1}) {
        SCOPED_TRACE(cut);
        const TImageData loaded = Load(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)));
        ASSERT_EQ(loaded.Bits.size(), image.Bits.size());
        EXPECT_EQ(loaded.Damage, kDamageEndsEarly);
        EXPECT_EQ(loaded.Bits[0], 10);
        EXPECT_EQ(loaded.Bits[2], 30);
        EXPECT_EQ(loaded.Bits[3], 255);
    }
    EXPECT_EQ(Load(file).Damage, "");
}

// A document whose layer is whole is read from it wherever the file is cut
// after the layer, in the merged copy other programs write last: the
// picture is whole and nothing is damaged. That reader compresses its
// layers with deflate; an indexed document's layer holds the indices.
TEST_F(PsdFormat, ADocumentCutInItsMergedCopyIsReadFromItsLayer) {
    TImageData ours;
    ASSERT_TRUE(CreateImageData(13, 6, ifR8G8B8, ours));
    for (std::size_t i = 0; i < ours.Bits.size(); ++i) ours.Bits[i] = static_cast<std::uint8_t>(i * 7);
    SetImagingOption(OptionPsdSaveAsLayer, 1);
    struct Case {
        std::string name;
        Bytes file;
        Bytes picture;  // as R, G, B, A
    };
    std::vector<Case> cases = {{"ours", Save(ours), AsRgba(ours)}};
    testsupport::TempDir dir;
    if (testsupport::HaveTool("convert")) {
        const std::string picture = "-seed 4 -size 17x9 plasma:fractal ";
        for (const std::string& options :
             {picture + "-depth 8", picture + "-alpha set -channel A -fx 'i/w' +channel -depth 8",
              picture + "-depth 16", picture + "-colors 30 -type palette -depth 8"}) {
            const std::string file = dir.File("theirs.psd"), reference = dir.File("reference.rgba");
            ASSERT_EQ(testsupport::RunCommand("convert " + options + " " + file), 0);
            ASSERT_EQ(testsupport::RunCommand("convert " + options + " -colorspace sRGB -depth 8 RGBA:" + reference),
                      0);
            cases.push_back({options, testsupport::ReadAll(file), testsupport::ReadAll(reference)});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t merged = SectionsOf(c.file).merged;
        ASSERT_LT(merged + 12, c.file.size());
        const TImageData image = Load(Bytes(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(merged + 12)));
        EXPECT_EQ(image.Damage, "");
        const Bytes rgba = AsRgba(image);
        ASSERT_EQ(rgba.size(), c.picture.size());
        for (std::size_t i = 0; i < rgba.size(); ++i) ASSERT_NEAR(rgba[i], c.picture[i], 1) << "byte " << i;
    }
}

// A document with transparency whose one layer, as editors store it, holds
// only the rectangle it covers, its 16-bit channels deflated after each
// sample was replaced by its difference to the one before; the merged copy
// is cut. The layer lies where it says, on transparent pixels.
TEST_F(PsdFormat, ALayerSmallerThanTheDocumentLiesOnTransparentPixels) {
    constexpr std::uint32_t kWidth = 4, kHeight = 3, kTop = 1, kLeft = 1, kBottom = 3, kRight = 3;
    // Channel value at (x, y) of the document: red, green, blue, alpha.
    const auto sample = [](int channel, std::uint32_t x, std::uint32_t y) -> std::uint16_t {
        switch (channel) {
            case 0: return static_cast<std::uint16_t>(0x1000 * y + 0x0100 * x + 0x11);
            case 1: return static_cast<std::uint16_t>(0xF000 - 0x0300 * x);
            case 2: return static_cast<std::uint16_t>(0x8000 + x + y);
            default: return x == 1 && y == 1 ? 0xFFFF : 0x8000;
        }
    };
    Bytes info;
    Add16(info, 0xFFFF);  // one layer; the merged image has transparency
    for (std::uint32_t v : {kTop, kLeft, kBottom, kRight}) Add32(info, v);
    Add16(info, 4);
    std::vector<Bytes> data;
    for (int channel = 0; channel < 4; ++channel) {
        Bytes plane;
        for (std::uint32_t y = kTop; y < kBottom; ++y)
            for (std::uint32_t x = kLeft; x < kRight; ++x)
                Add16(plane, static_cast<std::uint16_t>(sample(channel, x, y) -
                                                        (x > kLeft ? sample(channel, x - 1, y) : 0)));
        Bytes stored = {0, 3};  // deflate with prediction
        const Bytes z = testing::StoredZlib(plane);
        stored.insert(stored.end(), z.begin(), z.end());
        Add16(info, channel == 3 ? 0xFFFF : static_cast<std::uint32_t>(channel));
        Add32(info, static_cast<std::uint32_t>(stored.size()));
        data.push_back(stored);
    }
    info.insert(info.end(), {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm', 255, 0, 0, 0});
    Add32(info, 0);  // no extra data
    for (const Bytes& d : data) info.insert(info.end(), d.begin(), d.end());
    if (info.size() % 2 != 0) info.push_back(0);
    Bytes file = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    Add16(file, 4);
    Add32(file, kHeight);
    Add32(file, kWidth);
    Add16(file, 16);
    Add16(file, 3);
    Add32(file, 0);  // colour data
    Add32(file, 0);  // resources
    Add32(file, static_cast<std::uint32_t>(4 + info.size() + 4));
    Add32(file, static_cast<std::uint32_t>(info.size()));
    file.insert(file.end(), info.begin(), info.end());
    Add32(file, 0);   // global mask
    Add16(file, 1);   // the merged copy: cut after its compression word

    const TImageData image = Load(file);
    ASSERT_EQ(image.Format, ifA16R16G16B16);
    EXPECT_EQ(image.Damage, "");
    TImageData expected;
    ASSERT_TRUE(CreateImageData(kWidth, kHeight, ifA16R16G16B16, expected));
    auto* words = reinterpret_cast<std::uint16_t*>(expected.Bits.data());
    for (std::uint32_t y = kTop; y < kBottom; ++y)
        for (std::uint32_t x = kLeft; x < kRight; ++x) {
            std::uint16_t* pixel = words + 4 * (y * kWidth + x);
            pixel[0] = sample(2, x, y);
            pixel[1] = sample(1, x, y);
            pixel[2] = sample(0, x, y);
            pixel[3] = sample(3, x, y);
        }
    EXPECT_EQ(image.Bits, expected.Bits);
}

TEST_F(PsdFormat, FormatsItCannotHoldAreConvertedOnSave) {
    const std::pair<TImageFormat, TImageFormat> cases[] = {
        {ifX8R8G8B8, ifR8G8B8}, {ifA16B16G16R16, ifA16R16G16B16},   {ifB16G16R16, ifR16G16B16}, {ifGray32, ifGray16},
        {ifR16F, ifR32F},       {ifA16R16G16B16F, ifA32R32G32B32F}, {ifDXT1, ifA8R8G8B8},       {ifR5G6B5, ifR8G8B8},
    };
    for (const auto& [from, to] : cases)
        EXPECT_EQ(testing::FormatAfterRoundTrip(*format, from), to) << FormatDisplayName(from);
}

// A row count is a 16-bit word: a row that packs to more cannot be written.
TEST_F(PsdFormat, ARowTooLongForItsCountIsRefusedOnSave) {
    TImageData image;
    ASSERT_TRUE(CreateImageData(70000, 1, ifGray8, image));
    std::mt19937 random(3);
    for (std::uint8_t& byte : image.Bits) byte = static_cast<std::uint8_t>(random());
    base::TMemoryStream stream;
    EXPECT_THROW(format->SaveToStream(stream, std::span<const TImageData>(&image, 1), true), EImagingError);
}

// The reference is the writer's own picture, not its decode of the file:
// that reader takes the merged colours of a document with transparency as
// blended with white, which its own writer does not do, and it reads no
// indexed document at all.
TEST_F(PsdFormat, LoadsImageMagickFiles) {
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    testsupport::TempDir dir;
    const std::string picture = "-seed 4 -size 17x9 plasma:fractal ";
    const std::string alpha = "-alpha set -channel A -fx 'i/w' +channel ";
    struct Case {
        const char* name;
        std::string options;
        TImageFormat loaded;
    };
    const Case cases[] = {
        {"rgb.psd", picture + "-depth 8", ifR8G8B8},
        {"rgba.psd", picture + alpha + "-depth 8", ifA8R8G8B8},
        {"rgb16.psd", picture + "-depth 16", ifR16G16B16},
        {"grey.psd", picture + "-colorspace gray -depth 8", ifGray8},
        {"indexed.psd", picture + "-colors 30 -type palette -depth 8", ifIndex8},
        {"raw.psd", picture + "-compress none -depth 8", ifR8G8B8},
        {"cmyk.psd", picture + "-colorspace cmyk -depth 8", ifA8R8G8B8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.File(c.name);
        const std::string reference = dir.File("reference.rgba");
        ASSERT_EQ(testsupport::RunCommand("convert " + c.options + " " + file), 0);
        ASSERT_EQ(testsupport::RunCommand("convert " + c.options + " -colorspace sRGB -depth 8 RGBA:" + reference), 0);
        const TImageData image = Load(testsupport::ReadAll(file));
        EXPECT_EQ(image.Format, c.loaded);
        const Bytes theirs = testsupport::ReadAll(reference);
        const Bytes ours = AsRgba(image);
        ASSERT_EQ(ours.size(), theirs.size());
        for (std::size_t i = 0; i < ours.size(); ++i) ASSERT_NEAR(ours[i], theirs[i], 1) << "byte " << i;
    }
}

// That reader sees the layer as frame 1; the merged image of a document
// with transparency it takes as blended with white (so frame 0 of those is
// not compared), and indexed documents it does not read at all.
TEST_F(PsdFormat, SavedFilesReadTheSameInImageMagick) {
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    testsupport::TempDir dir;
    for (TImageFormat f : {ifA8R8G8B8, ifR8G8B8, ifA16R16G16B16, ifGray8, ifA8Gray8, ifR16G16B16}) {
        SCOPED_TRACE(FormatDisplayName(f));
        TImageData image;
        ASSERT_TRUE(CreateImageData(13, 6, ifA8R8G8B8, image));
        for (std::size_t i = 0; i < image.Bits.size(); ++i)
            image.Bits[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 40 + i / 2 : (i / 4) % 13 * 19 + i % 4 * 60);
        ASSERT_TRUE(ConvertImageFormat(image, f));
        const std::string file = dir.File("ours.psd");
        testsupport::WriteAll(file, Save(image));
        const bool alpha = GetFormatInfo(f)->HasAlphaChannel;
        for (int frame = alpha ? 1 : 0; frame < 2; ++frame) {
            SCOPED_TRACE(frame);
            EXPECT_EQ(ImageMagickRgba(dir, file, frame), AsRgba(image));
        }
    }
}

// A document with transparency holds its merged image over white, as
// other readers take it apart again: that reader shows the colours saved,
// not a lighter picture. Loading goes the same way round: the one layer
// gives the colours as they are (that reader's own files have it over an
// unblended merged image), and a merged image over white without a layer
// we can take is taken apart from white.
TEST_F(PsdFormat, TransparentDocumentsKeepTheirColoursBothWays) {
    TImageData image;
    ASSERT_TRUE(CreateImageData(13, 6, ifA8R8G8B8, image));
    for (std::size_t i = 0; i < image.Bits.size(); ++i)
        image.Bits[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 30 + i / 2 : (i / 4) % 13 * 19 + i % 4 * 60);
    Bytes file = Save(image);
    const Bytes colours = AsRgba(image);
    // Over white and back, a colour is off by at most half of 255 / alpha.
    const auto near = [&](const Bytes& got, const char* what) {
        ASSERT_EQ(got.size(), colours.size()) << what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const int alpha = colours[i / 4 * 4 + 3];
            const int slack = i % 4 == 3 ? 0 : 255 / (2 * alpha) + 1;
            ASSERT_NEAR(got[i], colours[i], slack) << what << ", byte " << i;
        }
    };
    EXPECT_EQ(AsRgba(Load(file)), colours);  // from the layer
    if (testsupport::HaveTool("convert")) {
        testsupport::TempDir dir;
        const std::string name = dir.File("ours.psd");
        testsupport::WriteAll(name, file);
        near(ImageMagickRgba(dir, name, 0), "their merged image");
    }
    // Two layers (as a document of several has): the merged image it is.
    const TSections s = SectionsOf(file);
    file[s.layers + 9] = 0xFE;  // -2
    near(AsRgba(Load(file)), "our merged image");
}

// Writes the fuzz target's seeds; run by hand when the generators change.
TEST_F(PsdFormat, DISABLED_WriteFuzzSeeds) {
    const std::string dir = std::string(QV_SOURCE_DIR) + "/fuzz/corpus/fuzz_psd_load/";
    testsupport::WriteAll(
        dir + "rgb_packbits.psd",
        MakePsd({.Width = 2, .Height = 2, .Channels = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 9, 9, 9}}, .PackBits = true}));
    testsupport::WriteAll(dir + "cmyk.psd", MakePsd({.Mode = 4, .Channels = {{229}, {204}, {178}, {255}, {7}}}));
    testsupport::WriteAll(dir + "grey16.psd",
                          MakePsd({.Mode = 1, .Depth = 16, .Width = 2, .Channels = {{1, 2, 3, 4}}}));
    testsupport::WriteAll(dir + "indexed.psd", MakePsd({.Mode = 2, .Channels = {{5}}, .ColorData = Bytes(770, 3)}));
    TImageData image;
    ASSERT_TRUE(CreateImageData(5, 3, ifA8R8G8B8, image));
    for (std::size_t i = 0; i < image.Bits.size(); ++i) image.Bits[i] = static_cast<std::uint8_t>(i * 13);
    testsupport::WriteAll(dir + "layered.psd", Save(image));
    ASSERT_TRUE(ConvertImageFormat(image, ifR32F));
    testsupport::WriteAll(dir + "float.psd", Save(image));
}

}  // namespace
}  // namespace imaging
