/*
 * Pins the built-in table of image filters and the arithmetic that reshapes its kernels by an
 * intensity. The first two tests read the table through FilterCatalogue(), FilterGroups() and
 * FindFilterType(); the intensity test takes kernels found that way and passes them to
 * ApplyIntensity3x3 and ApplyIntensity5x5. The last test covers a separate set of kernels, chosen
 * by a small index instead of a filter id. The tests share no state.
 */
#include "app/filters/filter_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using app::FilterCatalogue;
using app::FilterGroups;

// The tree the filter window builds from groups, skip flags and display
// ranks.
TEST(FilterCatalogueTest, TheTreeOffersTheFiltersInRankOrderWithinTheirGroups) {
    // Pointers, not copies: the rows must outlive the loop that collects them, so
    // FilterCatalogue() has to hand out lasting storage.
    std::map<std::uint8_t, std::vector<const app::TCustomFilterType*>> byGroup;
    for (const app::TCustomFilterType& row : FilterCatalogue())
        if (row.array_index != 255) byGroup[row.idg].push_back(&row);
    std::vector<std::string> tree;
    for (const app::TCustomFilterGroup& group : FilterGroups()) {
        // A group without rows gets an empty list here and still yields a line such as "Frames:",
        // so the comparison would show it.
        auto& rows = byGroup[group.idg];
        // std::sort does not keep equal elements in order, so two rows of a group must not share a
        // rank.
        std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->array_index < b->array_index; });
        std::string line = std::string(group.name) + ":";
        for (const auto* row : rows) line += " " + std::string(row->name) + ",";
        tree.push_back(line);
    }
    EXPECT_EQ(tree, (std::vector<std::string>{
                        "Basic filters: Sharpen, Gaussian smoothing, Glow, Center focus, Blur, Normalize, Trace "
                        "Contour, Negative, Emboss,",
                        "Position and size: Position and size, Rotate,",
                        "Edge detection: Edge Enhancement, Horizontal Edge, Vertical Edge, Kirsh Horizontal, Kirsh "
                        "Vertical, Laplace Edge,",
                        "Colors: Black and White, Aged Newspaper,",
                        "Frames: Simple, Template,",
                    }));
    // Never offered, though stored chains may still name them.
    for (int id : {11, 51, 99, 254}) {
        ASSERT_NE(app::FindFilterType(id), nullptr) << id;
        EXPECT_EQ(app::FindFilterType(id)->array_index, 255) << id;
    }
    // 21 filters in the tree above plus the 4 hidden ones; a row whose group is missing from
    // FilterGroups() would drop out of the tree but still count here.
    EXPECT_EQ(FilterCatalogue().size(), 25u);
    EXPECT_EQ(app::FindFilterType(7), nullptr);
}

TEST(FilterCatalogueTest, KernelsAreStoredAHundredfold) {
    const app::TCustomFilterType& sharpen = *app::FindFilterType(12);
    EXPECT_EQ(sharpen.Kernel3x3.Kernel[4], 2000);
    EXPECT_EQ(sharpen.Kernel3x3.Kernel[0], -100);
    EXPECT_EQ(sharpen.Kernel3x3.Divisor, 1200);
    // "Average smoothing" counts its centre twice.
    const app::TCustomFilterType& average = *app::FindFilterType(11);
    EXPECT_EQ(average.Kernel3x3.Kernel, (std::array<std::int32_t, 9>{100, 100, 100, 100, 200, 100, 100, 100, 100}));
    // The weights add up to 8 x 100 + 200 = 1000, the divisor, so an even area keeps its
    // brightness.
    EXPECT_EQ(average.Kernel3x3.Divisor, 1000);
    const app::TCustomFilterType& glow = *app::FindFilterType(13);
    EXPECT_EQ(glow.tp, app::TFilterKind::Kernel5x5);
    EXPECT_EQ(glow.Kernel5x5.Kernel[12], -2000);
    EXPECT_EQ(glow.Kernel5x5.Divisor, 800);
    EXPECT_FLOAT_EQ(app::FindFilterType(41)->Kernel3x3.Bias, 240.0f / 255.0f);
}

