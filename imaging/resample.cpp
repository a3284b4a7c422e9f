#include "imaging/resample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "base/exception.h"
#include "base/geometry.h"
#include "imaging/format_conversion.h"
#include "imaging/image_functions.h"
#include "imaging/pixel_access.h"
#include "imaging/utility.h"

namespace imaging {

namespace {

// ---- Contributor tables --------------------------------------------------

// j clamped into lo..hi.
std::int32_t ClampPos(std::int64_t j, std::int32_t lo, std::int32_t hi) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(j, lo, hi));
}

// With wrapping, positions beyond either end of the source come round from
// the other end. A true modulo, so a radius wider than the whole source
// still lands inside it.
std::int32_t WrapPos(std::int64_t j, std::int32_t lo, std::int32_t hi, std::int32_t srcImageSize) {
    if (srcImageSize > 0 && (j < 0 || j >= srcImageSize)) {
        const std::int64_t m = j % srcImageSize;
        return static_cast<std::int32_t>(m < 0 ? m + srcImageSize : m);
    }
    return ClampPos(j, lo, hi);
}

std::int64_t FloorToInt(float v) { return static_cast<std::int64_t>(std::floor(v)); }
std::int64_t CeilToInt(float v) { return static_cast<std::int64_t>(std::ceil(v)); }

// The weights added up the way the pixel loops add them: from zero, one at
// a time, in cluster order.
float OrderedWeightSum(const TCluster& cluster) {
    float sum = 0.0f;
    for (const TPointRec& p : cluster) sum = sum + p.Weight;
    return sum;
}

// A kernel sampled at a fractional phase does not add up to one: the sum
// swings with the phase (Catmull-Rom at 80 % by about 0.8 % either way,
// the nearest kernel reduced by a whole factor of two), which prints a
// periodic check pattern over flat areas. Each cluster is divided by its
// own sum, clamped edge contributors included, so they keep their share.
// The division alone leaves the sum an ulp or two off one, enough to move
// a float pixel, so the last weight becomes one minus the others' sum:
// the loops add it last, and for a sum of the others between 0 and 2 that
// subtraction and the final addition give exactly one (the remainder moved
// is a few ulps, whatever the weight). A flat area then stays exactly flat.
// A cluster without a positive sum is left alone.
void NormaliseCluster(TCluster& cluster) {
    const float sum = OrderedWeightSum(cluster);
    if (!(sum > 0.0f) || sum == 1.0f || !std::isfinite(sum)) return;
    float others = 0.0f;
    for (std::size_t i = 0; i + 1 < cluster.size(); ++i) {
        cluster[i].Weight = cluster[i].Weight / sum;
        others = others + cluster[i].Weight;
    }
    cluster.back().Weight = others >= 0.0f && others <= 2.0f ? 1.0f - others : cluster.back().Weight / sum;
}

// ---- Flat contributor table for the hot loops ----------------------------

// The mapping table laid out in three flat arrays, so the pixel loops walk
// plain memory instead of one vector per cluster.
struct TFlatTable {
    std::vector<std::int32_t> First;  // cluster i is First[i]..First[i + 1] - 1
    std::vector<std::int32_t> Pos;
    std::vector<float> Weight;

    TFlatTable(const TMappingTable& table, std::int32_t posBase) {
        First.reserve(table.size() + 1);
        First.push_back(0);
        for (const TCluster& cluster : table) {
            for (const TPointRec& p : cluster) {
                Pos.push_back(p.Pos - posBase);
                Weight.push_back(p.Weight);
            }
            First.push_back(static_cast<std::int32_t>(Pos.size()));
        }
    }
};

// ---- Vertical pass ---------------------------------------------------------

// Each lane of the vector code below is an ordinary IEEE float operation,
// and no multiply-add is fused (explicit multiply, then add), so a lane
// gives exactly the bits of the scalar expression it stands for.

template <typename T>
struct ChannelTraits;

// An integer channel of 0..Max read and written as the format accessors do:
// times the float reciprocal, and rounded and clamped on the way back.
template <typename T, std::uint32_t Max>
struct TIntegerChannelTraits {
    static constexpr float kMax = static_cast<float>(Max);
    static constexpr float kScale = 1.0f / kMax;
    static float ToFloat(T v) { return static_cast<float>(v) * kScale; }
    static T FromFloat(float c) { return static_cast<T>(RoundClampFloat(c * kMax, Max)); }
};

template <>
struct ChannelTraits<std::uint8_t> : TIntegerChannelTraits<std::uint8_t, 255> {};
template <>
struct ChannelTraits<std::uint16_t> : TIntegerChannelTraits<std::uint16_t, 65535> {};
static_assert(ChannelTraits<std::uint8_t>::kScale == kOneDiv255);
static_assert(ChannelTraits<std::uint16_t>::kScale == kOneDiv65535);

template <>
struct ChannelTraits<float> {
    static float ToFloat(float v) { return v; }
    static float FromFloat(float c) { return c; }
};

// line[i] = 0 + w[0] x value(rows[0][i]) + w[1] x ... for the rows in
// order: the contributor rows of one destination row, so each element is
// summed from zero in row order. Rows go in groups of four (then one by
// one); the first group starts from zero instead of reading the line, so
// the line needs no clearing first. Elements from i on.
template <typename T>
void AccumulateRowsScalar(float* line, const T* const* rows, const float* w, std::size_t count, std::size_t i,
                          std::size_t n) {
    using Traits = ChannelTraits<T>;
    if (count == 0) {
        std::fill(line + i, line + n, 0.0f);
        return;
    }
    std::size_t r = 0;
    for (; r + 4 <= count; r += 4) {
        for (std::size_t k = i; k < n; ++k) {
            float acc = r == 0 ? 0.0f : line[k];
            acc = acc + w[r] * Traits::ToFloat(rows[r][k]);
            acc = acc + w[r + 1] * Traits::ToFloat(rows[r + 1][k]);
            acc = acc + w[r + 2] * Traits::ToFloat(rows[r + 2][k]);
            acc = acc + w[r + 3] * Traits::ToFloat(rows[r + 3][k]);
            line[k] = acc;
        }
    }
    for (; r < count; ++r)
        for (std::size_t k = i; k < n; ++k) line[k] = (r == 0 ? 0.0f : line[k]) + w[r] * Traits::ToFloat(rows[r][k]);
}


#if defined(__x86_64__) && defined(__GNUC__)

// Eight values as floats, scaled as the format reader scales them.
template <typename T>
[[gnu::always_inline]] inline void Load8Sse2(const T* p, __m128& lo, __m128& hi) {
    const __m128i z = _mm_setzero_si128();
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        const __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), z);
        const __m128 s = _mm_set1_ps(kOneDiv255);
        lo = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(b, z)), s);
        hi = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(b, z)), s);
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128 s = _mm_set1_ps(kOneDiv65535);
        lo = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(b, z)), s);
        hi = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(b, z)), s);
    } else {
        lo = _mm_loadu_ps(p);
        hi = _mm_loadu_ps(p + 4);
    }
}

