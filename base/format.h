#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace base {

/// One argument of Format: an integer, a floating-point number, a text or a
/// pointer. Converts implicitly so calls read like the texts they fill.
class FormatArg {
public:
    enum class Kind { Integer, Unsigned, Float, Text, Pointer };

    template <typename T>
        requires(std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, bool> &&
                 !std::is_same_v<T, char>)
    FormatArg(T v) : m_kind(Kind::Integer), m_int(v) {}
    template <typename T>
        requires(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>)
    FormatArg(T v) : m_kind(Kind::Unsigned), m_uint(v) {}
    FormatArg(bool v) : m_kind(Kind::Integer), m_int(v ? 1 : 0) {}
    FormatArg(char c) : m_kind(Kind::Text), m_text(1, c) {}
    FormatArg(double v) : m_kind(Kind::Float), m_float(v) {}
    FormatArg(float v) : m_kind(Kind::Float), m_float(v) {}
    FormatArg(const char* s) : m_kind(Kind::Text), m_text(s ? s : "") {}
    FormatArg(std::string_view s) : m_kind(Kind::Text), m_text(s) {}
    FormatArg(const std::string& s) : m_kind(Kind::Text), m_text(s) {}
    FormatArg(const void* p) : m_kind(Kind::Pointer), m_ptr(p) {}

    Kind GetKind() const { return m_kind; }
    std::int64_t Int() const { return m_int; }
    std::uint64_t UInt() const { return m_uint; }
    double Float() const { return m_float; }
    const std::string& Text() const { return m_text; }
    const void* Pointer() const { return m_ptr; }

private:
    Kind m_kind;
    std::int64_t m_int = 0;
    std::uint64_t m_uint = 0;
    double m_float = 0;
    std::string m_text;
    const void* m_ptr = nullptr;
};

/// Fills a printf-like template the way the program's texts are written:
/// "%" [index ":"] ["-"] [width] ["." precision] type, with the types
/// d u x (precision = minimum digits), e f g n m (precision = decimals;
/// n and m group thousands with ","), s (precision = maximum length),
/// p (pointer in hex) and "%%". Numbers never follow the user's locale.
/// A specifier whose argument is missing or of the wrong kind raises
/// EConvertError with the template in its message.
std::string Format(std::string_view pattern, std::initializer_list<FormatArg> args);

/// A floating-point number as fixed text with the given decimals and "."
/// as the decimal point, optionally with "," between groups of thousands.
std::string FormatFixed(double value, int decimals, bool groupThousands);

}  // namespace base
