// Animated PNG: composing frames by their dispose and blend operations
// (expected pixels written out by hand), the default image outside the
// animation, frame delays and play count, and saving several images as an
// animation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/stream.h"
#include "imaging/format_registry.h"
#include "imaging/formats/png.h"
#include "imaging/image_functions.h"
#include "imaging/startup.h"
#include "tests/imaging/format_bytes.h"
#include "tests/imaging/png_test_files.h"
#include "tests/support/test_support.h"

namespace imaging {
namespace {

using testing::Bytes;
using testing::Chunk;
using testing::ChunkTypes;
using testing::File;
using testing::GetBE32;
using testing::Ihdr;
using testing::kPngSig;
using testing::PackRows;
using testing::PutBE16;
using testing::PutBE32;
using testing::StoredZlib;
using Pixels = std::vector<std::uint32_t>;  // $AARRGGBB, rows top to bottom

constexpr std::uint32_t R = 0xFFFF0000;  // opaque red, green, blue
constexpr std::uint32_t G = 0xFF00FF00;
constexpr std::uint32_t B = 0xFF0000FF;
constexpr std::uint32_t T = 0x00000000;  // transparent black

// One frame of a test animation: its region, delay and operations, and its
// pixels as RGBA samples.
struct Frame {
    std::uint32_t width, height, x, y;
    std::uint8_t dispose, blend;
    Pixels pixels;
    std::uint16_t delayNumer = 1, delayDenom = 10;
};

Bytes ZlibOfRgba(const Frame& f) {
    std::vector<std::uint16_t> samples;
    for (std::uint32_t p : f.pixels)
        samples.insert(samples.end(), {static_cast<std::uint16_t>((p >> 16) & 255), static_cast<std::uint16_t>((p >> 8) & 255),
                                       static_cast<std::uint16_t>(p & 255), static_cast<std::uint16_t>(p >> 24)});
    return StoredZlib(PackRows(samples, f.width * 4, 8));
}

Bytes Fctl(std::uint32_t sequence, const Frame& f) {
    Bytes d;
    for (std::uint32_t v : {sequence, f.width, f.height, f.x, f.y}) PutBE32(d, v);
    PutBE16(d, f.delayNumer);
    PutBE16(d, f.delayDenom);
    d.insert(d.end(), {f.dispose, f.blend});
    return d;
}

// An RGBA animation of the frames on a width x height canvas; the first
// frame's data is the IDAT.
Bytes Animation(std::uint32_t width, std::uint32_t height, const std::vector<Frame>& frames, std::uint32_t numPlay = 0) {
    Bytes actl;
    PutBE32(actl, static_cast<std::uint32_t>(frames.size()));
    PutBE32(actl, numPlay);
    std::vector<Bytes> chunks = {Chunk("IHDR", Ihdr(width, height, 8, 6)), Chunk("acTL", actl)};
    std::uint32_t sequence = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        chunks.push_back(Chunk("fcTL", Fctl(sequence++, frames[i])));
        Bytes data = ZlibOfRgba(frames[i]);
        if (i == 0) {
            chunks.push_back(Chunk("IDAT", data));
        } else {
            Bytes fdat;
            PutBE32(fdat, sequence++);
            fdat.insert(fdat.end(), data.begin(), data.end());
            chunks.push_back(Chunk("fdAT", fdat));
        }
    }
    chunks.push_back(Chunk("IEND", {}));
    return File(kPngSig, chunks);
}

Pixels PixelsOf(const TImageData& image) {
    EXPECT_EQ(image.Format, ifA8R8G8B8);
    Pixels out(image.Bits.size() / 4);
    std::memcpy(out.data(), image.Bits.data(), image.Bits.size());
    return out;
}

class AnimatedPng : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitImagingLibrary(); }
    void SetUp() override { png = FindFileFormatByClass<TPNGFileFormat>(); }
    void TearDown() override {
        SetImagingOption(OptionPngLoadAnimated, 1);
        GlobalMetadata().ClearMetaItemsForSaving();
    }

    TDynImageDataArray LoadAll(const Bytes& file) {
        TDynImageDataArray images;
        EXPECT_TRUE(png->LoadFromMemory(file.data(), static_cast<std::int64_t>(file.size()), images));
        return images;
    }
    Bytes SaveAll(std::span<const TImageData> images, bool onlyFirst = false) {
        base::TMemoryStream stream;
        EXPECT_TRUE(png->SaveToStream(stream, images, onlyFirst));
        return stream.Data();
    }

    TPNGFileFormat* png = nullptr;
};

