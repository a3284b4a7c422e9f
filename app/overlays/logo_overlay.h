#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/geometry.h"
#include "imaging/format_registry.h"
#include "imaging/image_data.h"
#include "platform/text_drawing.h"

namespace platform {
class TIniFile;
}

namespace app {

/// The colour Transp holds when no logo colour is transparent; no pixel
/// ever has it.
inline constexpr platform::TRgbColor kNoTransparentColor = 0x1FFFFFFF;

/// The logo merged into every output picture: its file, place and how it
/// mixes with the picture. The window keeps one (ImageOutSettings); a run
/// reads a copy.
struct TImageOutSettings {
    std::string filename;          // full path of the logo picture
    std::int8_t Tpos = 0;          // position code 0..4 (top left, top right, bottom left, bottom right, centre)
    std::int8_t TDist = 0;         // distance from the borders in pixels
    platform::TRgbColor Transp = 0;  // the logo colour left out, 0x00BBGGRR, or kNoTransparentColor
    std::int8_t MMode = 0;         // merge mode, see TMergeMode
    bool operator==(const TImageOutSettings&) const = default;
};

/// How a logo pixel mixes with the picture pixel under it (MMode).
enum TMergeMode : std::int8_t {
    mmCPY = 0,   // the logo
    mmXOR = 1,   // logo xor picture
    mmINC = 2,   // picture brightened by the logo
    mmDEC = 3,   // picture darkened by the logo
    mmWAT = 4,   // watermark: the picture moved by 2, 2 under the logo, its edge lightened
    mmCPD = 5,   // the logo, with a dark outline
    mmCPI = 6,   // the logo, with a light outline
    mmCPDI = 7,  // the logo, its transparent part darkened toward the centre
    mmCPCI = 8,  // the logo, its transparent part lightened toward the centre
    mmEQU = 9,   // half logo, half picture
    mmGHO = 10,  // a quarter logo
};

/// The names of the merge modes, by index.
inline constexpr std::array<std::string_view, 11> kMergeModeNames = {"CPY", "XOR", "INC",  "DEC", "WAT", "CPD",
                                                                     "CPI", "CPDI", "CPCI", "EQU", "GHO"};

/// The smallest margin a picture must leave around its logo, in pixels.
inline constexpr std::int32_t kLogoMargin = 10;

/// Writes "LogoFileName" ... "LogoMode" in Section.
void SaveImageOutToIni(platform::TIniFile& Ini, std::string_view Section, const TImageOutSettings& Settings);
/// Reads them back with the defaults for missing keys; numbers are cut to
/// their fields' widths.
void LoadImageOutFromIni(const platform::TIniFile& Ini, std::string_view Section, TImageOutSettings& Settings);

/// The top-left corner of a logo on a picture for the position code
/// (distance TDist; right edges 2 and bottom edges 1 further in; the centre
/// ignores the distance; an unknown code gives (0, 0)).
base::TPoint CalcLogoPosition(const TImageOutSettings& Settings, std::int32_t LogoWidth, std::int32_t LogoHeight,
                              std::int32_t ImageWidth, std::int32_t ImageHeight);

/// A logo as the colours of its pixels, rows top to bottom.
struct TLogoPicture {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::vector<platform::TRgbColor> Pixels;
    platform::TRgbColor At(std::int32_t x, std::int32_t y) const {
        return Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(x)];
    }
};

/// The colours of an image, as a GUI bitmap of it shows them (its alpha
/// plays no part). An invalid image gives an empty logo.
TLogoPicture MakeLogoPicture(const imaging::TImageData& Image);
/// Loads the logo file with the registry's formats; raises what the load
/// raises, or base::Exception when it holds no picture.
TLogoPicture LoadLogoPicture(const imaging::TFormatRegistry& Registry, const std::string& FileName);

/// Whether a picture leaves room for the logo: at least kLogoMargin more
/// pixels both ways.
bool LogoFits(std::int32_t ImageWidth, std::int32_t ImageHeight, const TLogoPicture& Logo);

/// Merges Logo into Image with its top-left corner at Pos, pixel by pixel
/// by Mode (an unknown mode copies the logo); logo pixels of the colour
/// Transparent take the mode's other rule. Pixels the logo paints or
/// changes become opaque on a surface with alpha; the others keep their
/// bytes. Nothing happens when the logo
/// reaches the picture's last column or row; logo pixels left of or above
/// the picture are left out.
void MergeLogo(const platform::TSurface& Image, const TLogoPicture& Logo, base::TPoint Pos, std::int8_t Mode,
               platform::TRgbColor Transparent);

}  // namespace app
