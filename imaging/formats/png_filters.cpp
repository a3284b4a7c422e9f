#include "imaging/formats/png_filters.h"

#include <cstdlib>
#include <cstring>

namespace imaging::detail {

namespace {

// The predictor of the Paeth filter: of left (a), above (b) and upper left
// (c), the one closest to a + b - c, preferring a, then b.
inline std::uint8_t PaethPredictor(int a, int b, int c) {
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    // Selections rather than branches: the predictor's choice follows the
    // picture, which no branch predictor guesses.
    const int bc = pb <= pc ? b : c;
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : bc);
}

inline std::uint8_t Add(std::uint8_t x, int y) { return static_cast<std::uint8_t>(x + y); }
inline std::uint8_t Sub(std::uint8_t x, int y) { return static_cast<std::uint8_t>(x - y); }

// ---- Decoding: each in place, the first pixel without a left neighbour ----

template <int D>
void UnfilterSub(std::uint8_t* row, std::size_t n) {
    for (std::size_t i = D; i < n; ++i) row[i] = Add(row[i], row[i - D]);
}

void UnfilterUp(std::uint8_t* row, const std::uint8_t* prev, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) row[i] = Add(row[i], prev[i]);
}

template <int D>
void UnfilterAverage(std::uint8_t* row, const std::uint8_t* prev, std::size_t n) {
    const std::size_t head = n < D ? n : D;
    for (std::size_t i = 0; i < head; ++i) row[i] = Add(row[i], prev[i] >> 1);
    for (std::size_t i = D; i < n; ++i) row[i] = Add(row[i], (row[i - D] + prev[i]) >> 1);
}

template <int D>
void UnfilterPaeth(std::uint8_t* row, const std::uint8_t* prev, std::size_t n) {
    const std::size_t head = n < D ? n : D;
    for (std::size_t i = 0; i < head; ++i) row[i] = Add(row[i], prev[i]);
    // Pixel by pixel with the channels unrolled: the channels of one pixel
    // do not depend on each other, only on the pixel to the left.
    std::size_t i = D;
    for (; i + D <= n; i += D)
        for (int k = 0; k < D; ++k)
            row[i + k] = Add(row[i + k], PaethPredictor(row[i + k - D], prev[i + k], prev[i + k - D]));
    for (; i < n; ++i) row[i] = Add(row[i], PaethPredictor(row[i - D], prev[i], prev[i - D]));
}

template <int D>
void Unfilter(std::uint8_t type, std::uint8_t* row, const std::uint8_t* prev, std::size_t n) {
    switch (type) {
    case kFilterNone: return;
    case kFilterSub: return UnfilterSub<D>(row, n);
    case kFilterUp: return UnfilterUp(row, prev, n);
    case kFilterAverage: return UnfilterAverage<D>(row, prev, n);
    case kFilterPaeth: return UnfilterPaeth<D>(row, prev, n);
    default: std::memset(row, 0, n);  // no such filter: the row's content means nothing
    }
}

// ---- Encoding ----

template <int D>
void Filter(std::uint8_t type, const std::uint8_t* row, const std::uint8_t* prev, std::uint8_t* out,
            std::size_t n) {
    const std::size_t head = n < D ? n : D;
    switch (type) {
    case kFilterSub:
        std::memcpy(out, row, head);
        for (std::size_t i = D; i < n; ++i) out[i] = Sub(row[i], row[i - D]);
        return;
    case kFilterUp:
        for (std::size_t i = 0; i < n; ++i) out[i] = Sub(row[i], prev[i]);
        return;
    case kFilterAverage:
        for (std::size_t i = 0; i < head; ++i) out[i] = Sub(row[i], prev[i] >> 1);
        for (std::size_t i = D; i < n; ++i) out[i] = Sub(row[i], (row[i - D] + prev[i]) >> 1);
        return;
    case kFilterPaeth:
        for (std::size_t i = 0; i < head; ++i) out[i] = Sub(row[i], prev[i]);
        for (std::size_t i = D; i < n; ++i) out[i] = Sub(row[i], PaethPredictor(row[i - D], prev[i], prev[i - D]));
        return;
    default: std::memcpy(out, row, n);
    }
}

