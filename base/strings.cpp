/*
 * Cuts, parses, rounds and compares short texts with functions that keep no state. The integer
 * parsers are layered: the 64-bit one decides what counts as a number, the 32-bit one narrows its
 * range, and the one with a default replaces a failure. A parse that fails answers an empty
 * optional, whereas rounding throws or clamps. Case folding touches ASCII letters alone, so the
 * bytes of multi-byte UTF-8 characters pass through unchanged.
 */
#include "base/strings.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/exception.h"

namespace base {

std::string Copy(std::string_view s, std::int64_t index, std::int64_t count) {
    // Moving the index up does not shorten count: Copy("abc", -1, 2) gives "ab".
    if (index < 1) index = 1;
    auto size = static_cast<std::int64_t>(s.size());
    if (index > size || count <= 0) return {};
    // The index now lies in 1..size, so this is at least 1. Copy("abcdef", 5, 10) has 6 - 5 + 1 =
    // 2 available and gives "ef".
    std::int64_t available = size - index + 1;
    if (count > available) count = available;
    return std::string(s.substr(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count)));
}

std::optional<std::int64_t> TryStrToInt64(std::string_view s) {
    if (s.empty()) return std::nullopt;
    bool negative = false;
    std::size_t i = 0;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        i = 1;
    }
    if (i == s.size()) return std::nullopt;
    std::uint64_t value = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c < '0' || c > '9') return std::nullopt;
        // Checked before multiplying, so that value * 10 + 9 still fits 64 unsigned bits; anything
        // rejected here is far beyond the signed range anyway.
        if (value > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    constexpr std::uint64_t maxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        // The negative side reaches one further, to 9223372036854775808. That magnitude has no
        // positive int64 to negate, so it is answered as the minimum directly.
        if (value > maxPositive + 1) return std::nullopt;
        return value == maxPositive + 1 ? std::numeric_limits<std::int64_t>::min()
                                        : -static_cast<std::int64_t>(value);
    }
    if (value > maxPositive) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

std::optional<std::int32_t> TryStrToInt(std::string_view s) {
    auto v = TryStrToInt64(s);
    if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

std::int32_t StrToIntDef(std::string_view s, std::int32_t def) {
    auto v = TryStrToInt(s);
    return v ? *v : def;
}

std::optional<double> TryStrToFloat(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::string_view body = s;
    // from_chars accepts a leading minus but no plus.
    if (body[0] == '+') body.remove_prefix(1);
    if (body.empty()) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    // Requiring end at the last byte rejects trailing text such as "1.5x"; from_chars also parses
    // "inf" and "nan", which isfinite turns away.
    if (ec != std::errc() || end != body.data() + body.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::int64_t Round(double value) {
    // The bound is 2^63 as a double: it does not fit int64, but -2^63 does, hence >= on one side
    // and < on the other.
    if (!std::isfinite(value) || value >= 9.2233720368547758e18 || value < -9.2233720368547758e18)
        throw EConvertError("Invalid floating point operation: cannot round " + std::to_string(value));
    return static_cast<std::int64_t>(std::nearbyint(value));  // default rounding mode: halves to even
}

std::int32_t RoundClamp32(double value) {
    // NaN would fail both comparisons below and reach the cast, which is undefined for it.
    // Infinities are clamped like other large values.
    if (std::isnan(value)) return 0;
    double r = std::nearbyint(value);
    if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

std::string Trim(std::string_view s) {
    // The casts matter where char is signed: bytes from 0x80 up would be negative and be trimmed
    // as blanks.
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return std::string(s.substr(b, e - b));
}

std::string UpperCase(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return r;
}

std::string LowerCase(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return r;
}

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

bool StartsText(std::string_view prefix, std::string_view s) {
    return s.size() >= prefix.size() && SameText(prefix, s.substr(0, prefix.size()));
}

bool EndsText(std::string_view suffix, std::string_view s) {
    // The size test must come first, or the unsigned subtraction would wrap and substr would
    // throw. An empty suffix matches every text.
    return s.size() >= suffix.size() && SameText(suffix, s.substr(s.size() - suffix.size()));
}

}  // namespace base