const Pixels kRed4x4(16, R);

TEST_F(AnimatedPng, DisposeAndBlendOperationsOnFourByFour) {
    struct Case {
        const char* name;
        std::vector<Frame> frames;
        Pixels last;  // the last composed frame
    };
    const Case cases[] = {
        {"none: the next frame draws on what this one left",
         {{4, 4, 0, 0, 0, 0, kRed4x4}, {2, 2, 1, 1, 0, 0, {G, G, G, G}}},
         {R, R, R, R,  R, G, G, R,  R, G, G, R,  R, R, R, R}},
        {"background: the frame's region is cleared for the next",
         {{4, 4, 0, 0, 0, 0, kRed4x4}, {2, 2, 0, 0, 1, 0, {G, G, G, G}}, {1, 1, 3, 3, 0, 0, {B}}},
         {T, T, R, R,  T, T, R, R,  R, R, R, R,  R, R, R, B}},
        {"previous: the next frame draws on what this one was drawn on",
         {{4, 4, 0, 0, 0, 0, kRed4x4}, {2, 2, 1, 1, 2, 0, {G, G, G, G}}, {1, 1, 0, 0, 0, 0, {B}}},
         {B, R, R, R,  R, R, R, R,  R, R, R, R,  R, R, R, R}},
        // What the frame was drawn on is the cleared picture, not the frame
        // before it as decoded.
        {"previous after background",
         {{4, 4, 0, 0, 1, 0, kRed4x4}, {2, 2, 1, 1, 2, 0, {G, G, G, G}}, {1, 1, 0, 0, 0, 0, {B}}},
         {B, T, T, T,  T, T, T, T,  T, T, T, T,  T, T, T, T}},
        {"previous on the first frame goes back to the empty canvas",
         {{4, 4, 0, 0, 2, 0, kRed4x4}, {1, 1, 2, 0, 0, 0, {B}}},
         {T, T, B, T,  T, T, T, T,  T, T, T, T,  T, T, T, T}},
        {"over: transparent pixels leave what is below",
         {{4, 4, 0, 0, 0, 0, kRed4x4}, {2, 2, 1, 1, 0, 1, {G, T, T, G}}},
         {R, R, R, R,  R, G, R, R,  R, R, G, R,  R, R, R, R}},
        {"source: transparent pixels replace what is below",
         {{4, 4, 0, 0, 0, 0, kRed4x4}, {2, 2, 1, 1, 0, 0, {G, T, T, G}}},
         {R, R, R, R,  R, G, T, R,  R, T, G, R,  R, R, R, R}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TDynImageDataArray images = LoadAll(Animation(4, 4, c.frames));
        ASSERT_EQ(images.size(), c.frames.size());
        for (const TImageData& image : images) EXPECT_EQ(image.Width, 4);
        EXPECT_EQ(PixelsOf(images.front()), c.frames.front().pixels);
        EXPECT_EQ(PixelsOf(images.back()), c.last);
    }
}

// Whole pictures that replace each other need no composing: the frames come
// as decoded. With composing switched off every frame keeps its own size.
TEST_F(AnimatedPng, RawFramesWhenNothingNeedsComposing) {
    const Pixels half(16, 0x80102030);
    const std::vector<Frame> whole = {{4, 4, 0, 0, 0, 0, kRed4x4}, {4, 4, 0, 0, 1, 0, half}, {4, 4, 0, 0, 1, 1, half}};
    const TDynImageDataArray images = LoadAll(Animation(4, 4, whole));
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(PixelsOf(images[1]), half);
    EXPECT_EQ(PixelsOf(images[2]), half);

    SetImagingOption(OptionPngLoadAnimated, 0);
    const TDynImageDataArray raw = LoadAll(Animation(4, 4, {{4, 4, 0, 0, 0, 0, kRed4x4}, {1, 2, 3, 1, 0, 1, {B, G}}}));
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[1].Width, 1);
    EXPECT_EQ(PixelsOf(raw[1]), (Pixels{B, G}));
}