// Four contributor rows over the vector part of the line; the first four
// start from zero.
template <bool kFirst, typename T>
[[gnu::always_inline]] inline void FourRowsSse2(float* line, const T* const* rows, const float* w, std::size_t n8) {
    const __m128 w0 = _mm_set1_ps(w[0]);
    const __m128 w1 = _mm_set1_ps(w[1]);
    const __m128 w2 = _mm_set1_ps(w[2]);
    const __m128 w3 = _mm_set1_ps(w[3]);
    for (std::size_t i = 0; i < n8; i += 8) {
        __m128 lo = kFirst ? _mm_setzero_ps() : _mm_loadu_ps(line + i);
        __m128 hi = kFirst ? _mm_setzero_ps() : _mm_loadu_ps(line + i + 4);
        __m128 xl;
        __m128 xh;
        Load8Sse2(rows[0] + i, xl, xh);
        lo = _mm_add_ps(lo, _mm_mul_ps(w0, xl));
        hi = _mm_add_ps(hi, _mm_mul_ps(w0, xh));
        Load8Sse2(rows[1] + i, xl, xh);
        lo = _mm_add_ps(lo, _mm_mul_ps(w1, xl));
        hi = _mm_add_ps(hi, _mm_mul_ps(w1, xh));
        Load8Sse2(rows[2] + i, xl, xh);
        lo = _mm_add_ps(lo, _mm_mul_ps(w2, xl));
        hi = _mm_add_ps(hi, _mm_mul_ps(w2, xh));
        Load8Sse2(rows[3] + i, xl, xh);
        lo = _mm_add_ps(lo, _mm_mul_ps(w3, xl));
        hi = _mm_add_ps(hi, _mm_mul_ps(w3, xh));
        _mm_storeu_ps(line + i, lo);
        _mm_storeu_ps(line + i + 4, hi);
    }
}

template <typename T>
void AccumulateRowsSse2(float* line, const T* const* rows, const float* w, std::size_t count, std::size_t n) {
    if (count == 0) return AccumulateRowsScalar(line, rows, w, count, 0, n);
    const std::size_t n8 = n / 8 * 8;
    std::size_t r = 0;
    if (count >= 4) {
        FourRowsSse2<true>(line, rows, w, n8);
        r = 4;
    }
    for (; r + 4 <= count; r += 4) FourRowsSse2<false>(line, rows + r, w + r, n8);
    for (; r < count; ++r) {
        const __m128 w0 = _mm_set1_ps(w[r]);
        for (std::size_t i = 0; i < n8; i += 8) {
            __m128 xl;
            __m128 xh;
            Load8Sse2(rows[r] + i, xl, xh);
            const __m128 lo = r == 0 ? _mm_setzero_ps() : _mm_loadu_ps(line + i);
            const __m128 hi = r == 0 ? _mm_setzero_ps() : _mm_loadu_ps(line + i + 4);
            _mm_storeu_ps(line + i, _mm_add_ps(lo, _mm_mul_ps(w0, xl)));
            _mm_storeu_ps(line + i + 4, _mm_add_ps(hi, _mm_mul_ps(w0, xh)));
        }
    }
    AccumulateRowsScalar(line, rows, w, count, n8, n);
}

template <typename T>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 Load8Avx2(const T* p) {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        const __m256i v = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
        return _mm256_mul_ps(_mm256_cvtepi32_ps(v), _mm256_set1_ps(kOneDiv255));
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        const __m256i v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        return _mm256_mul_ps(_mm256_cvtepi32_ps(v), _mm256_set1_ps(kOneDiv65535));
    } else {
        return _mm256_loadu_ps(p);
    }
}

// Four contributor rows over the vector part of the line; the first four
// start from zero.
template <bool kFirst, typename T>
[[gnu::target("avx2"), gnu::always_inline]] inline void FourRowsAvx2(float* line, const T* const* rows, const float* w,
                                                                     std::size_t n8) {
    const __m256 w0 = _mm256_set1_ps(w[0]);
    const __m256 w1 = _mm256_set1_ps(w[1]);
    const __m256 w2 = _mm256_set1_ps(w[2]);
    const __m256 w3 = _mm256_set1_ps(w[3]);
    const T* p0 = rows[0];
    const T* p1 = rows[1];
    const T* p2 = rows[2];
    const T* p3 = rows[3];
    for (std::size_t i = 0; i < n8; i += 8) {
        __m256 acc = kFirst ? _mm256_setzero_ps() : _mm256_loadu_ps(line + i);
        acc = _mm256_add_ps(acc, _mm256_mul_ps(w0, Load8Avx2(p0 + i)));
        acc = _mm256_add_ps(acc, _mm256_mul_ps(w1, Load8Avx2(p1 + i)));
        acc = _mm256_add_ps(acc, _mm256_mul_ps(w2, Load8Avx2(p2 + i)));
        acc = _mm256_add_ps(acc, _mm256_mul_ps(w3, Load8Avx2(p3 + i)));
        _mm256_storeu_ps(line + i, acc);
    }
}

template <typename T>
[[gnu::target("avx2")]] void AccumulateRowsAvx2(float* line, const T* const* rows, const float* w,
                                                 std::size_t count, std::size_t n) {
    if (count == 0) return AccumulateRowsScalar(line, rows, w, count, 0, n);
    const std::size_t n8 = n / 8 * 8;
    std::size_t r = 0;
    if (count >= 4) {
        FourRowsAvx2<true>(line, rows, w, n8);
        r = 4;
    }
    for (; r + 4 <= count; r += 4) FourRowsAvx2<false>(line, rows + r, w + r, n8);
    for (; r < count; ++r) {
        const __m256 w0 = _mm256_set1_ps(w[r]);
        const T* p0 = rows[r];
        for (std::size_t i = 0; i < n8; i += 8) {
            const __m256 acc = r == 0 ? _mm256_setzero_ps() : _mm256_loadu_ps(line + i);
            _mm256_storeu_ps(line + i, _mm256_add_ps(acc, _mm256_mul_ps(w0, Load8Avx2(p0 + i))));
        }
    }
    AccumulateRowsScalar(line, rows, w, count, n8, n);
}

#endif

template <typename T>
void AccumulateRowsPlain(float* line, const T* const* rows, const float* w, std::size_t count, std::size_t n) {
    AccumulateRowsScalar(line, rows, w, count, 0, n);
}

