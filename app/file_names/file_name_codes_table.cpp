// The codes a target-name pattern may hold. Users type them and stored
// patterns hold them, so the spellings never change.
#include <algorithm>

#include "app/file_names/file_name_pattern.h"

namespace app {

namespace {

using enum TFileNameCode;

constexpr TFileNameCodeRow kCodes[] = {
    // code    meaning
    {"O", Original},
    {"C", Cut},
    {"O!", OriginalIdent},
    {"C!", CutIdent},
    {"N", Number},
    {"ID", Counter},
    {"AID", AutoCounter},
    {"Y", Year},
    {"M", Month},
    {"D", Day},
    {"T", Time},
    {"YMD", YearMonthDay},
    {"DMY", DayMonthYear},
    {"MY", PhotoYear},
    {"MM", PhotoMonth},
    {"MD", PhotoDay},
    {"MT", PhotoTime},
    {"MYMD", PhotoYearMonthDay},
    {"MDMY", PhotoDayMonthYear},
};

}  // namespace

std::span<const TFileNameCodeRow> FileNameCodes() { return kCodes; }

std::optional<TFileNameCode> FindFileNameCode(std::string_view text) {
    const auto* row = std::find_if(std::begin(kCodes), std::end(kCodes),
                                   [text](const TFileNameCodeRow& r) { return r.Code == text; });
    if (row == std::end(kCodes))
        return std::nullopt;
    return row->Id;
}

}  // namespace app
