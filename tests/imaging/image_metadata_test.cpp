/*
 * Checks the store that keeps named values for loaded images and a second set of values meant for
 * saving. Items are written under an id and an image index and read back by id, by position or as
 * a physical pixel size, which is kept in micrometres and converted on the way in and out. The
 * last test runs several threads against one store.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "imaging/image_metadata.h"

namespace {

using namespace imaging;

TEST(ImageMetadata, KeysAreTheIdOrIdSlashIndex) {
    EXPECT_EQ("PhysicalPixelSizeX", TMetadata::GetMetaItemName("PhysicalPixelSizeX", 0));
    EXPECT_EQ("PhysicalPixelSizeX/2", TMetadata::GetMetaItemName("PhysicalPixelSizeX", 2));
    EXPECT_EQ("Gamma/-1", TMetadata::GetMetaItemName("Gamma", -1));
}

TEST(ImageMetadata, ItemsAreKeyedWithoutRegardToCaseAndKeptInKeyOrder) {
    TMetadata meta;
    meta.SetMetaItem("Frame", std::int64_t{3});
    // Differs from the first id in case alone, so it replaces that value. The item keeps the
    // spelling it was first stored under, as the order check below shows.
    meta.SetMetaItem("frame", std::string("replaced"));
    meta.SetMetaItem("Delay", 1.5, 2);
    meta.SetMetaItem("author", std::string("me"));
    meta.SetMetaItem("Empty", TMetadataValue{});

    // Frame, Delay for image 2, author and Empty. The item with the null value still takes a place
    // in the count, although HasMetaItem denies it.
    EXPECT_EQ(4, meta.GetMetaItemCount());
    EXPECT_EQ(TMetadataValue(std::string("replaced")), meta.GetMetaById("FRAME"));
    EXPECT_EQ(TMetadataValue(1.5), meta.GetMetaByIdMulti("delay", 2));
    EXPECT_EQ(TMetadataValue{}, meta.GetMetaById("Delay"));  // stored for image 2 only
    EXPECT_TRUE(meta.HasMetaItem("AUTHOR"));
    EXPECT_FALSE(meta.HasMetaItem("Empty"));  // a null value counts as absent

    // A plain byte comparison would put the lower-case author last; without regard to case it
    // comes first.
    std::vector<std::string> order;
    for (std::int32_t i = 0; i < meta.GetMetaItemCount(); ++i) order.push_back(meta.GetMetaByIdx(i)->Id);
    EXPECT_EQ((std::vector<std::string>{"author", "Delay", "Empty", "Frame"}), order);
    EXPECT_EQ(2, meta.GetMetaByIdx(1)->ImageIndex);
    EXPECT_FALSE(meta.GetMetaByIdx(4).has_value());
    EXPECT_FALSE(meta.GetMetaByIdx(-1).has_value());

    // The set for saving is a copy of its own, so clearing the loaded items leaves it whole until
    // it is cleared itself.
    meta.CopyLoadedMetaItemsForSaving();
    meta.ClearMetaItems();
    EXPECT_EQ(0, meta.GetMetaItemCount());
    EXPECT_TRUE(meta.HasMetaItemForSaving("frame"));
    EXPECT_EQ(TMetadataValue(1.5), meta.GetSaveMetaByIdMulti("Delay", 2));
    meta.ClearMetaItemsForSaving();
    EXPECT_FALSE(meta.HasMetaItemForSaving("frame"));
}

TEST(ImageMetadata, ResolutionConversions) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        TResolutionUnit unit;
        float value, expected;
    };
    // One inch has 25400 micrometres, one metre a million and one centimetre 10000, and the size
    // is that number divided by the resolution: 2 dots per metre give 500000.
    for (const Case& c : {Case{ruDpi, 300.0f, 25400.0f / 300.0f}, Case{ruDpm, 2.0f, 500000.0f},
                          Case{ruDpcm, 10000.0f, 1.0f}, Case{ruSizeInMicroMeters, 12.5f, 12.5f},
                          // Not a size: left alone instead of becoming infinity or a negative size.
                          Case{ruDpi, 0.0f, 0.0f}, Case{ruDpi, -5.0f, -5.0f}, Case{ruDpi, inf, inf}}) {
        float x = c.value;
        float y = c.value;
        ConvertResolution(c.unit, x, y);
        EXPECT_EQ(c.expected, x) << c.value;
        EXPECT_EQ(c.expected, y) << c.value;
    }
    float x = nan;
    float y = 300.0f;
    // The axes are converted independently: an unusable x is left alone while y still becomes
    // 25400 / 300.
    ConvertResolution(ruDpi, x, y);
    EXPECT_TRUE(std::isnan(x));
    EXPECT_FLOAT_EQ(84.666664f, y);
}

TEST(ImageMetadata, PhysicalPixelSizeIsStoredInMicrometres) {
    TMetadata meta;
    meta.SetPhysicalPixelSize(ruDpi, 300.0f, 300.0f);
    EXPECT_NEAR(84.667, std::get<double>(meta.GetMetaById(kMetaPhysicalPixelSizeX)), 0.001);
    float x = 0;
    float y = 0;
    ASSERT_TRUE(meta.GetPhysicalPixelSize(ruDpcm, x, y));
    // 300 dots per inch divided by 2.54 centimetres.
    EXPECT_NEAR(118.11, x, 0.01);
    EXPECT_NEAR(118.11, y, 0.01);
    ASSERT_TRUE(meta.GetPhysicalPixelSize(ruDpi, x, y));
    EXPECT_NEAR(300.0, x, 0.001);
    // Nothing was copied to the set for saving, so the call fails and sets both outputs to -1
    // instead of leaving the old values.
    EXPECT_FALSE(meta.GetPhysicalPixelSize(ruDpi, x, y, /*metaForSave=*/true));
    EXPECT_EQ(-1.0f, x);
    EXPECT_EQ(-1.0f, y);
    EXPECT_FALSE(meta.GetPhysicalPixelSize(ruDpi, x, y, false, /*imageIndex=*/1));

    TMetadata oneAxis;
    // With one axis stored, the other takes the same size: 25400 / 254 = 100 for both.
    oneAxis.SetMetaItem(kMetaPhysicalPixelSizeY, 254.0, 3);
    ASSERT_TRUE(oneAxis.GetPhysicalPixelSize(ruDpi, x, y, false, 3));
    EXPECT_FLOAT_EQ(100.0f, x);
    EXPECT_FLOAT_EQ(100.0f, y);

    TMetadata zero;  // a zero size from a file must not turn into infinite dots per inch
    zero.SetMetaItem(kMetaPhysicalPixelSizeX, std::int64_t{0});
    ASSERT_TRUE(zero.GetPhysicalPixelSize(ruDpi, x, y));
    EXPECT_EQ(0.0f, x);
    EXPECT_EQ(0.0f, y);
}

TEST(ImageMetadata, ConcurrentLoadsShareTheStoreSafely) {
    TMetadata meta;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, because the loop changes its own copy while the threads are
        // running.
        workers.emplace_back([&meta, t] {
            for (int i = 0; i < 500; ++i) {
                meta.ClearMetaItems();
                meta.SetMetaItem("Item" + std::to_string(i % 7), std::int64_t{t}, t);
                meta.SetPhysicalPixelSize(ruDpi, 72.0f, 72.0f, false, t);
                float x = 0;
                float y = 0;
                // The result is ignored, since another thread may have cleared the store in
                // between.
                meta.GetPhysicalPixelSize(ruDpi, x, y, false, t);
                (void)meta.GetMetaByIdx(0);
            }
        });
    }
    for (std::thread& w : workers) w.join();
    // Whatever a thread stored before its own last clear is gone, and after it the thread adds at
    // most three items: one named value and the two axes. Other threads' clears can remove more,
    // so 4 * 3 is a bound and not an exact count.
    EXPECT_LE(meta.GetMetaItemCount(), 4 * 3);
    EXPECT_TRUE(&GlobalMetadata() == &GlobalMetadata());
}

}  // namespace