// The vertical pass for a vector level: chosen once per stretch, never per pixel.
template <typename T>
auto SelectAccumulateRows(detail::TVectorLevel level) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (level == detail::TVectorLevel::Avx2) return AccumulateRowsAvx2<T>;
    if (level == detail::TVectorLevel::Sse2) return AccumulateRowsSse2<T>;
#else
    (void)level;
#endif
    return AccumulateRowsPlain<T>;
}

// ---- Horizontal pass -------------------------------------------------------

// How a pixel's values sit in memory: Stride values of T per pixel, all of
// them summed; the first Stored are written (a filler value is summed too
// and never written back, so the destination keeps its own). Kind says how
// a sum becomes a value: an integer colour channel, a grey channel (the
// float writer applies the grey weights even though red, green and blue
// are the same sum here), or a float kept as it is.
enum class TWriteKind { Color, Gray, Float };

template <typename T, int Stride, int Stored, TWriteKind Kind>
struct TRowLayout {
    using Channel = T;
    static constexpr int kStride = Stride;
    static constexpr int kStored = Stored;
    static constexpr TWriteKind kKind = Kind;

    // One summed pixel, written the way the format's float writer does.
    static void Store(T* out, const float* acc) {
        if constexpr (Kind == TWriteKind::Gray) {
            const float v = acc[0];
            out[0] = ChannelTraits<T>::FromFloat(GrayOfFloats(v, v, v));
            if constexpr (Stored == 2) out[1] = ChannelTraits<T>::FromFloat(acc[1]);
        } else {
            for (int ch = 0; ch < Stored; ++ch) out[ch] = ChannelTraits<T>::FromFloat(acc[ch]);
        }
    }
};

// The horizontal pass runs over a block of destination rows at once, one
// row per vector lane, which gives it the vertical pass's shape: for each
// contributor, every lane takes the same weight and reads the same column,
// so a contributor costs one broadcast, one load and one multiply-add per
// value of the pixel, whatever the clusters look like (no gathers, no
// padding of clusters, exact for any float). The block's lines are
// interleaved first (value i of row r at LineT[i x Lanes + r]), the sums
// come out interleaved the same way and are turned back into rows after
// rounding and clamping.
template <typename T>
struct THorizontalBlock {
    // Lanes lines of LineStride floats; lines past Count hold finite values
    // whose sums are never written.
    const float* Lines;
    std::size_t LineStride;
    float* LineT;  // LineStride x Lanes floats
    float* SumsT;  // SumStride x Lanes floats
    std::size_t SumStride;
    const TFlatTable* Table;
    std::int32_t DstWidth;
    // Where the block's destination rows start (at DstX); Count of them.
    T* const* Out;
    int Count;
};

// Value strides are rounded up to whole vectors, so interleaving and
// writing back never need a ragged tail.
constexpr std::size_t kValueBlock = 8;
constexpr std::size_t RoundUpToBlock(std::size_t n) { return (n + kValueBlock - 1) / kValueBlock * kValueBlock; }

// Writes count values of one destination row from a vector's worth at from;
// only a row's last piece is shorter than a vector.
template <typename T, int Stride, int Stored>
void WritePiece(T* out, const T* from, std::size_t count) {
    if constexpr (Stored == Stride) {
        std::memcpy(out, from, count * sizeof(T));
    } else {
        for (std::size_t p = 0; p + Stride <= count; p += Stride) std::memcpy(out + p, from + p, Stored * sizeof(T));
    }
}

// Lanes = 1: the plain loops, one destination pixel at a time.
template <typename Layout>
void HorizontalBlockPlain(const THorizontalBlock<typename Layout::Channel>& h) {
    constexpr int n = Layout::kStride;
    const std::int32_t* first = h.Table->First.data();
    const std::int32_t* pos = h.Table->Pos.data();
    const float* weight = h.Table->Weight.data();
    for (std::int32_t m = 0; m < h.DstWidth; ++m) {
        float acc[n] = {};
        for (std::int32_t k = first[m]; k < first[m + 1]; ++k) {
            const float* px = h.Lines + static_cast<std::size_t>(pos[k]) * n;
            for (int c = 0; c < n; ++c) acc[c] = acc[c] + weight[k] * px[c];
        }
        Layout::Store(h.Out[0] + static_cast<std::size_t>(m) * n, acc);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)

// RoundClampFloat on already scaled lanes: clamp to 0..max (max takes its
// second operand for a NaN, so NaN gives 0), then round halves to even,
// exactly, by the same steps.
inline __m128i RoundClampSse2(__m128 v, float max) {
    v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(max));
    const __m128i whole = _mm_cvttps_epi32(v);
    const __m128 fraction = _mm_sub_ps(v, _mm_cvtepi32_ps(whole));
    const __m128i odd = _mm_cmpeq_epi32(_mm_and_si128(whole, _mm_set1_epi32(1)), _mm_set1_epi32(1));
    const __m128i up = _mm_or_si128(_mm_castps_si128(_mm_cmpgt_ps(fraction, _mm_set1_ps(0.5f))),
                                    _mm_and_si128(_mm_castps_si128(_mm_cmpeq_ps(fraction, _mm_set1_ps(0.5f))), odd));
    return _mm_sub_epi32(whole, up);  // a true comparison is -1
}

