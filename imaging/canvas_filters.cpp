// Neighbourhood filters, point transforms, histogram and channel fills of
// the canvas.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "imaging/canvas.h"
#include "imaging/canvas_pixels.h"
#include "imaging/pixel_access.h"
#include "imaging/utility.h"

namespace imaging {

namespace {

using detail::PixelAt;
using detail::TPixelPath;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Four float or integer lanes. Each lane of an operation is the IEEE
// operation of the scalar code it stands for, and nothing is fused
// (-ffp-contract=off), so the lanes give the scalar bits.
using V4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));

// The power where it has a real value, else NaN (written as 0): levels with
// the white point below the black point and gamma on negative float
// channels must not abort the whole image half-way.
float PowOrNaN(float base, float exponent) {
    if (exponent == 0.0f) return 1.0f;
    if (base < 0.0f || (base == 0.0f && !(exponent > 0.0f))) return kNaN;
    return PowSingle(base, exponent);
}

float Intensity(const TColorFPRec& c) { return GrayOfFloats(c.R, c.G, c.B); }

// Into 0..1; a value that is not a number becomes 1.
float ClampUnit(float v) {
    if (std::isnan(v)) return 1.0f;
    return std::clamp(v, 0.0f, 1.0f);
}

// One pixel's intensity and its place in the neighbourhood.
struct TKeyed {
    float Key;
    std::uint32_t Index;
};

