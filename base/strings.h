#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

/// A list of texts; the image information list holds "Name=Value" lines.
using TStringList = std::vector<std::string>;

/// Count characters of s starting at the 1-based index; both are clamped to
/// the text, so an index before 1 starts at 1 and nothing past the end is read.
std::string Copy(std::string_view s, std::int64_t index, std::int64_t count);

/// A strict decimal integer: optional sign, digits only, no blanks, in range.
std::optional<std::int32_t> TryStrToInt(std::string_view s);
std::optional<std::int64_t> TryStrToInt64(std::string_view s);
/// The strict parse, or def when the text is not a number.
std::int32_t StrToIntDef(std::string_view s, std::int32_t def);

/// A decimal number with "." as the decimal point whatever the locale.
std::optional<double> TryStrToFloat(std::string_view s);

/// Nearest integer with halves to even. Raises EConvertError for NaN,
/// infinity and values outside 64-bit range.
std::int64_t Round(double value);
/// Like Round but for values that must fit 32 bits; clamps to the range.
std::int32_t RoundClamp32(double value);

/// White space (bytes up to 32) removed from both ends.
std::string Trim(std::string_view s);
/// ASCII letters upper- or lower-cased; other bytes as they are.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
/// Equal without regard to ASCII case.
bool SameText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view s);
bool EndsText(std::string_view suffix, std::string_view s);

}  // namespace base
