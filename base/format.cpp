/*
 * Fills text templates from typed arguments and writes numbers independently of the user's locale.
 * Format walks the template once: it copies plain characters, parses each specifier, picks its
 * argument, lets a helper turn that into a piece, pads the piece and appends it. Floating-point
 * values pass through one conversion routine, on top of which the fixed and general forms apply
 * their own rules. A bad specifier or argument leaves by exception, so a partly filled text is
 * never returned. No state is kept between calls.
 */
#include "base/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/exception.h"

namespace base {
namespace {

// Being noreturn matters to Format: the branches that end here leave v or piece unset, and control
// must not continue past them.
[[noreturn]] void Fail(std::string_view pattern, const char* why) {
    throw EConvertError("Format '" + std::string(pattern) + "' invalid or incompatible with argument (" +
                        why + ")");
}

// printf would follow the user's LC_NUMERIC and write "12,3"; to_chars never does.
// The exponent letter is written upper case ("1.5E+20"), as everywhere here.
std::string ToChars(double value, std::chars_format form, int precision) {
    // NaN and infinity get fixed words here, because to_chars would write them in lower case.
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    // The cap keeps the longest fixed text inside buf: a sign, 309 integer digits, the point and
    // 300 decimals make 611 characters.
    if (precision > 300) precision = 300;
    char buf[700];
    auto result = std::to_chars(buf, buf + sizeof buf, value, form, precision);
    if (result.ec != std::errc()) return "?";
    std::string text(buf, result.ptr);
    for (char& c : text)
        if (c == 'e') c = 'E';
    return text;
}

std::string GroupThousands(const std::string& digits) {
    // digits: optional '-', integer digits, optional fraction starting at '.'
    std::size_t start = (!digits.empty() && digits[0] == '-') ? 1 : 0;
    std::size_t dot = digits.find('.');
    // Without a fraction dot becomes the text's length, so the final substr(dot) is empty instead
    // of out of range.
    if (dot == std::string::npos) dot = digits.size();
    std::string out = digits.substr(0, start);
    std::size_t intLen = dot - start;
    for (std::size_t i = 0; i < intLen; ++i) {
        // A comma goes in wherever the number of integer digits still to come is a multiple of
        // three: 1234567.5 gets one before 2 and one before 5, giving 1,234,567.5. Testing i > 0
        // keeps 123456 from starting with a comma.
        if (i > 0 && (intLen - i) % 3 == 0) out += ',';
        out += digits[start + i];
    }
    out += digits.substr(dot);
    return out;
}

std::string IntegerText(std::int64_t value, int minDigits) {
    // Negating in unsigned arithmetic also works for the smallest 64-bit value, whose positive
    // counterpart does not fit a signed one.
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string digits = std::to_string(magnitude);
    // The sign is not counted as a digit: -5 with three digits becomes -005. A negative minDigits,
    // Format's mark for no precision, adds nothing.
    if (minDigits > 0 && static_cast<int>(digits.size()) < minDigits)
        digits.insert(0, static_cast<std::size_t>(minDigits) - digits.size(), '0');
    return value < 0 ? "-" + digits : digits;
}

std::string HexText(std::uint64_t value, int minDigits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(value));
    std::string digits = buf;
    if (minDigits > 0 && static_cast<int>(digits.size()) < minDigits)
        digits.insert(0, static_cast<std::size_t>(minDigits) - digits.size(), '0');
    return digits;
}

std::string GeneralText(double value, int precision) {
    // Here precision means significant digits. Anything outside 1 to 18, including the -1 for a
    // missing precision, becomes 15.
    if (precision <= 0 || precision > 18) precision = 15;
    std::string text = ToChars(value, std::chars_format::general, precision);
    // The exponent is written without "+" and without leading zeros ("1E20").
    std::size_t e = text.find('E');
    if (e != std::string::npos) {
        std::string mantissa = text.substr(0, e);
        std::string exponent = text.substr(e + 1);
        bool negative = !exponent.empty() && exponent[0] == '-';
        // Skips the sign and leading zeros in one step: "+20" leaves 20 and "-05" leaves 5, with
        // the minus put back below, so 1E-05 ends as 1E-5. An exponent of zeros alone becomes 0.
        std::size_t first = exponent.find_first_not_of("+-0");
        exponent = first == std::string::npos ? "0" : exponent.substr(first);
        text = mantissa + "E" + (negative ? "-" : "") + exponent;
    }
    return text;
}

}  // namespace

std::string FormatFixed(double value, int decimals, bool groupThousands) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    std::string text = ToChars(value, std::chars_format::fixed, decimals);
    // The test looks at the rounded text, not the value: with two decimals -0.001 becomes 0.00,
    // while -0.006 rounds to -0.01 and keeps its sign.
    if (text == "-0" || text.find_first_not_of("-0.") == std::string::npos) {
        if (!text.empty() && text[0] == '-') text.erase(0, 1);  // no "-0.00"
    }
    return groupThousands ? GroupThousands(text) : text;
}

