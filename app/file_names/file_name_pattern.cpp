#include "app/file_names/file_name_pattern.h"

#include "app/common/unit_functions.h"
#include "metadata/exif_services.h"
#include "platform/files.h"
#include "platform/ini_file.h"

namespace app {

namespace {

constexpr std::string_view kPatternKey = "ConvertFileName";

// The values of one expansion. The date is taken once, so that a name
// made at midnight cannot mix the year of one day with the day of the next;
// the photo's date is read only when a pattern asks for it, and then once.
class TCodeValues {
public:
    TCodeValues(std::string_view sourceFileName, std::string_view baseName, base::TDateTime now)
        : m_sourceFileName(sourceFileName), m_baseName(baseName), m_now(base::DecodeDateTime(now)) {}

    std::string Value(TFileNameCode code, std::int32_t counter) {
        using enum TFileNameCode;
        switch (code) {
        case Original: return std::string(m_baseName);
        case Cut: return StripTrailingDigits(m_baseName);
        case OriginalIdent: return KeepIdentChars(m_baseName);
        case CutIdent: return KeepIdentChars(StripTrailingDigits(m_baseName));
        case Number: return TrailingDigits(m_baseName);
        case Counter:
        case AutoCounter: return IntToStrZeroPad(counter, 4);
        case Year: return std::to_string(m_now.Year);
        case Month: return IntToStrZeroPad(m_now.Month, 2);
        case Day: return IntToStrZeroPad(m_now.Day, 2);
        case Time: return TimeText(m_now);
        case YearMonthDay: return Value(Year, counter) + Value(Month, counter) + Value(Day, counter);
        case DayMonthYear: return Value(Day, counter) + "." + Value(Month, counter) + "." + Value(Year, counter);
        case PhotoYear: return IntToStrZeroPad(Photo().Year, 4);
        case PhotoMonth: return IntToStrZeroPad(Photo().Month, 2);
        case PhotoDay: return IntToStrZeroPad(Photo().Day, 2);
        case PhotoTime: return TimeText(Photo());
        case PhotoYearMonthDay:
            return Value(PhotoYear, counter) + Value(PhotoMonth, counter) + Value(PhotoDay, counter);
        case PhotoDayMonthYear:
            return Value(PhotoDay, counter) + "." + Value(PhotoMonth, counter) + "." + Value(PhotoYear, counter);
        }
        return {};
    }

private:
    static std::string TimeText(const base::TDateParts& p) {
        return IntToStrZeroPad(p.Hour, 2) + IntToStrZeroPad(p.Minute, 2) + IntToStrZeroPad(p.Second, 2);
    }

    const base::TDateParts& Photo() {
        if (!m_photo)
            m_photo = base::DecodeDateTime(metadata::GetImageDateTime(std::string(m_sourceFileName), false));
        return *m_photo;
    }

    std::string_view m_sourceFileName;
    std::string_view m_baseName;
    base::TDateParts m_now;
    std::optional<base::TDateParts> m_photo;
};

// A source path cut into folder (with its separator), base name and
// extension (with its dot).
struct TSourceNameParts {
    std::string_view Folder;
    std::string_view BaseName;
    std::string_view Extension;
};

TSourceNameParts SplitSourceName(std::string_view sourceFileName) {
    TSourceNameParts parts;
    const std::size_t slash = sourceFileName.rfind(platform::kPathDelim);
    std::string_view name = sourceFileName;
    if (slash != std::string_view::npos) {
        parts.Folder = sourceFileName.substr(0, slash + 1);
        name = sourceFileName.substr(slash + 1);
    }
    const std::size_t dot = name.rfind('.');
    // A dot in the first place makes a hidden name, not an extension.
    if (dot != std::string_view::npos && dot > 0) {
        parts.Extension = name.substr(dot);
        name = name.substr(0, dot);
    }
    parts.BaseName = name;
    return parts;
}

}  // namespace

std::string ExpandFileNamePattern(std::string_view SourceFileName, std::string_view Pattern,
                                  std::string_view Extension, bool Convert, TFileNameRunState& State,
                                  base::TDateTime Now) {
    State.AutoIDUsed = false;
    // Without conversion the pattern plays no part, so not even an empty
    // one may cost the file its name.
    if (Convert && Pattern.empty())
        return {};
    const TSourceNameParts parts = SplitSourceName(SourceFileName);

    std::string name;
    if (!Convert) {
        name = parts.BaseName;
    } else {
        // One pass from left to right: a value once inserted is never read
        // as pattern again, so a "%" in a file name cannot start a code and
        // an empty value cannot swallow the code after it.
        TCodeValues values(SourceFileName, parts.BaseName, Now);
        std::size_t autoIdEnd = 0;  // where the last AID value ends in name; 0: none
        std::size_t pos = 0;
        while (pos < Pattern.size()) {
            const std::size_t open = Pattern.find('%', pos);
            if (open == std::string_view::npos) {
                name += Pattern.substr(pos);
                break;
            }
            name += Pattern.substr(pos, open - pos);
            const std::size_t close = Pattern.find('%', open + 1);
            if (close == std::string_view::npos)
                return {};
            const std::optional<TFileNameCode> code = FindFileNameCode(Pattern.substr(open + 1, close - open - 1));
            if (!code)
                return {};
            name += values.Value(*code, State.FileNameCounter);
            if (*code == TFileNameCode::AutoCounter)
                autoIdEnd = name.size();
            pos = close + 1;
        }
        // Callers keep only the part after the last separator; a counter
        // before it would change nothing they see, and a run waiting for a
        // free name would wait for ever.
        const std::size_t lastSlash = name.rfind(platform::kPathDelim);
        State.AutoIDUsed = autoIdEnd > 0 && (lastSlash == std::string::npos || lastSlash < autoIdEnd);
    }

    std::string result(parts.Folder);
    result += name;
    if (!Extension.empty() && Extension != "*") {
        result += '.';
        result += Extension;
    } else {
        result += parts.Extension;
    }
    return result;
}

std::string ExpandFileNamePattern(std::string_view SourceFileName, std::string_view Pattern,
                                  std::string_view Extension, bool Convert, TFileNameRunState& State) {
    return ExpandFileNamePattern(SourceFileName, Pattern, Extension, Convert, State, base::Now());
}

void SaveFileNameToIni(platform::TIniFile& Ini, std::string_view Section, std::string_view FileNamePattern) {
    Ini.WriteString(Section, kPatternKey, FileNamePattern);
}

std::string LoadFileNameFromIni(const platform::TIniFile& Ini, std::string_view Section) {
    return Ini.ReadString(Section, kPatternKey, kDefaultFileNamePattern);
}

}  // namespace app
