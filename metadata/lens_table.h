#pragma once

#include <span>
#include <string_view>

namespace metadata {

namespace detail {

/// One Nikon-mount lens: its eight identification bytes as upper-case hex
/// pairs joined by single blanks, and the name printed on the lens.
struct TLensRow {
    std::string_view Key;
    std::string_view Name;
};

/// Every row, sorted by key with no key twice.
std::span<const TLensRow> LensRows();

}  // namespace detail

/// The lens name for a key such as "2C 48 6A 6A 18 18 27 02"; empty when the
/// table has no such key (the comparison is exact, case included).
std::string_view LookupLensName(std::string_view key);

}  // namespace metadata
