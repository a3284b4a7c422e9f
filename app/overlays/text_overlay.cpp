/*
 * Turns the text overlay's settings into a caption drawn on a picture, and carries them to and
 * from the settings file. FormatText4Image fills in the placeholders; the result goes to
 * DrawOverlayText, which gets a pixel height from TextTargetHeight, lets FitFontHeight search for
 * the point size that gives it, and places the text with CalcTextPosition. A shadow is drawn
 * before the text and hands its fitted size on to it. Heights and positions are computed in 64
 * bits and brought into 32 at the end.
 */
#include "app/overlays/text_overlay.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "app/common/unit_functions.h"
#include "platform/files.h"
#include "platform/ini_file.h"

namespace app {

namespace {

constexpr std::string_view kDefaultFontName = "Arial";
constexpr std::int32_t kDefaultCharset = 1;
constexpr std::int32_t kDefaultSize = 12;
constexpr std::int32_t kWhite = 0xFFFFFF;
constexpr std::int32_t kDefaultShadowShift = 1;
constexpr std::int32_t kDefaultDistance = 10;
constexpr std::string_view kDefaultText = "%D%, %T%";
// How far after "%M" the closing "%" of a tag name may stand.
constexpr std::size_t kMaxTagNameChars = 50;
// Fitting never asks for more: the glyphs would be far beyond any picture.
constexpr double kMaxPointSize = 1000000;

// The overlay text while its placeholders are filled in: pieces of the
// typed text, still searched, and inserted values, never searched again.
class TPlaceholderText {
public:
    // Starts as one typed piece; the passes split it, and the pieces joined in order are always
    // the caption so far.
    explicit TPlaceholderText(std::string_view text) { m_pieces.push_back({std::string(text), false}); }

    // Every token in the typed pieces replaced by value, which is asked for
    // once, when the first token is found.
    template <typename Value>
    void Replace(std::string_view token, Value value) {
        // Being optional, it also remembers an empty value as already asked for.
        std::optional<std::string> inserted;
        std::vector<TPiece> result;
        for (TPiece& piece : m_pieces) {
            if (piece.Inserted) {
                result.push_back(std::move(piece));
                continue;
            }
            std::size_t from = 0;
            for (std::size_t at = piece.Text.find(token); at != std::string::npos;
                 at = piece.Text.find(token, from)) {
                if (!inserted)
                    inserted = value();
                // The typed text on both sides stays in separate pieces even when the value is
                // empty, so no new token can form across the gap: "%S%F%F%" leaves "%S" and "F%",
                // which the later "%SF%" pass does not join.
                Add(result, piece.Text.substr(from, at - from), false);
                Add(result, *inserted, true);
                // The search goes on behind the token; an empty token would never move it forward,
                // so callers must not pass one.
                from = at + token.size();
            }
            Add(result, piece.Text.substr(from), false);
        }
        m_pieces = std::move(result);
    }

    // "%M" name "%" replaced by the value of name in the list.
    void ReplaceTagValues(const base::TStringList& list) {
        std::vector<TPiece> result;
        for (TPiece& piece : m_pieces) {
            // FormatText4Image runs this pass first, when nothing is inserted yet; the check keeps
            // the rule should the order change.
            if (piece.Inserted) {
                result.push_back(std::move(piece));
                continue;
            }
            const std::string& text = piece.Text;
            std::size_t from = 0;
            for (std::size_t at = text.find("%M"); at != std::string::npos; at = text.find("%M", from)) {
                // The closing "%" must itself lie within these 50 characters, so a closed name has
                // at most 49.
                const std::string_view window = CutToUtf16Units(std::string_view(text).substr(at + 2), kMaxTagNameChars);
                const std::size_t close = window.find('%');
                Add(result, text.substr(from, at - from), false);
                if (close != std::string_view::npos) {
                    Add(result, LookupKey(list, window.substr(0, close)), true);
                    // Skips the "%M", the name and the closing "%": in "%MISO% x" at is 0 and
                    // close is 3, so the search goes on at 6, the space.
                    from = at + 2 + close + 1;
                } else {
                    // Without a closing "%" only the "%M" goes; the characters
                    // after it name the line and stay in the text.
                    Add(result, LookupKey(list, window), true);
                    from = at + 2;
                }
            }
            Add(result, text.substr(from), false);
        }
        m_pieces = std::move(result);
    }