// An IDAT before the first fcTL is the default image, shown by readers that
// do not animate; it is not one of the animation's frames, and the delays
// count only the frames returned.
TEST_F(AnimatedPng, DefaultImageOutsideTheAnimationAndFrameDelays) {
    const Frame first{4, 4, 0, 0, 0, 0, Pixels(16, G), 5, 0};  // 5 / 100 s
    const Frame second{2, 2, 0, 0, 0, 0, {B, B, B, B}, 1, 3};
    Bytes actl;
    PutBE32(actl, 2);
    PutBE32(actl, 7);
    Bytes fdat;
    PutBE32(fdat, 2);
    const Bytes data = ZlibOfRgba(second);
    fdat.insert(fdat.end(), data.begin(), data.end());
    Bytes fdatFirst;
    PutBE32(fdatFirst, 1);
    const Bytes firstData = ZlibOfRgba(first);
    fdatFirst.insert(fdatFirst.end(), firstData.begin(), firstData.end());
    const Bytes file = File(kPngSig, {Chunk("IHDR", Ihdr(4, 4, 8, 6)), Chunk("acTL", actl),
                                      Chunk("IDAT", ZlibOfRgba({4, 4, 0, 0, 0, 0, kRed4x4})),
                                      Chunk("fcTL", Fctl(0, first)), Chunk("fdAT", fdatFirst),
                                      Chunk("fcTL", Fctl(3, second)), Chunk("fdAT", fdat), Chunk("IEND", {})});
    GlobalMetadata().ClearMetaItems();
    const TDynImageDataArray images = LoadAll(file);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(PixelsOf(images[0]), Pixels(16, G));
    EXPECT_EQ(PixelsOf(images[1]), (Pixels{B, B, G, G, B, B, G, G, G, G, G, G, G, G, G, G}));
    EXPECT_EQ(GlobalMetadata().GetMetaById(kMetaAnimationLoops), TMetadataValue(std::int64_t{7}));
    EXPECT_EQ(GlobalMetadata().GetMetaByIdMulti(kMetaFrameDelay, 0), TMetadataValue(std::int64_t{50}));
    EXPECT_EQ(GlobalMetadata().GetMetaByIdMulti(kMetaFrameDelay, 1), TMetadataValue(std::int64_t{333}));
    EXPECT_EQ(GlobalMetadata().GetMetaByIdMulti(kMetaFrameDelay, 2), TMetadataValue());

    // Uncomposed, the default image is the first of three.
    SetImagingOption(OptionPngLoadAnimated, 0);
    GlobalMetadata().ClearMetaItems();
    ASSERT_EQ(LoadAll(file).size(), 3u);
    EXPECT_EQ(GlobalMetadata().GetMetaByIdMulti(kMetaFrameDelay, 1), TMetadataValue(std::int64_t{50}));
}