// Lanes = 4. The loops over a pixel's values and over the lanes are
// unrolled (the pragmas), so that the sums stay in registers instead of
// going through memory at every contributor.
template <typename Layout>
void HorizontalBlockSse2(const THorizontalBlock<typename Layout::Channel>& h) {
    using T = typename Layout::Channel;
    constexpr int n = Layout::kStride;
    constexpr std::size_t lanes = 4;
    for (std::size_t i = 0; i < h.LineStride; i += lanes) {
        __m128 r0 = _mm_loadu_ps(h.Lines + i);
        __m128 r1 = _mm_loadu_ps(h.Lines + h.LineStride + i);
        __m128 r2 = _mm_loadu_ps(h.Lines + 2 * h.LineStride + i);
        __m128 r3 = _mm_loadu_ps(h.Lines + 3 * h.LineStride + i);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(h.LineT + i * lanes, r0);
        _mm_storeu_ps(h.LineT + (i + 1) * lanes, r1);
        _mm_storeu_ps(h.LineT + (i + 2) * lanes, r2);
        _mm_storeu_ps(h.LineT + (i + 3) * lanes, r3);
    }
    const std::int32_t* first = h.Table->First.data();
    const std::int32_t* pos = h.Table->Pos.data();
    const float* weight = h.Table->Weight.data();
    for (std::int32_t m = 0; m < h.DstWidth; ++m) {
        __m128 acc[n];
        #pragma GCC unroll 4
        for (int c = 0; c < n; ++c) acc[c] = _mm_setzero_ps();
        for (std::int32_t k = first[m]; k < first[m + 1]; ++k) {
            const __m128 w = _mm_set1_ps(weight[k]);
            const float* px = h.LineT + static_cast<std::size_t>(pos[k]) * n * lanes;
            #pragma GCC unroll 4
            for (int c = 0; c < n; ++c) acc[c] = _mm_add_ps(acc[c], _mm_mul_ps(w, _mm_loadu_ps(px + c * lanes)));
        }
        #pragma GCC unroll 4
        for (int c = 0; c < n; ++c) _mm_storeu_ps(h.SumsT + (static_cast<std::size_t>(m) * n + c) * lanes, acc[c]);
    }
    const std::size_t values = static_cast<std::size_t>(h.DstWidth) * n;
    for (std::size_t t = 0; t < values; t += lanes) {
        __m128 v[lanes];
        #pragma GCC unroll 8
        for (std::size_t j = 0; j < lanes; ++j) {
            v[j] = _mm_loadu_ps(h.SumsT + (t + j) * lanes);
            if constexpr (Layout::kKind != TWriteKind::Float) {
                constexpr float max = ChannelTraits<T>::kMax;
                __m128 s = v[j];
                if (Layout::kKind == TWriteKind::Gray && (t + j) % n == 0)
                    s = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(kGrayWeightR), s),
                                              _mm_mul_ps(_mm_set1_ps(kGrayWeightG), s)),
                                   _mm_mul_ps(_mm_set1_ps(kGrayWeightB), s));
                v[j] = _mm_castsi128_ps(RoundClampSse2(_mm_mul_ps(s, _mm_set1_ps(max)), max));
            }
        }
        _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
        const std::size_t count = std::min(lanes, values - t);
        for (int r = 0; r < h.Count; ++r) {
            T piece[lanes];
            if constexpr (std::is_same_v<T, float>) {
                _mm_storeu_ps(piece, v[r]);
            } else if constexpr (std::is_same_v<T, std::uint8_t>) {
                const __m128i words = _mm_packs_epi32(_mm_castps_si128(v[r]), _mm_castps_si128(v[r]));
                const auto bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
                std::memcpy(piece, &bytes, sizeof piece);
            } else {
                // Unsigned words through the signed pack: shifted down and back.
                const __m128i shifted = _mm_sub_epi32(_mm_castps_si128(v[r]), _mm_set1_epi32(32768));
                const __m128i words = _mm_xor_si128(_mm_packs_epi32(shifted, shifted), _mm_set1_epi16(-32768));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(piece), words);
            }
            WritePiece<T, n, Layout::kStored>(h.Out[r] + t, piece, count);
        }
    }
}

// The 8 x 8 transpose: register j ends up holding value j of every input.
[[gnu::target("avx2"), gnu::always_inline]] inline void Transpose8(__m256 (&r)[8]) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]);
    const __m256 t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]);
    const __m256 t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]);
    const __m256 t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]);
    const __m256 t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 s0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    r[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
    r[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
    r[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
    r[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
    r[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
    r[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
    r[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
    r[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// As RoundClampSse2; the rounding instruction rounds halves to even by
// itself, whatever rounding mode the thread runs in.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i RoundClampAvx2(__m256 v, float max) {
    v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(max));
    return _mm256_cvttps_epi32(_mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}

// Lanes = 8.
template <typename Layout>
[[gnu::target("avx2")]] void HorizontalBlockAvx2(const THorizontalBlock<typename Layout::Channel>& h) {
    using T = typename Layout::Channel;
    constexpr int n = Layout::kStride;
    constexpr std::size_t lanes = 8;
    for (std::size_t i = 0; i < h.LineStride; i += lanes) {
        __m256 v[lanes];
        #pragma GCC unroll 8
        for (std::size_t r = 0; r < lanes; ++r) v[r] = _mm256_loadu_ps(h.Lines + r * h.LineStride + i);
        Transpose8(v);
        #pragma GCC unroll 8
        for (std::size_t j = 0; j < lanes; ++j) _mm256_storeu_ps(h.LineT + (i + j) * lanes, v[j]);
    }
    const std::int32_t* first = h.Table->First.data();
    const std::int32_t* pos = h.Table->Pos.data();
    const float* weight = h.Table->Weight.data();
    for (std::int32_t m = 0; m < h.DstWidth; ++m) {
        __m256 acc[n];
        #pragma GCC unroll 4
        for (int c = 0; c < n; ++c) acc[c] = _mm256_setzero_ps();
        for (std::int32_t k = first[m]; k < first[m + 1]; ++k) {
            const __m256 w = _mm256_set1_ps(weight[k]);
            const float* px = h.LineT + static_cast<std::size_t>(pos[k]) * n * lanes;
            #pragma GCC unroll 4
            for (int c = 0; c < n; ++c)
                acc[c] = _mm256_add_ps(acc[c], _mm256_mul_ps(w, _mm256_loadu_ps(px + c * lanes)));
        }
        #pragma GCC unroll 4
        for (int c = 0; c < n; ++c)
            _mm256_storeu_ps(h.SumsT + (static_cast<std::size_t>(m) * n + c) * lanes, acc[c]);
    }
    const std::size_t values = static_cast<std::size_t>(h.DstWidth) * n;
    for (std::size_t t = 0; t < values; t += lanes) {
        __m256 v[lanes];
        #pragma GCC unroll 8
        for (std::size_t j = 0; j < lanes; ++j) {
            v[j] = _mm256_loadu_ps(h.SumsT + (t + j) * lanes);
            if constexpr (Layout::kKind != TWriteKind::Float) {
                constexpr float max = ChannelTraits<T>::kMax;
                __m256 s = v[j];
                if (Layout::kKind == TWriteKind::Gray && (t + j) % n == 0)
                    s = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(kGrayWeightR), s),
                                                    _mm256_mul_ps(_mm256_set1_ps(kGrayWeightG), s)),
                                      _mm256_mul_ps(_mm256_set1_ps(kGrayWeightB), s));
                v[j] = _mm256_castsi256_ps(RoundClampAvx2(_mm256_mul_ps(s, _mm256_set1_ps(max)), max));
            }
        }
        Transpose8(v);
        const std::size_t count = std::min(lanes, values - t);
        for (int r = 0; r < h.Count; ++r) {
            T* out = h.Out[r] + t;
            if constexpr (std::is_same_v<T, float>) {
                if (count == lanes) {
                    _mm256_storeu_ps(out, v[r]);
                    continue;
                }
                float piece[lanes];
                _mm256_storeu_ps(piece, v[r]);
                WritePiece<T, n, Layout::kStored>(out, piece, count);
            } else {
                const __m256i whole = _mm256_castps_si256(v[r]);
                const __m128i words =
                    _mm_packus_epi32(_mm256_castsi256_si128(whole), _mm256_extracti128_si256(whole, 1));
                if constexpr (std::is_same_v<T, std::uint8_t>) {
                    const __m128i bytes = _mm_packus_epi16(words, words);
                    if (count == lanes && Layout::kStored == n) {
                        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
                        continue;
                    }
                    T piece[lanes];
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(piece), bytes);
                    WritePiece<T, n, Layout::kStored>(out, piece, count);
                } else {
                    if (count == lanes && Layout::kStored == n) {
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), words);
                        continue;
                    }
                    T piece[lanes];
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(piece), words);
                    WritePiece<T, n, Layout::kStored>(out, piece, count);
                }
            }
        }
    }
}

