/*
 * Compares strings built by base::Format with literal results, and expects base::EConvertError
 * where directives and arguments do not fit. The last test switches the process-wide numeric
 * locale, formats, and restores the locale before it compares.
 */
#include "base/format.h"

#include <gtest/gtest.h>

#include <clocale>

#include "base/exception.h"

namespace {

using base::Format;

TEST(Format, FillsTheTextsTheProgramUses) {
    struct Case {
        std::string expected;
        std::string actual;
    };
    // Precision means digits, not a cut: "%.3d" pads 7 to 007 but leaves 1234 whole. "%n" groups
    // thousands, and a value that rounds to zero loses its minus sign, so -0.001 gives 0.00.
    const Case cases[] = {
        {"Width=10 Height=-3 Format=X8R8G8B8.",
         Format("Width=%d Height=%d Format=%s.", {10, -3, "X8R8G8B8"})},
        {"a007", Format("a%.3d", {7})},
        {"a1234", Format("a%.3d", {1234})},
        {"Size = 1,234,567 Bytes", Format("Size = %.0n %s", {1234567, "Bytes"})},
        {"by 12.50 degrees", Format("by %.2n degrees", {12.5})},
        {"-1,000.25", Format("%.2n", {-1000.25})},
        {"#0AFF10", Format("#%.2x%.2x%.2x", {10, 255, 16})},
        {"2010:05:07", Format("%.4d:%.2d:%.2d", {2010, 5, 7})},
        {"100%", Format("%d%%", {100})},
        {"[  ab][ab  ]", Format("[%4s][%-4s]", {"ab", "ab"})},
        {"b a", Format("%1:s %0:s", {"a", "b"})},
        {"1.5", Format("%g", {1.5})},
        {"1E20", Format("%g", {1e20})},
        {"0.00", Format("%.2n", {-0.001})},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.actual);
}

TEST(Format, PointerIsHex) {
    // Two hex digits per byte with no prefix, so 16 zeros where pointers have 8 bytes.
    EXPECT_EQ(std::string(2 * sizeof(void*), '0'), Format("%p", {static_cast<const void*>(nullptr)}));
}

TEST(Format, MissingOrWrongArgumentsRaise) {
    EXPECT_THROW(Format("%d %d", {1}), base::EConvertError);
    EXPECT_THROW(Format("%d", {"text"}), base::EConvertError);
    EXPECT_THROW(Format("%s", {3}), base::EConvertError);
    EXPECT_THROW(Format("abc %", {3}), base::EConvertError);
}

}  // namespace

namespace {

TEST(Format, NumbersIgnoreTheUsersLocale) {
    // Any installed locale with a decimal comma shows the fault; skip quietly
    // where none is installed.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string that the returned pointer
    // refers to.
    std::string saved = previous ? previous : "C";
    bool switched = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name)) {
            switched = true;
            break;
        }
    // 12.25 is an exact tie in binary, and one decimal gives 12.2, the even neighbour.
    std::string fixed = Format("%.2n|%.1f|%g|%e", {1234.5, 12.25, 12.3, 1.5});
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ("1,234.50|12.2|12.3|1.50000000000000E+00", fixed) << (switched ? "under a comma locale" : "");
}

}  // namespace