// The cost of a filtered byte: its distance from 0 as a signed value.
inline std::uint32_t Cost(std::uint8_t v) { return static_cast<std::uint32_t>(std::abs(static_cast<std::int8_t>(v))); }

template <int D>
std::uint8_t FilterAdaptive(const std::uint8_t* row, const std::uint8_t* prev,
                            const std::array<std::uint8_t*, kPngFilterCount>& outs, std::size_t n) {
    std::uint8_t* const none = outs[kFilterNone];
    std::uint8_t* const sub = outs[kFilterSub];
    std::uint8_t* const up = outs[kFilterUp];
    std::uint8_t* const average = outs[kFilterAverage];
    std::uint8_t* const paeth = outs[kFilterPaeth];
    std::uint64_t sums[kPngFilterCount] = {};
    auto put = [&](std::size_t i, int a, int b, int c) {
        const std::uint8_t x = row[i];
        none[i] = x;
        sub[i] = Sub(x, a);
        up[i] = Sub(x, b);
        average[i] = Sub(x, (a + b) >> 1);
        paeth[i] = Sub(x, PaethPredictor(a, b, c));
    };
    // The first pixel has no left neighbour; after it no byte needs a test,
    // so the loop runs straight through.
    const std::size_t head = n < D ? n : D;
    for (std::size_t i = 0; i < head; ++i) put(i, 0, prev[i], 0);
    for (std::size_t i = D; i < n; ++i) put(i, row[i - D], prev[i], prev[i - D]);
    for (std::size_t i = 0; i < n; ++i) {
        sums[kFilterNone] += Cost(none[i]);
        sums[kFilterSub] += Cost(sub[i]);
        sums[kFilterUp] += Cost(up[i]);
        sums[kFilterAverage] += Cost(average[i]);
        sums[kFilterPaeth] += Cost(paeth[i]);
    }
    std::uint8_t best = 0;
    for (std::uint8_t t = 1; t < kPngFilterCount; ++t)
        if (sums[t] < sums[best]) best = t;
    return best;
}

// Runs F<D> for the distance given at run time; every distance a PNG can
// have (1, 2, 3, 4, 6, 8) has its own instance.
template <template <int> class F, class... Args>
auto ForDistance(int distance, Args&&... args) {
    switch (distance) {
    case 2: return F<2>::Run(args...);
    case 3: return F<3>::Run(args...);
    case 4: return F<4>::Run(args...);
    case 6: return F<6>::Run(args...);
    case 8: return F<8>::Run(args...);
    default: return F<1>::Run(args...);
    }
}

template <int D>
struct TUnfilter {
    static void Run(std::uint8_t type, std::uint8_t* row, const std::uint8_t* prev, std::size_t n) {
        Unfilter<D>(type, row, prev, n);
    }
};
template <int D>
struct TFilter {
    static void Run(std::uint8_t type, const std::uint8_t* row, const std::uint8_t* prev, std::uint8_t* out,
                    std::size_t n) {
        Filter<D>(type, row, prev, out, n);
    }
};
template <int D>
struct TFilterAdaptive {
    static std::uint8_t Run(const std::uint8_t* row, const std::uint8_t* prev,
                            const std::array<std::uint8_t*, kPngFilterCount>& outs, std::size_t n) {
        return FilterAdaptive<D>(row, prev, outs, n);
    }
};

}  // namespace

void UnfilterPngRow(std::uint8_t type, std::uint8_t* row, const std::uint8_t* prev, std::size_t length,
                    int distance) {
    ForDistance<TUnfilter>(distance, type, row, prev, length);
}

void FilterPngRow(std::uint8_t type, const std::uint8_t* row, const std::uint8_t* prev, std::uint8_t* out,
                  std::size_t length, int distance) {
    ForDistance<TFilter>(distance, type, row, prev, out, length);
}

std::uint8_t FilterPngRowAdaptive(const std::uint8_t* row, const std::uint8_t* prev,
                                  const std::array<std::uint8_t*, kPngFilterCount>& outs, std::size_t length,
                                  int distance) {
    return ForDistance<TFilterAdaptive>(distance, row, prev, outs, length);
}

}  // namespace imaging::detail