#endif

template <typename Layout>
using THorizontalBlockFunc = void (*)(const THorizontalBlock<typename Layout::Channel>&);

// The horizontal pass for a vector level, with the rows it takes at once:
// chosen once per stretch, never per row.
template <typename Layout>
std::pair<THorizontalBlockFunc<Layout>, std::size_t> SelectHorizontalBlock(detail::TVectorLevel level) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (level == detail::TVectorLevel::Avx2) return {HorizontalBlockAvx2<Layout>, 8};
    if (level == detail::TVectorLevel::Sse2) return {HorizontalBlockSse2<Layout>, 4};
#else
    (void)level;
#endif
    return {HorizontalBlockPlain<Layout>, 1};
}

struct TStretchArea {
    std::int32_t SrcX, SrcY, SrcWidth, SrcHeight;
    std::int32_t DstX, DstY, DstWidth, DstHeight;
};

// One kernel stretch: the images, the area, both contributor tables and the
// used source columns MinX..MaxX (the horizontal table counts from MinX).
struct TStretchJob {
    const TImageData& Src;
    TImageData& Dst;
    TStretchArea Area;
    const TMappingTable& Vertical;
    const TFlatTable& Horizontal;
    std::int32_t MinX, MaxX;
    detail::TVectorLevel Level;
};

template <typename Layout>
void KernelStretchRows(const TStretchJob& job) {
    using T = typename Layout::Channel;
    constexpr int n = Layout::kStride;
    const TStretchArea& a = job.Area;
    const auto cols = static_cast<std::size_t>(job.MaxX - job.MinX + 1);
    const auto [horizontal, lanes] = SelectHorizontalBlock<Layout>(job.Level);
    const std::size_t lineStride = RoundUpToBlock(cols * n);
    const std::size_t sumStride = RoundUpToBlock(static_cast<std::size_t>(a.DstWidth) * n);
    // Sized up front, and zero once: padding and unused lines stay finite,
    // and nothing is allocated once the destination is being written.
    std::vector<float> lines(lineStride * lanes, 0.0f);
    std::vector<float> lineT(lanes > 1 ? lineStride * lanes : 0, 0.0f);
    std::vector<float> sumsT(lanes > 1 ? sumStride * lanes : 0, 0.0f);
    const T* srcBits = reinterpret_cast<const T*>(job.Src.Bits.data());
    T* dstBits = reinterpret_cast<T*>(job.Dst.Bits.data());
    const auto srcRowLen = static_cast<std::size_t>(job.Src.Width) * n;
    const auto dstRowLen = static_cast<std::size_t>(job.Dst.Width) * n;
    const auto accumulateRows = SelectAccumulateRows<T>(job.Level);
    std::size_t mostRows = 0;
    for (const TCluster& cluster : job.Vertical) mostRows = std::max(mostRows, cluster.size());
    std::vector<const T*> rows;
    std::vector<float> weights;
    rows.reserve(mostRows);
    weights.reserve(mostRows);
    std::array<T*, 8> out{};
    THorizontalBlock<T> block{lines.data(), lineStride, lineT.data(), sumsT.data(), sumStride,
                              &job.Horizontal, a.DstWidth, out.data(), 0};
    for (std::int32_t k0 = 0; k0 < a.DstHeight; k0 += static_cast<std::int32_t>(lanes)) {
        block.Count = static_cast<int>(std::min<std::size_t>(lanes, static_cast<std::size_t>(a.DstHeight - k0)));
        for (int r = 0; r < block.Count; ++r) {
            const std::int32_t k = k0 + r;
            float* line = lines.data() + static_cast<std::size_t>(r) * lineStride;
            rows.clear();
            weights.clear();
            for (const TPointRec& p : job.Vertical[static_cast<std::size_t>(k)]) {
                rows.push_back(srcBits + static_cast<std::size_t>(p.Pos) * srcRowLen +
                               static_cast<std::size_t>(job.MinX) * n);
                weights.push_back(p.Weight);
            }
            accumulateRows(line, rows.data(), weights.data(), rows.size(), cols * n);
            out[static_cast<std::size_t>(r)] =
                dstBits + static_cast<std::size_t>(a.DstY + k) * dstRowLen + static_cast<std::size_t>(a.DstX) * n;
        }
        horizontal(block);
    }
}

// Every other plain format: the format's own float reader and writer per
// pixel. Slower, but these formats are rare as resize sources.
void KernelStretchGeneric(const TStretchJob& job, const TImageFormatInfo& info) {
    const TStretchArea& a = job.Area;
    const TFlatTable& horizontal = job.Horizontal;
    const auto cols = static_cast<std::size_t>(job.MaxX - job.MinX + 1);
    const auto bpp = static_cast<std::size_t>(info.BytesPerPixel);
    std::vector<TColorFPRec> line(cols);
    const TColor32Rec* srcPalette = PaletteOf(job.Src);
    const TColor32Rec* dstPalette = PaletteOf(job.Dst);
    for (std::int32_t k = 0; k < a.DstHeight; ++k) {
        std::fill(line.begin(), line.end(), TColorFPRec{});
        for (const TPointRec& p : job.Vertical[static_cast<std::size_t>(k)]) {
            const std::uint8_t* row =
                job.Src.Bits.data() + (static_cast<std::size_t>(p.Pos) * static_cast<std::size_t>(job.Src.Width) +
                                       static_cast<std::size_t>(job.MinX)) * bpp;
            for (std::size_t c = 0; c < cols; ++c) {
                const TColorFPRec px = info.GetPixelFP(row + c * bpp, info, srcPalette);
                TColorFPRec& l = line[c];
                l.B += p.Weight * px.B;
                l.G += p.Weight * px.G;
                l.R += p.Weight * px.R;
                l.A += p.Weight * px.A;
            }
        }
        std::uint8_t* out =
            job.Dst.Bits.data() + (static_cast<std::size_t>(a.DstY + k) * static_cast<std::size_t>(job.Dst.Width) +
                                   static_cast<std::size_t>(a.DstX)) * bpp;
        for (std::int32_t m = 0; m < a.DstWidth; ++m) {
            TColorFPRec sum;
            const auto first = static_cast<std::size_t>(horizontal.First[static_cast<std::size_t>(m)]);
            const auto last = static_cast<std::size_t>(horizontal.First[static_cast<std::size_t>(m) + 1]);
            for (std::size_t i = first; i < last; ++i) {
                const float w = horizontal.Weight[i];
                const TColorFPRec& l = line[static_cast<std::size_t>(horizontal.Pos[i])];
                sum.B += w * l.B;
                sum.G += w * l.G;
                sum.R += w * l.R;
                sum.A += w * l.A;
            }
            info.SetPixelFP(out + static_cast<std::size_t>(m) * bpp, info, dstPalette, sum);
        }
    }
}

