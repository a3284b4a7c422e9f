// JPEG 2000 through OpenJPEG: options and save parameters, round trips
// checked with OpenJPEG's own decoder, files of its encoder (12-bit,
// signed, 4:2:0, grey with alpha), component layouts built here, damaged
// data and several threads at once.
#include <gtest/gtest.h>

#include <openjpeg-2.5/openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/stream.h"
#include "imaging/format_registry.h"
#include "imaging/formats/jpeg2000.h"
#include "imaging/image_functions.h"
#include "imaging/startup.h"
#include "tests/imaging/format_bytes.h"
#include "tests/support/test_support.h"

namespace imaging {
namespace {

using testing::Bytes;

// ---- Codestreams made here with the codec, for layouts no tool writes ----

struct TComponent {
    OPJ_UINT32 Prec = 8;
    bool Signed = false;
    OPJ_UINT32 Dx = 1, Dy = 1;
    std::vector<OPJ_INT32> Samples;  // (width / dx) x (height / dy), rounded up
};

OPJ_SIZE_T WriteTo(void* buffer, OPJ_SIZE_T count, void* data) {
    auto* out = static_cast<Bytes*>(data);
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    out->insert(out->end(), p, p + count);
    return count;
}

// A lossless codestream of the given components.
Bytes Encode(OPJ_UINT32 width, OPJ_UINT32 height, const std::vector<TComponent>& comps) {
    std::vector<opj_image_cmptparm_t> parts(comps.size());
    for (std::size_t i = 0; i < comps.size(); ++i) {
        std::memset(&parts[i], 0, sizeof parts[i]);
        parts[i].dx = comps[i].Dx;
        parts[i].dy = comps[i].Dy;
        parts[i].w = (width + comps[i].Dx - 1) / comps[i].Dx;
        parts[i].h = (height + comps[i].Dy - 1) / comps[i].Dy;
        parts[i].prec = comps[i].Prec;
        parts[i].sgnd = comps[i].Signed;
    }
    opj_image_t* image =
        opj_image_create(static_cast<OPJ_UINT32>(comps.size()), parts.data(), OPJ_CLRSPC_UNSPECIFIED);
    image->x1 = width;
    image->y1 = height;
    for (std::size_t i = 0; i < comps.size(); ++i)
        std::copy(comps[i].Samples.begin(), comps[i].Samples.end(), image->comps[i].data);
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.numresolution = 2;
    parameters.tcp_mct = 0;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    EXPECT_TRUE(opj_setup_encoder(codec, &parameters, image));
    Bytes out;
    opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_FALSE);
    opj_stream_set_write_function(stream, WriteTo);
    opj_stream_set_user_data(stream, &out, nullptr);
    EXPECT_TRUE(opj_start_compress(codec, image, stream));
    EXPECT_TRUE(opj_encode(codec, stream));
    EXPECT_TRUE(opj_end_compress(codec, stream));
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return out;
}

std::vector<OPJ_INT32> Ramp(std::size_t count, OPJ_INT32 first, OPJ_INT32 step) {
    std::vector<OPJ_INT32> v(count);
    for (std::size_t i = 0; i < count; ++i) v[i] = first + static_cast<OPJ_INT32>(i) * step;
    return v;
}

std::vector<std::uint16_t> Words(const TImageData& image) {
    std::vector<std::uint16_t> w(image.Bits.size() / 2);
    std::memcpy(w.data(), image.Bits.data(), image.Bits.size());
    return w;
}

// A picture with gradients and edges in every channel.
TImageData MakePicture(std::int32_t width, std::int32_t height, TImageFormat format) {
    TImageData image;
    EXPECT_TRUE(CreateImageData(width, height, format, image));
    const TImageFormatInfo& info = *GetFormatInfo(format);
    const std::int32_t channels = info.ChannelCount;
    const std::int32_t size = info.BytesPerPixel / channels;
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            for (std::int32_t c = 0; c < channels; ++c) {
                const std::uint32_t v = static_cast<std::uint32_t>(x * (c + 3) * 5 + y * (4 - c) * 7 +
                                                                   ((x / 6 + y / 5) % 2) * 60);
                std::uint8_t* p = &image.Bits[static_cast<std::size_t>(((y * width + x) * channels + c) * size)];
                if (size == 1) {
                    *p = static_cast<std::uint8_t>(v);
                } else {
                    const auto w = static_cast<std::uint16_t>(v * 97);
                    std::memcpy(p, &w, 2);
                }
            }
    return image;
}

// OpenJPEG's decode of a file as planar little-endian samples, and the
// same layout made from one of our images (red, green, blue, alpha order).
Bytes PlanarOf(const TImageData& image) {
    const TImageFormatInfo& info = *GetFormatInfo(image.Format);
    const std::size_t channels = static_cast<std::size_t>(info.ChannelCount);
    const std::size_t size = static_cast<std::size_t>(info.BytesPerPixel) / channels;
    const bool alpha = info.HasAlphaChannel;
    Bytes out;
    for (std::size_t comp = 0; comp < channels; ++comp) {
        const std::size_t channel = alpha && comp == channels - 1 ? channels - 1
                                                                  : (alpha ? channels - 2 : channels - 1) - comp;
        for (std::size_t p = 0; p < image.Bits.size(); p += channels * size)
            out.insert(out.end(), &image.Bits[p + channel * size], &image.Bits[p + channel * size] + size);
    }
    return out;
}

class Jpeg2000Format : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitImagingLibrary(); }
    void SetUp() override {
        format = FindFileFormatByClass<TJpeg2000FileFormat>();
        ASSERT_NE(format, nullptr);
    }
    void TearDown() override {
        SetImagingOption(OptionJpeg2000Quality, kDefaultJpeg2000Quality);
        SetImagingOption(OptionJpeg2000LossLess, 0);
        SetImagingOption(OptionJpeg2000CodeStreamOnly, 0);
        SetImagingOption(OptionJpeg2000ScaleOutput, 1);
    }

    Bytes Save(const TImageData& image) { return testing::SaveToBytes(*format, image); }
    TImageData Load(const Bytes& bytes) { return testing::LoadFromBytes(*format, bytes); }
    std::string LoadError(const Bytes& bytes) { return testing::LoadError(*format, bytes); }
    // OpenJPEG's tool decodes bytes into planar little-endian samples.
    Bytes ToolDecode(const Bytes& file, const char* ext) {
        testsupport::TempDir dir;
        testsupport::WriteAll(dir.File(std::string("in.") + ext), file);
        EXPECT_EQ(testsupport::RunCommand("opj_decompress -i " + dir.File(std::string("in.") + ext) + " -o " +
                                          dir.File("out.rawl") + " >/dev/null 2>&1"),
                  0);
        return testsupport::ReadAll(dir.File("out.rawl"));
    }

    TJpeg2000FileFormat* format = nullptr;
};

