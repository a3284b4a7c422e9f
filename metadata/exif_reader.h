#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/strings.h"

namespace metadata {

/// Appends the EXIF block of a JPEG file to list as "Name=Value" lines (the
/// image information list) and answers true when the whole walk succeeded.
/// Answers false, never raises, for a file that cannot be read, is no JPEG,
/// ends inside its marker chain or has no usable EXIF block; lines gathered
/// before a failing walk stay in the list. Reads the file once (at most
/// 64 KiB in the usual case) and keeps no state between calls.
bool ReadExifInfo(const std::string& fileName, base::TStringList& list);

/// ReadExifInfo for a whole JPEG file held in memory.
bool ReadExifInfoFromMemory(std::span<const std::uint8_t> jpeg, base::TStringList& list);

/// A fraction text in its shortest form: "72/1" gives "72", "720/10" gives
/// "72", "10/2500" gives "1/250"; texts that do not simplify stay as they are.
std::string SimplifyFraction(std::string_view text);

/// The quotient of a fraction text with at most five decimals and no
/// trailing zeros ("28/10" gives "2.8", "50/1" gives "50"). Digits are read
/// around the first "/"; a zero divisor counts as 1. Raises EConvertError
/// when either side has no digits.
std::string FractionToDecimal(std::string_view text);

}  // namespace metadata
