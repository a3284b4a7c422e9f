// The advanced filter catalogue. Stored filter chains name rows by id and
// rely on these kernels, so rows are only ever added.

#include <algorithm>
#include <array>

#include "app/filters/filter_catalogue.h"

namespace app {

namespace {

using imaging::TConvolutionFilter3x3;
using imaging::TConvolutionFilter5x5;
using enum TFilterKind;

// clang-format off
constexpr TCustomFilterGroup kGroups[] = {
    // idg  name
    {1, "Basic filters"},
    {5, "Position and size"},
    {2, "Edge detection"},
    {3, "Colors"},
    {4, "Frames"},
};
// clang-format on

// A row as written below: the plain kernel, before scaling.
struct TRawRow {
    std::int16_t id;
    TFilterKind tp;
    std::uint8_t prio;
    std::uint8_t idg;
    std::uint8_t skip;
    std::string_view name;
    std::array<std::int32_t, 25> weights{};  // 9 used by a 3 x 3 kernel
    std::int32_t divisor = 0;
    float bias = 0.0f;
};

// Bias 240/255 as a 32-bit float, as the quick filter "Trace contour" has it.
constexpr float kTraceBias = 240.0f / 255.0f;

// clang-format off
constexpr TRawRow kRawRows[] = {
    // p display priority, g group, s 1 = never offered
    // id tp               p  g  s  name                  weights row by row, divisor, bias
    {12,  Kernel3x3,       1, 1, 0, "Sharpen",            {-1, -1, -1, -1, 20, -1, -1, -1, -1}, 12},
    {11,  Kernel3x3,       3, 1, 1, "Average smoothing",  {1, 1, 1, 1, 1, 1, 1, 1, 1}, 9},
    {10,  Kernel3x3,       1, 1, 0, "Gaussian smoothing", {1, 2, 1, 2, 4, 2, 1, 2, 1}, 16},
    {13,  Kernel5x5,       1, 1, 0, "Glow",               {1, 2, 2, 2, 1,  2, 0, 0, 0, 2,  2, 0, -20, 0, 2,
                                                            2, 0, 0, 0, 2,  1, 2, 2, 2, 1}, 8},
    {19,  CenterFocus,     1, 1, 0, "Center focus"},
    {24,  Kernel3x3,       1, 2, 0, "Edge Enhancement",   {-1, -2, -1, -2, 16, -2, -1, -2, -1}, 4},
    {25,  Kernel3x3,       9, 2, 0, "Horizontal Edge",    {1, 2, 1, 0, 0, 0, -1, -2, -1}, 1},
    {26,  Kernel3x3,       9, 2, 0, "Vertical Edge",      {-1, 0, 1, -2, 0, 2, -1, 0, 1}, 1},
    {27,  Kernel3x3,       9, 2, 0, "Kirsh Horizontal",   {5, 5, 5, -3, 0, -3, -3, -3, -3}, 1},
    {28,  Kernel3x3,       9, 2, 0, "Kirsh Vertical",     {5, -3, -3, 5, 0, -3, 5, -3, -3}, 1},
    {29,  Kernel3x3,       9, 2, 0, "Laplace Edge",       {-1, -1, -1, -1, 8, -1, -1, -1, -1}, 1},
    {41,  Kernel3x3,       5, 1, 0, "Trace Contour",      {-6, -6, -2, -1, 32, -1, -6, -2, -6}, 4, kTraceBias},
    {42,  Kernel3x3,       5, 1, 0, "Negative",           {0, 0, 0, 0, -1, 0, 0, 0, 0}, 1, 1.0f},
    {43,  Kernel3x3,       5, 1, 0, "Emboss",             {2, 0, 0, 0, -1, 0, 0, 0, -1}, 1, 0.5f},
    {51,  Kernel3x3,       3, 1, 1, "Soften",             {2, 2, 2, 2, 0, 2, 2, 2, 2}, 16},
    {52,  Kernel3x3,       3, 1, 0, "Normalize",          {0, -1, 0, -1, 4, -1, 0, -1, 0}, 1},
    {53,  Kernel3x3,       1, 1, 0, "Blur",               {3, 3, 3, 3, 8, 3, 3, 3, 3}, 32},
    {99,  Kernel3x3,       9, 1, 1, "Game of Life",       {1, 1, 1, 1, 10, 1, 1, 1, 1}, 18},
    {101, BlackAndWhite,   1, 3, 0, "Black and White"},
    {102, AgedNewspaper,   1, 3, 0, "Aged Newspaper"},
    {151, PositionAndSize, 1, 5, 0, "Position and size"},
    {152, Rotate,          1, 5, 0, "Rotate"},
    {201, SimpleFrame,     1, 4, 0, "Simple"},
    {202, TemplateFrame,   1, 4, 0, "Template"},
    {254, Test,            9, 1, 1, "Test"},
};
// clang-format on
constexpr std::size_t kRows = std::size(kRawRows);

// Kernel weights and divisor times 100; the bias stays. "Average smoothing"
// then counts its centre twice (centre 200, divisor 1000).
constexpr std::array<TCustomFilterType, kRows> BuildCatalogue() {
    std::array<TCustomFilterType, kRows> rows{};
    for (std::size_t i = 0; i < kRows; ++i) {
        const TRawRow& raw = kRawRows[i];
        TCustomFilterType& row = rows[i];
        row = {raw.id, raw.tp, raw.prio, 0, raw.idg, raw.skip, raw.name, {}, {}};
        if (raw.tp == Kernel3x3) {
            for (std::size_t k = 0; k < 9; ++k) row.Kernel3x3.Kernel[k] = raw.weights[k] * 100;
            row.Kernel3x3.Divisor = raw.divisor * 100;
            row.Kernel3x3.Bias = raw.bias;
            if (raw.id == 11) {
                row.Kernel3x3.Divisor += row.Kernel3x3.Kernel[4];
                row.Kernel3x3.Kernel[4] *= 2;
            }
        } else if (raw.tp == Kernel5x5) {
            for (std::size_t k = 0; k < 25; ++k) row.Kernel5x5.Kernel[k] = raw.weights[k] * 100;
            row.Kernel5x5.Divisor = raw.divisor * 100;
            row.Kernel5x5.Bias = raw.bias;
        }
    }
    // Display ranks: rows never offered get 255, the others 0, 1, 2 ... by
    // priority, ties in catalogue order.
    std::uint8_t next = 0;
    for (std::uint8_t prio = 0; prio < 255; ++prio)
        for (TCustomFilterType& row : rows)
            if (row.skip == 0 && row.array_prio == prio) row.array_index = next++;
    for (TCustomFilterType& row : rows)
        if (row.skip != 0) row.array_index = 255;
    return rows;
}

constexpr std::array<TCustomFilterType, kRows> kCatalogue = BuildCatalogue();

constexpr bool IdsUniqueAndSmall() {
    for (std::size_t i = 0; i < kRows; ++i) {
        if (kRawRows[i].id < 0 || kRawRows[i].id > 255) return false;
        for (std::size_t j = i + 1; j < kRows; ++j)
            if (kRawRows[i].id == kRawRows[j].id) return false;
    }
    return true;
}
// A stored record keeps only the id's low byte.
static_assert(IdsUniqueAndSmall());
// Every kernel row has a kernel to apply.
static_assert(std::all_of(std::begin(kRawRows), std::end(kRawRows),
                          [](const TRawRow& r) { return (r.tp != Kernel3x3 && r.tp != Kernel5x5) || r.divisor != 0; }));
static_assert(kCatalogue[1].Kernel3x3.Kernel[4] == 200 && kCatalogue[1].Kernel3x3.Divisor == 1000);

}  // namespace

std::span<const TCustomFilterGroup> FilterGroups() { return kGroups; }

std::span<const TCustomFilterType> FilterCatalogue() { return kCatalogue; }

const TCustomFilterType* FindFilterType(std::int32_t id) {
    for (const TCustomFilterType& row : kCatalogue)
        if (row.id == id) return &row;
    return nullptr;
}

}  // namespace app