TEST_F(Jpeg2000Format, IdentityOptionsAndParameters) {
    EXPECT_EQ(format->Name(), "JPEG 2000 Image");
    EXPECT_EQ(format->MasksText(), "*.jp2;*.j2k;*.j2c;*.jpx;*.jpc");
    struct Case {
        Bytes head;
        bool accepted;
    };
    const Case cases[] = {{{0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20}, true},
                          {{0xFF, 0x4F, 0xFF, 0x51, 0, 0x2F, 0, 0}, true},
                          {{0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x21}, false},
                          {{0xFF, 0x4F, 0xFF, 0x51}, false}};
    for (const Case& c : cases) EXPECT_EQ(testing::Recognises(*format, c.head), c.accepted);
    // Option 56 is this format's, registered after the one it shares it with.
    ASSERT_TRUE(SetImagingOption(OptionJpeg2000CodeStreamOnly, 1));
    EXPECT_EQ(GetImagingOption(OptionJpeg2000CodeStreamOnly), 1);
    for (std::int32_t quality : {0, 101, 1, 100}) {
        ASSERT_TRUE(SetImagingOption(OptionJpeg2000Quality, quality));
        EXPECT_EQ(GetImagingOption(OptionJpeg2000Quality), quality == 0 || quality == 101 ? 80 : quality);
    }
    EXPECT_NEAR(detail::Jpeg2000Rate(30000, 3, 80), 9.138f, 0.001f);
    struct Levels {
        std::int32_t width, height, levels;
    };
    for (const Levels& l : {Levels{1, 1, 1}, Levels{31, 40, 5}, Levels{32, 40, 6}, Levels{2, 900, 2},
                            Levels{4000, 3000, 6}}) {
        EXPECT_EQ(detail::Jpeg2000Resolutions(l.width, l.height), l.levels) << l.width << "x" << l.height;
    }
}

