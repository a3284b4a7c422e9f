#pragma once

// The row filters of PNG data and the interlacing passes. Decoding runs
// these once per row of every PNG, so each filter is specialised for the
// filter distance (bytes per complete pixel, 1..8) and never calls out per byte.

#include <array>
#include <cstddef>
#include <cstdint>

namespace imaging::detail {

/// Filter types as stored in the first byte of each row.
enum TPngFilter : std::uint8_t { kFilterNone = 0, kFilterSub = 1, kFilterUp = 2, kFilterAverage = 3, kFilterPaeth = 4 };
inline constexpr int kPngFilterCount = 5;

/// One pass of the seven-pass interlacing: first column and row, steps.
struct TAdam7Pass {
    std::int32_t X0, Y0, DX, DY;
};
inline constexpr std::array<TAdam7Pass, 7> kAdam7Passes = {
    {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};

/// Columns (rows) of an image of size pixels that a pass with first
/// position start and step step covers; 0 when it covers none.
constexpr std::int64_t Adam7Span(std::int64_t size, std::int32_t start, std::int32_t step) {
    return size > start ? (size - start + step - 1) / step : 0;
}

/// Undoes filter type on the length bytes of row, in place. prev is the row
/// above, already unfiltered (zeros above the first row); distance is the
/// bytes per complete pixel, 1..8. A type beyond Paeth leaves the row zero.
void UnfilterPngRow(std::uint8_t type, std::uint8_t* row, const std::uint8_t* prev, std::size_t length,
                    int distance);

/// Writes row filtered by type (None..Paeth) against prev into out.
void FilterPngRow(std::uint8_t type, const std::uint8_t* row, const std::uint8_t* prev, std::uint8_t* out,
                  std::size_t length, int distance);

/// Filters row with all five types in one pass into outs[type] and answers
/// the type whose bytes, taken as signed values, have the smallest sum of
/// absolute values (the lower type on a tie).
std::uint8_t FilterPngRowAdaptive(const std::uint8_t* row, const std::uint8_t* prev,
                                  const std::array<std::uint8_t*, kPngFilterCount>& outs, std::size_t length,
                                  int distance);

}  // namespace imaging::detail
