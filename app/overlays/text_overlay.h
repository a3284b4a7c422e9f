#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/datetime.h"
#include "base/geometry.h"
#include "base/strings.h"
#include "platform/text_drawing.h"

namespace platform {
class TIniFile;
}

namespace app {

/// Bold and italic of the overlay font (the only styles it uses).
struct TFontStyles {
    bool Bold = false;
    bool Italic = false;
    bool operator==(const TFontStyles&) const = default;
};

/// The text stamped on every output picture: what it says, its font,
/// colour, shadow and place. The window keeps one (FontSettings); a run
/// reads a copy.
struct TFontSettings {
    std::string name;            // font face, at most kMaxFontNameChars characters
    std::uint8_t charset = 0;    // 1 = the system's default set
    std::int32_t size = 0;       // text height in per mille of the picture's shorter side; the first point size tried
    TFontStyles style;
    platform::TRgbColor col = 0;   // text colour, 0x00BBGGRR
    bool shadow = false;
    platform::TRgbColor sCol = 0;  // shadow colour
    std::int8_t sShift = 0;        // shadow offset, added to x and to y
    std::int8_t Tpos = 0;          // position code, see CalcTextPosition
    std::int8_t TDist = 0;         // distance from the borders in pixels
    std::string Text;              // with placeholders, see FormatText4Image
    bool operator==(const TFontSettings&) const = default;
};

/// Position codes of the text (Tpos) and of the logo; the logo has no
/// bottom centre.
enum TPositionCode : std::int8_t {
    kPosTopLeft = 0,
    kPosTopRight = 1,
    kPosBottomLeft = 2,
    kPosBottomRight = 3,
    kPosCenter = 4,
    kPosBottomCenter = 5,
};

/// The longest font name kept (in characters, as a wide text counts them).
inline constexpr std::size_t kMaxFontNameChars = 50;

/// Writes the settings under "FontName" ... "TextString" in Section;
/// "FontShadowColor" and "FontShadowShift" only while the shadow is on.
void SaveTextoutToIni(platform::TIniFile& Ini, std::string_view Section, const TFontSettings& Settings);
/// Reads them back, with the defaults for missing keys; the shadow colour
/// and shift are read only when the stored shadow is on, else Settings
/// keeps its own. Numbers are cut to their fields' widths.
void LoadTextoutFromIni(const platform::TIniFile& Ini, std::string_view Section, TFontSettings& Settings);

/// Text with its placeholders filled in for one picture. Kinds, in this
/// order: "%M" name "%" (the value of that line of the information list ss,
/// any case; the closing "%" within 50 characters, else only "%M" goes and
/// the next 50 characters are the name), "%D%" and "%T%" (date DD.MM.YYYY
/// and time HH:MM:SS of "DateTime", else of "DateTimeOriginal"), "%Y%" (the
/// year of Now), "%F%" and "%SF%" (the source's file name), "%TF%" (the
/// target's), "%SW%" and "%TW%" (the same without extension), "%COMM%" (the
/// picture's comment). A missing value inserts nothing. Inserted values
/// are never searched for placeholders, so a file name or comment holding
/// "%F%" comes out as it is.
std::string FormatText4Image(std::string_view Text, const base::TStringList& ss, std::string_view src,
                             std::string_view dst, std::string_view CommentPhoto, base::TDateTime Now);
/// The same at the current local time.
std::string FormatText4Image(std::string_view Text, const base::TStringList& ss, std::string_view src,
                             std::string_view dst, std::string_view CommentPhoto);

/// Sets Font's name, character set, style and colour from Settings, and its
/// point size to Settings.size.
void SetTextFont(platform::TTextFont& Font, const TFontSettings& Settings);
/// Without a shadow: false, Font unchanged. Else as SetTextFont with the
/// shadow colour, and true.
bool SetShadowFont(platform::TTextFont& Font, const TFontSettings& Settings);

/// Changes the canvas font's point size until Text measures TargetHeight
/// pixels high, give or take one: at most three corrections, each scaling
/// the size by the height still wanted (rounded, at least 1 point).
void FitFontHeight(std::int32_t TargetHeight, platform::TTextCanvas& Canvas, std::string_view Text);

/// The text height a picture of Width x Height asks for: size per mille of
/// the shorter side, rounded (halves to even).
std::int32_t TextTargetHeight(std::int32_t size, std::int32_t Width, std::int32_t Height);

/// The top-left corner of a text of Extent on a picture of Width x Height
/// for the position code (distance TDist; right edges 2 and bottom edges 1
/// further in; the centre ignores the distance; an unknown code gives
/// (0, 0)); a shadow is sShift further right and down.
base::TPoint CalcTextPosition(const TFontSettings& Settings, bool Shadow, platform::TTextExtent Extent,
                              std::int32_t Width, std::int32_t Height);

/// Draws an expanded Text on the canvas of a Width x Height picture: the
/// shadow first (fitted to the target height), then the text at the same
/// size. An empty Text draws nothing.
void DrawOverlayText(platform::TTextCanvas& Canvas, const TFontSettings& Settings, std::string_view Text,
                     std::int32_t Width, std::int32_t Height);

/// A typed number cleaned for its box: only the digits, and a minus sign
/// when it is the first character; nothing left (or a lone "-") is "0".
std::string SanitizeNumberText(std::string_view Text);

}  // namespace app