// Lossless saves decode in OpenJPEG's own tool to exactly our samples,
// alpha marked as opacity; tiny pictures save too.
TEST_F(Jpeg2000Format, LosslessSavesDecodeExactlyInOpenJpeg) {
    if (!testsupport::HaveTool("opj_decompress")) GTEST_SKIP() << "no opj_decompress";
    ASSERT_TRUE(SetImagingOption(OptionJpeg2000LossLess, 1));
    struct Case {
        TImageFormat format;
        std::int32_t width, height;
    };
    const Case cases[] = {{ifGray8, 1, 1},         {ifR8G8B8, 31, 40},       {ifA8R8G8B8, 33, 20},
                          {ifA8Gray8, 17, 9},      {ifGray16, 20, 20},       {ifA16R16G16B16, 9, 12},
                          {ifR16G16B16, 64, 64},   {ifA16Gray16, 3, 200}};
    for (const Case& c : cases) {
        for (bool codestream : {false, true}) {
            SCOPED_TRACE(FormatDisplayName(c.format) + (codestream ? " codestream" : " JP2"));
            SetImagingOption(OptionJpeg2000CodeStreamOnly, codestream ? 1 : 0);
            const TImageData image = MakePicture(c.width, c.height, c.format);
            const Bytes file = Save(image);
            const Bytes signature = codestream ? Bytes{0xFF, 0x4F, 0xFF, 0x51} : Bytes{0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20};
            EXPECT_EQ(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(signature.size())), signature);
            EXPECT_EQ(ToolDecode(file, codestream ? "j2k" : "jp2"), PlanarOf(image));
            const TImageData loaded = Load(file);
            EXPECT_EQ(loaded.Format, c.format);
            EXPECT_EQ(loaded.Bits, image.Bits);
        }
    }
}

// Lossy saves: OpenJPEG's decode and ours agree, the picture stays close,
// and the quality option trades size for fidelity.
TEST_F(Jpeg2000Format, LossySavesAgreeWithOpenJpeg) {
    if (!testsupport::HaveTool("opj_decompress")) GTEST_SKIP() << "no opj_decompress";
    // A smooth photo-like picture.
    TImageData image;
    ASSERT_TRUE(CreateImageData(100, 100, ifR8G8B8, image));
    for (std::size_t i = 0; i < image.Bits.size(); ++i) {
        const double x = static_cast<double>(i / 3 % 100), y = static_cast<double>(i / 300);
        image.Bits[i] = static_cast<std::uint8_t>(128 + 90 * std::sin(x / (9.0 + static_cast<double>(i % 3))) *
                                                            std::cos(y / 13.0));
    }
    std::size_t previousSize = 0;
    double previousError = 1e9;
    for (std::int32_t quality : {20, 60, 95}) {
        SCOPED_TRACE(quality);
        ASSERT_TRUE(SetImagingOption(OptionJpeg2000Quality, quality));
        const Bytes file = Save(image);
        EXPECT_GT(file.size(), previousSize);
        previousSize = file.size();
        const TImageData loaded = Load(file);
        ASSERT_EQ(loaded.Format, ifR8G8B8);
        EXPECT_EQ(ToolDecode(file, "jp2"), PlanarOf(loaded));
        double error = 0;
        for (std::size_t i = 0; i < image.Bits.size(); ++i) error += std::abs(image.Bits[i] - loaded.Bits[i]);
        error /= static_cast<double>(image.Bits.size());
        EXPECT_LT(error, previousError);
        previousError = error;
    }
    EXPECT_LT(previousError, 1.5);
    // About what the target size asks for: 3283 bytes at quality 80.
    ASSERT_TRUE(SetImagingOption(OptionJpeg2000Quality, 80));
    EXPECT_NEAR(static_cast<double>(Save(image).size()), 3283.0, 500.0);
}