// Indexed frames stay indexed, each with its palette, unless a frame is
// drawn over another: mixing needs colours.
TEST_F(AnimatedPng, IndexedAnimations) {
    auto indexed = [](std::uint8_t blend) {
        Bytes actl;
        PutBE32(actl, 2);
        PutBE32(actl, 0);
        const Frame first{2, 1, 0, 0, 0, 0, {}};
        const Frame second{1, 1, 1, 0, 0, blend, {}};
        Bytes fdat;
        PutBE32(fdat, 2);
        const Bytes data = StoredZlib(PackRows({0}, 1, 8));
        fdat.insert(fdat.end(), data.begin(), data.end());
        return File(kPngSig, {Chunk("IHDR", Ihdr(2, 1, 8, 3)), Chunk("PLTE", {255, 0, 0, 0, 0, 255}),
                              Chunk("tRNS", {255, 255}), Chunk("acTL", actl), Chunk("fcTL", Fctl(0, first)),
                              Chunk("IDAT", StoredZlib(PackRows({1, 1}, 2, 8))), Chunk("fcTL", Fctl(1, second)),
                              Chunk("fdAT", fdat), Chunk("IEND", {})});
    };
    const TDynImageDataArray plain = LoadAll(indexed(0));
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[1].Format, ifIndex8);
    EXPECT_EQ(plain[1].Bits, (Bytes{1, 0}));
    EXPECT_EQ(plain[1].Palette[0], (TColor32Rec{0, 0, 255, 255}));
    const TDynImageDataArray blended = LoadAll(indexed(1));
    EXPECT_EQ(PixelsOf(blended[1]), (Pixels{B, R}));

    // 1-bit grey frames load as Binary, which is not drawn on: they are
    // composed as Gray8.
    Bytes actl;
    PutBE32(actl, 2);
    PutBE32(actl, 0);
    Bytes fdat;
    PutBE32(fdat, 2);
    const Bytes data = StoredZlib(PackRows({1}, 1, 1));
    fdat.insert(fdat.end(), data.begin(), data.end());
    const TDynImageDataArray binary = LoadAll(
        File(kPngSig, {Chunk("IHDR", Ihdr(4, 1, 1, 0)), Chunk("acTL", actl), Chunk("fcTL", Fctl(0, {4, 1, 0, 0, 0, 0, {}})),
                       Chunk("IDAT", StoredZlib(PackRows({0, 1, 0, 0}, 4, 1))),
                       Chunk("fcTL", Fctl(1, {1, 1, 3, 0, 0, 0, {}})), Chunk("fdAT", fdat), Chunk("IEND", {})}));
    ASSERT_EQ(binary.size(), 2u);
    EXPECT_EQ(binary[1].Format, ifGray8);
    EXPECT_EQ(binary[1].Bits, (Bytes{0, 255, 0, 255}));
}

TEST_F(AnimatedPng, DamagedAnimationsAreRefused) {
    Bytes actl;
    PutBE32(actl, 1);
    PutBE32(actl, 0);
    Bytes shortFctl = Fctl(0, {4, 4, 0, 0, 0, 0, {}});
    shortFctl.resize(20);
    const Bytes data = ZlibOfRgba({4, 4, 0, 0, 0, 0, kRed4x4});
    auto with = [&](const Bytes& fctl) {
        return File(kPngSig, {Chunk("IHDR", Ihdr(4, 4, 8, 6)), Chunk("acTL", actl), Chunk("fcTL", fctl),
                              Chunk("IDAT", data), Chunk("IEND", {})});
    };
    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    };
    const Case cases[] = {
        {"20-byte fcTL", with(shortFctl), "fcTL chunk of 20 bytes"},
        {"frame of width 0", with(Fctl(0, {0, 4, 0, 0, 0, 0, {}})), "0 x 4 pixels is not valid"},
        {"frame beyond 31 bits", with(Fctl(0, {0x80000000u, 1, 0, 0, 0, 0, {}})), "is larger than"},
        {"frames over the pixel budget", with(Fctl(0, {16384, 16384, 0, 0, 0, 0, {}})), "pixels a load may have"},
        // A region must lie on the IHDR canvas, and the default image as a
        // frame is that canvas: decoding more only to cut it away costs
        // memory for nothing.
        {"a frame reaching past the canvas",
         Animation(4, 4, {{4, 4, 0, 0, 0, 0, kRed4x4}, {2, 2, 3, 3, 0, 0, {G, B, B, B}}}),
         "frame 1 of 2 x 2 at 3, 3 does not fit the declared 4 x 4 canvas"},
        {"a first frame smaller than the canvas", with(Fctl(0, {2, 2, 0, 0, 0, 0, {}})), "declared 4 x 4 canvas"},
        {"a first frame larger than the canvas", with(Fctl(0, {300, 300, 0, 0, 0, 0, {}})), "declared 4 x 4 canvas"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ExpectRefused(*png, c.file, c.message);
    }
}

