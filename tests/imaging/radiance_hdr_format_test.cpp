// Radiance RGBE images: header lines, orientations, pixel conversion both
// ways, run-length scanlines, files exchanged with ImageMagick, and
// scanlines that used to loop forever or write past their row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "imaging/format_registry.h"
#include "imaging/formats/radiance_hdr.h"
#include "imaging/image_functions.h"
#include "imaging/startup.h"
#include "tests/imaging/format_bytes.h"
#include "tests/support/test_support.h"

namespace imaging {
namespace {

using testing::Bytes;
using testing::Concat;

Bytes Text(std::string_view s) { return testing::TextBytes(s); }
std::vector<float> Floats(const TImageData& image) {
    std::vector<float> floats(image.Bits.size() / 4);
    std::memcpy(floats.data(), image.Bits.data(), image.Bits.size());
    return floats;
}
// A header with the given resolution line and optional extra lines before it.
Bytes Header(const std::string& resolution, const std::string& lines = "FORMAT=32-bit_rle_rgbe\n") {
    return Text("#?RADIANCE\n" + lines + "\n" + resolution + "\n");
}
// Flat pixels whose mantissas hold their index (R = index, G = B = 0, E = 136: value = index).
Bytes IndexPixels(int count) {
    Bytes out;
    for (int i = 0; i < count; ++i) out.insert(out.end(), {static_cast<std::uint8_t>(i + 1), 0, 0, 136});
    return out;
}
// The red channel of each pixel, in memory order.
std::vector<float> Reds(const TImageData& image) {
    std::vector<float> reds;
    const std::vector<float> f = Floats(image);
    for (std::size_t i = 2; i < f.size(); i += 3) reds.push_back(f[i]);
    return reds;
}

class RadianceHdr : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitImagingLibrary(); }
    void SetUp() override {
        format = FindFileFormatByClass<THdrFileFormat>();
        ASSERT_NE(format, nullptr);
    }
    TImageData Load(const Bytes& bytes) { return testing::LoadFromBytes(*format, bytes); }
    Bytes Save(const TImageData& image) { return testing::SaveToBytes(*format, image); }
    std::string LoadError(const Bytes& bytes) { return testing::LoadError(*format, bytes); }

    THdrFileFormat* format = nullptr;
};

TEST_F(RadianceHdr, IdentityAndContentTest) {
    EXPECT_EQ(format->Name(), "Radiance HDR/RGBE");
    EXPECT_EQ(format->MasksText(), "*.hdr");
    EXPECT_TRUE(format->CanSave());
    struct Case {
        const char* head;
        bool accepted;
    };
    for (const Case& c : {Case{"#?RADIANCE\n", true}, Case{"#?RGBE\nFORM", true}, Case{"#?RADIANC", false},
                          Case{"#?RGBX\nFORM", false}})
        EXPECT_EQ(testing::Recognises(*format, Text(c.head)), c.accepted) << c.head;
}