// ---- Nearest -------------------------------------------------------------

template <std::size_t Bytes>
void CopyPixelsAt(const std::uint8_t* srcRow, std::uint8_t* dstRow, const std::vector<std::size_t>& offsets) {
    for (std::size_t c = 0; c < offsets.size(); ++c) std::memcpy(dstRow + c * Bytes, srcRow + offsets[c], Bytes);
}

// Both images are plain, of one format, and the rectangles lie inside them;
// anything else is a caller's mistake that must not turn into a stray read.
const TImageFormatInfo& CheckStretchArguments(const TImageData& src, const TImageData& dst, const TStretchArea& a) {
    const TImageFormatInfo* info = GetFormatInfo(src.Format);
    if (!IsImageValid(src) || !IsImageValid(dst) || info == nullptr || info->IsSpecial ||
        GetFormatInfo(dst.Format) != info)
        throw base::Exception("Stretching needs two valid images of one plain pixel format.");
    auto inside = [](std::int32_t x, std::int32_t w, std::int32_t size) {
        return x >= 0 && w >= 0 && static_cast<std::int64_t>(x) + w <= size;
    };
    if (!inside(a.SrcX, a.SrcWidth, src.Width) || !inside(a.SrcY, a.SrcHeight, src.Height) ||
        !inside(a.DstX, a.DstWidth, dst.Width) || !inside(a.DstY, a.DstHeight, dst.Height))
        throw base::Exception("Stretch rectangle lies outside its image.");
    return *info;
}

}  // namespace

// ---- Public --------------------------------------------------------------

TMappingTable BuildMappingTable(std::int32_t dstLow, std::int32_t dstHigh, std::int32_t srcLow,
                                std::int32_t srcHigh, std::int32_t srcImageSize, float radius,
                                TFilterFunction kernel, bool wrapEdges) {
    TMappingTable table;
    const std::int64_t count = static_cast<std::int64_t>(dstHigh) - dstLow;
    const std::int64_t srcCount = static_cast<std::int64_t>(srcHigh) - srcLow;
    if (count <= 0 || srcCount <= 0) return table;
    table.resize(static_cast<std::size_t>(count));
    if (srcCount == 1) {
        for (TCluster& cluster : table) cluster.push_back({srcLow, 1.0f});
        return table;
    }
    const std::int32_t last = srcHigh - 1;
    auto place = [&](std::int64_t j) {
        return wrapEdges ? WrapPos(j, srcLow, last, srcImageSize) : ClampPos(j, srcLow, last);
    };
    const float scale = static_cast<float>(count) / static_cast<float>(srcCount);
    const float low = static_cast<float>(srcLow) - 0.5f;
    if (scale >= 1.0f) {
        const float invScale = 1.0f / scale;
        for (std::int64_t i = 0; i < count; ++i) {
            const float center = low + (static_cast<float>(i) + 0.5f) * invScale;
            TCluster& cluster = table[static_cast<std::size_t>(i)];
            for (std::int64_t j = FloorToInt(center - radius); j <= CeilToInt(center + radius); ++j) {
                const float w = kernel(center - static_cast<float>(j));
                if (w != 0.0f) cluster.push_back({place(j), w});
            }
        }
    } else {
        const float width = radius / scale;
        for (std::int64_t i = 0; i < count; ++i) {
            const float center = low + (static_cast<float>(i) + 0.5f) / scale;
            TCluster& cluster = table[static_cast<std::size_t>(i)];
            for (std::int64_t j = FloorToInt(center - width); j <= CeilToInt(center + width); ++j) {
                const float w = scale * kernel(scale * (center - static_cast<float>(j)));
                if (w != 0.0f) cluster.push_back({place(j), w});
            }
            // The fallback is clamped like every other contributor: the
            // centre of an edge pixel may lie just outside the span.
            if (cluster.empty()) cluster.push_back({ClampPos(FloorToInt(center), srcLow, last), 1.0f});
        }
    }
    for (TCluster& cluster : table) NormaliseCluster(cluster);
    return table;
}

bool FindMappingBounds(const TMappingTable& table, std::int32_t& minPos, std::int32_t& maxPos) {
    minPos = std::numeric_limits<std::int32_t>::max();
    maxPos = std::numeric_limits<std::int32_t>::min();
    for (const TCluster& cluster : table) {
        for (const TPointRec& p : cluster) {
            minPos = std::min(minPos, p.Pos);
            maxPos = std::max(maxPos, p.Pos);
        }
    }
    return minPos <= maxPos;
}

int KernelIndexOf(TResizeFilter filter) {
    switch (filter) {
        case rfBilinear: return kKernelIndexLinear;
        case rfBicubic: return kKernelIndexCatmullRom;
        case rfLanczos: return kKernelIndexLanczos;
        default: return 0;
    }
}