// Files of OpenJPEG's encoder load as its decoder reads them.
TEST_F(Jpeg2000Format, FilesOfOpenJpegsEncoder) {
    if (!testsupport::HaveTool("opj_compress")) GTEST_SKIP() << "no opj_compress";
    testsupport::TempDir dir;
    auto make = [&](const std::string& raw, const Bytes& samples, const std::string& options, const char* ext) {
        testsupport::WriteAll(dir.File(raw), samples);
        const std::string out = dir.File(std::string("out.") + ext);
        EXPECT_EQ(testsupport::RunCommand("opj_compress -i " + dir.File(raw) + " -o " + out + " -n 2 " + options +
                                          " >/dev/null 2>&1"),
                  0);
        return testsupport::ReadAll(out);
    };
    // 12 bits: scaled to the full 16-bit range, or kept as they are.
    Bytes twelve;
    for (std::uint32_t i = 0; i < 32; ++i) twelve.insert(twelve.end(), {static_cast<std::uint8_t>((i * 130) >> 8),
                                                                          static_cast<std::uint8_t>(i * 130)});
    twelve[0] = 0x0F, twelve[1] = 0xFF;  // 4095 first
    const Bytes j12 = make("g12.raw", twelve, "-F 8,4,1,12,u", "j2k");
    const TImageData scaled = Load(j12);
    ASSERT_EQ(scaled.Format, ifGray16);
    EXPECT_EQ(Words(scaled)[0], 65535);
    EXPECT_EQ(Words(scaled)[1], 130u * 65535 / 4095);
    SetImagingOption(OptionJpeg2000ScaleOutput, 0);
    const TImageData unscaled = Load(j12);
    EXPECT_EQ(Words(unscaled)[0], 4095);
    EXPECT_EQ(Words(unscaled)[1], 130);
    SetImagingOption(OptionJpeg2000ScaleOutput, 1);

    // Signed samples are moved up by half the range.
    Bytes signedBytes;
    for (int i = 0; i < 32; ++i) signedBytes.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(i * 8 - 128)));
    const TImageData s8 = Load(make("s8.raw", signedBytes, "-F 8,4,1,8,s", "j2k"));
    ASSERT_EQ(s8.Format, ifGray8);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(s8.Bits[static_cast<std::size_t>(i)], i * 8) << i;

    // 4:2:0 YCbCr, as a JP2 file that says so and as a bare codestream:
    // each chroma sample covers 2 x 2 pixels, and the colours are the
    // decoder's own.
    Bytes yuv;
    for (int i = 0; i < 16 * 12; ++i) yuv.push_back(static_cast<std::uint8_t>(60 + (i % 16) * 9 + i / 16));
    for (int i = 0; i < 8 * 6; ++i) yuv.push_back(static_cast<std::uint8_t>(90 + i * 2));
    for (int i = 0; i < 8 * 6; ++i) yuv.push_back(static_cast<std::uint8_t>(170 - i));
    for (const char* ext : {"jp2", "j2k"}) {
        SCOPED_TRACE(ext);
        const Bytes file = make("yuv.raw", yuv, "-F 16,12,3,8,u@1x1:2x2:2x2", ext);
        const TImageData image = Load(file);
        ASSERT_EQ(image.Format, ifR8G8B8);
        testsupport::WriteAll(dir.File(std::string("in.") + ext), file);
        ASSERT_EQ(testsupport::RunCommand("opj_decompress -i " + dir.File(std::string("in.") + ext) + " -o " +
                                          dir.File("rgb.ppm") + " >/dev/null 2>&1"),
                  0);
        const Bytes ppm = testsupport::ReadAll(dir.File("rgb.ppm"));
        const Bytes theirs(ppm.end() - 16 * 12 * 3, ppm.end());
        int worst = 0;
        for (std::size_t p = 0; p < 16 * 12; ++p)
            for (std::size_t c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(image.Bits[p * 3 + 2 - c] - theirs[p * 3 + c]));
        EXPECT_LE(worst, 1);
    }

    // Grey with alpha and a channel-definition box: grey first, alpha in
    // the second byte (the sanitizer watches the pixel's bounds).
    ASSERT_EQ(testsupport::RunCommand("convert -size 16x3 gradient: -alpha set -channel A -fx 'i/w' +channel "
                                      "-depth 8 " + dir.File("ga.png")),
              0);
    ASSERT_EQ(testsupport::RunCommand("opj_compress -i " + dir.File("ga.png") + " -o " + dir.File("ga.jp2") +
                                      " -n 2 >/dev/null 2>&1"),
              0);
    const Bytes ga = testsupport::ReadAll(dir.File("ga.jp2"));
    ASSERT_NE(std::search(ga.begin(), ga.end(), std::begin("cdef"), std::end("cdef") - 1), ga.end());
    const TImageData greyAlpha = Load(ga);
    ASSERT_EQ(greyAlpha.Format, ifA8Gray8);
    EXPECT_EQ(greyAlpha.Bits[0], 255);  // white top row
    EXPECT_EQ(greyAlpha.Bits[1], 0);    // transparent left column
    EXPECT_NEAR(greyAlpha.Bits[31], 239, 1);
    EXPECT_EQ(greyAlpha.Bits[2 * 16 * 2], 0);  // black bottom row
}

