/*
 * Helpers for the rest of the program: texts of dates, numbers and coordinates, edits of strings
 * and semicolon lists, distances on the globe, a gradient fill, settings paths and combo box
 * selections. They keep no state of their own between calls; what depends on the clock, the file
 * system or a component is asked for anew. Some build on others: coordinate texts pass through
 * DegreesText to FloatToZeroPadded, and the settings file name through GetSettingsFolder.
 * ReplaceAt and LastIndexOf count string positions from 1, while GetListItem counts items from 0.
 */
#include "app/common/unit_functions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/exception.h"
#include "base/format.h"
#include "platform/files.h"
#include "platform/system_info.h"
#include "platform/ui/form.h"

namespace app {

namespace {

// Counted in UTF-16 units, not bytes, and applied by LookupKey to the value without its key.
constexpr std::size_t kMaxLookupValueUnits = 1000;
constexpr double kKmPerDegree = 111.12;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Only ASCII passes. The bytes of a longer UTF-8 character all fail the test, so filters built on
// this drop such a character whole.
bool IsIdentChar(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Beyond 20 decimals a double holds nothing more; the cap also keeps the
// formatting buffer small.
int ClampDecimals(int decimals) { return std::clamp(decimals, 0, 20); }

// Degrees and minutes of a coordinate; minutes that round to 60.000 carry
// into the degrees instead of showing as "60.000".
std::string DegreesText(double x, int degreeDigits) {
    // Keeps the cast to an integer below defined, which it would not be for NaN, infinity or a
    // huge value. It does not check for 90 or 180 degrees.
    if (!std::isfinite(x) || std::fabs(x) > 1e9)
        throw base::EConvertError(base::Format("Invalid coordinate %g", {x}));
    // The sign is dropped here; LatitudeText and LongitudeText express it by their letter.
    double a = std::fabs(x);
    auto degrees = static_cast<std::int64_t>(a);
    // Two integer digits and three decimals make at least six characters, so 3 minutes read
    // "03.000". For 9.99999999 degrees the minutes round to "60.000", and the carry gives 10
    // degrees and "00.000".
    std::string minutes = FloatToZeroPadded(3, 2, (a - static_cast<double>(degrees)) * 60.0);
    if (minutes == "60.000") {
        ++degrees;
        minutes = "00.000";
    }
    return IntToStrZeroPad(degrees, degreeDigits) + "\u00B0" + minutes;
}

}  // namespace

// Width is a minimum: 7 at width 2 gives "07", while 123 at width 2 stays whole.
std::string IntToStrZeroPad(std::int64_t value, int width) {
    std::string text = std::to_string(value);
    if (width > 0 && text.size() < static_cast<std::size_t>(width))
        text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    return text;
}

namespace detail {

// Only the time is padded; day and month keep their natural length, as in "5.3.2024  07:04".
std::string DateTimeText(base::TDateTime x) {
    base::TDateParts p = base::DecodeDateTime(x);
    return base::Format("%d.%d.%d  %.2d:%.2d", {p.Day, p.Month, p.Year, p.Hour, p.Minute});
}

std::string TimeText(base::TDateTime x, bool withColons) {
    base::TDateParts p = base::DecodeDateTime(x);
    return base::Format(withColons ? "%.2d:%.2d:%.2d" : "%.2d%.2d%.2d", {p.Hour, p.Minute, p.Second});
}

}  // namespace detail

// Each of these functions reads the clock for itself, so parts fetched one by one around midnight
// may belong to different days.
std::string NowDateTimeText() { return detail::DateTimeText(base::Now()); }
std::string NowYearText() { return std::to_string(base::DecodeDateTime(base::Now()).Year); }
std::string NowMonthText() { return IntToStrZeroPad(base::DecodeDateTime(base::Now()).Month, 2); }
std::string NowDayText() { return IntToStrZeroPad(base::DecodeDateTime(base::Now()).Day, 2); }
std::string NowTimeText(bool withColons) { return detail::TimeText(base::Now(), withColons); }

std::string DateTimeToText(base::TDateTime x) {
    base::TDateParts p = base::DecodeDateTime(x);
    return base::Format("%.2d.%.2d.%.4d %.2d:%.2d:%.2d", {p.Day, p.Month, p.Year, p.Hour, p.Minute, p.Second});
}

// Minutes are not carried into hours: 3725 seconds give "62:05".
std::string SecondsToMinSec(std::int64_t secs) {
    return base::Format("%.2d:%.2d", {secs / 60, secs % 60});
}

void ReplaceAt(std::string& s, std::int64_t index, std::int64_t count, std::string_view newText) {
    auto size = static_cast<std::int64_t>(s.size());
    // An index outside the text deletes nothing, and a count past the end is cut to what is left:
    // in "abcd", index 3 with count 9 removes "cd".
    if (count > 0 && index >= 1 && index <= size)
        s.erase(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(std::min(count, size - index + 1)));
    size = static_cast<std::int64_t>(s.size());
    // The size is read again after the deletion because it bounds this position. An index below 1
    // inserts at the front, one past the end appends.
    s.insert(static_cast<std::size_t>(std::clamp<std::int64_t>(index, 1, size + 1) - 1), newText);
}

std::string ReplaceAll(std::string_view s, std::string_view oldText, std::string_view newText) {
    // An empty search text would be found at each position without moving forward, and the loop
    // would not end.
    if (oldText.empty()) return std::string(s);
    std::string result;
    std::size_t from = 0;
    for (std::size_t at = s.find(oldText); at != std::string_view::npos; at = s.find(oldText, from)) {
        result.append(s.substr(from, at - from));
        result.append(newText);
        // The search goes on behind the match in the source, so inserted text is not searched
        // again: replacing "a" by "aa" ends, and "aaa" with "aa" replaced by "b" gives "ba".
        from = at + oldText.size();
    }
    result.append(s.substr(from));
    return result;
}

std::string StripTrailingDigits(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0 && IsDigit(s[end - 1])) --end;
    return std::string(s.substr(0, end));
}

// The length of the text without its final digits is where those digits start: "img007" gives
// "007".
std::string TrailingDigits(std::string_view s) {
    return std::string(s.substr(StripTrailingDigits(s).size()));
}

std::string KeepIdentChars(std::string_view s) {
    std::string result;
    std::copy_if(s.begin(), s.end(), std::back_inserter(result), IsIdentChar);
    return result;
}

// Only the part behind the last path delimiter is filtered, so folder names stay as they are: "my
// file.txt" becomes "myfile.txt".
void MakeUnixFileName(std::string& s) {
    std::size_t slash = s.rfind(platform::kPathDelim);
    std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    auto keep = [](char c) { return IsIdentChar(c) || c == '-' || c == '.'; };
    std::string name;
    std::copy_if(s.begin() + static_cast<std::ptrdiff_t>(start), s.end(), std::back_inserter(name), keep);
    s.replace(start, std::string::npos, name);
}

// The position counts from 1 so that 0 can mean not found: the last dot of "a.b.c" is at 4.
std::int64_t LastIndexOf(std::string_view s, char ch) {
    std::size_t pos = s.rfind(ch);
    return pos == std::string_view::npos ? 0 : static_cast<std::int64_t>(pos) + 1;
}

std::string FileNameWithoutExt(std::string_view path) {
    std::string name = platform::ExtractFileName(path);
    std::size_t dot = name.rfind('.');
    // A dot in first place starts a name rather than an extension, so ".profile" stays whole;
    // "a.tar.gz" loses only ".gz".
    if (dot != std::string::npos && dot >= 1) name.resize(dot);
    return name;
}

std::string FloatToFixed(int decimals, double x) {
    return base::FormatFixed(x, ClampDecimals(decimals), false);
}

std::string FloatToZeroPadded(int decimals, int intDigits, double x) {
    // Without decimals the value is rounded to an integer and intDigits is not applied.
    if (decimals <= 0) return std::to_string(base::Round(x));
    decimals = ClampDecimals(decimals);
    std::string text = base::FormatFixed(x, decimals, false);
    // The width counts the decimal point: 2 decimals and 3 integer digits make 6, so 1.5 becomes
    // "001.50". Fewer than 2 integer digits ask for just one, and the cap of 64 bounds the
    // padding.
    std::size_t width = static_cast<std::size_t>(intDigits < 2 ? decimals + 2 : decimals + std::min(intDigits, 64) + 1);
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}

std::string FloatToTrimmed(int decimals, int intDigits, double x) {
    std::string text = FloatToZeroPadded(decimals, intDigits, x);
    // With two or more decimals the text has a point, which stops the trimming before the integer
    // part: "100.000" ends as "100". Without this condition a plain "100" would lose its zeros. A
    // single decimal is kept, so 2 reads "2.0".
    if (decimals > 1) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    return text;
}

double ParseFloat(std::string_view text) {
    if (auto v = base::TryStrToFloat(base::Trim(text))) return *v;
    throw base::EConvertError(base::Format("'%s' is not a valid floating point value", {text}));
}

int CompareSizes(std::int64_t a, std::int64_t b) {
    // Subtracted as unsigned because the signed difference of two far-apart values can overflow.
    std::uint64_t difference = a > b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                                     : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
    // A difference of one counts as equal, and this equality does not carry over: 1 equals 2 and 2
    // equals 3, but 1 and 3 differ.
    if (difference <= 1) return 0;
    // Zero cannot be the divisor below. As a is at least 2 away from it here, its sign decides.
    if (b == 0) return a < 0 ? -1 : 1;
    return static_cast<double>(a) / static_cast<double>(b) < 1.0 ? -1 : 1;
}

// Colours hold red in the lowest byte, then green, then blue; each channel is mapped to 0..1, so
// 0x0000FF has a red of 1.0.
double RedOf(std::uint32_t color) { return static_cast<double>(color & 0xFF) / 255.0; }
double GreenOf(std::uint32_t color) { return static_cast<double>((color >> 8) & 0xFF) / 255.0; }
double BlueOf(std::uint32_t color) { return static_cast<double>((color >> 16) & 0xFF) / 255.0; }

void SwapIntegers(std::int32_t& a, std::int32_t& b) { std::swap(a, b); }

std::string GetListItem(std::string_view text, std::int64_t index) {
    std::string trimmed = base::Trim(text);
    std::string_view rest = trimmed;
    // Each pass drops one item with its separator, so index 1 of "a;b;c" leaves "b;c", from which
    // "b" is cut. Too few separators give an empty text. Blanks are trimmed at the ends of the
    // whole list, not around inner items.
    for (std::int64_t i = 0; i < index; ++i) {
        std::size_t sep = rest.find(';');
        if (sep == std::string_view::npos) return {};
        rest.remove_prefix(sep + 1);
    }
    if (index < 0) return {};
    return std::string(rest.substr(0, rest.find(';')));
}

std::int64_t CountListItems(std::string_view text) {
    std::string trimmed = base::Trim(text);
    if (trimmed.empty()) return 0;
    // Empty items count too: "a;;b" has three, and a separator at the end adds one more.
    return 1 + static_cast<std::int64_t>(std::count(trimmed.begin(), trimmed.end(), ';'));
}

std::string CleanSourceList(std::string_view text) {
    std::string result;
    for (char c : text)
        if (c != ';' || result.empty() || result.back() != ';') result += c;
    // The loop has shrunk each run of separators to one, so removing a single character at either
    // end is enough: ";;a;;b;" became ";a;b;" and ends as "a;b".
    if (!result.empty() && result.front() == ';') result.erase(0, 1);
    if (!result.empty() && result.back() == ';') result.pop_back();
    return result;
}

// Works byte by byte, so a character beyond ASCII gives several escapes: "é" in UTF-8 becomes
// "%C3%A9". A blank becomes "%20", not "+".
std::string UrlQueryValue(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            ch == '-' || ch == '_' || ch == '.') {
            encoded += ch;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        }
    }
    return encoded;
}