void NearestStretch(const TImageData& src, std::int32_t srcX, std::int32_t srcY, std::int32_t srcWidth,
                    std::int32_t srcHeight, TImageData& dst, std::int32_t dstX, std::int32_t dstY,
                    std::int32_t dstWidth, std::int32_t dstHeight) {
    const TStretchArea area{srcX, srcY, srcWidth, srcHeight, dstX, dstY, dstWidth, dstHeight};
    const TImageFormatInfo& info = CheckStretchArguments(src, dst, area);
    if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return;
    // 16.16 steps in 64 bits: a 32-bit product overflows from 32768 source
    // pixels on. c x step stays below srcWidth x 65536, so no position
    // leaves the source.
    const std::int64_t xStep = (static_cast<std::int64_t>(srcWidth) << 16) / dstWidth;
    const std::int64_t yStep = (static_cast<std::int64_t>(srcHeight) << 16) / dstHeight;
    const auto bpp = static_cast<std::size_t>(info.BytesPerPixel);
    std::vector<std::size_t> offsets(static_cast<std::size_t>(dstWidth));
    for (std::int32_t c = 0; c < dstWidth; ++c)
        offsets[static_cast<std::size_t>(c)] = static_cast<std::size_t>(srcX + ((c * xStep) >> 16)) * bpp;
    const auto srcStride = static_cast<std::size_t>(src.Width) * bpp;
    const auto dstStride = static_cast<std::size_t>(dst.Width) * bpp;
    for (std::int32_t r = 0; r < dstHeight; ++r) {
        const auto srcRowIndex = static_cast<std::size_t>(srcY + ((r * yStep) >> 16));
        const std::uint8_t* srcRow = src.Bits.data() + srcRowIndex * srcStride;
        std::uint8_t* dstRow = dst.Bits.data() + static_cast<std::size_t>(dstY + r) * dstStride +
                               static_cast<std::size_t>(dstX) * bpp;
        switch (bpp) {
            case 1: CopyPixelsAt<1>(srcRow, dstRow, offsets); break;
            case 2: CopyPixelsAt<2>(srcRow, dstRow, offsets); break;
            case 3: CopyPixelsAt<3>(srcRow, dstRow, offsets); break;
            case 4: CopyPixelsAt<4>(srcRow, dstRow, offsets); break;
            case 6: CopyPixelsAt<6>(srcRow, dstRow, offsets); break;
            case 8: CopyPixelsAt<8>(srcRow, dstRow, offsets); break;
            case 12: CopyPixelsAt<12>(srcRow, dstRow, offsets); break;
            case 16: CopyPixelsAt<16>(srcRow, dstRow, offsets); break;
            default:
                for (std::size_t c = 0; c < offsets.size(); ++c)
                    std::memcpy(dstRow + c * bpp, srcRow + offsets[c], bpp);
                break;
        }
    }
}

void KernelStretch(const TImageData& src, std::int32_t srcX, std::int32_t srcY, std::int32_t srcWidth,
                   std::int32_t srcHeight, TImageData& dst, std::int32_t dstX, std::int32_t dstY,
                   std::int32_t dstWidth, std::int32_t dstHeight, int kernelIndex, bool wrapEdges) {
    detail::KernelStretchAt(detail::BestVectorLevel(), src, srcX, srcY, srcWidth, srcHeight, dst, dstX, dstY,
                            dstWidth, dstHeight, kernelIndex, wrapEdges);
}

namespace {

// Source and destination in one plain format: the engine the filter names.
void StretchPlain(const TImageData& src, const TStretchArea& a, TImageData& dst, TResizeFilter filter) {
    if (filter == rfNearest || GetFormatInfo(dst.Format)->IsIndexed) {
        // Palette indices are never blended.
        NearestStretch(src, a.SrcX, a.SrcY, a.SrcWidth, a.SrcHeight, dst, a.DstX, a.DstY, a.DstWidth, a.DstHeight);
    } else {
        KernelStretch(src, a.SrcX, a.SrcY, a.SrcWidth, a.SrcHeight, dst, a.DstX, a.DstY, a.DstWidth, a.DstHeight,
                      KernelIndexOf(filter), false);
    }
}

// An indexed destination fed from another format: the source's pixels are
// picked by nearest neighbour in the source's own format and each one is
// matched against the destination's palette. (Converting the source to the
// indexed format first would give it a palette of its own, and its indices
// would name the wrong colours in the destination.)
void StretchIntoPalette(const TImageData& src, const TStretchArea& a, TImageData& dst) {
    TImageData picked;
    if (!CreateImageData(a.DstWidth, a.DstHeight, src.Format, picked))
        RaiseImagingError("Cannot make a %d x %d image for the stretch.", {a.DstWidth, a.DstHeight});
    picked.Palette = src.Palette;
    NearestStretch(src, a.SrcX, a.SrcY, a.SrcWidth, a.SrcHeight, picked, 0, 0, a.DstWidth, a.DstHeight);
    const TImageFormatInfo& srcInfo = *GetFormatInfo(src.Format);
    const TImageFormatInfo& dstInfo = *GetFormatInfo(dst.Format);
    const auto srcBpp = static_cast<std::size_t>(srcInfo.BytesPerPixel);
    const auto dstBpp = static_cast<std::size_t>(dstInfo.BytesPerPixel);
    for (std::int32_t y = 0; y < a.DstHeight; ++y) {
        const std::uint8_t* in = picked.Bits.data() + static_cast<std::size_t>(y) * a.DstWidth * srcBpp;
        std::uint8_t* out = dst.Bits.data() + (static_cast<std::size_t>(a.DstY + y) * static_cast<std::size_t>(dst.Width) +
                                               static_cast<std::size_t>(a.DstX)) * dstBpp;
        for (std::int32_t x = 0; x < a.DstWidth; ++x)
            ConvertPixel(in + static_cast<std::size_t>(x) * srcBpp, out + static_cast<std::size_t>(x) * dstBpp,
                         src.Format, dst.Format, PaletteOf(picked), PaletteOf(dst));
    }
}

}  // namespace

bool StretchImageRect(const TImageData& srcImage, std::int32_t srcX, std::int32_t srcY, std::int32_t srcWidth,
                      std::int32_t srcHeight, TImageData& dstImage, std::int32_t dstX, std::int32_t dstY,
                      std::int32_t dstWidth, std::int32_t dstHeight, TResizeFilter filter) {
    if (!IsImageValid(srcImage) || !IsImageValid(dstImage)) return false;
    if (!ClipStretchArea(srcX, srcY, srcWidth, srcHeight, dstX, dstY, dstWidth, dstHeight, srcImage.Width,
                         srcImage.Height, base::Rect(0, 0, dstImage.Width, dstImage.Height)))
        return false;
    if (srcWidth == dstWidth && srcHeight == dstHeight)
        return CopyImageRect(srcImage, srcX, srcY, srcWidth, srcHeight, dstImage, dstX, dstY);
    const TStretchArea area{srcX, srcY, srcWidth, srcHeight, dstX, dstY, dstWidth, dstHeight};
    try {
        // Within one image the stretch reads from a copy: written rows would
        // otherwise be read again as source.
        TImageData ownCopy;
        if (&srcImage == &dstImage) CloneImageData(srcImage, ownCopy);
        const TImageData& source = &srcImage == &dstImage ? ownCopy : srcImage;
        const TImageFormatInfo& dstInfo = *GetFormatInfo(dstImage.Format);
        if (dstInfo.IsSpecial) {
            // Decoded, stretched into and encoded again; the record changes
            // only when all of it succeeded.
            TImageData work = detail::ConvertedImage(dstImage, ifA8R8G8B8);
            const TImageData plainSource = detail::ConvertedImage(source, ifA8R8G8B8);
            StretchPlain(plainSource, area, work, filter);
            dstImage = detail::ConvertedImage(work, dstImage.Format);
        } else if (GetFormatInfo(source.Format) == &dstInfo) {
            StretchPlain(source, area, dstImage, filter);
        } else if (dstInfo.IsIndexed) {
            const TImageFormatInfo& srcInfo = *GetFormatInfo(source.Format);
            if (srcInfo.IsSpecial)
                StretchIntoPalette(detail::ConvertedImage(source, srcInfo.SpecialNearestFormat), area, dstImage);
            else
                StretchIntoPalette(source, area, dstImage);
        } else {
            StretchPlain(detail::ConvertedImage(source, dstImage.Format), area, dstImage, filter);
        }
    } catch (...) {
        RaiseImagingError("Error while stretching rect from image %s to image %s.",
                          {DescribeImage(srcImage), DescribeImage(dstImage)});
    }
    return true;
}

