#include "metadata/maker_note_lines.h"

#include <algorithm>
#include <vector>

#include "metadata/lens_table.h"

namespace metadata {

namespace {

struct TCode {
    int Value;
    const char* Text;
};

// The text for a number, or empty when the list has none or there is no
// number.
template <std::size_t N>
std::string TextOf(const TCode (&codes)[N], std::optional<int> value) {
    for (const TCode& code : codes)
        if (value == code.Value) return code.Text;
    return {};
}

int HexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return -1;
}

std::string HexPair(std::uint8_t b) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    return {kHex[b >> 4], kHex[b & 15]};
}

// The name of the rows whose keys begin with the seven numbers, when they
// all carry the same one; empty otherwise.
std::string_view LookupLensNameByPrefix(std::string_view sevenNumbers) {
    const auto rows = detail::LensRows();
    auto it = std::lower_bound(rows.begin(), rows.end(), sevenNumbers,
                               [](const detail::TLensRow& row, std::string_view k) { return row.Key < k; });
    std::string_view name;
    for (; it != rows.end() && it->Key.starts_with(sevenNumbers); ++it) {
        if (!name.empty() && it->Name != name) return {};
        name = it->Name;
    }
    return name;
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
    // Only fields the maker note holds speak. A missing one (no maker note,
    // or a shorter array than the camera's) is no setting: read as 0 it
    // would name one the camera never wrote ("manual", "off", "did not fire").
    auto field = [&](std::string_view prefix, int n) { return base::TryStrToInt(GetListField(list, prefix, n)); };
    auto c = [&](int n) { return field("CanonTag0001", n); };
    auto s = [&](int n) { return field("CanonTag0004", n); };
    // Read every field before appending: the new lines must not be searched.
    const std::optional<int> quality = c(3), macro = c(1), selfTimer = c(2), iso = c(16), focusType = c(18),
                             zoom = c(12), shootingMode = c(11), flash = c(28), distance = s(19),
                             whiteBalance = s(7);
    const std::string selfTimerText = GetListField(list, "CanonTag0001", 2);

    if (quality) list.push_back("CanonImageQuality=" + TextOf(kQuality, quality));
    if (macro == 1) list.push_back("CanonImageMode=macro");
    if (selfTimer && *selfTimer > 0) list.push_back("CanonSelfTimer=" + selfTimerText + "sec");
    AddIfText(list, "CanonISO=", TextOf(kIso, iso));
    AddIfText(list, "CanonFocusType=", TextOf(kFocusType, focusType));
    AddIfText(list, "CanonDigitalZoom=", TextOf(kDigitalZoom, zoom));
    AddIfText(list, "CanonShootingMode=", TextOf(kShootingMode, shootingMode));
    AddIfText(list, "CanonFlashInfo=", TextOf(kFlashInfo, flash));
    if (distance && *distance != 0) list.push_back("CanonSubjectDistance=" + std::to_string(*distance));
    AddIfText(list, "CanonWhiteBalance=", TextOf(kWhiteBalance, whiteBalance));
}

std::string LensNameFromLensData(std::string_view lensData, std::optional<std::uint8_t> lensType) {
    std::vector<std::uint8_t> bytes;
    int high = -1;
    for (const char ch : lensData) {
        if (ch == ' ') continue;
        const int digit = HexDigit(ch);
        if (digit < 0) break;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    // The version (four digits) decides where the lens identification lies.
    const std::string_view version(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 4));
    const std::size_t first = version == "0100" ? 6 : 11;
    if (bytes.size() < first + 7) return "Unknown Lens";
    std::string key;
    for (std::size_t i = first; i < first + 7; ++i) {
        if (!key.empty()) key += ' ';
        key += HexPair(bytes[i]);
    }
    // Versions 02xx are enciphered with the camera's serial number: their
    // bytes are no identification, whatever the table might match.
    const bool enciphered = version.starts_with("02");
    if (!lensType) {
        // Without the type a key is incomplete; it is still the lens when
        // only one name is listed under these seven numbers.
        const std::string_view name = enciphered ? std::string_view{} : LookupLensNameByPrefix(key);
        return name.empty() ? "Unknown Lens: " + key : std::string(name);
    }
    key += ' ';
    key += HexPair(*lensType);
    const std::string_view name = enciphered ? std::string_view{} : LookupLensName(key);
    return name.empty() ? "Unknown Lens: " + key : std::string(name);
}

}  // namespace metadata
