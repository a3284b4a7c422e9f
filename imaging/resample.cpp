#include "imaging/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/exception.h"
#include "imaging/pixel_access.h"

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

// ---- Vector helpers ------------------------------------------------------

// GCC/Clang vector types: each lane is an ordinary IEEE float operation, and
// with contraction off no multiply-add is fused, so a lane gives exactly the
// bits of the scalar expression it replaces.
using V8 = float __attribute__((vector_size(32)));
using V4 = float __attribute__((vector_size(16)));
using U8x8 = std::uint8_t __attribute__((vector_size(8)));
using U16x8 = std::uint16_t __attribute__((vector_size(16)));

template <typename T>
struct ChannelTraits;

template <>
struct ChannelTraits<std::uint8_t> {
    static constexpr float kScale = kOneDiv255;
    static float ToFloat(std::uint8_t v) { return static_cast<float>(v) * kScale; }
    static void ToFloat8(const std::uint8_t* p, V8& out) {
        U8x8 u;
        std::memcpy(&u, p, sizeof u);
        out = __builtin_convertvector(u, V8) * kScale;
    }
    static std::uint8_t FromFloat(float c) { return FloatToByte(c); }
};

template <>
struct ChannelTraits<std::uint16_t> {
    static constexpr float kScale = kOneDiv65535;
    static float ToFloat(std::uint16_t v) { return static_cast<float>(v) * kScale; }
    static void ToFloat8(const std::uint16_t* p, V8& out) {
        U16x8 u;
        std::memcpy(&u, p, sizeof u);
        out = __builtin_convertvector(u, V8) * kScale;
    }
    static std::uint16_t FromFloat(float c) { return FloatToWord(c); }
};

template <>
struct ChannelTraits<float> {
    static float ToFloat(float v) { return v; }
    static void ToFloat8(const float* p, V8& out) { std::memcpy(&out, p, sizeof out); }
    static float FromFloat(float c) { return c; }
};

// line[i] += w x value(row[i]) for i < n: one contributor row of the vertical
// pass. Each element keeps its own summation order, so working eight at a
// time changes no bit.
template <typename T>
void AccumulateRow(float* line, const T* row, std::size_t n, float w) {
    std::size_t i = 0;
    const V8 wv = {w, w, w, w, w, w, w, w};
    for (; i + 8 <= n; i += 8) {
        V8 acc;
        std::memcpy(&acc, line + i, sizeof acc);
        V8 px;
        ChannelTraits<T>::ToFloat8(row + i, px);
        acc = acc + wv * px;
        std::memcpy(line + i, &acc, sizeof acc);
    }
    for (; i < n; ++i) line[i] += w * ChannelTraits<T>::ToFloat(row[i]);
}

// ---- Row layouts ---------------------------------------------------------

// How a pixel's values sit in memory: Stride values of T per pixel, all of
// them summed (a filler byte is summed too and never written back). Store
// writes a summed pixel the way the format's float writer does.
enum class TWriteKind { Color, Gray, Float };

template <typename T, int Stride, int Stored, TWriteKind Kind>
struct TRowLayout {
    using Channel = T;
    static constexpr int kStride = Stride;

    static void Store(T* out, const float* acc) {
        if constexpr (Kind == TWriteKind::Gray) {
            // The writer turns colour into grey with the weights even though
            // red, green and blue are the same sum here.
            const float v = acc[0];
            out[0] = ChannelTraits<T>::FromFloat(GrayOfFloats(v, v, v));
            if constexpr (Stored == 2) out[1] = ChannelTraits<T>::FromFloat(acc[1]);
        } else {
            for (int ch = 0; ch < Stored; ++ch) out[ch] = ChannelTraits<T>::FromFloat(acc[ch]);
        }
    }
};

// Horizontal pass of one destination row: out pixel m is the weighted sum of
// the line pixels its cluster names, per channel, in cluster order.
template <typename Layout>
void HorizontalPass(const float* line, const TFlatTable& table, typename Layout::Channel* out,
                    std::int32_t dstWidth) {
    constexpr int n = Layout::kStride;
    for (std::int32_t m = 0; m < dstWidth; ++m) {
        const std::int32_t first = table.First[m];
        const std::int32_t last = table.First[m + 1];
        float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if constexpr (n >= 3) {
            // The line carries one float of padding, so a four-lane load at
            // the last pixel stays inside it; the extra lane is never stored.
            V4 sum = {0.0f, 0.0f, 0.0f, 0.0f};
            for (std::int32_t k = first; k < last; ++k) {
                const float w = table.Weight[k];
                V4 px;
                std::memcpy(&px, line + static_cast<std::size_t>(table.Pos[k]) * n, sizeof px);
                sum = sum + V4{w, w, w, w} * px;
            }
            std::memcpy(acc, &sum, sizeof acc);
        } else {
            for (std::int32_t k = first; k < last; ++k) {
                const float w = table.Weight[k];
                const float* px = line + static_cast<std::size_t>(table.Pos[k]) * n;
                for (int ch = 0; ch < n; ++ch) acc[ch] += w * px[ch];
            }
        }
        Layout::Store(out + static_cast<std::size_t>(m) * n, acc);
    }
}

struct TStretchArea {
    std::int32_t SrcX, SrcY, SrcWidth, SrcHeight;
    std::int32_t DstX, DstY, DstWidth, DstHeight;
};

