#pragma once

// Resizing and stretching: a nearest-neighbour copy in fixed point and a
// separable floating-point resampling with ten kernels. Each destination
// pixel's weights add up to exactly one (a flat area stays flat at every
// scale) and edge contributors are clamped into the source, so results are
// fixed to the last bit on every machine.

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/image_data.h"

namespace imaging {

/// The filter a caller asks for. Any other value selects the nearest kernel
/// of the kernel table (it still resamples, unlike rfNearest).
enum TResizeFilter : std::int32_t {
    rfNearest = 0,
    rfBilinear = 1,
    rfBicubic = 2,
    rfLanczos = 3,
};

/// A resampling kernel: the weight of a source sample at distance x.
using TFilterFunction = float (*)(float x);

float KernelNearest(float x);
float KernelLinear(float x);
float KernelCosine(float x);
float KernelHermite(float x);
float KernelQuadratic(float x);
float KernelGaussian(float x);
float KernelSpline(float x);
float KernelLanczos(float x);
float KernelMitchell(float x);
float KernelCatmullRom(float x);
/// 1 at 0, else sin(pi x) / (pi x).
float Sinc(float x);

/// One kernel with the radius beyond which it is not sampled.
struct TSamplingKernel {
    TFilterFunction Kernel = nullptr;
    float Radius = 0.0f;
};

inline constexpr int kSamplingKernelCount = 10;
inline constexpr int kKernelIndexLinear = 1;
inline constexpr int kKernelIndexLanczos = 7;
inline constexpr int kKernelIndexCatmullRom = 9;

/// The ten kernels in their fixed order (nearest, linear, cosine, hermite,
/// quadratic, gaussian, spline, lanczos, mitchell, catmull-rom). Read-only.
extern const std::array<TSamplingKernel, kSamplingKernelCount> SamplingKernels;

/// One contributor: a source column or row and its weight.
struct TPointRec {
    std::int32_t Pos = 0;
    float Weight = 0.0f;
    friend constexpr bool operator==(const TPointRec&, const TPointRec&) = default;
};
/// The contributors of one destination pixel, in ascending source order.
using TCluster = std::vector<TPointRec>;
/// One cluster per destination column (or row), counted from the start of
/// the destination range.
using TMappingTable = std::vector<TCluster>;

/// The contributors of destinations dstLow..dstHigh - 1 drawn from the source
/// span srcLow..srcHigh - 1 with the kernel of the given radius. Positions
/// outside the span are clamped into it (or, with wrapEdges, wrapped around
/// the whole source size srcImageSize), so every Pos lies inside the source.
/// Each cluster's weights are divided by their sum, which the pixel loops
/// in-order float additions then find to be exactly 1. An empty source or
/// destination span gives an empty table.
TMappingTable BuildMappingTable(std::int32_t dstLow, std::int32_t dstHigh, std::int32_t srcLow,
                                std::int32_t srcHigh, std::int32_t srcImageSize, float radius,
                                TFilterFunction kernel, bool wrapEdges);

/// The lowest and highest Pos of any contributor; false for a table without one.
bool FindMappingBounds(const TMappingTable& table, std::int32_t& minPos, std::int32_t& maxPos);

/// The kernel index rfBilinear, rfBicubic and rfLanczos resample with; 0 for
/// any other value.
int KernelIndexOf(TResizeFilter filter);

/// Copies each destination pixel of the rectangle from the source pixel its
/// 16.16 fixed-point position falls in. Both images share one plain pixel
/// format and both rectangles lie inside their images (the caller clips).
void NearestStretch(const TImageData& src, std::int32_t srcX, std::int32_t srcY, std::int32_t srcWidth,
                    std::int32_t srcHeight, TImageData& dst, std::int32_t dstX, std::int32_t dstY,
                    std::int32_t dstWidth, std::int32_t dstHeight);

/// Resamples the source rectangle into the destination rectangle with kernel
/// kernelIndex (0..9): vertical pass into a float line, then horizontal pass,
/// rounded and clamped by the format's writer. Same preconditions as
/// NearestStretch; an index outside 0..9 uses kernel 0.
void KernelStretch(const TImageData& src, std::int32_t srcX, std::int32_t srcY, std::int32_t srcWidth,
                   std::int32_t srcHeight, TImageData& dst, std::int32_t dstX, std::int32_t dstY,
                   std::int32_t dstWidth, std::int32_t dstHeight, int kernelIndex, bool wrapEdges);

/// Stretches the source rectangle into the destination rectangle, both
/// clipped to their images in proportion. Equal clipped sizes copy the pixels
/// unfiltered; indexed images always take the nearest pixel. The source is
/// converted to the destination's format where they differ (into an indexed
/// destination by its own palette); a special destination is edited through
/// A8R8G8B8; within one image the original pixels are read. False for an
/// invalid image or when nothing is left to draw;
/// EImagingError when the stretch fails (the destination is then unchanged).
bool StretchImageRect(const TImageData& srcImage, std::int32_t srcX, std::int32_t srcY, std::int32_t srcWidth,
                      std::int32_t srcHeight, TImageData& dstImage, std::int32_t dstX, std::int32_t dstY,
                      std::int32_t dstWidth, std::int32_t dstHeight, TResizeFilter filter);

/// Resizes the image to newWidth x newHeight in its own format, keeping its
/// palette, Tag and damage note. False, with nothing changed, for an invalid image or its
/// present size. A side below 1 or a size no image may have raises
/// EImagingError and keeps the image.
bool ResizeImage(TImageData& image, std::int32_t newWidth, std::int32_t newHeight, TResizeFilter filter);

/// Makes dstImage the whole image stretched to the largest size of its
/// aspect ratio inside fitWidth x fitHeight (each side at least 1), in the
/// image's format with a copy of its palette. An invalid image raises
/// EImagingError "Invalid input image.".
void FitImageInto(const TImageData& image, std::int32_t fitWidth, std::int32_t fitHeight, TImageData& dstImage,
                  TResizeFilter filter);

namespace detail {

/// The instruction sets the vertical pass has loops for; all give the same bits.
enum class TVectorLevel { Plain, Sse2, Avx2 };

/// The fastest level this machine runs.
TVectorLevel BestVectorLevel();

/// KernelStretch with the vertical pass of the given level (one the machine
/// runs), so each set of loops can be checked against the others.
void KernelStretchAt(TVectorLevel level, const TImageData& src, std::int32_t srcX, std::int32_t srcY,
                     std::int32_t srcWidth, std::int32_t srcHeight, TImageData& dst, std::int32_t dstX,
                     std::int32_t dstY, std::int32_t dstWidth, std::int32_t dstHeight, int kernelIndex,
                     bool wrapEdges);

}  // namespace detail

}  // namespace imaging