std::string_view CutToUtf16Units(std::string_view text, std::size_t maxUnits) {
    std::size_t units = 0, i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        // The first byte tells the length of a UTF-8 character. A stray continuation byte counts
        // as a character of its own, so the loop keeps moving.
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // Four-byte characters lie beyond U+FFFF and need a surrogate pair. With a limit of 2, "a"
        // followed by such a character is cut after "a", never through the pair.
        std::size_t needed = length == 4 ? 2 : 1;
        if (units + needed > maxUnits) break;
        units += needed;
        // A last character that lacks some of its bytes must not carry the position past the end.
        i = std::min(text.size(), i + length);
    }
    return text.substr(0, i);
}

std::string LookupKey(const base::TStringList& list, std::string_view key) {
    for (const std::string& line : list) {
        // The length test comes first so that the "=" is looked up inside the line. Requiring it
        // right behind the key keeps "Width" from matching "WidthMax=5". The first matching line
        // wins.
        if (line.size() > key.size() && line[key.size()] == '=' &&
            base::SameText(std::string_view(line).substr(0, key.size()), key))
            return std::string(CutToUtf16Units(std::string_view(line).substr(key.size() + 1), kMaxLookupValueUnits));
    }
    // A missing key and a key with an empty value look the same to the caller.
    return {};
}