    std::string Text() const {
        std::string text;
        for (const TPiece& piece : m_pieces) text += piece.Text;
        return text;
    }

private:
    struct TPiece {
        std::string Text;
        bool Inserted;
    };
    // Drops empty texts. A caption made only of placeholders without values thus ends with no
    // pieces, Text gives an empty string and AddTextAndLogo draws no text.
    static void Add(std::vector<TPiece>& pieces, std::string text, bool inserted) {
        if (!text.empty())
            pieces.push_back({std::move(text), inserted});
    }

    std::vector<TPiece> m_pieces;
};

// "YYYY:MM:DD HH:MM:SS" of the photo, from DateTime or else DateTimeOriginal.
std::string PhotoDateTime(const base::TStringList& list) {
    std::string value = LookupKey(list, "DateTime");
    // A DateTime line that is there but empty counts as missing too.
    if (value.empty())
        value = LookupKey(list, "DateTimeOriginal");
    return value;
}

// Stops at the nearest 32-bit limit, where a plain cast would wrap a far right position round to
// the left.
std::int32_t Clamp32(std::int64_t v) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

void SaveTextoutToIni(platform::TIniFile& Ini, std::string_view Section, const TFontSettings& Settings) {
    Ini.WriteString(Section, "FontName", Settings.name);
    Ini.WriteInteger(Section, "FontCharSet", Settings.charset);
    Ini.WriteInteger(Section, "FontSize", Settings.size);
    Ini.WriteBool(Section, "FontBold", Settings.style.Bold);
    Ini.WriteBool(Section, "FontItalic", Settings.style.Italic);
    Ini.WriteInteger(Section, "FontColor", static_cast<std::int32_t>(Settings.col));
    Ini.WriteBool(Section, "FontIsShadow", Settings.shadow);
    // With the shadow off both keys are left as they are in the file; LoadTextoutFromIni skips
    // them under the same condition, so the two tests must stay alike.
    if (Settings.shadow) {
        Ini.WriteInteger(Section, "FontShadowColor", static_cast<std::int32_t>(Settings.sCol));
        Ini.WriteInteger(Section, "FontShadowShift", Settings.sShift);
    }
    Ini.WriteInteger(Section, "TextPositionCode", Settings.Tpos);
    Ini.WriteInteger(Section, "TextDistance", Settings.TDist);
    Ini.WriteString(Section, "TextString", Settings.Text);
}

void LoadTextoutFromIni(const platform::TIniFile& Ini, std::string_view Section, TFontSettings& Settings) {
    // The fields are as wide as the settings file always had them: a
    // larger number keeps its low bits.
    Settings.name = CutToUtf16Units(Ini.ReadString(Section, "FontName", kDefaultFontName), kMaxFontNameChars);
    Settings.charset = static_cast<std::uint8_t>(Ini.ReadInteger(Section, "FontCharSet", kDefaultCharset));
    Settings.size = Ini.ReadInteger(Section, "FontSize", kDefaultSize);
    Settings.style.Bold = Ini.ReadBool(Section, "FontBold", false);
    Settings.style.Italic = Ini.ReadBool(Section, "FontItalic", false);
    Settings.col = static_cast<platform::TRgbColor>(Ini.ReadInteger(Section, "FontColor", kWhite));
    Settings.shadow = Ini.ReadBool(Section, "FontIsShadow", false);
    if (Settings.shadow) {
        Settings.sCol = static_cast<platform::TRgbColor>(Ini.ReadInteger(Section, "FontShadowColor", kWhite));
        Settings.sShift = static_cast<std::int8_t>(Ini.ReadInteger(Section, "FontShadowShift", kDefaultShadowShift));
    }
    Settings.Tpos = static_cast<std::int8_t>(Ini.ReadInteger(Section, "TextPositionCode", kPosTopLeft));
    // The range 0 to 127 is the dialog's rule and is not checked here: a stored 200 becomes -56.
    Settings.TDist = static_cast<std::int8_t>(Ini.ReadInteger(Section, "TextDistance", kDefaultDistance));
    Settings.Text = Ini.ReadString(Section, "TextString", kDefaultText);
}

std::string FormatText4Image(std::string_view Text, const base::TStringList& ss, std::string_view src,
                             std::string_view dst, std::string_view CommentPhoto, base::TDateTime Now) {
    TPlaceholderText text(Text);
    // Tags go first, because another pass could take the "%" that closes a name: in "%MISO%F%" a
    // search for "%F%" would find one starting at that very sign.
    text.ReplaceTagValues(ss);
    // Characters 9-10, 6-7, 1-4 and 12-19 of "YYYY:MM:DD HH:MM:SS"; a
    // shorter value gives what it has.
    text.Replace("%D%", [&] {
        // "2024:05:17 14:03:09" gives "17", "05" and "2024", joined as "17.05.2024". An empty
        // value is returned as it is, or the two dots would be left standing alone.
        const std::string v = PhotoDateTime(ss);
        return v.empty() ? v : base::Copy(v, 9, 2) + "." + base::Copy(v, 6, 2) + "." + base::Copy(v, 1, 4);
    });
    text.Replace("%T%", [&] { return base::Copy(PhotoDateTime(ss), 12, 8); });
    text.Replace("%Y%", [&] { return std::to_string(base::DecodeDateTime(Now).Year); });
    const auto sourceName = [&] { return platform::ExtractFileName(src); };
    text.Replace("%F%", sourceName);
    text.Replace("%SF%", sourceName);
    text.Replace("%TF%", [&] { return platform::ExtractFileName(dst); });
    text.Replace("%SW%", [&] { return FileNameWithoutExt(src); });
    text.Replace("%TW%", [&] { return FileNameWithoutExt(dst); });
    text.Replace("%COMM%", [&] { return std::string(CommentPhoto); });
    return text.Text();
}

std::string FormatText4Image(std::string_view Text, const base::TStringList& ss, std::string_view src,
                             std::string_view dst, std::string_view CommentPhoto) {
    // The clock is read for each call, so the year can change between two pictures of one run.
    return FormatText4Image(Text, ss, src, dst, CommentPhoto, base::Now());
}

void SetTextFont(platform::TTextFont& Font, const TFontSettings& Settings) {
    Font.Name = Settings.name;
    Font.Charset = Settings.charset;
    Font.Size = Settings.size;
    Font.Bold = Settings.style.Bold;
    Font.Italic = Settings.style.Italic;
    Font.Color = Settings.col;
}

bool SetShadowFont(platform::TTextFont& Font, const TFontSettings& Settings) {
    if (!Settings.shadow)
        return false;
    // Shadow and text must share name, style and character set, since DrawOverlayText reuses the
    // shadow's fitted size for the text; only the colour may differ.
    SetTextFont(Font, Settings);
    Font.Color = Settings.sCol;
    return true;
}

void FitFontHeight(std::int32_t TargetHeight, platform::TTextCanvas& Canvas, std::string_view Text) {
    for (int correction = 0; correction < 3; ++correction) {
        // At least 1, because h is the divisor below.
        const std::int64_t h = std::max(Canvas.TextExtent(Text).Height, 1);
        if (TargetHeight - std::int64_t{1} <= h && h <= TargetHeight + std::int64_t{1})
            return;
        platform::TTextFont font = Canvas.Font();
        // Takes the height to grow in step with the point size: 12 points measuring 24 pixels with
        // 60 wanted give 12 / 24 * 60 = 30. Fonts follow this only roughly, so the next round
        // measures again; the third correction is left unmeasured.
        const double wanted = static_cast<double>(font.Size) / static_cast<double>(h) * TargetHeight;
        // The upper limit comes before the rounding so that the result fits 32 bits; the lower one
        // keeps a target of 0 from giving a size of 0.
        font.Size = static_cast<std::int32_t>(std::max<std::int64_t>(1, base::Round(std::min(wanted, kMaxPointSize))));
        Canvas.SetFont(font);
    }
}

std::int32_t TextTargetHeight(std::int32_t size, std::int32_t Width, std::int32_t Height) {
    // The product of two 32-bit numbers can need more than 32 bits, but fits 64.
    const std::int64_t product = static_cast<std::int64_t>(size) * std::min(Width, Height);
    std::int64_t q = product / 1000;
    const std::int64_t twiceRest = 2 * (product % 1000 < 0 ? -(product % 1000) : product % 1000);
    // A size of 25 on a shorter side of 500 gives 12500: q is 12, the rest is exactly half and 12
    // is even, so it stays 12. On a side of 540 it is 13500, and the odd 13 goes up to 14.
    if (twiceRest > 1000 || (twiceRest == 1000 && q % 2 != 0))
        q += product < 0 ? -1 : 1;
    return Clamp32(q);
}

base::TPoint CalcTextPosition(const TFontSettings& Settings, bool Shadow, platform::TTextExtent Extent,
                              std::int32_t Width, std::int32_t Height) {
    const std::int64_t w = Width, h = Height, d = Settings.TDist, tw = Extent.Width, th = Extent.Height;
    std::int64_t x = 0, y = 0;
    switch (Settings.Tpos) {
    case kPosTopLeft: x = d; y = d; break;
    // With w 800, d 10 and tw 200, x is 588 and the text ends at 788, 12 pixels from the border.
    case kPosTopRight: x = w - d - tw - 2; y = d; break;
    case kPosBottomLeft: x = d; y = h - d - th - 1; break;
    case kPosBottomRight: x = w - d - tw - 2; y = h - d - th - 1; break;
    // A text larger than the picture gets a negative corner and is cut about equally at both ends.
    case kPosCenter: x = (w - tw) / 2; y = (h - th) / 2; break;
    case kPosBottomCenter: x = (w - tw) / 2; y = h - d - th - 1; break;
    default: break;
    }
    if (Shadow) {
        // A negative shift puts the shadow to the left of and above the text.
        x += Settings.sShift;
        y += Settings.sShift;
    }
    return {Clamp32(x), Clamp32(y)};
}

void DrawOverlayText(platform::TTextCanvas& Canvas, const TFontSettings& Settings, std::string_view Text,
                     std::int32_t Width, std::int32_t Height) {
    if (Text.empty())
        return;
    // Settings.size serves twice: here as per mille for the target height, and in SetTextFont as
    // the point size from which the fitting starts.
    const std::int32_t target = TextTargetHeight(Settings.size, Width, Height);
    // Starting from the canvas's own font keeps whatever SetTextFont does not set.
    platform::TTextFont font = Canvas.Font();
    std::optional<std::int32_t> shadowSize;
    if (SetShadowFont(font, Settings)) {
        Canvas.SetFont(font);
        FitFontHeight(target, Canvas, Text);
        // Read from the canvas, because FitFontHeight changes the canvas's font and not the local
        // copy.
        shadowSize = Canvas.Font().Size;
        const base::TPoint at = CalcTextPosition(Settings, true, Canvas.TextExtent(Text), Width, Height);
        Canvas.TextOut(at.X, at.Y, Text);
    }
    SetTextFont(font, Settings);
    if (shadowSize)
        font.Size = *shadowSize;  // the text stands exactly on its shadow
    Canvas.SetFont(font);
    if (!shadowSize)
        FitFontHeight(target, Canvas, Text);
    // Measured at the final size and without the shift, so the text and its shadow lie sShift
    // apart in both directions.
    const base::TPoint at = CalcTextPosition(Settings, false, Canvas.TextExtent(Text), Width, Height);
    Canvas.TextOut(at.X, at.Y, Text);
}

std::string SanitizeNumberText(std::string_view Text) {
    std::string result;
    // The minus counts only as the very first typed character: "-3x" gives "-3", "a-5" gives "5"
    // and "1-2" gives "12".
    for (std::size_t i = 0; i < Text.size(); ++i)
        if ((Text[i] >= '0' && Text[i] <= '9') || (i == 0 && Text[i] == '-'))
            result += Text[i];
    if (result.empty() || result == "-")
        return "0";
    return result;
}

}  // namespace app
