#include "imaging/load_allowance.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <thread>

#include "imaging/image_functions.h"
#include "tests/support/allocation_probe.h"

namespace imaging {
namespace {

TEST(LoadAllowance, GrowsWithTheSourceAndSaturates) {
    EXPECT_EQ(LoadAllowanceFor(0), kLoadAllowanceBase);
    EXPECT_EQ(LoadAllowanceFor(-5), kLoadAllowanceBase);
    EXPECT_EQ(LoadAllowanceFor(1000), kLoadAllowanceBase + 1000 * kLoadAllowancePerSourceByte);
    EXPECT_EQ(LoadAllowanceFor(std::numeric_limits<std::int64_t>::max()), std::numeric_limits<std::int64_t>::max());
}

// The message of what raises EImagingError, empty when nothing does.
template <typename Step>
std::string RefusalOf(Step&& step) {
    try {
        step();
    } catch (const EImagingError& e) {
        return e.what();
    }
    return {};
}

// A load refused for what it would take stops before the allocation,
// names the picture it declared and is charged nothing for it; a load
// inside another charges the outer one; what runs outside a load, or on
// another thread, is not charged to it.
TEST(LoadAllowance, ARefusedChargeTakesNothingAndNamesTheDeclaredPicture) {
    EXPECT_FALSE(TLoadAllowanceScope::Active());
    EXPECT_EQ(TLoadAllowanceScope::Left(), std::numeric_limits<std::int64_t>::max());
    const TLoadAllowanceScope load(1000);
    NoteDeclaredImage("Test", 20000, 30000);
    ChargeLoadBytes(100);
    {
        // Its own source pays for nothing: the outer load's does.
        const TLoadAllowanceScope embedded(std::numeric_limits<std::int64_t>::max());
        NoteDeclaredImage("Embedded", 1, 1);
        ChargeLoadBytes(50);
        EXPECT_EQ(TLoadAllowanceScope::Charged(), 150);
    }
    EXPECT_EQ(TLoadAllowanceScope::Left(), LoadAllowanceFor(1000) - 150);

    testsupport::ResetLargestAllocation();
    TImageData image;
    const std::string refusal = RefusalOf([&] { CreateImageData(16384, 8192, ifA16R16G16B16, image); });
    EXPECT_NE(refusal.find("Test image of the declared 20000 x 30000 pixels"), std::string::npos) << refusal;
    EXPECT_LT(testsupport::LargestAllocation(), std::size_t{1} << 20);
    EXPECT_NE(RefusalOf([] { ExpectLoadBytes(TLoadAllowanceScope::Left() + 1); }), "");
    EXPECT_EQ(RefusalOf([] { ExpectLoadBytes(TLoadAllowanceScope::Left()); }), "");
    EXPECT_EQ(TLoadAllowanceScope::Charged(), 150);

    std::int64_t chargedThere = -1;
    std::thread([&] {
        std::vector<std::uint8_t> buffer = NewLoadBuffer(4096);
        chargedThere = TLoadAllowanceScope::Charged();
    }).join();
    EXPECT_EQ(chargedThere, 0);
    EXPECT_EQ(NewLoadBuffer(4096).size(), 4096u);
    EXPECT_EQ(TLoadAllowanceScope::Charged(), 150 + 4096);
}

}  // namespace
}  // namespace imaging
