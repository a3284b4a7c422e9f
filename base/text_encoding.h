#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Text inside the program is UTF-8. These convert at the borders: the ANSI
// code page of stored files and EXIF values is Windows-1252, through our own
// table (every byte decodes; the five bytes the code page leaves unassigned
// map to the C1 controls of the same value), and wide texts are UTF-16.

/// Windows-1252 bytes as UTF-8.
std::string AnsiToUtf8(std::string_view ansi);
/// UTF-8 as Windows-1252 bytes; a character with no byte becomes "?".
std::string Utf8ToAnsi(std::string_view utf8);

/// Whether the bytes are well-formed UTF-8.
bool IsUtf8(std::string_view bytes);
/// Text whose encoding nobody recorded (an EXIF ASCII value: cameras and
/// desktop programs fill it with UTF-8, older Windows tools with the ANSI
/// code page) as UTF-8: kept when it is well-formed UTF-8, which Windows-1252
/// text with accents practically never is, else read as Windows-1252.
std::string UnknownTextToUtf8(std::string_view bytes);

/// UTF-8 as UTF-16 units; malformed bytes become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
/// UTF-16 units as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);
/// UTF-8 as the bytes of UTF-16 units in either byte order, without a mark.
std::vector<std::uint8_t> Utf8ToUtf16Bytes(std::string_view utf8, bool bigEndian);
/// The bytes of UTF-16 units in either byte order as UTF-8; an odd last
/// byte is no unit and is left out.
std::string Utf16BytesToUtf8(std::span<const std::uint8_t> bytes, bool bigEndian);
/// The number of UTF-16 units of a UTF-8 text: what a "Length" of a wide
/// text counts.
std::size_t Utf16Length(std::string_view utf8);

}  // namespace base
