#pragma once

// The fixed catalogue of advanced filters: their groups, names, how each is
// applied and the convolution kernels of the kernel filters. Stored filter
// chains refer to rows by id, so ids and kernels never change.

#include <cstdint>
#include <span>
#include <string_view>

#include "imaging/canvas.h"

namespace app {

/// How a catalogue row is applied.
enum class TFilterKind : std::uint8_t {
    Kernel3x3 = 3,
    Kernel5x5 = 5,
    BlackAndWhite = 17,
    AgedNewspaper = 18,
    CenterFocus = 19,
    PositionAndSize = 151,
    Rotate = 152,
    SimpleFrame = 201,
    TemplateFrame = 202,
    Test = 254,
};

/// One top-level entry of the filter tree.
struct TCustomFilterGroup {
    std::uint8_t idg;
    std::string_view name;
};

/// One catalogue row. Kernels are stored as applied: every weight and the
/// divisor are a hundred times those of the plain kernel, so intensity can
/// reshape them in whole numbers.
struct TCustomFilterType {
    std::int16_t id;
    TFilterKind tp;
    std::uint8_t array_prio;                   // display priority: lower comes first
    std::uint8_t array_index;                  // display rank; 255 = not offered
    std::uint8_t idg;                          // group
    std::uint8_t skip;                         // 1 = never offered in the tree
    std::string_view name;                     // translated when shown
    imaging::TConvolutionFilter3x3 Kernel3x3;  // tp Kernel3x3
    imaging::TConvolutionFilter5x5 Kernel5x5;  // tp Kernel5x5
};

/// The five groups in the order of the tree.
std::span<const TCustomFilterGroup> FilterGroups();
/// The 25 rows in catalogue order.
std::span<const TCustomFilterType> FilterCatalogue();
/// The row with that id, or nullptr.
const TCustomFilterType* FindFilterType(std::int32_t id);

/// The quick filter of the main window's "Filter to apply" list: for index
/// 1..13 the kernel and true, otherwise a zeroed kernel and false.
bool GetQuickFilterKernel(std::int32_t FilterIndex, imaging::TConvolutionFilter3x3& Kernel);

/// The kernel reshaped by an intensity of -100..100 (values outside are
/// taken as the nearest end): positive intensity shrinks every positive
/// weight, and the divisor with it; zero and negative intensity grow them,
/// the more the lower it goes, so the kernel tends to the identity.
imaging::TConvolutionFilter3x3 ApplyIntensity3x3(const imaging::TConvolutionFilter3x3& Kernel, std::int32_t Intensity);
imaging::TConvolutionFilter5x5 ApplyIntensity5x5(const imaging::TConvolutionFilter5x5& Kernel, std::int32_t Intensity);

}  // namespace app