// ---- Saving ----

TImageData Filled(std::int32_t width, std::int32_t height, std::uint32_t argb) {
    TImageData image;
    EXPECT_TRUE(CreateImageData(width, height, ifA8R8G8B8, image));
    for (std::size_t i = 0; i < image.Bits.size(); i += 4) std::memcpy(&image.Bits[i], &argb, 4);
    return image;
}

// The fcTL records of a file: width, height, x, y, delay numerator and
// denominator, with the sequence numbers of fcTL and fdAT in writing order.
struct TWritten {
    std::vector<std::vector<std::uint32_t>> Frames;
    std::vector<std::uint32_t> Sequence;
};
TWritten FramesOf(const Bytes& file) {
    TWritten written;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = GetBE32(file, at);
        const std::string type(file.begin() + static_cast<std::ptrdiff_t>(at + 4), file.begin() + static_cast<std::ptrdiff_t>(at + 8));
        if (type == "fcTL" || type == "fdAT") written.Sequence.push_back(GetBE32(file, at + 8));
        if (type == "fcTL")
            written.Frames.push_back({GetBE32(file, at + 12), GetBE32(file, at + 16), GetBE32(file, at + 20),
                                      GetBE32(file, at + 24), (std::uint32_t{file[at + 28]} << 8) | file[at + 29],
                                      (std::uint32_t{file[at + 30]} << 8) | file[at + 31]});
        at += 12 + std::size_t{length};
    }
    return written;
}

