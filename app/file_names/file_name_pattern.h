#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/datetime.h"

namespace platform {
class TIniFile;
}

namespace app {

/// The pattern a fresh installation uses: the source's own name.
inline constexpr std::string_view kDefaultFileNamePattern = "%O%";

/// The codes a pattern may hold between two "%" signs.
enum class TFileNameCode {
    Original,           // O: the base name
    Cut,                // C: the base name without its trailing digits
    OriginalIdent,      // O!: O keeping only 0-9, A-Z, a-z and "_"
    CutIdent,           // C!: C filtered like O!
    Number,             // N: the trailing digits of the base name
    Counter,            // ID: the counter, at least 4 digits
    AutoCounter,        // AID: as ID, and the name is retried until free
    Year,               // Y: now
    Month,              // M
    Day,                // D
    Time,               // T: HHMMSS
    YearMonthDay,       // YMD
    DayMonthYear,       // DMY: D.M.Y
    PhotoYear,          // MY: when the photo was taken, 4 digits
    PhotoMonth,         // MM
    PhotoDay,           // MD
    PhotoTime,          // MT: HHMMSS
    PhotoYearMonthDay,  // MYMD
    PhotoDayMonthYear,  // MDMY: MD.MM.MY
};

struct TFileNameCodeRow {
    std::string_view Code;  // as written between the "%" signs, case-sensitive
    TFileNameCode Id;
};

/// The codes of the pattern language, in the order the user's help lists them.
std::span<const TFileNameCodeRow> FileNameCodes();
/// The code written as text (exactly, case-sensitive); nothing when the
/// text is no code.
std::optional<TFileNameCode> FindFileNameCode(std::string_view text);

/// What the counter codes share with the batch run that asks for the names.
/// The run owns one: it sets the counter to 0 at its start and adds 1
/// before each name it builds.
struct TFileNameRunState {
    /// The number ID and AID print.
    std::int32_t FileNameCounter = 0;
    /// Set by an expansion whose file name holds an AID value: when that
    /// name is taken, the next counter value gives another one, so the run
    /// tries again instead of asking to overwrite.
    bool AutoIDUsed = false;
};

/// The target name of a source file: the source's folder, the pattern with
/// its codes replaced (the source's base name when convert is false), and
/// "." + extension, or the source's own extension when extension is empty
/// or "*". Empty when the pattern is invalid (an unknown code or a lone
/// "%"). The date codes print the moment now; the photo codes read the
/// source's EXIF date (else its modification time) once.
std::string ExpandFileNamePattern(std::string_view SourceFileName, std::string_view Pattern,
                                  std::string_view Extension, bool Convert, TFileNameRunState& State,
                                  base::TDateTime Now);
/// The same at the current local time.
std::string ExpandFileNamePattern(std::string_view SourceFileName, std::string_view Pattern,
                                  std::string_view Extension, bool Convert, TFileNameRunState& State);

/// Writes the pattern under "ConvertFileName" in the section.
void SaveFileNameToIni(platform::TIniFile& Ini, std::string_view Section, std::string_view FileNamePattern);
/// The pattern stored under "ConvertFileName" in the section; "%O%" when
/// there is none.
std::string LoadFileNameFromIni(const platform::TIniFile& Ini, std::string_view Section);

}  // namespace app