template <typename Layout>
void KernelStretchRows(const TImageData& src, TImageData& dst, const TStretchArea& a, const TMappingTable& vertical,
                       const TFlatTable& horizontal, std::int32_t minX, std::int32_t maxX) {
    using T = typename Layout::Channel;
    constexpr int n = Layout::kStride;
    const auto cols = static_cast<std::size_t>(maxX - minX + 1);
    std::vector<float> line(cols * n + 1, 0.0f);
    const T* srcBits = reinterpret_cast<const T*>(src.Bits.data());
    T* dstBits = reinterpret_cast<T*>(dst.Bits.data());
    const auto srcRowLen = static_cast<std::size_t>(src.Width) * n;
    const auto dstRowLen = static_cast<std::size_t>(dst.Width) * n;
    for (std::int32_t k = 0; k < a.DstHeight; ++k) {
        std::fill(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(cols * n), 0.0f);
        for (const TPointRec& p : vertical[k]) {
            const T* row = srcBits + static_cast<std::size_t>(p.Pos) * srcRowLen + static_cast<std::size_t>(minX) * n;
            AccumulateRow(line.data(), row, cols * n, p.Weight);
        }
        T* out = dstBits + static_cast<std::size_t>(a.DstY + k) * dstRowLen + static_cast<std::size_t>(a.DstX) * n;
        HorizontalPass<Layout>(line.data(), horizontal, out, a.DstWidth);
    }
}

// Every other plain format: the format's own float reader and writer per
// pixel. Slower, but these formats are rare as resize sources.
void KernelStretchGeneric(const TImageData& src, TImageData& dst, const TStretchArea& a,
                          const TMappingTable& vertical, const TFlatTable& horizontal, std::int32_t minX,
                          std::int32_t maxX, const TImageFormatInfo& info) {
    const auto cols = static_cast<std::size_t>(maxX - minX + 1);
    const auto bpp = static_cast<std::size_t>(info.BytesPerPixel);
    std::vector<TColorFPRec> line(cols);
    const TColor32Rec* srcPalette = PaletteOf(src);
    const TColor32Rec* dstPalette = PaletteOf(dst);
    for (std::int32_t k = 0; k < a.DstHeight; ++k) {
        std::fill(line.begin(), line.end(), TColorFPRec{});
        for (const TPointRec& p : vertical[k]) {
            const std::uint8_t* row =
                src.Bits.data() + (static_cast<std::size_t>(p.Pos) * static_cast<std::size_t>(src.Width) +
                                   static_cast<std::size_t>(minX)) * bpp;
            for (std::size_t c = 0; c < cols; ++c) {
                const TColorFPRec px = info.GetPixelFP(row + c * bpp, info, srcPalette);
                TColorFPRec& l = line[c];
                l.B += p.Weight * px.B;
                l.G += p.Weight * px.G;
                l.R += p.Weight * px.R;
                l.A += p.Weight * px.A;
            }
        }
        std::uint8_t* out = dst.Bits.data() + (static_cast<std::size_t>(a.DstY + k) * static_cast<std::size_t>(dst.Width) +
                                               static_cast<std::size_t>(a.DstX)) * bpp;
        for (std::int32_t m = 0; m < a.DstWidth; ++m) {
            TColorFPRec sum;
            for (std::int32_t i = horizontal.First[m]; i < horizontal.First[m + 1]; ++i) {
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

    // The format is chosen once; each layout gets its own compiled loops.
    using U8 = std::uint8_t;
    using U16 = std::uint16_t;
    using enum TWriteKind;
    switch (info.Format) {
        case ifGray8: KernelStretchRows<TRowLayout<U8, 1, 1, Gray>>(src, dst, area, vertical, flat, minX, maxX); break;
        case ifA8Gray8: KernelStretchRows<TRowLayout<U8, 2, 2, Gray>>(src, dst, area, vertical, flat, minX, maxX); break;
        case ifR8G8B8: KernelStretchRows<TRowLayout<U8, 3, 3, Color>>(src, dst, area, vertical, flat, minX, maxX); break;
        case ifA8R8G8B8: KernelStretchRows<TRowLayout<U8, 4, 4, Color>>(src, dst, area, vertical, flat, minX, maxX); break;
        case ifX8R8G8B8: KernelStretchRows<TRowLayout<U8, 4, 3, Color>>(src, dst, area, vertical, flat, minX, maxX); break;
        case ifGray16: KernelStretchRows<TRowLayout<U16, 1, 1, Gray>>(src, dst, area, vertical, flat, minX, maxX); break;
        case ifA16Gray16: KernelStretchRows<TRowLayout<U16, 2, 2, Gray>>(src, dst, area, vertical, flat, minX, maxX); break;
        // Red and blue swap on both read and write, so swapped twins share the loops.
        case ifR16G16B16:
        case ifB16G16R16: KernelStretchRows<TRowLayout<U16, 3, 3, Color>>(src, dst, area, vertical, flat, minX, maxX); break;
        case ifA16R16G16B16:
        case ifA16B16G16R16: KernelStretchRows<TRowLayout<U16, 4, 4, Color>>(src, dst, area, vertical, flat, minX, maxX); break;
        case ifR32F: KernelStretchRows<TRowLayout<float, 1, 1, Float>>(src, dst, area, vertical, flat, minX, maxX); break;
        case ifR32G32B32F:
        case ifB32G32R32F: KernelStretchRows<TRowLayout<float, 3, 3, Float>>(src, dst, area, vertical, flat, minX, maxX); break;
        case ifA32R32G32B32F:
        case ifA32B32G32R32F: KernelStretchRows<TRowLayout<float, 4, 4, Float>>(src, dst, area, vertical, flat, minX, maxX); break;
        default: KernelStretchGeneric(src, dst, area, vertical, flat, minX, maxX, info); break;
    }
}

}  // namespace imaging
