#include "metadata/maker_note_lines.h"

#include <algorithm>

#include "metadata/lens_table.h"

namespace metadata {

namespace {

struct TCode {
    int Value;
    const char* Text;
};

// The text for a number, or empty when the list has none.
template <std::size_t N>
std::string TextOf(const TCode (&codes)[N], int value) {
    for (const TCode& code : codes)
        if (code.Value == value) return code.Text;
    return {};
}

void AddIfText(base::TStringList& list, const char* name, const std::string& text) {
    if (!text.empty()) list.push_back(name + text);
}

// Camera settings (CanonTag0001) and shot information (CanonTag0004) codes.
constexpr TCode kQuality[] = {{0, "low"}, {1, "low"}, {2, "normal"}, {3, "fine"}, {4, "fine"}, {5, "superfine"}};
constexpr TCode kIso[] = {{16, "50"}, {17, "100"}, {18, "200"}, {19, "400"}};
constexpr TCode kFocusType[] = {{0, "manual"}, {1, "auto"}, {3, "macro"}, {8, "pan mode"}};
constexpr TCode kDigitalZoom[] = {{0, "off"}, {1, "2x"}, {2, "3x"}, {3, "4x"}};
constexpr TCode kShootingMode[] = {{1, "manual"},       {2, "landscape"}, {3, "fast shutter"}, {4, "slow shutter"},
                                   {5, "night"},        {6, "b&w"},       {7, "sepia"},        {8, "portrait"},
                                   {9, "sports"},       {10, "macro"},    {11, "pan focus"}};
constexpr TCode kFlashInfo[] = {{0, "did not fire"}, {1, "fired"}};
constexpr TCode kWhiteBalance[] = {{1, "sunny"},        {2, "cloudy"}, {3, "tungsten"},
                                   {4, "flourescent"}, {5, "flash"},  {6, "custom"}};

}  // namespace

std::string GetListField(const base::TStringList& list, std::string_view prefix, int n) {
    const auto line = std::find_if(list.begin(), list.end(),
                                   [&](const std::string& l) { return l.starts_with(prefix); });
    if (line == list.end() || n < 0) return {};
    const auto equals = line->find('=');
    if (equals == std::string::npos) return {};
    std::string_view value(*line);
    value.remove_prefix(equals + 1);
    for (int i = 0; i < n; ++i) {
        const auto comma = value.find(',');
        if (comma == std::string_view::npos) return {};
        value.remove_prefix(comma + 1);
    }
    return std::string(value.substr(0, value.find(',')));
}

int GetListFieldInt(const base::TStringList& list, std::string_view prefix, int n) {
    return base::StrToIntDef(GetListField(list, prefix, n), 0);
}

void AddCanonLines(base::TStringList& list) {
    auto c = [&](int n) { return GetListFieldInt(list, "CanonTag0001", n); };
    auto s = [&](int n) { return GetListFieldInt(list, "CanonTag0004", n); };
    // Read every field before appending: the new lines must not be searched.
    const int quality = c(3), macro = c(1), selfTimer = c(2), iso = c(16), focusType = c(18), zoom = c(12),
              shootingMode = c(11), flash = c(28), distance = s(19), whiteBalance = s(7);
    const std::string selfTimerText = GetListField(list, "CanonTag0001", 2);

    list.push_back("CanonImageQuality=" + TextOf(kQuality, quality));
    if (macro == 1) list.push_back("CanonImageMode=macro");
    if (selfTimer > 0) list.push_back("CanonSelfTimer=" + selfTimerText + "sec");
    AddIfText(list, "CanonISO=", TextOf(kIso, iso));
    AddIfText(list, "CanonFocusType=", TextOf(kFocusType, focusType));
    AddIfText(list, "CanonDigitalZoom=", TextOf(kDigitalZoom, zoom));
    AddIfText(list, "CanonShootingMode=", TextOf(kShootingMode, shootingMode));
    AddIfText(list, "CanonFlashInfo=", TextOf(kFlashInfo, flash));
    if (distance != 0) list.push_back("CanonSubjectDistance=" + std::to_string(distance));
    AddIfText(list, "CanonWhiteBalance=", TextOf(kWhiteBalance, whiteBalance));
}

std::string LensNameFromLensData(std::string_view lensData) {
    std::string digits;
    for (const char ch : lensData)
        if (ch != ' ') digits += ch;
    // The key is the hex of bytes 11 to 17 and the high digit of byte 18.
    constexpr std::size_t kFirst = 22, kCount = 15;
    if (digits.size() < kFirst + kCount) return "Unknown Lens";
    const std::string_view part = std::string_view(digits).substr(kFirst, kCount);
    std::string key;
    for (std::size_t i = 0; i < 14; i += 2) {
        key.append(part.substr(i, 2));
        key += ' ';
    }
    key += '0';
    key += part[14];
    const std::string_view name = LookupLensName(key);
    return name.empty() ? "Unknown Lens: " + key : std::string(name);
}

}  // namespace metadata