// Layouts of codestreams, which name no roles: the last of two or four
// components is alpha, grey comes first; precisions the formats do not have.
TEST_F(Jpeg2000Format, ComponentLayouts) {
    const std::size_t n = 4 * 2;
    const TImageData rgba = Load(Encode(4, 2, {{8, false, 1, 1, Ramp(n, 10, 1)}, {8, false, 1, 1, Ramp(n, 20, 1)},
                                               {8, false, 1, 1, Ramp(n, 30, 1)}, {8, false, 1, 1, Ramp(n, 200, 1)}}));
    ASSERT_EQ(rgba.Format, ifA8R8G8B8);
    EXPECT_EQ(Bytes(rgba.Bits.begin(), rgba.Bits.begin() + 4), (Bytes{30, 20, 10, 200}));
    const TImageData ga = Load(Encode(4, 2, {{8, false, 1, 1, Ramp(n, 5, 1)}, {8, false, 1, 1, Ramp(n, 250, 0)}}));
    ASSERT_EQ(ga.Format, ifA8Gray8);
    EXPECT_EQ(Bytes(ga.Bits.begin(), ga.Bits.begin() + 4), (Bytes{5, 250, 6, 250}));
    // 24 bits in one component: 32-bit grey, the top value at the top.
    std::vector<OPJ_INT32> deep = Ramp(n, 0, 1000);
    deep[0] = 16777215;
    const TImageData g32 = Load(Encode(4, 2, {{24, false, 1, 1, deep}}));
    ASSERT_EQ(g32.Format, ifGray32);
    std::uint32_t first = 0, second = 0;
    std::memcpy(&first, g32.Bits.data(), 4);
    std::memcpy(&second, g32.Bits.data() + 4, 4);
    EXPECT_EQ(first, 4294967295u);
    EXPECT_EQ(second, static_cast<std::uint32_t>(1000ull * 4294967295ull / 16777215ull));
    // 4:2:0 chroma fills 2 x 2 blocks, and the picture is taken as YCbCr.
    const TImageData yuv = Load(Encode(4, 2, {{8, false, 1, 1, std::vector<OPJ_INT32>(n, 128)},
                                              {8, false, 2, 2, {128, 128}},
                                              {8, false, 2, 2, {128, 228}}}));
    ASSERT_EQ(yuv.Format, ifR8G8B8);
    EXPECT_EQ(yuv.Bits[2], yuv.Bits[5]);     // same red in the first block
    EXPECT_EQ(yuv.Bits[2], yuv.Bits[14]);    // and in its second row
    EXPECT_GT(yuv.Bits[8], yuv.Bits[2]);     // more red in the second block
    // Five components, or 17 bits of colour, give no pixel format.
    TDynImageDataArray images;
    const Bytes five = Encode(2, 2, std::vector<TComponent>(5, TComponent{8, false, 1, 1, Ramp(4, 1, 1)}));
    EXPECT_FALSE(format->LoadFromMemory(five.data(), static_cast<std::int64_t>(five.size()), images, true));
    const Bytes wide = Encode(2, 2, std::vector<TComponent>(3, TComponent{17, false, 1, 1, Ramp(4, 1, 1)}));
    EXPECT_FALSE(format->LoadFromMemory(wide.data(), static_cast<std::int64_t>(wide.size()), images, true));
}

TEST_F(Jpeg2000Format, DamagedData) {
    ASSERT_TRUE(SetImagingOption(OptionJpeg2000LossLess, 1));
    SetImagingOption(OptionJpeg2000CodeStreamOnly, 1);
    const Bytes stream = Save(MakePicture(64, 48, ifR8G8B8));
    // The codec's own message.
    const Bytes cut(stream.begin(), stream.begin() + 60);
    EXPECT_NE(LoadError(cut).find("JPEG 2000 codec: "), std::string::npos);
    // A picture beyond the pixel limit is refused before the codec makes it:
    // image and tile size in the size marker raised to 60000 x 60000.
    Bytes huge = stream;
    for (std::size_t at : {8u, 12u, 24u, 28u}) huge[at] = 0, huge[at + 1] = 0, huge[at + 2] = 0xEA, huge[at + 3] = 0x60;
    EXPECT_NE(LoadError(huge).find("larger than"), std::string::npos);
}

TEST_F(Jpeg2000Format, EightThreadsAtOnce) {
    const TImageData picture = MakePicture(80, 60, ifA8R8G8B8);
    const Bytes reference = Save(picture);
    const TImageData decoded = Load(reference);
    std::vector<int> same(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                base::TMemoryStream stream;
                TDynImageDataArray images;
                if (format->SaveToStream(stream, std::span<const TImageData>(&picture, 1), true) &&
                    stream.Data() == reference &&
                    format->LoadFromMemory(reference.data(), static_cast<std::int64_t>(reference.size()), images,
                                           true) &&
                    images.at(0).Bits == decoded.Bits)
                    ++same[t];
            }
        });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(same[t], 5) << t;
}

}  // namespace
}  // namespace imaging
