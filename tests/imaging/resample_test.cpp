/*
 * Holds the stretching and resizing functions to exact results, mostly by working out the expected
 * pixels a second, slower way. MakeImage and RandomImage supply the inputs; ReferenceTable turns
 * one axis into weighted source positions, and ReferenceStretch applies two such tables pixel by
 * pixel to give the bytes the fast row loops must match. The tests go up in layers: kernel values,
 * contributor tables, nearest and kernel stretches, then StretchImageRect, ResizeImage and
 * FitImageInto with their clipping, conversion and errors. Floats are often compared to the last
 * bit, so the order of operations in the reference is part of the check. Generators have fixed
 * seeds, so a failure repeats.
 */
#include "imaging/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "imaging/image_data.h"
#include "imaging/image_functions.h"
#include "imaging/pixel_access.h"

namespace imaging {
namespace {

// The check is EXPECT and not ASSERT because a function that returns a value cannot use ASSERT's
// bare return; a failed creation is reported and the test runs on.
// CopiesWholePixelsOfEverySizeIntoTheRectangle also relies on a fresh image being all zero bytes.
TImageData MakeImage(std::int32_t width, std::int32_t height, TImageFormat format) {
    TImageData image;
    EXPECT_TRUE(CreateImageData(width, height, format, image));
    return image;
}

// The generator comes in by reference, so each call continues the sequence. Adding, removing or
// reordering calls within a test therefore changes the pixels of the images made after it.
TImageData RandomImage(std::int32_t width, std::int32_t height, TImageFormat format, std::mt19937& rng) {
    TImageData image = MakeImage(width, height, format);
    const TImageFormatInfo& info = *GetFormatInfo(format);
    if (info.IsFloatingPoint && (info.BytesPerPixel % 4) == 0) {
        // Values a little outside 0..1, as filtered float images have.
        std::uniform_real_distribution<float> value(-0.25f, 1.25f);
        for (std::size_t i = 0; i + 4 <= image.Bits.size(); i += 4) {
            const float v = value(rng);
            // Copied bytewise because Bits is a byte buffer; storing through a float pointer would
            // break the aliasing rules.
            std::memcpy(&image.Bits[i], &v, 4);
        }
    } else {
        // Drawn as int and narrowed afterwards, since the standard does not allow
        // uniform_int_distribution over byte types.
        std::uniform_int_distribution<int> byte(0, 255);
        for (std::uint8_t& b : image.Bits) b = static_cast<std::uint8_t>(byte(rng));
        if (info.IsFloatingPoint) {
            // Half floats: keep them finite and modest (exponent below 16).
            for (std::size_t i = 1; i < image.Bits.size(); i += 2) image.Bits[i] &= 0x3B;
        }
    }
    return image;
}

// ---- Reference: the resampling written out plainly ----------------------

// One axis of contributors, straight from the formulas.
TMappingTable ReferenceTable(std::int32_t dstCount, std::int32_t srcLow, std::int32_t srcCount, int kernelIndex) {
    const TSamplingKernel& k = SamplingKernels[static_cast<std::size_t>(kernelIndex)];
    TMappingTable table(static_cast<std::size_t>(dstCount));
    const std::int32_t last = srcLow + srcCount - 1;
    // One source pixel gets weight one whatever the kernel, so nothing is evaluated or normalised
    // for it. The pixel need not be 0: it is the start of the span.
    if (srcCount == 1) {
        for (TCluster& c : table) c.push_back({srcLow, 1.0f});
        return table;
    }
    // Below one when reducing. Equal sizes give exactly 1 and count as enlarging in the loop.
    const float scale = static_cast<float>(dstCount) / static_cast<float>(srcCount);
    for (std::int32_t i = 0; i < dstCount; ++i) {
        TCluster& cluster = table[static_cast<std::size_t>(i)];
        const bool enlarge = scale >= 1.0f;
        // Maps the middle of destination pixel i back to source coordinates, where whole numbers
        // are pixel centres. For 2 -> 4 from 0, pixel 0 lands at -0.5 + 0.5 * 0.5 = -0.25 and
        // pixel 1 at 0.25. Multiplying by the reciprocal and dividing by scale can differ in the
        // last bit, so the two forms must not be merged: the results are compared bit for bit.
        const float center = enlarge ? (static_cast<float>(srcLow) - 0.5f) + (static_cast<float>(i) + 0.5f) * (1.0f / scale)
                                     : (static_cast<float>(srcLow) - 0.5f) + (static_cast<float>(i) + 0.5f) / scale;
        // Reducing widens the kernel so that it covers all the source pixels that fall into one
        // destination pixel. For 4 -> 1 with the linear kernel, scale is 0.25 and the reach grows
        // from 1 to 4 pixels on either side.
        const float width = enlarge ? k.Radius : k.Radius / scale;
        const int left = static_cast<int>(std::floor(center - width));
        const int right = static_cast<int>(std::ceil(center + width));
        for (int j = left; j <= right; ++j) {
            // When reducing, the distance shrinks by scale to fit the widened kernel, and the
            // weight shrinks too so that the sum stays near one. For 4 -> 1 linear the centre is
            // 1.5, and pixel 0 weighs 0.25 * (1 - 0.25 * 1.5) = 0.15625.
            const float w = enlarge ? k.Kernel(center - static_cast<float>(j))
                                    : scale * k.Kernel(scale * (center - static_cast<float>(j)));
            // Positions beyond the span are moved to its edge pixel but stay separate entries, so
            // one pixel may appear several times in a cluster. Merging them would change the order
            // of the float additions and with it the last bit of a result.
            if (w != 0.0f) cluster.push_back({std::clamp(j, srcLow, last), w});
        }
        // A kernel that gives zero everywhere still leaves one contributor, the pixel at or below
        // the centre. Without it the destination pixel would come out black.
        if (cluster.empty()) cluster.push_back({std::clamp(static_cast<int>(std::floor(center)), srcLow, last), 1.0f});
        // Divided by the sum; the last weight then takes what the others,
        // added in order from zero, leave of one.
        float sum = 0.0f;
        for (const TPointRec& p : cluster) sum = sum + p.Weight;
        // Sums that are zero, negative or not finite cannot be divided by sensibly and leave the
        // weights as they are. A sum of exactly one is skipped too, which keeps the kernel's own
        // weights free of another rounding.
        if (sum > 0.0f && sum != 1.0f && std::isfinite(sum)) {
            float others = 0.0f;
            for (std::size_t n = 0; n + 1 < cluster.size(); ++n) {
                cluster[n].Weight = cluster[n].Weight / sum;
                others = others + cluster[n].Weight;
            }
            // Dividing alone can leave the total an ulp away from one, so the last weight takes
            // the remainder. Two weights of 0.8 sum to 1.6: the first becomes 0.5 and the last 1 -
            // 0.5 = 0.5. For others between 0.5 and 2 the subtraction is exact, so adding it back
            // gives one. Outside 0 to 2, where negative lobes can lead, the last weight is plainly
            // divided.
            cluster.back().Weight = others >= 0.0f && others <= 2.0f ? 1.0f - others : cluster.back().Weight / sum;
        }
    }
    return table;
}

// A rectangle as left, top, width and height, so the first column past it is X + W. Field order
// matters, because the tests fill it with bare brace lists.
struct TRect4 {
    std::int32_t X, Y, W, H;
};

// Vertical pass into a line of float pixels, then the horizontal pass, one
// pixel at a time through the format's own float reader and writer.
void ReferenceStretch(const TImageData& src, TRect4 s, TImageData& dst, TRect4 d, int kernelIndex) {
    // The source's format describes both images, so source and destination must share one format.
    const TImageFormatInfo& info = *GetFormatInfo(src.Format);
    const auto bpp = static_cast<std::size_t>(info.BytesPerPixel);
    // One table for each axis, built once. The positions in them are absolute coordinates of the
    // source image, not offsets into the rectangle, while the clusters count from the first
    // destination pixel.
    const TMappingTable h = ReferenceTable(d.W, s.X, s.W, kernelIndex);
    const TMappingTable v = ReferenceTable(d.H, s.Y, s.H, kernelIndex);
    // As wide as the whole source image and not just the rectangle, because the horizontal table
    // looks it up by absolute column. Columns outside the rectangle are filled but not read.
    std::vector<TColorFPRec> line(static_cast<std::size_t>(src.Width));
    for (std::int32_t k = 0; k < d.H; ++k) {
        for (std::int32_t c = 0; c < src.Width; ++c) {
            TColorFPRec sum;
            for (const TPointRec& p : v[static_cast<std::size_t>(k)]) {
                // The row is the contributor's position and the column stays at c: this pass
                // blends only downwards. The index assumes rows stored one after another without
                // padding.
                const std::uint8_t* px =
                    &src.Bits[(static_cast<std::size_t>(p.Pos) * static_cast<std::size_t>(src.Width) + c) * bpp];
                const TColorFPRec f = info.GetPixelFP(px, info, PaletteOf(src));
                sum.B = sum.B + p.Weight * f.B;
                sum.G = sum.G + p.Weight * f.G;
                sum.R = sum.R + p.Weight * f.R;
                sum.A = sum.A + p.Weight * f.A;
            }
            // Kept as floats without rounding or clamping, so a value the vertical pass pushes
            // below black or above white still counts in full in the horizontal pass. Swapping the
            // two passes would round differently and break the bit comparison.
            line[static_cast<std::size_t>(c)] = sum;
        }
        for (std::int32_t m = 0; m < d.W; ++m) {
            TColorFPRec sum;
            for (const TPointRec& p : h[static_cast<std::size_t>(m)]) {
                const TColorFPRec& f = line[static_cast<std::size_t>(p.Pos)];
                sum.B = sum.B + p.Weight * f.B;
                sum.G = sum.G + p.Weight * f.G;
                sum.R = sum.R + p.Weight * f.R;
                sum.A = sum.A + p.Weight * f.A;
            }
            // k and m count within the destination rectangle, and its corner is added only here.
            // Pixels outside the rectangle are never touched, which the comparison with random
            // backgrounds depends on.
            std::uint8_t* out =
                &dst.Bits[(static_cast<std::size_t>(d.Y + k) * static_cast<std::size_t>(dst.Width) + d.X + m) * bpp];
            // The single conversion back to the pixel format, after both passes. Storing the line
            // in the pixel format as well would round twice.
            info.SetPixelFP(out, info, PaletteOf(dst), sum);
        }
    }
}

// ---- Kernels and contributor tables -------------------------------------

TEST(SamplingKernelsTest, RadiiAndSampleValuesFollowTheFormulas) {
    // Listed in the order of the kernel table. Tests pick kernels by index, so a kernel inserted
    // in the middle shifts the meaning of those after it.
    const float radii[kSamplingKernelCount] = {1.0f, 1.0f, 1.0f, 1.0f, 1.5f, 1.25f, 2.0f, 3.0f, 2.0f, 2.0f};
    for (int i = 0; i < kSamplingKernelCount; ++i) EXPECT_EQ(SamplingKernels[i].Radius, radii[i]) << i;

    // The two halves are treated differently on purpose: a source pixel exactly halfway counts on
    // one side and not on the other, so two neighbours at +0.5 and -0.5 do not both contribute.
    EXPECT_EQ(KernelNearest(0.5f), 1.0f);
    EXPECT_EQ(KernelNearest(-0.5f), 0.0f);
    EXPECT_EQ(KernelLinear(-0.25f), 0.75f);
    EXPECT_EQ(KernelCosine(0.0f), 1.0f);
    EXPECT_EQ(KernelHermite(0.5f), 0.5f);
    // At distance 1 this is 0.5 * (1 - 1.5)^2 = 0.125, and the spline is (2 - 1)^3 / 6. Neither is
    // zero one pixel away, so these two kernels blur even when the size does not change.
    EXPECT_EQ(KernelQuadratic(1.0f), 0.125f);
    EXPECT_EQ(KernelSpline(1.0f), 1.0f / 6.0f);
    EXPECT_EQ(KernelCatmullRom(1.0f), 0.0f);
    EXPECT_EQ(KernelCatmullRom(0.0f), 1.0f);
    EXPECT_EQ(KernelLanczos(0.0f), 1.0f);
    EXPECT_EQ(KernelLanczos(3.0f), 0.0f);
    EXPECT_EQ(KernelMitchell(2.0f), 0.0f);
    // Values of the transcendental kernels, within a float's precision.
    EXPECT_NEAR(KernelCosine(0.5f), 0.5, 1e-7);
    EXPECT_NEAR(KernelGaussian(1.0f), std::exp(-2.0) * std::sqrt(2.0 / M_PI), 1e-7);
    EXPECT_NEAR(KernelGaussian(2.0f), std::exp(-8.0) * std::sqrt(2.0 / M_PI), 1e-9);  // no cut-off
    // The product of two sinc values, at 1.5 and at 1.5 / 3 = 0.5: about -0.212 * 0.637 = -0.135.
    // The negative lobe is what makes overshoot possible.
    EXPECT_NEAR(KernelLanczos(1.5f), std::sin(M_PI * 1.5) / (M_PI * 1.5) * std::sin(M_PI * 0.5) / (M_PI * 0.5), 1e-7);
    EXPECT_NEAR(KernelMitchell(0.0f), 16.0 / 18.0, 1e-7);
}

TEST(BuildMappingTableTest, BilinearEnlargeTwoToFourClampsAndRepeatsEdgePixels) {
    // Arguments are the destination's low and high, the source's low and high, the source image's
    // full size, then radius, kernel and wrap; both highs are exclusive. Pixel 0 has its centre at
    // -0.25, so positions -1 and 0 weigh 0.25 and 0.75, and -1 is clamped to 0.
    const TMappingTable t = BuildMappingTable(0, 4, 0, 2, 2, 1.0f, KernelLinear, false);
    const TMappingTable expected = {
        {{0, 0.25f}, {0, 0.75f}},
        {{0, 0.75f}, {1, 0.25f}},
        {{0, 0.25f}, {1, 0.75f}},
        {{1, 0.75f}, {1, 0.25f}},
    };
    // Exact comparison works because quarters have no rounding error in binary.
    EXPECT_EQ(t, expected);
}

TEST(BuildMappingTableTest, BilinearReduceFourToOneWeighsEachPixelAsGiven) {
    const TMappingTable t = BuildMappingTable(0, 1, 0, 4, 4, 1.0f, KernelLinear, false);
    ASSERT_EQ(t.size(), 1u);
    // Clamped neighbours are separate entries, so the weights are gathered per pixel before
    // comparing. Pixel 0 collects positions 0, -1 and -2: 0.15625 + 0.09375 + 0.03125 = 0.28125.
    std::map<std::int32_t, float> perPixel;
    float total = 0.0f;
    for (const TPointRec& p : t[0]) {
        perPixel[p.Pos] += p.Weight;
        total += p.Weight;
    }
    EXPECT_EQ(perPixel, (std::map<std::int32_t, float>{{0, 0.28125f}, {1, 0.21875f}, {2, 0.21875f}, {3, 0.28125f}}));
    EXPECT_EQ(total, 1.0f);  // already one: the weights stay as the kernel gives them
}

TEST(BuildMappingTableTest, EveryClusterAddsUpToExactlyOne) {
    // Summed from zero in cluster order, as the pixel loops sum them: any
    // other total scales a flat area by the pixel's phase. Reductions by a
    // factor that is not a whole fraction swing the most (Catmull-Rom at
    // 80 % by 0.8 %, the nearest kernel by half).
    for (int k = 0; k < kSamplingKernelCount; ++k) {
        for (std::int32_t srcCount : {7, 100}) {
            // Runs from a reduction to one pixel up to an enlargement by three. The short source
            // tries each size in between; the long one steps by 7 to keep the run short while
            // still hitting uneven ratios.
            for (std::int32_t dstCount = 1; dstCount <= 3 * srcCount; dstCount += (srcCount > 7 ? 7 : 1)) {
                for (bool wrap : {false, true}) {
                    const TMappingTable t = BuildMappingTable(0, dstCount, 0, srcCount, srcCount,
                                                              SamplingKernels[k].Radius, SamplingKernels[k].Kernel, wrap);
                    for (std::size_t i = 0; i < t.size(); ++i) {
                        float sum = 0.0f;
                        for (const TPointRec& p : t[i]) sum = sum + p.Weight;
                        // Equality and not a tolerance, since being one ulp off is what the test
                        // looks for. The hexfloat output shows that last bit, which decimal output
                        // would hide.
                        ASSERT_EQ(sum, 1.0f) << std::hexfloat << sum << " kernel " << k << " " << srcCount << " -> " << dstCount << " cluster "
                                             << i << (wrap ? " wrapped" : "");
                    }
                }
            }
        }
    }
}

TEST(BuildMappingTableTest, DestinationCountsFromItsStartAndPositionsStayInTheSpan) {
    // Destination 10..15 from source span 3..6 of a 20-pixel image.
    for (int k = 0; k < kSamplingKernelCount; ++k) {
        // The same four source pixels go to six and to two destination pixels, so both the
        // enlarging and the reducing formula run with an offset start.
        for (auto [dstLow, dstHigh] : {std::pair{10, 16}, std::pair{10, 12}}) {
            const TMappingTable t =
                BuildMappingTable(dstLow, dstHigh, 3, 7, 20, SamplingKernels[k].Radius, SamplingKernels[k].Kernel, false);
            // Cluster 0 belongs to destination pixel dstLow, so the table has dstHigh - dstLow
            // entries and not dstHigh.
            ASSERT_EQ(t.size(), static_cast<std::size_t>(dstHigh - dstLow));
            for (const TCluster& c : t) {
                EXPECT_FALSE(c.empty());
                for (const TPointRec& p : c) EXPECT_TRUE(p.Pos >= 3 && p.Pos <= 6) << k << " " << p.Pos;
            }
        }
    }
}

TEST(BuildMappingTableTest, SingleSourcePixelAndEmptySpans) {
    // The Lanczos kernel reaches three pixels to each side, yet a span of one pixel yields a
    // single entry. The position is 7, the pixel's place in the image.
    EXPECT_EQ(BuildMappingTable(0, 3, 7, 8, 10, 3.0f, KernelLanczos, false),
              (TMappingTable{{{7, 1.0f}}, {{7, 1.0f}}, {{7, 1.0f}}}));
    EXPECT_TRUE(BuildMappingTable(0, 0, 0, 5, 5, 1.0f, KernelLinear, false).empty());
    // An empty source gives an empty table although five destination pixels were asked for, so the
    // table's size cannot be taken for granted when the source span may be empty.
    EXPECT_TRUE(BuildMappingTable(0, 5, 3, 3, 5, 1.0f, KernelLinear, false).empty());
}

// Gives no pixel a weight, which forces each cluster into the fallback contributor.
float ZeroKernel(float) { return 0.0f; }

TEST(BuildMappingTableTest, EmptyClusterFallbackIsClampedIntoTheSpan) {
    // Far from zero the float centre of the first pixel rounds below the
    // span; its fallback contributor must still name a pixel of the span.
    const std::int32_t low = 16777217;  // 2^24 + 1: not a float
    const TMappingTable t = BuildMappingTable(0, 3, low, low + 4, low + 4, 1.0f, ZeroKernel, false);
    ASSERT_EQ(t.size(), 3u);
    for (const TCluster& c : t) {
        ASSERT_EQ(c.size(), 1u);
        EXPECT_EQ(c[0].Weight, 1.0f);
        EXPECT_GE(c[0].Pos, low);
        EXPECT_LE(c[0].Pos, low + 3);
    }
}

TEST(BuildMappingTableTest, WrappedEdgesStayInsideTheImage) {
    // A two-pixel source reduced with a wide kernel reaches several widths
    // beyond each end.
    const TMappingTable t = BuildMappingTable(0, 1, 0, 2, 2, 3.0f, KernelLanczos, true);
    ASSERT_EQ(t.size(), 1u);
    for (const TPointRec& p : t[0]) EXPECT_TRUE(p.Pos == 0 || p.Pos == 1) << p.Pos;
    // Centre 2 with a reach of 5 covers -3 to 7. The two ends weigh zero and are dropped, which
    // leaves the nine positions -2 to 6.
    const TMappingTable r = BuildMappingTable(0, 1, 0, 5, 5, 1.0f, KernelLinear, true);
    std::vector<std::int32_t> positions;
    for (const TPointRec& p : r[0]) positions.push_back(p.Pos);
    EXPECT_EQ(positions, (std::vector<std::int32_t>{3, 4, 0, 1, 2, 3, 4, 0, 1}));  // -2 -> 3, 6 -> 1
}

TEST(FindMappingBoundsTest, LowestAndHighestPosition) {
    // The empty cluster in the middle is passed over and does not pull the low bound down to 0.
    // The answer is false when no cluster holds a contributor, and then the bounds carry no
    // meaning.
    std::int32_t lo = 0;
    std::int32_t hi = 0;
    EXPECT_TRUE(FindMappingBounds({{{5, 1.0f}, {2, 0.5f}}, {}, {{9, 0.1f}}}, lo, hi));
    EXPECT_EQ(lo, 2);
    EXPECT_EQ(hi, 9);
    EXPECT_FALSE(FindMappingBounds({{}, {}}, lo, hi));
}

// ---- Nearest stretch ------------------------------------------------------

// Source pixel i of an R8G8B8 row holds i in its three bytes.
TImageData IndexedRow(std::int32_t width) {
    TImageData image = MakeImage(width, 1, ifR8G8B8);
    for (std::int32_t i = 0; i < width; ++i) {
        // Spread over three bytes because one byte would repeat after 256 pixels. Index 39999 is
        // 0x9C3F and is stored as 3F, 9C, 00.
        image.Bits[static_cast<std::size_t>(i) * 3] = static_cast<std::uint8_t>(i);
        image.Bits[static_cast<std::size_t>(i) * 3 + 1] = static_cast<std::uint8_t>(i >> 8);
        image.Bits[static_cast<std::size_t>(i) * 3 + 2] = static_cast<std::uint8_t>(i >> 16);
    }
    return image;
}

// Reads back the indices stored by IndexedRow, so a stretched row tells directly which source
// pixel each of its pixels came from. Only the first row is read.
std::vector<std::int32_t> RowIndices(const TImageData& image) {
    std::vector<std::int32_t> indices;
    for (std::int32_t i = 0; i < image.Width; ++i) {
        const std::uint8_t* p = &image.Bits[static_cast<std::size_t>(i) * 3];
        indices.push_back(p[0] | (p[1] << 8) | (p[2] << 16));
    }
    return indices;
}

TEST(NearestStretchTest, SourceIndexTables) {
    struct Case {
        std::int32_t src, dst;
        std::vector<std::int32_t> expected;
    };
    // Each index is the destination position times src / dst, rounded down, counted from the
    // pixel's left edge. For 2 -> 5 the step is 0.4: 0, 0.4, 0.8, 1.2, 1.6 give 0, 0, 0, 1, 1.
    // Counting from pixel centres would turn 3 -> 2 into 0 and 2 instead of 0 and 1.
    const Case cases[] = {
        {3, 2, {0, 1}},
        {2, 5, {0, 0, 0, 1, 1}},
        {4, 4, {0, 1, 2, 3}},
        {5, 1, {0}},
    };
    for (const Case& c : cases) {
        const TImageData src = IndexedRow(c.src);
        TImageData dst = MakeImage(c.dst, 1, ifR8G8B8);
        NearestStretch(src, 0, 0, c.src, 1, dst, 0, 0, c.dst, 1);
        EXPECT_EQ(RowIndices(dst), c.expected) << c.src << " -> " << c.dst;
    }
}

TEST(NearestStretchTest, WideRowsDoNotOverflowTheFixedPointSteps) {
    // 40000 x 65536 does not fit 32 bits; the steps must not wrap.
    const TImageData src = IndexedRow(40000);
    // An exact halving, and the two sizes right beside the source's, whose steps are not whole and
    // gather the largest number of truncations along the row.
    for (std::int32_t dstWidth : {20000, 39999, 40001}) {
        TImageData dst = MakeImage(dstWidth, 1, ifR8G8B8);
        NearestStretch(src, 0, 0, 40000, 1, dst, 0, 0, dstWidth, 1);
        const std::vector<std::int32_t> got = RowIndices(dst);
        EXPECT_EQ(got.front(), 0);
        for (std::int32_t c = 0; c < dstWidth; ++c) {
            // Each pixel comes from where c x 40000 / dstWidth falls (within
            // the one-pixel slack of a truncated step).
            const std::int64_t exact = static_cast<std::int64_t>(c) * 40000 / dstWidth;
            ASSERT_LE(got[static_cast<std::size_t>(c)], exact) << dstWidth << " " << c;
            // A step cut to 65536ths falls behind as the row goes on. For 39999 it is 65537
            // instead of about 65537.64, which adds up to roughly 0.4 of a pixel at the end and
            // can show the pixel before the exact one, but no earlier one.
            ASSERT_GE(got[static_cast<std::size_t>(c)], exact - 1) << dstWidth << " " << c;
        }
        // 40000 / 20000 is a whole step, so truncation loses nothing and the slack is not granted.
        if (dstWidth == 20000) {
            for (std::int32_t c = 0; c < dstWidth; ++c) ASSERT_EQ(got[static_cast<std::size_t>(c)], 2 * c);
        }
    }
}

TEST(NearestStretchTest, CopiesWholePixelsOfEverySizeIntoTheRectangle) {
    std::mt19937 rng(7);
    // Pixels of 1, 3, 8, 12 and 16 bytes, so that a copy routine specialised by size is tried at
    // each of these.
    for (TImageFormat format : {ifGray8, ifR8G8B8, ifA16R16G16B16, ifR32G32B32F, ifA32R32G32B32F}) {
        const TImageData src = RandomImage(5, 4, format, rng);
        TImageData dst = MakeImage(12, 9, format);
        NearestStretch(src, 1, 1, 4, 3, dst, 2, 3, 8, 6);
        const auto bpp = static_cast<std::size_t>(GetFormatInfo(format)->BytesPerPixel);
        for (std::int32_t y = 0; y < 9; ++y) {
            for (std::int32_t x = 0; x < 12; ++x) {
                const std::uint8_t* got = &dst.Bits[(static_cast<std::size_t>(y) * 12 + x) * bpp];
                const bool inside = x >= 2 && x < 10 && y >= 3 && y < 9;
                // Outside the rectangle the destination must still hold the zeros it was created
                // with.
                std::vector<std::uint8_t> want(bpp, 0);
                if (inside) {
                    // Both directions double exactly (4 -> 8 and 3 -> 6), so integer division
                    // gives the source pixel without slack. Destination column 5 comes from 1 + 3
                    // / 2 = 2.
                    const std::int32_t sx = 1 + (x - 2) / 2;
                    const std::int32_t sy = 1 + (y - 3) / 2;
                    const std::uint8_t* s = &src.Bits[(static_cast<std::size_t>(sy) * 5 + sx) * bpp];
                    want.assign(s, s + bpp);
                }
                ASSERT_EQ(std::memcmp(got, want.data(), bpp), 0) << GetFormatInfo(format)->Name << " " << x << "," << y;
            }
        }
    }
}

TEST(StretchArgumentsTest, RectanglesOutsideTheImagesAreRefused) {
    const TImageData src = MakeImage(4, 4, ifR8G8B8);
    TImageData dst = MakeImage(4, 4, ifR8G8B8);
    // Column 1 plus width 4 ends one past a 4-pixel image. These low-level calls raise where
    // StretchImageRect would clip.
    EXPECT_ANY_THROW(NearestStretch(src, 1, 0, 4, 4, dst, 0, 0, 4, 4));
    EXPECT_ANY_THROW(KernelStretch(src, 0, 0, 4, 4, dst, 0, -1, 4, 4, 1, false));
    TImageData gray = MakeImage(4, 4, ifGray8);
    // The rectangles fit here; the differing formats are what is refused. Conversion is the job of
    // StretchImageRect, not of the kernel stretch.
    EXPECT_ANY_THROW(KernelStretch(src, 0, 0, 4, 4, gray, 0, 0, 4, 4, 1, false));
}

// ---- Kernel stretch -------------------------------------------------------

std::string Hex(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t count) {
    // Dumps bytes for failure messages. It stops at the end of the vector, so a mismatch in the
    // last bytes prints fewer than count.
    std::string s;
    for (std::size_t i = at; i < at + count && i < bytes.size(); ++i) {
        // Two digits, a space and the terminating zero.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x ", bytes[i]);
        s += hex;
    }
    return s;
}

TEST(KernelStretchTest, FastRowsMatchThePlainReferenceBitForBit) {
    // Every layout with its own loops, two that take the generic path, every
    // kernel, and rectangles that enlarge, reduce, mix both and sit inside
    // larger images.
    const TImageFormat formats[] = {ifGray8,      ifA8Gray8,      ifR8G8B8,        ifA8R8G8B8,   ifX8R8G8B8,
                                    ifGray16,     ifA16Gray16,    ifR16G16B16,     ifB16G16R16,  ifA16R16G16B16,
                                    ifR32F,       ifR32G32B32F,   ifA32B32G32R32F, ifR5G6B5,     ifA16R16G16B16F};
    // Rectangles and image sizes are kept apart so that an area can lie inside a larger image.
    // Where they are equal, the whole image is used.
    struct Area {
        TRect4 src;
        std::int32_t srcW, srcH;
        TRect4 dst;
        std::int32_t dstW, dstH;
    };
    // Odd sizes give uneven ratios and row lengths that leave a remainder after blocks of 4, 8 or
    // 16. The last area takes the single-pixel path across while its six rows keep their size.
    const Area areas[] = {
        {{0, 0, 7, 5}, 7, 5, {0, 0, 19, 13}, 19, 13},     // enlarge
        {{0, 0, 37, 29}, 37, 29, {0, 0, 9, 6}, 9, 6},      // reduce
        {{0, 0, 23, 4}, 23, 4, {0, 0, 5, 11}, 5, 11},      // reduce across, enlarge down
        {{3, 2, 17, 13}, 25, 20, {4, 1, 8, 9}, 15, 12},    // inner rectangles
        {{0, 0, 1, 6}, 1, 6, {0, 0, 5, 6}, 5, 6},          // one column
    };
    // Each vertical-pass level this machine runs must give the same bits.
    std::vector<detail::TVectorLevel> levels = {detail::TVectorLevel::Plain};
    // Levels above what the processor supports are left out, as running their instructions would
    // crash. The comparison needs the enum to rise with capability.
    for (detail::TVectorLevel level : {detail::TVectorLevel::Sse2, detail::TVectorLevel::Avx2})
        if (level <= detail::BestVectorLevel()) levels.push_back(level);
    std::mt19937 rng(12345);
    for (TImageFormat format : formats) {
        for (const Area& a : areas) {
            const TImageData src = RandomImage(a.srcW, a.srcH, format, rng);
            for (int k = 0; k < kSamplingKernelCount; ++k) {
                // The destination starts as noise and not as zeros, so a stray write outside the
                // rectangle, or to a byte the format leaves alone, shows up. The reference and
                // each fast run start from the same copy.
                const TImageData before = RandomImage(a.dstW, a.dstH, format, rng);
                TImageData reference = MakeImage(a.dstW, a.dstH, format);
                reference.Bits = before.Bits;  // untouched pixels and filler bytes must stay
                ReferenceStretch(src, a.src, reference, a.dst, k);
                for (detail::TVectorLevel level : levels) {
                    TImageData fast = MakeImage(a.dstW, a.dstH, format);
                    fast.Bits = before.Bits;
                    detail::KernelStretchAt(level, src, a.src.X, a.src.Y, a.src.W, a.src.H, fast, a.dst.X, a.dst.Y,
                                            a.dst.W, a.dst.H, k, false);
                    // Bytes are compared, not float values, which also tells 0.0 from -0.0. If all
                    // agree, the iterator stands at the end and the message is not printed.
                    const auto mismatch = std::mismatch(fast.Bits.begin(), fast.Bits.end(), reference.Bits.begin());
                    const auto at = static_cast<std::size_t>(mismatch.first - fast.Bits.begin());
                    ASSERT_TRUE(mismatch.first == fast.Bits.end())
                        << GetFormatInfo(format)->Name << " kernel " << k << " level " << static_cast<int>(level)
                        << " " << a.srcW << "x" << a.srcH << " -> " << a.dstW << "x" << a.dstH << " at byte " << at
                        << ": " << Hex(fast.Bits, at, 4) << "vs " << Hex(reference.Bits, at, 4);
                }
            }
        }
    }
}

TEST(KernelStretchTest, HalvesRoundToEven) {
    // 0 and v enlarged 2 -> 4 with the linear kernel: pixels 1 and 2 are
    // 0.25 v and 0.75 v, which for these v land exactly on a half.
    struct Case {
        std::uint8_t v, quarter, threeQuarters;
    };
    // For v = 2 the pixels are 0.5 and 1.5, which go to 0 and 2; rounding halves up would give 1
    // for the first. For v = 22 they are 5.5 and 16.5, going to 6 and 16, so both directions of
    // rounding are covered.
    const Case cases[] = {{2, 0, 2}, {10, 2, 8}, {18, 4, 14}, {22, 6, 16}, {46, 12, 34}};
    for (TImageFormat format : {ifR8G8B8, ifA8R8G8B8}) {
        const auto bpp = static_cast<std::size_t>(GetFormatInfo(format)->BytesPerPixel);
        for (const Case& c : cases) {
            TImageData src = MakeImage(2, 1, format);
            // Fills the second pixel with v in all its channels, alpha included, and leaves the
            // first at zero.
            std::fill(src.Bits.begin() + static_cast<std::ptrdiff_t>(bpp), src.Bits.end(), c.v);
            TImageData dst = MakeImage(4, 1, format);
            KernelStretch(src, 0, 0, 2, 1, dst, 0, 0, 4, 1, kKernelIndexLinear, false);
            TImageData reference = MakeImage(4, 1, format);
            ReferenceStretch(src, {0, 0, 2, 1}, reference, {0, 0, 4, 1}, kKernelIndexLinear);
            EXPECT_EQ(dst.Bits, reference.Bits) << int{c.v};
            // Looks at the first byte of pixel 1 and then of pixel 2. Pixels 0 and 3 mix a pixel
            // with its own clamped copy and so have no half to round.
            EXPECT_EQ(dst.Bits[bpp], c.quarter) << int{c.v};
            EXPECT_EQ(dst.Bits[2 * bpp], c.threeQuarters) << int{c.v};
        }
    }
}

// Scale factors applied to a 100 x 100 picture in both directions.
constexpr double kScales[] = {0.3, 0.45, 0.5, 0.61, 0.75, 0.8, 1.5, 2.5};

// Every way in: each filter through ResizeImage, and each kernel of the
// table (the filters' ones and the six no filter names) through
// KernelStretch.
constexpr int kNoKernel = -1;
// One way to resample. With a kernel index set, Filter is ignored and holds rfNearest as a filler.
struct TResampler {
    TResizeFilter Filter;
    int Kernel;  // kNoKernel: ResizeImage with Filter
};
std::vector<TResampler> EveryResampler() {
    std::vector<TResampler> all;
    for (TResizeFilter f : {rfNearest, rfBilinear, rfBicubic, rfLanczos}) all.push_back({f, kNoKernel});
    for (int k = 0; k < kSamplingKernelCount; ++k) all.push_back({rfNearest, k});
    return all;
}

// ResizeImage replaces the image it is given, so the filter path works on a clone and leaves src
// intact for the next resampler. The kernel path writes into an image of the wanted size. Both
// return an image in the source's format.
TImageData Resampled(const TImageData& src, std::int32_t width, std::int32_t height, const TResampler& r) {
    TImageData dst;
    if (r.Kernel == kNoKernel) {
        EXPECT_TRUE(CloneImageData(src, dst));
        EXPECT_TRUE(ResizeImage(dst, width, height, r.Filter));
    } else {
        dst = MakeImage(width, height, src.Format);
        KernelStretch(src, 0, 0, src.Width, src.Height, dst, 0, 0, width, height, r.Kernel, false);
    }
    return dst;
}

std::string Describe(const TResampler& r, double scale, TImageFormat format) {
    return std::string(GetFormatInfo(format)->Name) +
           (r.Kernel == kNoKernel ? " filter " + std::to_string(r.Filter) : " kernel " + std::to_string(r.Kernel)) +
           " x" + std::to_string(scale);
}

TEST(KernelStretchTest, FlatPictureStaysExactlyFlatAtEveryScaleAndKernel) {
    // Bytes, words and floats. A float pixel comes back to the last bit
    // when it is a power of two (each weight times it is exact, so the sum
    // is the weights' sum, one, times it); other values stay within an ulp
    // or two, which a byte or word never shows.
    struct Flat {
        TImageFormat Format;
        std::vector<std::uint8_t> Pixel;
    };
    auto floats = [](std::initializer_list<float> values) {
        std::vector<std::uint8_t> bytes(values.size() * 4);
        std::memcpy(bytes.data(), values.begin(), bytes.size());
        return bytes;
    };
    // Pixel holds the bytes as they lie in memory, so 0x40, 0x9c is the 16-bit value 40000 on a
    // little-endian machine. Channels differ from each other so that mixing them up would show.
    const Flat flats[] = {
        {ifGray8, {150}},
        {ifR8G8B8, {77, 200, 13}},
        {ifA8R8G8B8, {77, 200, 13, 254}},
        {ifGray16, {0x40, 0x9c}},
        {ifR32F, floats({0.5f})},
        {ifA32B32G32R32F, floats({1.0f, 0.25f, 0.125f, 0.0f})},
    };
    for (const Flat& f : flats) {
        TImageData src = MakeImage(100, 100, f.Format);
        // The pattern repeats over the whole buffer by remainder, which works because rows follow
        // each other without padding.
        for (std::size_t i = 0; i < src.Bits.size(); ++i) src.Bits[i] = f.Pixel[i % f.Pixel.size()];
        for (double scale : kScales) {
            // Rounded and not truncated, since a product such as 100 * 0.61 may come out just
            // under the whole number and lose a pixel.
            const auto side = static_cast<std::int32_t>(std::lround(100 * scale));
            for (const TResampler& r : EveryResampler()) {
                const TImageData dst = Resampled(src, side, side, r);
                for (std::size_t i = 0; i < dst.Bits.size(); ++i)
                    ASSERT_EQ(dst.Bits[i], f.Pixel[i % f.Pixel.size()])
                        << Describe(r, scale, f.Format) << " byte " << i << " of pixel " << i / f.Pixel.size();
            }
        }
    }
}

TEST(KernelStretchTest, LinearRampStaysMonotone) {
    // A ramp across and one down, in bytes and in floats: every row (or
    // column) of the result rises or stays.
    for (TImageFormat format : {ifGray8, ifR32F}) {
        for (bool across : {true, false}) {
            TImageData src = MakeImage(100, 100, format);
            for (std::int32_t y = 0; y < 100; ++y) {
                for (std::int32_t x = 0; x < 100; ++x) {
                    const std::int32_t t = across ? x : y;
                    const auto at = static_cast<std::size_t>(y * 100 + x);
                    if (format == ifGray8) {
                        // Runs from 0 to exactly 255 in steps of 2 or 3, so neighbouring source
                        // pixels differ by more than the rounding to bytes can hide.
                        src.Bits[at] = static_cast<std::uint8_t>(t * 255 / 99);
                    } else {
                        const float v = static_cast<float>(t) / 99.0f;
                        std::memcpy(&src.Bits[at * 4], &v, 4);
                    }
                }
            }
            for (double scale : kScales) {
                const auto side = static_cast<std::int32_t>(std::lround(100 * scale));
                for (const TResampler& r : EveryResampler()) {
                    const TImageData dst = Resampled(src, side, side, r);
                    // Reads a result pixel by its place along the ramp and across it, so the same
                    // loops serve both directions. Bytes are returned as floats to give both
                    // formats one comparison.
                    auto value = [&](std::int32_t along, std::int32_t other) {
                        const auto at = static_cast<std::size_t>(across ? other * side + along : along * side + other);
                        if (format == ifGray8) return static_cast<float>(dst.Bits[at]);
                        float v = 0.0f;
                        std::memcpy(&v, &dst.Bits[at * 4], 4);
                        return v;
                    };
                    for (std::int32_t other = 0; other < side; ++other) {
                        for (std::int32_t along = 1; along < side; ++along) {
                            // Equal neighbours are allowed, because enlarging with the nearest
                            // kernel repeats pixels.
                            ASSERT_GE(value(along, other), value(along - 1, other))
                                << Describe(r, scale, format) << (across ? " across" : " down") << " at " << along
                                << " line " << other;
                        }
                    }
                }
            }
        }
    }
}

TEST(KernelStretchTest, OvershootNextToAHardEdgeClipsAtBlackAndWhite) {
    // The same edge as floats shows the negative lobes and the overshoot
    // that the byte image must clip (not wrap around).
    TImageData bytes = MakeImage(8, 1, ifGray8);
    TImageData floats = MakeImage(8, 1, ifR32F);
    for (std::int32_t x = 4; x < 8; ++x) {
        bytes.Bits[static_cast<std::size_t>(x)] = 255;
        const float one = 1.0f;
        std::memcpy(&floats.Bits[static_cast<std::size_t>(x) * 4], &one, 4);
    }
    // Kernels with negative lobes. One without them cannot leave the range of its input, so the
    // counters below would stay at zero.
    for (int k : {kKernelIndexCatmullRom, kKernelIndexLanczos}) {
        TImageData b = MakeImage(20, 1, ifGray8);
        TImageData f = MakeImage(20, 1, ifR32F);
        KernelStretch(bytes, 0, 0, 8, 1, b, 0, 0, 20, 1, k, false);
        KernelStretch(floats, 0, 0, 8, 1, f, 0, 0, 20, 1, k, false);
        int below = 0;
        int above = 0;
        for (std::size_t x = 0; x < 20; ++x) {
            float v = 0.0f;
            std::memcpy(&v, &f.Bits[x * 4], 4);
            // The float result marks where the overshoot is, and the byte result at the same pixel
            // must then sit at the limit. A value that wrapped would turn slightly below black
            // into nearly white.
            if (v < 0.0f) {
                ++below;
                EXPECT_EQ(b.Bits[x], 0) << x;
            }
            if (v > 1.0f) {
                ++above;
                EXPECT_EQ(b.Bits[x], 255) << x;
            }
        }
        // Guards against an empty pass: without a single overshoot, none of the checks in the loop
        // would have run.
        EXPECT_GT(below, 0) << k;
        EXPECT_GT(above, 0) << k;
    }
}

TEST(KernelStretchTest, SingleColumnIsRepeatedWithWeightOne) {
    std::mt19937 rng(3);
    const TImageData src = RandomImage(1, 6, ifA8R8G8B8, rng);
    for (int k = 0; k < kSamplingKernelCount; ++k) {
        TImageData dst = MakeImage(5, 6, ifA8R8G8B8);
        KernelStretch(src, 0, 0, 1, 6, dst, 0, 0, 5, 6, k, false);
        // Rows may blur into each other (the vertical kernel still runs),
        // but across each row the one column repeats.
        for (std::size_t y = 0; y < 6; ++y)
            for (std::size_t x = 1; x < 5; ++x)
                ASSERT_EQ(std::memcmp(&dst.Bits[(y * 5 + x) * 4], &dst.Bits[y * 5 * 4], 4), 0) << k;
        // With six rows to six, the centres fall on whole rows. These two kernels are one at
        // distance 0 and zero at distance 1, so each row returns unchanged; the quadratic one
        // gives its neighbours 0.125 each and blurs.
        if (k == kKernelIndexLinear || k == 0) {
            for (std::size_t y = 0; y < 6; ++y) ASSERT_EQ(std::memcmp(&dst.Bits[y * 5 * 4], &src.Bits[y * 4], 4), 0);
        }
    }
}

// ---- Stretching rectangles and resizing images ----------------------------

TEST(StretchImageRectTest, SameSizeAfterClippingIsAnExactCopy) {
    std::mt19937 rng(11);
    const TImageData src = RandomImage(9, 7, ifA8R8G8B8, rng);
    TImageData dst = RandomImage(12, 10, ifA8R8G8B8, rng);
    // Taken before the call, so that pixels outside the clipped rectangle can be compared with
    // what they held.
    const std::vector<std::uint8_t> before = dst.Bits;
    // 6 x 5 into 6 x 5, but the destination's right edge clips both to 4 x 5.
    ASSERT_TRUE(StretchImageRect(src, 2, 1, 6, 5, dst, 8, 3, 6, 5, rfLanczos));
    for (std::int32_t y = 0; y < 10; ++y) {
        for (std::int32_t x = 0; x < 12; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * 12 + x) * 4;
            // No upper bound for x is needed, as the rectangle is cut at column 12, the image's
            // own edge.
            const bool inside = x >= 8 && y >= 3 && y < 8;
            // Subtract the destination corner (8, 3) and add the source corner (2, 1). With equal
            // sizes after clipping no filter may run, so even Lanczos must leave the bytes as they
            // are.
            const std::uint8_t* want =
                inside ? &src.Bits[(static_cast<std::size_t>(y - 3 + 1) * 9 + (x - 8 + 2)) * 4] : &before[at];
            ASSERT_EQ(std::memcmp(&dst.Bits[at], want, 4), 0) << x << "," << y;
        }
    }
}

TEST(StretchImageRectTest, NothingLeftAfterClippingAnswersFalse) {
    std::mt19937 rng(5);
    const TImageData src = RandomImage(8, 8, ifR8G8B8, rng);
    TImageData dst = RandomImage(6, 6, ifR8G8B8, rng);
    const std::vector<std::uint8_t> before = dst.Bits;
    // Column 6 is the first one past a 6-pixel image, so nothing remains. In the next call, row -9
    // plus 9 rows ends exactly at row 0.
    EXPECT_FALSE(StretchImageRect(src, 0, 0, 8, 8, dst, 6, 0, 4, 4, rfBilinear));   // right of the destination
    EXPECT_FALSE(StretchImageRect(src, 0, 0, 8, 8, dst, 0, -9, 6, 9, rfBilinear));  // clipped to no rows
    EXPECT_FALSE(StretchImageRect(src, 0, 0, 0, 8, dst, 0, 0, 6, 6, rfBicubic));    // empty source
    EXPECT_FALSE(StretchImageRect(src, 8, 0, 3, 8, dst, 0, 0, 6, 6, rfNearest));    // source beyond its image
    // Checked once for the calls above: an answer of false also means the destination was not
    // written.
    EXPECT_EQ(dst.Bits, before);
    TImageData invalid;
    EXPECT_FALSE(StretchImageRect(invalid, 0, 0, 1, 1, dst, 0, 0, 6, 6, rfNearest));
}

TEST(StretchImageRectTest, SourceIsConvertedToTheDestinationFormat) {
    TImageData src = MakeImage(2, 2, ifGray8);
    // A flat source keeps the expected value independent of the filter's weights, so a wrong byte
    // points to the conversion from gray to colour.
    std::fill(src.Bits.begin(), src.Bits.end(), 200);
    TImageData dst = MakeImage(5, 3, ifR8G8B8);
    ASSERT_TRUE(StretchImageRect(src, 0, 0, 2, 2, dst, 0, 0, 5, 3, rfBicubic));
    for (std::uint8_t b : dst.Bits) ASSERT_EQ(b, 200);
}

TEST(StretchImageRectTest, WithinOneImageReadsTheOriginalPixels) {
    std::mt19937 rng(21);
    TImageData image = RandomImage(8, 8, ifR8G8B8, rng);
    TImageData original = MakeImage(8, 8, ifR8G8B8);
    original.Bits = image.Bits;
    TImageData expected = MakeImage(8, 8, ifR8G8B8);
    expected.Bits = image.Bits;
    // The expected result comes from a separate copy of the source. In the shared case the source
    // is the top left quarter of the area being written, so stretching row by row in place would
    // read pixels already overwritten.
    ASSERT_TRUE(StretchImageRect(original, 0, 0, 4, 4, expected, 0, 0, 8, 8, rfBicubic));
    ASSERT_TRUE(StretchImageRect(image, 0, 0, 4, 4, image, 0, 0, 8, 8, rfBicubic));
    EXPECT_EQ(image.Bits, expected.Bits);
}

TEST(StretchImageRectTest, ColoursIntoAnIndexedImageUseItsPalette) {
    // Converting the source to Index8 first would give it a palette of its
    // own, whose indices name other colours in the destination.
    TImageData src = MakeImage(2, 1, ifR8G8B8);
    const std::uint8_t colours[] = {0, 0, 255, 255, 0, 0};  // red, blue (B, G, R)
    std::copy(std::begin(colours), std::end(colours), src.Bits.begin());
    TImageData dst = MakeImage(4, 2, ifIndex8);
    dst.Palette[7] = MakeColor32(255, 255, 0, 0);
    dst.Palette[9] = MakeColor32(255, 0, 0, 255);
    ASSERT_TRUE(StretchImageRect(src, 0, 0, 2, 1, dst, 0, 0, 4, 2, rfBilinear));
    // Entries 7 and 9 prove that the destination's palette was searched. Even blended, the second
    // pixel would be three parts red to one part blue, which is still closest to entry 7, and the
    // third mirrors it towards 9.
    EXPECT_EQ(dst.Bits, (std::vector<std::uint8_t>{7, 7, 9, 9, 7, 7, 9, 9}));
}

TEST(ResizeImageTest, SameSizeOrInvalidImageAnswersFalseAndChangesNothing) {
    std::mt19937 rng(1);
    TImageData image = RandomImage(5, 4, ifR8G8B8, rng);
    const std::vector<std::uint8_t> before = image.Bits;
    // False means there was nothing to do, not that an error occurred. Sizes that cannot be made
    // raise instead, as the next test shows.
    EXPECT_FALSE(ResizeImage(image, 5, 4, rfLanczos));
    EXPECT_EQ(image.Bits, before);
    TImageData invalid;
    EXPECT_FALSE(ResizeImage(invalid, 3, 3, rfBilinear));
}

TEST(ResizeImageTest, SideBelowOneRaisesAndKeepsTheImage) {
    std::mt19937 rng(2);
    TImageData image = RandomImage(5, 4, ifR8G8B8, rng);
    const std::vector<std::uint8_t> before = image.Bits;
    for (auto [w, h] : {std::pair{0, 4}, std::pair{5, 0}, std::pair{-3, 2}}) {
        try {
            ResizeImage(image, w, h, rfBilinear);
            // Reached only when no exception came. It does not end the test, so the remaining size
            // pairs still run.
            ADD_FAILURE() << w << "x" << h << " answered instead of raising";
        } catch (const EImagingError& e) {
            const std::string text = e.what();
            // Searching backwards from position 0 can match only at the start, so this tests a
            // prefix. What follows the @ is not compared, only that the old size and the inner
            // message appear later in the text.
            EXPECT_EQ(text.rfind("Error while resizing image.  Image @", 0), 0u) << text;
            EXPECT_NE(text.find("Width = 5px, Height = 4px"), std::string::npos) << text;
            EXPECT_NE(text.find(" Exception Message: New size "), std::string::npos) << text;
        }
        // The old size and pixels must survive the error, so the new size has to be checked before
        // the image is changed.
        EXPECT_EQ(image.Width, 5);
        EXPECT_EQ(image.Height, 4);
        EXPECT_EQ(image.Bits, before);
    }
}

TEST(ResizeImageTest, NewSizeInTheSameFormat) {
    std::mt19937 rng(4);
    for (TResizeFilter filter : {rfNearest, rfBilinear, rfBicubic, rfLanczos}) {
        TImageData image = RandomImage(30, 20, ifA8R8G8B8, rng);
        // Filled from the image before ResizeImage runs, since that call replaces the pixels it
        // reads.
        TImageData expected = MakeImage(12, 45, ifA8R8G8B8);
        if (filter == rfNearest)
            NearestStretch(image, 0, 0, 30, 20, expected, 0, 0, 12, 45);
        else
            KernelStretch(image, 0, 0, 30, 20, expected, 0, 0, 12, 45, KernelIndexOf(filter), false);
        int tag = 0;
        // Tag belongs to the caller. A resize that swaps in a newly created image has to carry
        // this pointer over.
        image.Tag = &tag;
        ASSERT_TRUE(ResizeImage(image, 12, 45, filter));
        EXPECT_TRUE(IsImageValid(image));
        EXPECT_EQ(image.Format, ifA8R8G8B8);
        EXPECT_EQ(image.Bits, expected.Bits) << filter;
        EXPECT_EQ(image.Tag, &tag);
    }
}

TEST(ResizeImageTest, IndexedImageIsStretchedByNearestAndKeepsItsPalette) {
    TImageData image = MakeImage(3, 1, ifIndex8);
    // Indices are names and not amounts: averaging 10 and 200 would give 105, an unrelated colour.
    // Although Lanczos is asked for, the expected bytes are plain repeats.
    image.Bits = {10, 200, 30};
    for (int i = 0; i < 256; ++i)
        image.Palette[static_cast<std::size_t>(i)] = MakeColor32(255, static_cast<std::uint8_t>(i), 0, 0);
    const TPalette32 palette = image.Palette;
    ASSERT_TRUE(ResizeImage(image, 6, 2, rfLanczos));
    EXPECT_EQ(image.Bits, (std::vector<std::uint8_t>{10, 10, 200, 200, 30, 30, 10, 10, 200, 200, 30, 30}));
    EXPECT_EQ(image.Palette, palette);
}

TEST(ResizeImageTest, BlockCompressedImageIsResizedThroughItsDecodedPixels) {
    TImageData image;
    ASSERT_TRUE(CreateImageData(8, 8, ifDXT1, image));
    // Both new sides are multiples of 4 and so fill whole DXT1 blocks. The checks cover format,
    // size and validity, not the pixels, which compression may alter.
    ASSERT_TRUE(ResizeImage(image, 4, 12, rfBilinear));
    EXPECT_EQ(image.Format, ifDXT1);
    EXPECT_EQ(image.Width, 4);
    EXPECT_EQ(image.Height, 12);
    EXPECT_TRUE(IsImageValid(image));
}

TEST(FitImageIntoTest, LargestSizeOfTheAspectRatio) {
    std::mt19937 rng(9);
    TImageData image = RandomImage(400, 200, ifIndex8, rng);
    image.Palette[3] = MakeColor32(255, 1, 2, 3);
    TImageData fitted;
    // The tighter side decides: 100 / 400 = 0.25 against 100 / 200 = 0.5, so the height becomes
    // 200 * 0.25 = 50.
    FitImageInto(image, 100, 100, fitted, rfBicubic);
    EXPECT_EQ(fitted.Width, 100);
    EXPECT_EQ(fitted.Height, 50);
    EXPECT_EQ(fitted.Format, ifIndex8);
    EXPECT_EQ(fitted.Palette, image.Palette);
    // A sliver still gets one pixel.
    TImageData sliver = RandomImage(1000, 2, ifR8G8B8, rng);
    // The factor is 50 / 1000 = 0.05, and 2 * 0.05 = 0.1 would round to no rows at all; the height
    // is raised to 1.
    FitImageInto(sliver, 50, 50, fitted, rfBilinear);
    EXPECT_EQ(fitted.Width, 50);
    EXPECT_EQ(fitted.Height, 1);
    // The image may be its own destination.
    FitImageInto(sliver, 10, 10, sliver, rfNearest);
    // Source and destination were the same object, so the result must not be created over the
    // pixels before they have been read.
    EXPECT_EQ(sliver.Width, 10);
    EXPECT_TRUE(IsImageValid(sliver));
}

TEST(FitImageIntoTest, InvalidImageRaises) {
    TImageData invalid;
    TImageData fitted;
    try {
        FitImageInto(invalid, 10, 10, fitted, rfBilinear);
        ADD_FAILURE() << "no error";
    } catch (const EImagingError& e) {
        // The whole text is compared, unlike in the resize test: an invalid image is refused with
        // this bare message.
        EXPECT_STREQ(e.what(), "Invalid input image.");
    }
}

}  // namespace
}  // namespace imaging