TEST(FilterIntensityTest, ReshapesThePositiveWeightsAndTheDivisorAlike) {
    const imaging::TConvolutionFilter3x3& sharpen = app::FindFilterType(12)->Kernel3x3;
    struct Case {
        std::int32_t intensity, centre, divisor;
    } const cases[] = {
        {0, 2003, 1203},   // every positive weight grows by round(e) = 3
        {100, 1000, 200},  // (100 - 50) x 2000 / 100
        {50, 1500, 700},
        {-100, 731416, 730616},  // 2000 + round(e^13.5)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.intensity);
        // The result is a new kernel, so each case starts from 2000 and 1200 again. At 50 the
        // centre loses a quarter, 500, and the divisor the same 500.
        const imaging::TConvolutionFilter3x3 k = app::ApplyIntensity3x3(sharpen, c.intensity);
        EXPECT_EQ(k.Kernel[4], c.centre);
        EXPECT_EQ(k.Divisor, c.divisor);
        EXPECT_EQ(k.Kernel[0], -100);  // weights of 0 and below stay
    }
    // A stored intensity far outside the range acts as its end, and the
    // exponential does not overflow.
    EXPECT_EQ(app::ApplyIntensity3x3(sharpen, -32768).Kernel, app::ApplyIntensity3x3(sharpen, -100).Kernel);
    EXPECT_EQ(app::ApplyIntensity3x3(sharpen, 32767).Divisor, 200);

    // 5 x 5 kernels shrink by the whole intensity.
    const imaging::TConvolutionFilter5x5 glow = app::ApplyIntensity5x5(app::FindFilterType(13)->Kernel5x5, 50);
    EXPECT_EQ(glow.Kernel[0], 50);
    EXPECT_EQ(glow.Kernel[1], 100);
    EXPECT_EQ(glow.Kernel[12], -2000);
    // The divisor falls by all that the positive weights lose together: half of 2800 is 1400,
    // which leaves -600.
    EXPECT_EQ(glow.Divisor, 800 - 1400);

    // A kernel without positive weights ("Negative") stays as it is.
    const imaging::TConvolutionFilter3x3& negative = app::FindFilterType(42)->Kernel3x3;
    // Intensity 0 is no neutral value, as it adds 3 to a positive weight; that makes it a real
    // check here.
    EXPECT_EQ(app::ApplyIntensity3x3(negative, 0).Kernel, negative.Kernel);
    EXPECT_EQ(app::ApplyIntensity3x3(negative, 0).Divisor, negative.Divisor);
}

TEST(QuickFilterKernelTest, IndexesOneToThirteenHaveKernels) {
    imaging::TConvolutionFilter3x3 k;
    for (int index : {-1, 0, 14}) {
        // A leftover value, to show that a refused index also clears the kernel.
        k.Divisor = 5;
        EXPECT_FALSE(app::GetQuickFilterKernel(index, k)) << index;
        EXPECT_EQ(k.Divisor, 0);
        EXPECT_EQ(k.Kernel, (std::array<std::int32_t, 9>{}));
    }
    ASSERT_TRUE(app::GetQuickFilterKernel(1, k));
    EXPECT_EQ(k.Kernel[4], 30);
    EXPECT_EQ(k.Divisor, 22);
    ASSERT_TRUE(app::GetQuickFilterKernel(10, k));  // Negative
    EXPECT_EQ(k.Kernel[4], -1);
    EXPECT_EQ(k.Bias, 1.0f);
    imaging::TConvolutionFilter3x3 extra;
    ASSERT_TRUE(app::GetQuickFilterKernel(12, extra));
    ASSERT_TRUE(app::GetQuickFilterKernel(13, k));  // Optimize sharpens like Sharpen extra
    EXPECT_EQ(k.Kernel, extra.Kernel);
    EXPECT_EQ(k.Divisor, 3);
}

}  // namespace
