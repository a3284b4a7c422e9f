// Pixel blocks a thread keeps between images: reused uncleared, grown by
// replacing, kept only inside a scope; and the pixels made in reused blocks
// (quarter turns) are the same as in fresh ones.
#include "imaging/pixel_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>

#include "imaging/image_functions.h"

namespace imaging {
namespace {

// A width x height R8G8B8 image of 3 x width x height bytes (at least a
// kept block's size for the sizes used here), filled with value.
TImageData Filled(std::int32_t width, std::int32_t height, std::uint8_t value) {
    TImageData image;
    EXPECT_TRUE(CreateImageDataForOverwrite(width, height, ifR8G8B8, image));
    std::fill(image.Bits.begin(), image.Bits.end(), value);
    return image;
}

TEST(PixelStorageTest, AGivenBackBlockServesTheNextImageUncleared) {
    const TPixelStorageScope scope;
    TImageData first = Filled(1000, 400, 0xAB);
    const std::uint8_t* block = first.Bits.data();
    RecycleImageData(first);
    EXPECT_EQ(first.Size, 0);
    EXPECT_GE(TPixelStorageScope::KeptBytes(), 1200000u);

    TImageData second;
    ASSERT_TRUE(CreateImageDataForOverwrite(1000, 400, ifR8G8B8, second));
    EXPECT_EQ(second.Bits.data(), block);
    EXPECT_TRUE(std::all_of(second.Bits.begin(), second.Bits.end(), [](std::uint8_t b) { return b == 0xAB; }));
    EXPECT_TRUE(IsImageValid(second));
    EXPECT_EQ(TPixelStorageScope::KeptBytes(), 0u);

    // A smaller image takes the same block; the plain CreateImageData still
    // clears, and never takes a kept block.
    RecycleImageData(second);
    TImageData cleared;
    ASSERT_TRUE(CreateImageData(1000, 300, ifR8G8B8, cleared));
    EXPECT_TRUE(std::all_of(cleared.Bits.begin(), cleared.Bits.end(), [](std::uint8_t b) { return b == 0; }));
    TImageData smaller;
    ASSERT_TRUE(CreateImageDataForOverwrite(1000, 360, ifR8G8B8, smaller));
    EXPECT_EQ(smaller.Bits.data(), block);
    EXPECT_EQ(smaller.Bits.size(), 1080000u);
}

TEST(PixelStorageTest, ALargerImageReplacesTheBlockItOutgrows) {
    const TPixelStorageScope scope;
    TImageData small = Filled(1000, 400, 1);
    RecycleImageData(small);
    TImageData large = Filled(2000, 400, 2);
    // The outgrown block went as the larger one was made: never both.
    EXPECT_EQ(TPixelStorageScope::KeptBytes(), 0u);
    const std::uint8_t* block = large.Bits.data();
    RecycleImageData(large);
    TImageData again;
    ASSERT_TRUE(CreateImageDataForOverwrite(1000, 400, ifR8G8B8, again));
    EXPECT_EQ(again.Bits.data(), block);
}

TEST(PixelStorageTest, OnlyLargeBlocksAreKeptOnlyInsideAScopeAndOnlyAFew) {
    TImageData outside = Filled(1000, 400, 3);
    RecycleImageData(outside);
    EXPECT_EQ(TPixelStorageScope::KeptBytes(), 0u);
    {
        const TPixelStorageScope scope;
        TImageData tiny = Filled(100, 100, 4);
        RecycleImageData(tiny);
        EXPECT_EQ(TPixelStorageScope::KeptBytes(), 0u);
        // Six blocks of growing size given back: the four largest stay.
        TImageData images[6];
        for (int i = 0; i < 6; ++i) images[i] = Filled(1000, 400 + 10 * i, 5);
        for (TImageData& image : images) RecycleImageData(image);
        std::size_t expected = 0;
        for (int i = 2; i < 6; ++i) expected += static_cast<std::size_t>(3000) * (400 + 10 * i);
        EXPECT_EQ(TPixelStorageScope::KeptBytes(), expected);
        {
            const TPixelStorageScope inner;  // nested: changes nothing
        }
        EXPECT_EQ(TPixelStorageScope::KeptBytes(), expected);
        // Each thread keeps its own.
        std::size_t seenByAnother = 1;
        std::thread([&] { seenByAnother = TPixelStorageScope::KeptBytes(); }).join();
        EXPECT_EQ(seenByAnother, 0u);
    }
    EXPECT_EQ(TPixelStorageScope::KeptBytes(), 0u);
}

TEST(PixelStorageTest, QuarterTurnsInAReusedBlockWriteEveryByte) {
    // Every pixel size the turn copies, each at more than a kept block.
    for (TImageFormat format : {ifGray8, ifA8Gray8, ifR8G8B8, ifA8R8G8B8, ifR16G16B16, ifA16R16G16B16,
                                ifR32G32B32F, ifA32R32G32B32F}) {
        TImageData source;
        ASSERT_TRUE(CreateImageData(1030, 1020, format, source));
        for (std::size_t i = 0; i < source.Bits.size(); ++i) source.Bits[i] = static_cast<std::uint8_t>(i * 7 + i / 4093);
        for (float angle : {90.0f, 180.0f, 270.0f}) {
            TImageData fresh;
            ASSERT_TRUE(CloneImageData(source, fresh));
            RotateImage(fresh, angle);

            const TPixelStorageScope scope;
            // Stale bytes of the same size wait in the thread's blocks.
            TImageData stale;
            ASSERT_TRUE(CreateImageDataForOverwrite(source.Width, source.Height, format, stale));
            std::fill(stale.Bits.begin(), stale.Bits.end(), std::uint8_t{0x5A});
            RecycleImageData(stale);
            TImageData reused;
            ASSERT_TRUE(CloneImageData(source, reused));
            RotateImage(reused, angle);
            ASSERT_EQ(reused.Width, fresh.Width);
            ASSERT_TRUE(reused.Bits == fresh.Bits) << static_cast<int>(format) << " by " << angle;
        }
    }
}

}  // namespace
}  // namespace imaging
