// The kernels of the main window's "Filter to apply" list, by item index.
// Stored image settings hold the index, so the order never changes.

#include "app/filters/filter_catalogue.h"

namespace app {

namespace {

using imaging::TConvolutionFilter3x3;

// clang-format off
constexpr TConvolutionFilter3x3 kQuickFilters[] = {
    // weights row by row, divisor, bias                      index item
    {{-1, -1, -1, -1, 30, -1, -1, -1, -1}, 22, 0.0f},           // 1  Sharpen slightly
    {{-1, -1, -1, -1, 20, -1, -1, -1, -1}, 12, 0.0f},           // 2  Sharpen
    {{-1, -1, -1, -1, 15, -1, -1, -1, -1}, 9, 0.0f},            // 3  Sharpen more
    {{3, 3, 3, 3, 8, 3, 3, 3, 3}, 32, 0.0f},                    // 4  Blur
    {{2, 2, 2, 2, 0, 2, 2, 2, 2}, 16, 0.0f},                    // 5  Soften
    {{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16, 0.0f},                    // 6  Gaussian average
    {{1, 2, 1, 0, 0, 0, -1, -2, -1}, 1, 0.0f},                  // 7  Sobel horizontal
    {{-1, 0, 1, -2, 0, 2, -1, 0, 1}, 1, 0.0f},                  // 8  Sobel vertical
    {{-6, -6, -2, -1, 32, -1, -6, -2, -6}, 4, 240.0f / 255.0f}, // 9  Trace contour
    {{0, 0, 0, 0, -1, 0, 0, 0, 0}, 1, 1.0f},                    // 10 Negative
    {{2, 0, 0, 0, -1, 0, 0, 0, -1}, 1, 0.5f},                   // 11 Emboss
    {{-1, -1, -1, -1, 11, -1, -1, -1, -1}, 3, 0.0f},            // 12 Sharpen extra
    {{-1, -1, -1, -1, 11, -1, -1, -1, -1}, 3, 0.0f},            // 13 Optimize: 12, then more contrast
};
// clang-format on

}  // namespace

bool GetQuickFilterKernel(std::int32_t FilterIndex, imaging::TConvolutionFilter3x3& Kernel) {
    Kernel = TConvolutionFilter3x3{{}, 0, 0.0f};
    if (FilterIndex < 1 || FilterIndex > static_cast<std::int32_t>(std::size(kQuickFilters))) return false;
    Kernel = kQuickFilters[FilterIndex - 1];
    return true;
}

}  // namespace app