bool ResizeImage(TImageData& image, std::int32_t newWidth, std::int32_t newHeight, TResizeFilter filter) {
    if (!IsImageValid(image) || (newWidth == image.Width && newHeight == image.Height)) return false;
    try {
        // An empty result is an error, not a success: a caller that goes on
        // would have nothing to save and no word why.
        if (newWidth < 1 || newHeight < 1)
            throw EImagingError(base::Format("New size %d x %d has a side below 1.", {newWidth, newHeight}));
        TImageData resized;
        if (!CreateImageData(newWidth, newHeight, image.Format, resized))
            throw EImagingError(base::Format("No %d x %d image of format %s can be made.",
                                             {newWidth, newHeight, FormatDisplayName(image.Format)}));
        StretchImageRect(image, 0, 0, image.Width, image.Height, resized, 0, 0, newWidth, newHeight, filter);
        if (!image.Palette.empty()) resized.Palette = std::move(image.Palette);
        resized.Tag = image.Tag;
        resized.Damage = std::move(image.Damage);
        // The old pixels may serve the thread's next large image.
        RecycleImageData(image);
        image = std::move(resized);
    } catch (...) {
        ReraiseWithPrefix("Error while resizing image.  %s", {DescribeImage(image)});
    }
    return true;
}

void FitImageInto(const TImageData& image, std::int32_t fitWidth, std::int32_t fitHeight, TImageData& dstImage,
                  TResizeFilter filter) {
    if (!IsImageValid(image)) RaiseImagingError("Invalid input image.");
    const base::TSize size = FitSizeAspect(image.Width, image.Height, fitWidth, fitHeight);
    const std::int32_t width = std::max(1, size.Width);
    const std::int32_t height = std::max(1, size.Height);
    TImageData fitted;
    if (!CreateImageData(width, height, image.Format, fitted))
        RaiseImagingError("Cannot make a %d x %d image to fit %s into.", {width, height, DescribeImage(image)});
    fitted.Palette = image.Palette;
    StretchImageRect(image, 0, 0, image.Width, image.Height, fitted, 0, 0, width, height, filter);
    dstImage = std::move(fitted);
}

namespace detail {

TVectorLevel BestVectorLevel() {
#if defined(__x86_64__) && defined(__GNUC__)
    return __builtin_cpu_supports("avx2") ? TVectorLevel::Avx2 : TVectorLevel::Sse2;
#else
    return TVectorLevel::Plain;
#endif
}

void KernelStretchAt(TVectorLevel level, const TImageData& src, std::int32_t srcX, std::int32_t srcY,
                     std::int32_t srcWidth, std::int32_t srcHeight, TImageData& dst, std::int32_t dstX,
                     std::int32_t dstY, std::int32_t dstWidth, std::int32_t dstHeight, int kernelIndex,
                     bool wrapEdges) {
    const TStretchArea area{srcX, srcY, srcWidth, srcHeight, dstX, dstY, dstWidth, dstHeight};
    const TImageFormatInfo& info = CheckStretchArguments(src, dst, area);
    if (kernelIndex < 0 || kernelIndex >= kSamplingKernelCount) kernelIndex = 0;
    const TSamplingKernel& kernel = SamplingKernels[static_cast<std::size_t>(kernelIndex)];

    // Both tables once per stretch; the pixel loops only read them.
    const TMappingTable horizontal = BuildMappingTable(dstX, dstX + dstWidth, srcX, srcX + srcWidth, src.Width,
                                                       kernel.Radius, kernel.Kernel, wrapEdges);
    const TMappingTable vertical = BuildMappingTable(dstY, dstY + dstHeight, srcY, srcY + srcHeight, src.Height,
                                                     kernel.Radius, kernel.Kernel, wrapEdges);
    std::int32_t minX = 0;
    std::int32_t maxX = 0;
    if (horizontal.empty() || vertical.empty() || !FindMappingBounds(horizontal, minX, maxX)) return;
    const TFlatTable flat(horizontal, minX);
    const TStretchJob job{src, dst, area, vertical, flat, minX, maxX, level};

    // The format is chosen once; each layout gets its own compiled loops.
    using U8 = std::uint8_t;
    using U16 = std::uint16_t;
    using enum TWriteKind;
    switch (info.Format) {
        case ifGray8: KernelStretchRows<TRowLayout<U8, 1, 1, Gray>>(job); break;
        case ifA8Gray8: KernelStretchRows<TRowLayout<U8, 2, 2, Gray>>(job); break;
        case ifR8G8B8: KernelStretchRows<TRowLayout<U8, 3, 3, Color>>(job); break;
        case ifA8R8G8B8: KernelStretchRows<TRowLayout<U8, 4, 4, Color>>(job); break;
        case ifX8R8G8B8: KernelStretchRows<TRowLayout<U8, 4, 3, Color>>(job); break;
        case ifGray16: KernelStretchRows<TRowLayout<U16, 1, 1, Gray>>(job); break;
        case ifA16Gray16: KernelStretchRows<TRowLayout<U16, 2, 2, Gray>>(job); break;
        // Red and blue swap on both read and write, so swapped twins share the loops.
        case ifR16G16B16:
        case ifB16G16R16: KernelStretchRows<TRowLayout<U16, 3, 3, Color>>(job); break;
        case ifA16R16G16B16:
        case ifA16B16G16R16: KernelStretchRows<TRowLayout<U16, 4, 4, Color>>(job); break;
        case ifR32F: KernelStretchRows<TRowLayout<float, 1, 1, Float>>(job); break;
        case ifR32G32B32F:
        case ifB32G32R32F: KernelStretchRows<TRowLayout<float, 3, 3, Float>>(job); break;
        case ifA32R32G32B32F:
        case ifA32B32G32R32F: KernelStretchRows<TRowLayout<float, 4, 4, Float>>(job); break;
        default: KernelStretchGeneric(job, info); break;
    }
}

}  // namespace detail

}  // namespace imaging