TEST_F(RadianceHdr, OrientationsFromTheResolutionLine) {
    struct Case {
        const char* resolution;
        std::vector<float> reds;  // memory order
    };
    const Case cases[] = {
        {"-Y 2 +X 3", {1, 2, 3, 4, 5, 6}},
        {"+Y 2 +X 3", {4, 5, 6, 1, 2, 3}},  // bottom row first
        {"-Y 2 -X 3", {3, 2, 1, 6, 5, 4}},  // right to left
        {"+y 2 -x 3", {6, 5, 4, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resolution);
        const TImageData image = Load(Concat(Header(c.resolution), IndexPixels(6)));
        EXPECT_EQ(image.Format, ifR32G32B32F);
        EXPECT_EQ(image.Width, 3);
        EXPECT_EQ(image.Height, 2);
        EXPECT_EQ(Reds(image), c.reds);
    }
}

TEST_F(RadianceHdr, HeaderLines) {
    // Case is ignored in keys, comments and "!" lines are skipped, gamma and
    // exposure become metadata.
    const TImageData image = Load(Concat(
        Header("-Y 1 +X 1", "# made by hand\n!command line\nformat=32-bit_rle_rgbe\nGAMMA=2.2\nExposure= 0.5\n"),
        {128, 64, 0, 129}));
    EXPECT_EQ(Floats(image), (std::vector<float>{0.0f, 0.5f, 1.0f}));
    EXPECT_EQ(std::get<double>(format->Metadata().GetMetaById("Gamma")), 2.2);
    EXPECT_EQ(std::get<double>(format->Metadata().GetMetaById("Exposure")), 0.5);

    // The resolution line as the 16th line is read, as the 17th it is not
    // (the empty line ending the variables counts as one).
    std::string comments;
    for (int i = 0; i < 12; ++i) comments += "#\n";
    EXPECT_EQ(Load(Concat(Header("-Y 1 +X 1", comments + "FORMAT=32-bit_rle_rgbe\n"), {1, 1, 1, 128})).Width, 1);
    const Bytes seventeen = Concat(Header("-Y 1 +X 1", comments + "#\nFORMAT=32-bit_rle_rgbe\n"), {1, 1, 1, 128});
    EXPECT_NE(LoadError(seventeen).find("Bad HDR/RGBE header format."), std::string::npos);

    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    };
    const Case cases[] = {
        {"XYZ data", Concat(Header("-Y 1 +X 1", "FORMAT=32-bit_rle_xyze\n"), {1, 1, 1, 128}),
         "XYZ color space not supported."},
        {"unknown format", Concat(Header("-Y 1 +X 1", "FORMAT=16-bit_rgb\n"), {1, 1, 1, 128}),
         "Bad HDR/RGBE header format."},
        {"no resolution line", Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n"), "Bad HDR/RGBE header format."},
        {"resolution that is no number", Concat(Header("-Y two +X 1"), {1, 1, 1, 128}),
         "Bad HDR/RGBE header format."},
        {"width 0", Concat(Header("-Y 1 +X 0"), {1, 1, 1, 128}), "not valid"},
        {"beyond the pixel limit", Concat(Header("-Y 100000 +X 100000"), IndexPixels(10)), "larger than"},
        {"less than one row", Concat(Header("-Y 1 +X 7"), IndexPixels(3)), "ends after"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(LoadError(c.file).find(c.message), std::string::npos);
    }
}

TEST_F(RadianceHdr, PixelConversions) {
    struct Case {
        float r, g, b;
        Bytes rgbe;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {1.0f, 0.5f, 0.25f, {128, 64, 32, 129}},
        {0.0f, 0.0f, 0.0f, {0, 0, 0, 0}},
        {1e-33f, 0.0f, 0.0f, {0, 0, 0, 0}},
        {-4.0f, 2.0f, 0.0f, {0, 128, 0, 130}},  // negative is none
        {nan, 1.0f, 0.0f, {0, 128, 0, 129}},    // NaN is none, not the largest channel
        {inf, 0.0f, 1.0f, {255, 0, 0, 255}},    // infinity the largest value
        {3.0f, 3.0f, 3.0f, {192, 192, 192, 130}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b));
        std::uint8_t rgbe[4];
        detail::FloatToRgbe(c.r, c.g, c.b, rgbe);
        EXPECT_EQ(Bytes(rgbe, rgbe + 4), c.rgbe);
    }
}

TEST_F(RadianceHdr, ChannelEncoding) {
    struct Case {
        const char* name;
        Bytes row;
        Bytes encoded;
    };
    Bytes twelve = {5, 5, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11};
    Bytes twelveLiteral = {12};
    twelveLiteral.insert(twelveLiteral.end(), twelve.begin(), twelve.end());
    Bytes mixed = {1, 2};
    const Case cases[] = {
        {"one run", Bytes(10, 7), {138, 7}},
        {"short run before a run", {1, 1, 3, 3, 3, 3}, {130, 1, 132, 3}},
        {"literal packet", twelve, twelveLiteral},
        {"run split at 127", Bytes(130, 9), {255, 9, 131, 9}},
        {"literal then run", {1, 2, 4, 4, 4, 4, 4}, {2, 1, 2, 133, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> out;
        detail::EncodeRgbeChannel(c.row.data(), static_cast<std::int32_t>(c.row.size()), out);
        EXPECT_EQ(out, c.encoded);
    }
    // Literal packets hold 128 bytes at most.
    Bytes ramp(300);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint8_t>(i);
    std::vector<std::uint8_t> out;
    detail::EncodeRgbeChannel(ramp.data(), 300, out);
    ASSERT_EQ(out.size(), 303u);
    EXPECT_EQ(out[0], 128);
    EXPECT_EQ(out[129], 128);
    EXPECT_EQ(out[258], 44);
}

// A float picture with a spread of magnitudes.
TImageData MakePicture(std::int32_t width, std::int32_t height) {
    TImageData image;
    EXPECT_TRUE(CreateImageData(width, height, ifR32G32B32F, image));
    std::vector<float> f(image.Bits.size() / 4);
    for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = (i % 9 == 0) ? 0.0f : std::ldexp(static_cast<float>(i % 37 + 1) / 38.0f, static_cast<int>(i % 11) - 4);
    std::memcpy(image.Bits.data(), f.data(), image.Bits.size());
    return image;
}

// Whatever is saved loads within RGBE's precision and saves again to the
// same bytes: loads and saves agree on the mantissa's scale, so a picture
// run through the program again and again does not drift.
TEST_F(RadianceHdr, RoundTripsAtEveryScanlineForm) {
    for (std::int32_t width : {1, 7, 8, 300, 40000}) {
        SCOPED_TRACE(width);
        const TImageData picture = MakePicture(width, 3);
        const Bytes file = Save(picture);
        const std::string text(file.begin(), file.end());
        const std::size_t data = text.find("+X " + std::to_string(width) + "\n");
        ASSERT_NE(data, std::string::npos);
        const std::size_t start = data + 4 + std::to_string(width).size();
        // Run-length scanlines only where their 15-bit width can hold the row.
        const bool rle = width >= 8 && width < 32768;
        EXPECT_EQ(file[start] == 2 && file[start + 1] == 2, rle);
        if (!rle) {
            EXPECT_EQ(file.size() - start, static_cast<std::size_t>(width) * 3 * 4);
        }

        const TImageData loaded = Load(file);
        ASSERT_EQ(loaded.Width, width);
        const std::vector<float> in = Floats(picture), out = Floats(loaded);
        for (std::size_t i = 0; i < in.size(); i += 3) {
            const float largest = std::max({in[i], in[i + 1], in[i + 2]});
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(out[i + c], in[i + c], largest / 128) << i;
        }
        EXPECT_EQ(Save(loaded), file);
    }
    const std::string head = "#?RADIANCE\n#Made with Mordrin Imaging Library\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 2\n";
    const Bytes small = Save(MakePicture(2, 1));
    EXPECT_EQ(std::string(small.begin(), small.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
}

TEST_F(RadianceHdr, DamagedScanlines) {
    const Bytes head = Header("-Y 2 +X 8");
    // Each channel as one run: R 1..., G, B 0, E 136.
    auto row = [](std::uint8_t red) { return Bytes{2, 2, 0, 8, 136, red, 136, 0, 136, 0, 136, 136}; };
    EXPECT_EQ(Reds(Load(Concat(head, Concat(row(3), row(4))))),
              (std::vector<float>{3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4}));

    // A count of 0 used to stand still for ever.
    Bytes zeroCount = Concat(head, row(3));
    zeroCount[head.size() + 4] = 0;
    EXPECT_NE(LoadError(zeroCount).find("Wrong scanline width."), std::string::npos);
    // A scanline head naming another width: the first refuses the file, a
    // later one keeps the rows before it.
    Bytes firstWidth = Concat(head, Concat(row(3), row(4)));
    firstWidth[head.size() + 3] = 9;
    EXPECT_NE(LoadError(firstWidth).find("Wrong scanline width."), std::string::npos);
    Bytes otherWidth = Concat(head, Concat(row(3), row(4)));
    otherWidth[head.size() + 12 + 3] = 9;
    const TImageData corrupt = Load(otherWidth);
    EXPECT_EQ(Reds(corrupt), (std::vector<float>{3, 3, 3, 3, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(corrupt.Damage, kDamageCorrupt);

    // Runs and literals longer than the row are cut at its end, not written
    // past it (the sanitizer watches the row).
    Bytes overlong = Concat(head, {2, 2, 0, 8, 255, 5, 128, 1, 2, 3, 4, 5, 6, 7, 8});
    overlong.resize(overlong.size() + 120, 9);
    overlong.insert(overlong.end(), {136, 0, 136, 136});
    const TImageData cut = Load(overlong);
    EXPECT_EQ(Reds(cut), (std::vector<float>{5, 5, 5, 5, 5, 5, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Floats(cut)[1], 1.0f);  // green from the cut literal

    // Data that ends early keeps the rows read; the rest stays black.
    const TImageData partial = Load(Concat(head, Concat(row(3), {2, 2, 0, 8, 136, 4})));
    EXPECT_EQ(Reds(partial), (std::vector<float>{3, 3, 3, 3, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(partial.Damage, kDamageEndsEarly);
}

// ImageMagick's decode of an HDR file equals ours to its 16-bit quanta
// ("-set colorspace" keeps it from turning the linear values into sRGB).
void ExpectImageMagickDecodesAs(const std::string& file, const TImageData& ours, const testsupport::TempDir& dir) {
    const std::string raw = dir.File("ref.raw");
    ASSERT_EQ(testsupport::RunCommand("convert " + file +
                                      " -set colorspace sRGB -define quantum:format=floating-point -depth 32"
                                      " -endian LSB rgb:" + raw),
              0);
    const Bytes bytes = testsupport::ReadAll(raw);
    std::vector<float> theirs(bytes.size() / 4);
    std::memcpy(theirs.data(), bytes.data(), bytes.size());
    const std::vector<float> values = Floats(ours);
    ASSERT_EQ(values.size(), theirs.size());
    // Theirs red first, ours blue first.
    for (std::size_t i = 0; i < values.size(); i += 3)
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(values[i + 2 - c], theirs[i + c], 1.0 / 65535) << i;
}

TEST_F(RadianceHdr, FilesOfImageMagickLoadAsItDecodesThem) {
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    testsupport::TempDir dir;
    for (const char* size : {"37x5", "5x3"}) {  // run-length and flat scanlines
        SCOPED_TRACE(size);
        const std::string file = dir.File("in.hdr");
        ASSERT_EQ(testsupport::RunCommand(std::string("convert -size ") + size +
                                          " plasma:fractal -seed 4 -blur 0x1 " + file + " 2>/dev/null"),
                  0);
        ExpectImageMagickDecodesAs(file, Load(testsupport::ReadAll(file)), dir);
    }
}

TEST_F(RadianceHdr, SavedFilesDecodeTheSameInImageMagick) {
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    testsupport::TempDir dir;
    for (std::int32_t width : {5, 40}) {
        SCOPED_TRACE(width);
        TImageData picture = MakePicture(width, 4);
        // Values of 1 and above would be clipped by a reader without high range.
        std::vector<float> f = Floats(picture);
        for (float& v : f) v = std::min(v, 0.99f);
        std::memcpy(picture.Bits.data(), f.data(), picture.Bits.size());
        const std::string file = dir.File("ours.hdr");
        testsupport::WriteAll(file, Save(picture));
        ExpectImageMagickDecodesAs(file, Load(testsupport::ReadAll(file)), dir);
    }
}

}  // namespace
}  // namespace imaging