// Zero counts as north, and in LongitudeText as east. Latitude has two degree digits and longitude
// three: -33.5 gives "S33°30.000", and 7.5 as a longitude "E007°30.000".
std::string LatitudeText(double x) { return (x >= 0 ? "N" : "S") + DegreesText(x, 2); }

std::string LongitudeText(double x) { return (x >= 0 ? "E" : "W") + DegreesText(x, 3); }

double GreatCircleDistance(double lat1, double lon1, double lat2, double lon2) {
    constexpr double kRad = std::numbers::pi / 180.0;
    double c = std::sin(lat1 * kRad) * std::sin(lat2 * kRad) +
               std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * std::cos((lon1 - lon2) * kRad);
    // Rounding can push the cosine of identical points just past 1, where
    // the arc cosine has no value.
    c = std::clamp(c, -1.0, 1.0);
    // The arc is turned back into degrees before scaling: from 0, 0 to 0, 90 it is 90 degrees, or
    // 10000.8 km.
    return std::acos(c) / kRad * kKmPerDegree;
}

void DrawGradient(platform::ui::TCanvas& Canvas, const base::TRect& Rect, std::uint32_t FromColor,
                  std::uint32_t ToColor) {
    // Widened before subtracting so that extreme bounds cannot overflow. A rectangle without
    // height draws nothing and never reaches the division below.
    const std::int64_t height = std::int64_t{Rect.Bottom} - Rect.Top;
    for (std::int64_t k = 0; k < height; ++k) {
        std::uint32_t color = 0;
        for (const int shift : {0, 8, 16}) {
            const std::int64_t from = (FromColor >> shift) & 0xFF;
            const std::int64_t step = k * (static_cast<std::int64_t>((ToColor >> shift) & 0xFF) - from);
            // Division cuts toward zero, which is the ceiling of a negative
            // quotient only.
            const std::int64_t ceiling = step / height + (step > 0 && step % height != 0 ? 1 : 0);
            // Over 4 rows a channel going from 0 to 10 takes 0, 3, 5, 8, and from 10 to 0 it takes
            // 10, 8, 5, 3. The value stays between both ends, so it cannot spill into the next
            // channel.
            color |= static_cast<std::uint32_t>(from + ceiling) << shift;
        }
        const auto row = static_cast<std::int32_t>(Rect.Top + k);
        Canvas.FillRect(base::Rect(Rect.Left, row, Rect.Right, row + 1), color);
    }
}

