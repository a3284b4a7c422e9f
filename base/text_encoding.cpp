/*
 * Converts text between UTF-8, Windows-1252 and UTF-16 by way of single code points. Everything
 * that reads UTF-8 goes through one decoder, which advances by at least one byte per call, so the
 * loops over it end on malformed input too. Bad input is replaced, not reported: U+FFFD stands in
 * for it, and "?" where the target is Windows-1252. The byte-order variants only split or join
 * units around the UTF-16 conversions.
 */
#include "base/text_encoding.h"

#include <array>
#include <cstdint>

namespace base {
namespace {

// Unicode of the bytes 0x80..0x9F; the rest of Windows-1252 equals Latin-1.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

// Writes one to four bytes by the size of c: U+20AC takes the third branch and gives E2 82 AC.
// Surrogates are not checked here, so callers must replace them beforehand.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one code point at i and advances; malformed input gives U+FFFD
// and consumes one byte.
char32_t NextCodePoint(std::string_view s, std::size_t& i) {
    auto b0 = static_cast<std::uint8_t>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    // The count of bytes after the lead byte. A continuation byte (10xxxxxx) or one from 0xF8 up
    // cannot start a character and gives -1.
    int extra = (b0 & 0xE0) == 0xC0 ? 1 : (b0 & 0xF0) == 0xE0 ? 2 : (b0 & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || s.size() - i <= static_cast<std::size_t>(extra)) {  // truncated sequence
        ++i;
        return 0xFFFD;
    }
    // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra
    // bytes.
    char32_t c = b0 & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        auto b = static_cast<std::uint8_t>(s[i + static_cast<std::size_t>(k)]);
        // Only the lead byte is consumed, so the byte that broke the sequence is decoded afresh:
        // C3 41 gives U+FFFD and then "A".
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (b & 0x3F);
    }
    static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (C0 80 decodes to 0, below the 0x80 that two bytes must reach),
    // values past the Unicode range, and surrogates, which belong to UTF-16 alone.
    if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += static_cast<std::size_t>(extra) + 1;
    return c;
}

}  // namespace

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    // A lower bound: bytes from 0x80 up grow to two or three, and the string then reallocates.
    out.reserve(ansi.size());
    for (char ch : ansi) {
        auto b = static_cast<std::uint8_t>(ch);
        char32_t c = (b >= 0x80 && b <= 0x9F) ? kHighControls[b - 0x80] : b;
        AppendUtf8(out, c);
    }
    return out;
}

bool IsUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t start = i;
        // A malformed sequence gives U+FFFD for its first byte alone; the
        // character itself, well-formed, takes three.
        if (NextCodePoint(bytes, i) == 0xFFFD && i == start + 1) return false;
    }
    return true;
}

std::string UnknownTextToUtf8(std::string_view bytes) {
    // A lone E9 at the end of a text is a lead byte without its two followers, so the text is read
    // as Windows-1252 and the byte becomes C3 A9. Pure ASCII and empty text count as UTF-8 and
    // stay as they are.
    return IsUtf8(bytes) ? std::string(bytes) : AnsiToUtf8(bytes);
}

std::string Utf8ToAnsi(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = NextCodePoint(utf8, i);
        // U+0080..U+009F are left to the table, since most bytes of that range mean other
        // characters: U+20AC is found at index 0 and becomes byte 0x80, while U+0080 has no entry
        // and becomes "?".
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += static_cast<char>(c);
            continue;
        }
        char mapped = '?';
        for (std::size_t k = 0; k < kHighControls.size(); ++k)
            if (kHighControls[k] == c) mapped = static_cast<char>(0x80 + k);
        out += mapped;
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = NextCodePoint(utf8, i);
        if (c >= 0x10000) {
            // The 20 bits left are split in two halves of ten: U+1F600 leaves 0xF600, giving D83D
            // and DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        // A high surrogate counts only with a low one right after it, and the pair uses up two
        // units. Any other surrogate becomes U+FFFD, so AppendUtf8 is never handed one.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::size_t Utf16Length(std::string_view utf8) {
    std::size_t n = 0;
    // Equals the size of Utf8ToUtf16's result without building it; each malformed byte counts as
    // one unit.
    for (std::size_t i = 0; i < utf8.size();) n += NextCodePoint(utf8, i) >= 0x10000 ? 2 : 1;
    return n;
}

std::vector<std::uint8_t> Utf8ToUtf16Bytes(std::string_view utf8, bool bigEndian) {
    const std::u16string units = Utf8ToUtf16(utf8);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(units.size() * 2);
    for (const char16_t unit : units) {
        const auto high = static_cast<std::uint8_t>(unit >> 8);
        const auto low = static_cast<std::uint8_t>(unit & 0xFF);
        // U+20AC is stored as 20 AC in big-endian order and as AC 20 otherwise.
        bytes.push_back(bigEndian ? high : low);
        bytes.push_back(bigEndian ? low : high);
    }
    return bytes;
}

std::string Utf16BytesToUtf8(std::span<const std::uint8_t> bytes, bool bigEndian) {
    // Halving rounds down, which keeps index 2 * i + 1 inside bytes when their number is odd. A
    // leading byte order mark is not removed; read in its own order it stays in the text as
    // U+FEFF.
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        const unsigned first = bytes[2 * i];
        const unsigned second = bytes[2 * i + 1];
        units[i] = static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    }
    return Utf16ToUtf8(units);
}

}  // namespace base