TEST_F(AnimatedPng, SeveralImagesSaveAsAnAnimationAtTheCorner) {
    TDynImageDataArray images;
    images.push_back(Filled(10, 10, R));
    images.push_back(Filled(20, 5, G));
    images.push_back(Filled(5, 5, 0x800000FF));
    const Bytes file = SaveAll(images);
    EXPECT_EQ(ChunkTypes(file), (std::vector<std::string>{"IHDR", "acTL", "fcTL", "IDAT", "fcTL", "fdAT", "fcTL",
                                                          "fdAT", "IEND"}));
    EXPECT_EQ(GetBE32(testing::ChunkData(file, "IHDR"), 0), 20u);
    EXPECT_EQ(GetBE32(testing::ChunkData(file, "IHDR"), 4), 10u);
    EXPECT_EQ(testing::ChunkData(file, "acTL"), (Bytes{0, 0, 0, 3, 0, 0, 0, 0}));
    const TWritten written = FramesOf(file);
    EXPECT_EQ(written.Sequence, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
    // Without delays in the metadata every frame shows a third of a second.
    EXPECT_EQ(written.Frames, (std::vector<std::vector<std::uint32_t>>{
                                  {20, 10, 0, 0, 1, 3}, {20, 5, 0, 0, 1, 3}, {5, 5, 0, 0, 1, 3}}));

    // They load back as drawn: the first padded to the canvas, the others
    // replacing their corner of it.
    const TDynImageDataArray loaded = LoadAll(file);
    ASSERT_EQ(loaded.size(), 3u);
    const Pixels first = PixelsOf(loaded[0]);
    EXPECT_EQ(first[0], R);
    EXPECT_EQ(first[19], T);
    const Pixels last = PixelsOf(loaded[2]);
    EXPECT_EQ(last[0], 0x800000FFu);
    EXPECT_EQ(last[5], G);
    EXPECT_EQ(last[5 * 20], R);
    EXPECT_EQ(last[5 * 20 + 15], T);

    // One image alone is a plain PNG; one image out of several (FirstIdx =
    // LastIdx) is still an animation, of one frame.
    EXPECT_EQ(ChunkTypes(SaveAll(std::span(images.data(), 1))), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(ChunkTypes(SaveAll(images, true)), (std::vector<std::string>{"IHDR", "acTL", "fcTL", "IDAT", "IEND"}));
}

TEST_F(AnimatedPng, DelaysAndPlayCountComeFromTheMetadata) {
    TDynImageDataArray images;
    for (int i = 0; i < 3; ++i) images.push_back(Filled(2, 2, R));
    GlobalMetadata().SetMetaItemForSaving(kMetaAnimationLoops, std::int64_t{4});
    GlobalMetadata().SetMetaItemForSaving(kMetaFrameDelay, std::int64_t{120}, 0);
    GlobalMetadata().SetMetaItemForSaving(kMetaFrameDelay, std::int64_t{100000}, 1);  // beyond 16 bits
    const Bytes file = SaveAll(images);
    EXPECT_EQ(testing::ChunkData(file, "acTL"), (Bytes{0, 0, 0, 3, 0, 0, 0, 4}));
    const TWritten written = FramesOf(file);
    ASSERT_EQ(written.Frames.size(), 3u);
    EXPECT_EQ(written.Frames[0][4], 120u);
    EXPECT_EQ(written.Frames[0][5], 1000u);
    EXPECT_EQ(written.Frames[1][4], 65535u);
    EXPECT_EQ(written.Frames[2][4], 1u);
    EXPECT_EQ(written.Frames[2][5], 3u);
}

// Only the first frame's palette is written, so the others are drawn in
// its colours.
TEST_F(AnimatedPng, IndexedFramesAreDrawnInTheFirstFramesPalette) {
    TDynImageDataArray images(2);
    for (TImageData& image : images) ASSERT_TRUE(CreateImageData(2, 1, ifIndex8, image));
    images[0].Palette[0] = {0, 0, 255, 255};  // red
    images[0].Palette[1] = {255, 0, 0, 255};  // blue
    images[1].Palette[0] = {255, 0, 0, 255};  // blue first in the second palette
    images[1].Palette[1] = {0, 0, 255, 255};
    images[1].Bits = {0, 1};                  // blue, red
    SetImagingOption(OptionPngLoadAnimated, 0);
    const TDynImageDataArray loaded = LoadAll(SaveAll(images));
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[1].Bits, (Bytes{1, 0}));
    EXPECT_EQ(loaded[1].Palette[1], (TColor32Rec{255, 0, 0, 255}));
}

// Writes animations into the PNG fuzz target's seeds; run by hand when the
// generators change.
TEST_F(AnimatedPng, DISABLED_WriteFuzzSeeds) {
    const std::string dir = std::string(QV_SOURCE_DIR) + "/fuzz/corpus/fuzz_png_load/";
    testsupport::WriteAll(dir + "apng_dispose_blend.png",
                          Animation(4, 4, {{4, 4, 0, 0, 1, 0, kRed4x4}, {2, 2, 1, 1, 2, 1, {G, T, T, G}},
                                           {1, 1, 3, 0, 0, 0, {B}}}));
    TDynImageDataArray images;
    images.push_back(Filled(3, 2, R));
    images.push_back(Filled(2, 3, 0x800000FF));
    testsupport::WriteAll(dir + "apng_saved.png", SaveAll(images));
}

}  // namespace
}  // namespace imaging