std::string Format(std::string_view pattern, std::initializer_list<FormatArg> args) {
    std::vector<const FormatArg*> list;
    // Pointers are enough, since the initializer list outlives the call, and they spare copying
    // the texts.
    for (const FormatArg& a : args) list.push_back(&a);

    std::string out;
    // Index of the argument the next specifier takes, counted from 0. An explicit index moves it
    // for the later specifiers too: "%1:s %s" takes arguments 1 and 2.
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < pattern.size()) {
        char c = pattern[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        ++i;
        if (i < pattern.size() && pattern[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        auto readNumber = [&](int& value) {
            bool any = false;
            value = 0;
            while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') {
                // Growth stops once the value reaches 100000, so it never exceeds 999999 and
                // cannot overflow; the remaining digits are still consumed.
                if (value < 100000) value = value * 10 + (pattern[i] - '0');
                ++i;
                any = true;
            }
            return any;
        };
        std::size_t save = i;
        int number = 0;
        // Digits after "%" may be an index or a width, and only a following colon tells which. In
        // "%5d" there is none, so the position goes back and 5 is read again as the width.
        if (readNumber(number) && i < pattern.size() && pattern[i] == ':') {
            next = static_cast<std::size_t>(number);
            ++i;
        } else {
            i = save;
        }
        bool left = false;
        if (i < pattern.size() && pattern[i] == '-') {
            left = true;
            ++i;
        }
        int width = 0;
        readNumber(width);
        int precision = -1;
        if (i < pattern.size() && pattern[i] == '.') {
            ++i;
            // A point without digits sets the precision to 0, unlike no point at all, which leaves
            // -1: "%.s" gives an empty text and "%s" the whole one.
            readNumber(precision);
        }
        if (i >= pattern.size()) Fail(pattern, "unterminated specifier");
        char type = static_cast<char>(pattern[i] | 0x20);  // types are case-insensitive
        ++i;
        // Also catches an explicit index beyond the list, before it is used.
        if (next >= list.size()) Fail(pattern, "missing argument");
        const FormatArg& arg = *list[next++];
        using K = FormatArg::Kind;
        std::string piece;
        switch (type) {
        case 'd':
            if (arg.GetKind() == K::Integer) piece = IntegerText(arg.Int(), precision);
            else if (arg.GetKind() == K::Unsigned) {
                piece = std::to_string(arg.UInt());
                if (precision > 0 && static_cast<int>(piece.size()) < precision)
                    piece.insert(0, static_cast<std::size_t>(precision) - piece.size(), '0');
            } else Fail(pattern, "%d needs an integer");
            break;
        case 'u':
            if (arg.GetKind() == K::Unsigned) {
                piece = std::to_string(arg.UInt());
            } else if (arg.GetKind() == K::Integer) {
                // A signed argument is read as an unsigned 32-bit number: -1 is written as
                // 4294967295.
                piece = std::to_string(static_cast<std::uint32_t>(arg.Int()));
            } else Fail(pattern, "%u needs an integer");
            if (precision > 0 && static_cast<int>(piece.size()) < precision)
                piece.insert(0, static_cast<std::size_t>(precision) - piece.size(), '0');
            break;
        case 'x':
            if (arg.GetKind() == K::Unsigned) piece = HexText(arg.UInt(), precision);
            else if (arg.GetKind() == K::Integer)
                // Negative 32-bit values show their two's complement in 8 digits.
                piece = HexText(arg.Int() < 0 && arg.Int() >= INT32_MIN
                                    ? static_cast<std::uint32_t>(arg.Int())
                                    : static_cast<std::uint64_t>(arg.Int()),
                                precision);
            else Fail(pattern, "%x needs an integer");
            break;
        case 'e': case 'f': case 'g': case 'n': case 'm': {
            double v;
            if (arg.GetKind() == K::Float) v = arg.Float();
            else if (arg.GetKind() == K::Integer) v = static_cast<double>(arg.Int());
            else if (arg.GetKind() == K::Unsigned) v = static_cast<double>(arg.UInt());
            else Fail(pattern, "a number is needed");
            if (type == 'f') piece = FormatFixed(v, precision < 0 ? 2 : precision, false);
            else if (type == 'n' || type == 'm') piece = FormatFixed(v, precision < 0 ? 2 : precision, true);
            else if (type == 'g') piece = GeneralText(v, precision);
            else {
                // The precision counts all significant digits, while to_chars counts those after
                // the point, hence the minus one: "%.3e" turns 1234.5 into 1.23E+03. Without a
                // precision there are 15 digits.
                piece = ToChars(v, std::chars_format::scientific, precision < 0 ? 14 : (precision > 0 ? precision - 1 : 0));
            }
            break;
        }
        case 's':
            if (arg.GetKind() != K::Text) Fail(pattern, "%s needs a text");
            piece = arg.Text();
            // The precision only shortens, and it counts bytes.
            if (precision >= 0 && static_cast<std::size_t>(precision) < piece.size())
                piece.resize(static_cast<std::size_t>(precision));
            break;
        case 'p':
            if (arg.GetKind() != K::Pointer) Fail(pattern, "%p needs a pointer");
            // Two hex digits for each byte of a pointer, so the addresses have the same length
            // throughout.
            piece = HexText(reinterpret_cast<std::uintptr_t>(arg.Pointer()), 2 * static_cast<int>(sizeof(void*)));
            break;
        default:
            Fail(pattern, "unknown type");
        }
        // The width is a minimum: a longer piece is kept whole. With width 5, 42 gets three
        // spaces, in front or, after "-", behind.
        if (static_cast<int>(piece.size()) < width) {
            std::string pad(static_cast<std::size_t>(width) - piece.size(), ' ');
            piece = left ? piece + pad : pad + piece;
        }
        out += piece;
    }
    return out;
}

}  // namespace base