// In-place quicksort by key: Hoare partition around the middle element's
// key, recursion into the left part, a loop over the right. The median of
// equal intensities depends on this exact order, so it is kept; the index
// guards only matter for NaN keys, which compare false both ways.
void SortByKey(TKeyed* a, std::ptrdiff_t left, std::ptrdiff_t right) {
    std::ptrdiff_t i = left;
    do {
        i = left;
        std::ptrdiff_t j = right;
        const float pivot = a[(left + right) / 2].Key;
        do {
            while (i < right && a[i].Key < pivot) ++i;
            while (j > left && a[j].Key > pivot) --j;
            if (i <= j) {
                std::swap(a[i], a[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (left < j) SortByKey(a, left, j);
        left = i;
    } while (i < right);
}

// The first pixel of the extreme intensity: a later one replaces it only
// when strictly before it.
template <class Before>
TColorFPRec PickFirstExtreme(const TDynFPPixelArray& pixels, Before before) {
    if (pixels.empty()) return {};
    std::size_t best = 0;
    float bestKey = Intensity(pixels[0]);
    for (std::size_t i = 1; i < pixels.size(); ++i) {
        const float key = Intensity(pixels[i]);
        if (before(key, bestKey)) {
            bestKey = key;
            best = i;
        }
    }
    return pixels[best];
}

// out[i] := the sum over ky, kx of w[ky x size + kx] x rows[ky][i + kx],
// added one tap after another in that order from 0, for n columns. Four
// and eight columns are summed side by side in registers; every column
// keeps the order of the scalar loop.
void SumTaps(float* out, const float* const* rows, const float* w, std::int32_t size, std::size_t n) {
    const auto k = static_cast<std::size_t>(size);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        V4 a0 = {0.0f, 0.0f, 0.0f, 0.0f}, a1 = a0;
        for (std::size_t ky = 0; ky < k; ++ky) {
            const float* row = rows[ky] + i;
            for (std::size_t kx = 0; kx < k; ++kx) {
                const float wk = w[ky * k + kx];
                V4 s0, s1;
                std::memcpy(&s0, row + kx, sizeof s0);
                std::memcpy(&s1, row + kx + 4, sizeof s1);
                a0 = a0 + wk * s0;
                a1 = a1 + wk * s1;
            }
        }
        std::memcpy(out + i, &a0, sizeof a0);
        std::memcpy(out + i + 4, &a1, sizeof a1);
    }
    for (; i < n; ++i) {
        float a = 0.0f;
        for (std::size_t ky = 0; ky < k; ++ky)
            for (std::size_t kx = 0; kx < k; ++kx) a = a + w[ky * k + kx] * rows[ky][i + kx];
        out[i] = a;
    }
}

// The rows of a neighbourhood pass as they were before the pass: a ring of
// converted rows, each padded left and right by the clamped edge columns.
// A row enters the ring before the pass writes it and stays while any later
// row needs it, so no full copy of the image is needed.
template <class Row>
class TRowRing {
public:
    TRowRing(const base::TRect& clip, std::int32_t size)
        : m_clip(clip),
          m_half(size / 2),
          m_slots(std::min(size, clip.Height())),
          m_width(static_cast<std::size_t>(clip.Width()) + static_cast<std::size_t>(size) - 1),
          m_loaded(static_cast<std::size_t>(m_slots), std::numeric_limits<std::int32_t>::min()),
          m_rows(static_cast<std::size_t>(m_slots)) {
        for (Row& row : m_rows) row.Resize(m_width);
    }

    /// The converted row for neighbour ky of row y (clamped into the clip).
    template <class Pixels>
    const Row& At(const TImageData& image, const Pixels& px, std::int32_t y, std::int32_t ky) {
        const auto r = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(static_cast<std::int64_t>(y) + ky - m_half, m_clip.Top, m_clip.Bottom - 1));
        const auto slot = static_cast<std::size_t>((r - m_clip.Top) % m_slots);
        if (m_loaded[slot] != r) {
            Row& row = m_rows[slot];
            // The clip's columns in one walk along the row, then the edge
            // columns repeated into the padding.
            const auto half = static_cast<std::size_t>(m_half);
            const auto inner = static_cast<std::size_t>(m_clip.Width());
            const std::uint8_t* p = PixelAt(image, px.Bpp, m_clip.Left, r);
            for (std::size_t j = 0; j < inner; ++j, p += px.Bpp) row.Set(half + j, px.Read(p));
            for (std::size_t j = 0; j < half; ++j) row.Copy(j, half);
            for (std::size_t j = half + inner; j < m_width; ++j) row.Copy(j, half + inner - 1);
            m_loaded[slot] = r;
        }
        return m_rows[slot];
    }

private:
    base::TRect m_clip;
    std::int32_t m_half;
    std::int32_t m_slots;
    std::size_t m_width;
    std::vector<std::int32_t> m_loaded;
    std::vector<Row> m_rows;
};

// Blue, green and red in three planes, for the vector sums of convolution.
struct TPlanarRow {
    std::vector<float> B, G, R;
    void Resize(std::size_t n) {
        B.resize(n);
        G.resize(n);
        R.resize(n);
    }
    void Set(std::size_t j, const TColorFPRec& c) {
        B[j] = c.B;
        G[j] = c.G;
        R[j] = c.R;
    }
    void Copy(std::size_t to, std::size_t from) {
        B[to] = B[from];
        G[to] = G[from];
        R[to] = R[from];
    }
};

// Whole pixels, for the rank filters.
struct TPixelRow {
    std::vector<TColorFPRec> P;
    void Resize(std::size_t n) { P.resize(n); }
    void Set(std::size_t j, const TColorFPRec& c) { P[j] = c; }
    void Copy(std::size_t to, std::size_t from) { P[to] = P[from]; }
};

// RoundClampFloat on four lanes: halves to even, clamped to 0..max, NaN 0.
inline I4 RoundClamp4(V4 v, float max) {
    const V4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
    const V4 top = zero + max;
    v = v > zero ? v : zero;
    v = v < top ? v : top;
    const I4 whole = __builtin_convertvector(v, I4);
    const V4 fraction = v - __builtin_convertvector(whole, V4);
    const I4 up = (fraction > 0.5f) | ((fraction == 0.5f) & ((whole & 1) != 0));
    return whole - up;  // a true comparison is -1
}

// ClampUnit on four lanes.
inline V4 ClampUnit4(V4 v) {
    const V4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
    const V4 one = zero + 1.0f;
    const V4 clamped = v < zero ? zero : (v > one ? one : v);
    return v == v ? clamped : one;
}

inline V4 Load4(const float* p) {
    V4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One row of convolution results through the format's setter: colour =
// sum x factor + bias, alpha the pixel's own.
void StoreConvolvedRow(const detail::TGenericPixels& px, std::uint8_t* p, const float* sumB, const float* sumG,
                       const float* sumR, std::size_t width, float factor, float bias, bool clampChannels) {
    for (std::size_t x = 0; x < width; ++x, p += px.Bpp) {
        TColorFPRec c{sumB[x] * factor + bias, sumG[x] * factor + bias, sumR[x] * factor + bias, px.Read(p).A};
        if (clampChannels) c = {ClampUnit(c.B), ClampUnit(c.G), ClampUnit(c.R), ClampUnit(c.A)};
        px.Write(p, c);
    }
}

// The same for an 8-bit layout, four pixels at a time. The alpha byte is
// left alone: read as a float, clamped and written back it is the same byte.
template <TImageFormat Format>
void StoreConvolvedRow(const detail::TBytePixels<Format>& px, std::uint8_t* p, const float* sumB, const float* sumG,
                       const float* sumR, std::size_t width, float factor, float bias, bool clampChannels) {
    using Pixels = detail::TBytePixels<Format>;
    constexpr std::size_t bpp = Pixels::Bpp;
    std::size_t x = 0;
    for (; x + 4 <= width; x += 4, p += 4 * bpp) {
        V4 b = Load4(sumB + x) * factor + bias;
        V4 g = Load4(sumG + x) * factor + bias;
        V4 r = Load4(sumR + x) * factor + bias;
        if (clampChannels) {
            b = ClampUnit4(b);
            g = ClampUnit4(g);
            r = ClampUnit4(r);
        }
        if constexpr (Pixels::kGray) {
            const V4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
            r = r == r ? r : zero;
            g = g == g ? g : zero;
            b = b == b ? b : zero;
            const I4 v = RoundClamp4((r * kGrayWeightR + g * kGrayWeightG + b * kGrayWeightB) * 255.0f, 255.0f);
            for (std::size_t i = 0; i < 4; ++i) p[i * bpp] = static_cast<std::uint8_t>(v[i]);
        } else {
            const I4 vb = RoundClamp4(b * 255.0f, 255.0f);
            const I4 vg = RoundClamp4(g * 255.0f, 255.0f);
            const I4 vr = RoundClamp4(r * 255.0f, 255.0f);
            if constexpr (bpp == 4) {
                // Four whole pixels in one store, the fourth byte kept.
                I4 old;
                std::memcpy(&old, p, sizeof old);
                const I4 packed = vb | (vg << 8) | (vr << 16) | (old & static_cast<std::int32_t>(0xFF000000u));
                std::memcpy(p, &packed, sizeof packed);
            } else {
                for (std::size_t i = 0; i < 4; ++i) {
                    p[i * bpp] = static_cast<std::uint8_t>(vb[i]);
                    p[i * bpp + 1] = static_cast<std::uint8_t>(vg[i]);
                    p[i * bpp + 2] = static_cast<std::uint8_t>(vr[i]);
                }
            }
        }
    }
    for (; x < width; ++x, p += bpp) {
        TColorFPRec c{sumB[x] * factor + bias, sumG[x] * factor + bias, sumR[x] * factor + bias, px.Read(p).A};
        if (clampChannels) c = {ClampUnit(c.B), ClampUnit(c.G), ClampUnit(c.R), ClampUnit(c.A)};
        px.Write(p, c);
    }
}

template <class Pixels>
void ConvolveRect(const Pixels& px, TImageData& image, const base::TRect& clip, const std::int32_t* kernel,
                  std::int32_t kernelSize, std::int32_t divisor, float bias, bool clampChannels) {
    const std::int32_t size = std::max(kernelSize, 0);
    const float factor = divisor < 2 ? 1.0f : 1.0f / static_cast<float>(divisor);
    std::vector<float> weights(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = static_cast<float>(kernel[i]);
    const auto width = static_cast<std::size_t>(clip.Width());
    std::vector<float> sumB(width), sumG(width), sumR(width);
    // A kernel of no weights reads no row (the colours become the bias).
    std::optional<TRowRing<TPlanarRow>> ring;
    if (size > 0) ring.emplace(clip, size);
    std::vector<const float*> rowsB(static_cast<std::size_t>(size)), rowsG(rowsB.size()), rowsR(rowsB.size());
    for (std::int32_t y = clip.Top; y < clip.Bottom; ++y) {
        for (std::int32_t ky = 0; ky < size; ++ky) {
            const TPlanarRow& row = ring->At(image, px, y, ky);
            rowsB[static_cast<std::size_t>(ky)] = row.B.data();
            rowsG[static_cast<std::size_t>(ky)] = row.G.data();
            rowsR[static_cast<std::size_t>(ky)] = row.R.data();
        }
        SumTaps(sumB.data(), rowsB.data(), weights.data(), size, width);
        SumTaps(sumG.data(), rowsG.data(), weights.data(), size, width);
        SumTaps(sumR.data(), rowsR.data(), weights.data(), size, width);
        StoreConvolvedRow(px, PixelAt(image, px.Bpp, clip.Left, y), sumB.data(), sumG.data(), sumR.data(), width,
                          factor, bias, clampChannels);
    }
}

template <class Pixels>
void RankFilterRect(const Pixels& px, TImageData& image, const base::TRect& clip, std::int32_t filterSize,
                    TSelectPixelFunction selectFunc) {
    TRowRing<TPixelRow> ring(clip, filterSize);
    const auto n = static_cast<std::size_t>(filterSize);
    TDynFPPixelArray pixels(n * n);
    std::vector<const TPixelRow*> rows(n);
    for (std::int32_t y = clip.Top; y < clip.Bottom; ++y) {
        for (std::size_t ky = 0; ky < n; ++ky) rows[ky] = &ring.At(image, px, y, static_cast<std::int32_t>(ky));
        std::uint8_t* p = PixelAt(image, px.Bpp, clip.Left, y);
        for (std::int32_t x = 0; x < clip.Width(); ++x, p += px.Bpp) {
            // The selector may reorder the array, so it is refilled for every pixel.
            for (std::size_t ky = 0; ky < n; ++ky)
                std::copy_n(rows[ky]->P.begin() + x, n, pixels.begin() + static_cast<std::ptrdiff_t>(ky * n));
            px.Write(p, selectFunc(pixels));
        }
    }
}

// The transforms whose every colour channel depends on that channel alone,
// so an 8-bit image can be transformed through tables of 256 entries.
bool IsChannelwise(TPointTransformFunction transform) {
    return transform == ContrastBrightnessTransform || transform == GammaTransform || transform == InvertTransform ||
           transform == ThresholdTransform || transform == LevelsTransform;
}

// The channel-wise transform of an 8-bit image through tables made by
// calling the transform on every byte value, written as the format's
// setter writes (grey through the grey weights; alpha is copied by every
// channel-wise transform and stays as it is).
void TransformBytes(TImageData& image, const base::TRect& clip, TPointTransformFunction transform, float param1,
                    float param2, float param3) {
    std::array<std::uint8_t, 256> tb{}, tg{}, tr{}, tgray{};
    for (int v = 0; v < 256; ++v) {
        const float f = static_cast<float>(v) * kOneDiv255;
        const TColorFPRec c = detail::WithoutNaN(transform({f, f, f, 1.0f}, param1, param2, param3));
        tb[static_cast<std::size_t>(v)] = FloatToByte(c.B);
        tg[static_cast<std::size_t>(v)] = FloatToByte(c.G);
        tr[static_cast<std::size_t>(v)] = FloatToByte(c.R);
        tgray[static_cast<std::size_t>(v)] = FloatToByte(GrayOfFloats(c.R, c.G, c.B));
    }
    const TImageFormatInfo& info = *GetFormatInfo(image.Format);
    const auto bpp = static_cast<std::size_t>(info.BytesPerPixel);
    for (std::int32_t y = clip.Top; y < clip.Bottom; ++y) {
        std::uint8_t* p = PixelAt(image, bpp, clip.Left, y);
        if (info.HasGrayChannel) {
            for (std::int32_t x = clip.Left; x < clip.Right; ++x, p += bpp) p[0] = tgray[p[0]];
        } else {
            for (std::int32_t x = clip.Left; x < clip.Right; ++x, p += bpp) {
                p[0] = tb[p[0]];
                p[1] = tg[p[1]];
                p[2] = tr[p[2]];
            }
        }
    }
}

}  // namespace

// ---- Transforms ------------------------------------------------------------------

TColorFPRec ContrastBrightnessTransform(const TColorFPRec& pixel, float param1, float param2, float) {
    return {pixel.B * param1 + param2, pixel.G * param1 + param2, pixel.R * param1 + param2, pixel.A};
}

TColorFPRec GammaTransform(const TColorFPRec& pixel, float param1, float param2, float param3) {
    return {PowOrNaN(pixel.B, 1.0f / param3), PowOrNaN(pixel.G, 1.0f / param2), PowOrNaN(pixel.R, 1.0f / param1),
            pixel.A};
}

TColorFPRec InvertTransform(const TColorFPRec& pixel, float, float, float) {
    return {1.0f - pixel.B, 1.0f - pixel.G, 1.0f - pixel.R, pixel.A};
}

TColorFPRec ThresholdTransform(const TColorFPRec& pixel, float param1, float param2, float param3) {
    return {pixel.B >= param3 ? 1.0f : 0.0f, pixel.G >= param2 ? 1.0f : 0.0f, pixel.R >= param1 ? 1.0f : 0.0f,
            pixel.A};
}

TColorFPRec LevelsTransform(const TColorFPRec& pixel, float param1, float param2, float param3) {
    auto level = [&](float c) { return c <= param1 ? 0.0f : PowOrNaN((c - param1) / (param2 - param1), param3); };
    return {level(pixel.B), level(pixel.G), level(pixel.R), pixel.A};
}

TColorFPRec PremultiplyTransform(const TColorFPRec& pixel, float, float, float) {
    return {pixel.B * pixel.A, pixel.G * pixel.A, pixel.R * pixel.A, pixel.A};
}

TColorFPRec UnpremultiplyTransform(const TColorFPRec& pixel, float, float, float) {
    if (pixel.A == 0.0f) return {0.0f, 0.0f, 0.0f, pixel.A};
    return {pixel.B / pixel.A, pixel.G / pixel.A, pixel.R / pixel.A, pixel.A};
}

// ---- Selectors -----------------------------------------------------------------------

TColorFPRec PickMedianPixel(TDynFPPixelArray& pixels) {
    if (pixels.empty()) return {};
    // The keys are sorted instead of the pixels: each intensity is computed
    // once, and the same steps on the same keys end at the same element.
    constexpr std::size_t kOnStack = 64;
    std::array<TKeyed, kOnStack> local;
    std::vector<TKeyed> large;
    TKeyed* keys = local.data();
    if (pixels.size() > kOnStack) {
        large.resize(pixels.size());
        keys = large.data();
    }
    for (std::size_t i = 0; i < pixels.size(); ++i) keys[i] = {Intensity(pixels[i]), static_cast<std::uint32_t>(i)};
    SortByKey(keys, 0, static_cast<std::ptrdiff_t>(pixels.size()) - 1);
    return pixels[keys[pixels.size() / 2].Index];
}

TColorFPRec PickMinPixel(TDynFPPixelArray& pixels) { return PickFirstExtreme(pixels, std::less<float>()); }

TColorFPRec PickMaxPixel(TDynFPPixelArray& pixels) { return PickFirstExtreme(pixels, std::greater<float>()); }

// ---- Canvas methods ------------------------------------------------------------------------

void TImagingCanvas::ApplyConvolution(const std::int32_t* kernel, std::int32_t kernelSize, std::int32_t divisor,
                                      float bias, bool clampChannels) {
    TImageData& image = CurrentImage();
    if (kernel == nullptr && kernelSize > 0) return;
    detail::ApplyConvolutionAt(TPixelPath::Fast, image, FClipRect, kernel, kernelSize, divisor, bias, clampChannels);
}

void TImagingCanvas::ApplyConvolution3x3(const TConvolutionFilter3x3& filter) {
    ApplyConvolution(filter.Kernel.data(), 3, filter.Divisor, filter.Bias, true);
}

void TImagingCanvas::ApplyConvolution5x5(const TConvolutionFilter5x5& filter) {
    ApplyConvolution(filter.Kernel.data(), 5, filter.Divisor, filter.Bias, true);
}

void TImagingCanvas::ApplyNonLinearFilter(std::int32_t filterSize, TSelectPixelFunction selectFunc) {
    TImageData& image = CurrentImage();
    if (filterSize < 1 || selectFunc == nullptr || FClipRect.Width() <= 0 || FClipRect.Height() <= 0) return;
    detail::WithPixels(TPixelPath::Fast, image,
                       [&](const auto& px) { RankFilterRect(px, image, FClipRect, filterSize, selectFunc); });
}

void TImagingCanvas::ApplyMedianFilter(std::int32_t filterSize) { ApplyNonLinearFilter(filterSize, PickMedianPixel); }

void TImagingCanvas::ApplyMinFilter(std::int32_t filterSize) { ApplyNonLinearFilter(filterSize, PickMinPixel); }

void TImagingCanvas::ApplyMaxFilter(std::int32_t filterSize) { ApplyNonLinearFilter(filterSize, PickMaxPixel); }

void TImagingCanvas::PointTransform(TPointTransformFunction transform, float param1, float param2, float param3) {
    TImageData& image = CurrentImage();
    if (transform == nullptr) return;
    detail::PointTransformAt(TPixelPath::Fast, image, FClipRect, transform, param1, param2, param3);
}

void TImagingCanvas::ModifyContrastBrightness(float contrast, float brightness) {
    PointTransform(ContrastBrightnessTransform, 1.0f + contrast / 100.0f, brightness / 100.0f, 0.0f);
}

void TImagingCanvas::GammaCorection(float red, float green, float blue) {
    PointTransform(GammaTransform, red, green, blue);
}

void TImagingCanvas::InvertColors() { PointTransform(InvertTransform, 0.0f, 0.0f, 0.0f); }

void TImagingCanvas::Threshold(float red, float green, float blue) {
    PointTransform(ThresholdTransform, red, green, blue);
}

void TImagingCanvas::AdjustColorLevels(float blackPoint, float whitePoint, float midPoint) {
    PointTransform(LevelsTransform, blackPoint, whitePoint, 1.0f / midPoint);
}

void TImagingCanvas::PremultiplyAlpha() { PointTransform(PremultiplyTransform, 0.0f, 0.0f, 0.0f); }

void TImagingCanvas::UnPremultiplyAlpha() { PointTransform(UnpremultiplyTransform, 0.0f, 0.0f, 0.0f); }

void TImagingCanvas::GetHistogram(THistogramArray& red, THistogramArray& green, THistogramArray& blue,
                                  THistogramArray& alpha, THistogramArray& gray) {
    red.fill(0);
    green.fill(0);
    blue.fill(0);
    alpha.fill(0);
    gray.fill(0);
    TImageData& image = CurrentImage();
    const TImageFormatInfo& info = FFormatInfo;
    const auto bpp = static_cast<std::size_t>(info.BytesPerPixel);
    const TColor32Rec* palette = PaletteOf(image);
    for (std::int32_t y = FClipRect.Top; y < FClipRect.Bottom; ++y) {
        const std::uint8_t* p = PixelAt(image, bpp, FClipRect.Left, y);
        for (std::int32_t x = FClipRect.Left; x < FClipRect.Right; ++x, p += bpp) {
            const TColor32Rec c = info.GetPixel32(p, info, palette);
            ++red[c.R];
            ++green[c.G];
            ++blue[c.B];
            ++alpha[c.A];
            ++gray[GrayOfBytes(c.R, c.G, c.B)];
        }
    }
}

void TImagingCanvas::FillChannel(std::int32_t channelId, std::uint8_t newChannelValue) {
    TImageData& image = CurrentImage();
    if (channelId < ChannelBlue || channelId > ChannelAlpha) return;
    const TImageFormatInfo& info = FFormatInfo;
    const auto bpp = static_cast<std::size_t>(info.BytesPerPixel);
    const TColor32Rec* palette = PaletteOf(image);
    for (std::int32_t y = FClipRect.Top; y < FClipRect.Bottom; ++y) {
        std::uint8_t* p = PixelAt(image, bpp, FClipRect.Left, y);
        for (std::int32_t x = FClipRect.Left; x < FClipRect.Right; ++x, p += bpp) {
            TColor32Rec c = info.GetPixel32(p, info, palette);
            c.Channel(channelId) = newChannelValue;
            info.SetPixel32(p, info, palette, c);
        }
    }
}

void TImagingCanvas::FillChannelFP(std::int32_t channelId, float newChannelValue) {
    TImageData& image = CurrentImage();
    if (channelId < ChannelBlue || channelId > ChannelAlpha) return;
    const detail::TGenericPixels px(image);
    for (std::int32_t y = FClipRect.Top; y < FClipRect.Bottom; ++y) {
        std::uint8_t* p = PixelAt(image, px.Bpp, FClipRect.Left, y);
        for (std::int32_t x = FClipRect.Left; x < FClipRect.Right; ++x, p += px.Bpp) {
            TColorFPRec c = px.Read(p);
            c.Channel(channelId) = newChannelValue;
            px.Write(p, c);
        }
    }
}

// ---- The loops behind them -----------------------------------------------------------------

void detail::ApplyConvolutionAt(TPixelPath path, TImageData& image, const base::TRect& clip,
                                const std::int32_t* kernel, std::int32_t kernelSize, std::int32_t divisor, float bias,
                                bool clampChannels) {
    if (clip.Width() <= 0 || clip.Height() <= 0) return;
    WithPixels(path, image, [&](const auto& px) {
        ConvolveRect(px, image, clip, kernel, kernelSize, divisor, bias, clampChannels);
    });
}

void detail::PointTransformAt(TPixelPath path, TImageData& image, const base::TRect& clip,
                              TPointTransformFunction transform, float param1, float param2, float param3) {
    if (clip.Width() <= 0 || clip.Height() <= 0) return;
    const TImageFormat f = image.Format;
    if (path == TPixelPath::Fast && IsChannelwise(transform) &&
        (f == ifA8R8G8B8 || f == ifX8R8G8B8 || f == ifR8G8B8 || f == ifGray8 || f == ifA8Gray8)) {
        TransformBytes(image, clip, transform, param1, param2, param3);
        return;
    }
    WithPixels(path, image, [&](const auto& px) {
        for (std::int32_t y = clip.Top; y < clip.Bottom; ++y) {
            std::uint8_t* p = PixelAt(image, px.Bpp, clip.Left, y);
            for (std::int32_t x = clip.Left; x < clip.Right; ++x, p += px.Bpp)
                px.Write(p, transform(px.Read(p), param1, param2, param3));
        }
    });
}

}  // namespace imaging
