#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/strings.h"

namespace metadata {

/// The N-th comma-separated field (from 0) of the value of the first line
/// that begins with prefix; empty when there is no such line, no "=" or too
/// few fields.
std::string GetListField(const base::TStringList& list, std::string_view prefix, int n);

/// GetListField as a decimal integer; 0 when empty or not a number.
int GetListFieldInt(const base::TStringList& list, std::string_view prefix, int n);

/// Appends the decoded Canon camera-settings lines ("CanonImageQuality=..."
/// and the others) from the "CanonTag0001" and "CanonTag0004" lines; a
/// field those lines do not hold (a file without a maker note holds none)
/// gives no line.
void AddCanonLines(base::TStringList& list);

/// The lens name for the value of the Nikon lens-data entry (hex pairs):
/// its version (the first four bytes, as text) places the seven numbers of
/// the identification at byte 6 ("0100") or byte 11 (later versions);
/// lensType, the maker note's lens-type entry, is the eighth. "Unknown
/// Lens: " and the key when the table lacks it or the data is enciphered
/// (versions 02xx), "Unknown Lens" when the data is too short to hold a
/// key. Without a lens type, a name that the table lists alone under the
/// seven numbers is answered.
std::string LensNameFromLensData(std::string_view lensData, std::optional<std::uint8_t> lensType = std::nullopt);

}  // namespace metadata