int ProcessorCount() {
    int count = platform::SystemProcessorCount();
    // A count outside 1..16 is replaced by 2, not cut to the nearest bound: 32 gives 2 as well.
    return count < 1 || count > 16 ? 2 : count;
}

std::string ReadProgramVersion() {
    std::string version = platform::FileVersion();
    return version.empty() ? "6" : version;
}

std::string GetSettingsFolder() {
    std::string appData = platform::ApplicationDataFolder();
    if (!appData.empty()) {
        std::string folder = platform::IncludeTrailingPathDelimiter(appData) + "Quorvane";
        // ~/.config may not exist yet on a fresh account: create the whole path.
        platform::ForceDirectories(folder);
        // Whether the folder could be made is judged by its being there; if not, the settings go
        // to the program's folder. GetSettingsFileName appends its name directly, hence the
        // delimiter.
        if (platform::DirectoryExists(folder)) return folder + platform::kPathDelim;
    }
    return platform::ProgramFolder();
}

std::string GetSettingsFileName() { return GetSettingsFolder() + "Quorvane2010.ini"; }

std::string FramesFolder() { return platform::ProgramFolder() + "frames" + platform::kPathDelim; }

base::TStringList FramesList() { return platform::ListPlainFiles(FramesFolder()); }

std::string OutputExtension(const std::optional<std::string>& selectedItem) {
    if (!selectedItem) return "*";
    std::size_t blank = selectedItem->find(' ');
    // The extension is what stands before the first blank: "jpg (JPEG)" gives "jpg". An item
    // without a blank, or starting with one, is returned whole.
    return blank != std::string::npos && blank > 0 ? selectedItem->substr(0, blank) : *selectedItem;
}

namespace {

// No value means nothing is selected, which differs from a selected empty item: OutputExtension
// answers "*" for the former, while ComboText gives an empty text for both.
std::optional<std::string> SelectedItem(const platform::ui::TComponent& box) {
    const int index = box.ItemIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= box.Items().size()) return std::nullopt;
    return box.Items()[static_cast<std::size_t>(index)];
}

}  // namespace

void FillFramesList(platform::ui::TComponent& box) { box.SetItems(FramesList()); }

std::string OutputExtension(const platform::ui::TComponent& box) { return OutputExtension(SelectedItem(box)); }

std::string ComboText(const platform::ui::TComponent& box) { return SelectedItem(box).value_or(std::string()); }

bool SelectComboItem(platform::ui::TComponent& box, std::string_view text) {
    const base::TStringList& items = box.Items();
    // The text must match exactly, and the first of equal items is chosen. Without a match the
    // present selection stays.
    const auto found = std::find(items.begin(), items.end(), text);
    if (found == items.end()) return false;
    box.SetItemIndex(static_cast<int>(found - items.begin()));
    return true;
}

}  // namespace app
