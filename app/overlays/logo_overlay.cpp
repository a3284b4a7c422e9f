/*
 * Keeps the logo settings in an ini section, turns a picture file into a grid of colours and
 * blends that grid into a surface. A file passes through LoadLogoPicture and MakeLogoPicture into
 * a TLogoPicture, CalcLogoPosition turns the settings into a corner, and MergeLogo takes both. The
 * functions share no state. MergeLogo does not ask LogoFits about the margin, so a caller that
 * wants it has to ask first.
 */
#include "app/overlays/logo_overlay.h"

#include <algorithm>
#include <cmath>

#include "app/overlays/overlay_bitmap.h"
#include "app/overlays/text_overlay.h"
#include "base/exception.h"
#include "platform/ini_file.h"

namespace app {

namespace {

using platform::TRgbColor;

constexpr std::int32_t kDefaultDistance = 10;
constexpr std::int32_t kWhite = 0xFFFFFF;

// Colours are 0x00BBGGRR, so shift 0 gives red, 8 green and 16 blue.
constexpr std::int32_t Channel(TRgbColor c, int shift) { return static_cast<std::int32_t>((c >> shift) & 0xFF); }

// num / den to the nearest integer, halves to even; num >= 0, den > 0.
constexpr std::int32_t RoundDiv(std::int32_t num, std::int32_t den) {
    std::int32_t q = num / den;
    // Comparing twice the rest with den finds the half without fractions: 5 / 2 is a tie on the
    // even 2 and stays 2, while 7 / 2 is a tie on the odd 3 and becomes 4.
    const std::int32_t twiceRest = 2 * (num % den);
    if (twiceRest > den || (twiceRest == den && q % 2 != 0))
        ++q;
    return q;
}

// f applied to red, green and blue of the logo and the picture pixel.
template <typename F>
TRgbColor PerChannel(TRgbColor logo, TRgbColor image, F f) {
    TRgbColor result = 0;
    // The clamp lets f return values below 0 or above 255; without it they would spill into the
    // neighbouring channels.
    for (int shift = 0; shift <= 16; shift += 8)
        result |= static_cast<TRgbColor>(std::clamp(f(Channel(logo, shift), Channel(image, shift)), 0, 255)) << shift;
    return result;
}

// The logo argument is a dummy 0 that the lambda ignores. Results saturate: 230 moved by 60 gives
// 255, and 50 moved by -80 gives 0.
TRgbColor Shifted(TRgbColor image, std::int32_t by) {
    return PerChannel(0, image, [by](std::int32_t, std::int32_t i) { return i + by; });
}

}  // namespace

void SaveImageOutToIni(platform::TIniFile& Ini, std::string_view Section, const TImageOutSettings& Settings) {
    Ini.WriteString(Section, "LogoFileName", Settings.filename);
    Ini.WriteInteger(Section, "LogoPosition", Settings.Tpos);
    Ini.WriteInteger(Section, "LogoDistance", Settings.TDist);
    // kNoTransparentColor fits a signed 32-bit number, so "no transparent colour" survives the
    // trip through the file.
    Ini.WriteInteger(Section, "LogoTransparentColor", static_cast<std::int32_t>(Settings.Transp));
    Ini.WriteInteger(Section, "LogoMode", Settings.MMode);
}

void LoadImageOutFromIni(const platform::TIniFile& Ini, std::string_view Section, TImageOutSettings& Settings) {
    Settings.filename = Ini.ReadString(Section, "LogoFileName", "");
    // The numbers are not checked against their ranges here. An unknown position ends at (0, 0) in
    // CalcLogoPosition, an unknown mode copies the logo in MergeLogo, and a stored distance of 200
    // wraps to -56.
    Settings.Tpos = static_cast<std::int8_t>(Ini.ReadInteger(Section, "LogoPosition", kPosTopLeft));
    Settings.TDist = static_cast<std::int8_t>(Ini.ReadInteger(Section, "LogoDistance", kDefaultDistance));
    Settings.Transp = static_cast<TRgbColor>(Ini.ReadInteger(Section, "LogoTransparentColor", kWhite));
    Settings.MMode = static_cast<std::int8_t>(Ini.ReadInteger(Section, "LogoMode", mmCPY));
}

base::TPoint CalcLogoPosition(const TImageOutSettings& Settings, std::int32_t LogoWidth, std::int32_t LogoHeight,
                              std::int32_t ImageWidth, std::int32_t ImageHeight) {
    // Sides of pictures and logos are far below 2^30, so nothing overflows.
    const std::int32_t d = Settings.TDist;
    switch (Settings.Tpos) {
    case kPosTopLeft: return {d, d};
    // With a picture 100 wide, a logo 20 wide and distance 10 this gives 68, so the logo covers
    // columns 68 to 87 and 12 stay free. The extra 2 here and 1 at the bottom keep a logo at
    // distance 0 inside the limits MergeLogo demands.
    case kPosTopRight: return {ImageWidth - d - LogoWidth - 2, d};
    case kPosBottomLeft: return {d, ImageHeight - d - LogoHeight - 1};
    case kPosBottomRight: return {ImageWidth - d - LogoWidth - 2, ImageHeight - d - LogoHeight - 1};
    case kPosCenter: return {(ImageWidth - LogoWidth) / 2, (ImageHeight - LogoHeight) / 2};
    default: return {0, 0};
    }
}

TLogoPicture MakeLogoPicture(const imaging::TImageData& Image) {
    TOverlayBitmap bitmap;
    imaging::ImageDataToBitmap(Image, bitmap);
    // The surface points into the bitmap's memory, so bitmap has to outlive the loop that reads
    // the rows.
    const platform::TSurface surface = bitmap.Surface();
    TLogoPicture logo;
    logo.Width = surface.Width;
    logo.Height = surface.Height;
    logo.Pixels.resize(static_cast<std::size_t>(logo.Width) * static_cast<std::size_t>(logo.Height));
    for (std::int32_t y = 0; y < logo.Height; ++y)
        platform::ReadSurfaceRow(
            surface, 0, y,
            std::span(logo.Pixels).subspan(static_cast<std::size_t>(y) * static_cast<std::size_t>(logo.Width),
                                           static_cast<std::size_t>(logo.Width)));
    return logo;
}

TLogoPicture LoadLogoPicture(const imaging::TFormatRegistry& Registry, const std::string& FileName) {
    imaging::TImageData image;
    if (!Registry.LoadImageFromFile(FileName, image) || image.Size <= 0)
        throw base::Exception("The logo holds no picture: " + FileName);
    TLogoPicture logo = MakeLogoPicture(image);
    // A second check is needed because the size is known only after the conversion, and an image
    // that could not be converted comes back as an empty logo.
    if (logo.Width <= 0 || logo.Height <= 0)
        throw base::Exception("The logo holds no picture: " + FileName);
    return logo;
}

bool LogoFits(std::int32_t ImageWidth, std::int32_t ImageHeight, const TLogoPicture& Logo) {
    // The subtraction is done in 64 bits so extreme sizes cannot overflow. A logo 100 wide fits a
    // picture 110 wide but not one 109 wide.
    return std::int64_t{ImageWidth} - Logo.Width >= kLogoMargin && std::int64_t{ImageHeight} - Logo.Height >= kLogoMargin;
}

void MergeLogo(const platform::TSurface& Image, const TLogoPicture& Logo, base::TPoint Pos, std::int8_t Mode,
               TRgbColor Transparent) {
    const std::int32_t w = Logo.Width, h = Logo.Height;
    // With fewer pixels than Width times Height, At would read past the end of the vector.
    if (w <= 0 || h <= 0 || Logo.Pixels.size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
        return;
    // The logo lies strictly inside: one free column on the right and one
    // free row at the bottom at least.
    if (std::int64_t{Pos.X} + w >= Image.Width || std::int64_t{Pos.Y} + h >= Image.Height)
        return;
    // Logo pixels left of or above the picture (a negative distance) are left out.
    const std::int32_t i0 = std::max(0, -Pos.X), j0 = std::max(0, -Pos.Y);
    // The whole logo lies left of or above the picture, so no column or row is left to merge.
    if (i0 >= w || j0 >= h)
        return;
    const std::int32_t cols = w - i0, rows = h - j0;
    // Maps logo coordinates to the clipped buffers, which start at (i0, j0). With i0 = 3 and w =
    // 10 a row holds 7 pixels, so logo pixel (4, j0 + 1) is element 8. Callers must keep i >= i0
    // and j >= j0.
    const auto index = [cols, i0, j0](std::int32_t i, std::int32_t j) {
        return static_cast<std::size_t>(j - j0) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(i - i0);
    };
    // Every rule reads the picture as it was before the merge.
    std::vector<TRgbColor> before(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
    for (std::int32_t j = j0; j < h; ++j)
        platform::ReadSurfaceRow(Image, Pos.X + i0, Pos.Y + j,
                                 std::span(before).subspan(index(i0, j), static_cast<std::size_t>(cols)));
    std::vector<TRgbColor> after(before.size());

    // Tests the unclipped logo, so a neighbour in the left-out part still counts; one beyond the
    // logo's edge counts as transparent.
    const auto opaque = [&](std::int32_t i, std::int32_t j) {
        return i >= 0 && j >= 0 && i < w && j < h && Logo.At(i, j) != Transparent;
    };
    // The inscribed circle of the shading modes.
    const std::int32_t cx = w / 2, cy = h / 2, m = std::min(cx, cy), kCap = m / 5 * 4;
    // Strength grows toward the centre up to kCap and is 0 from the circle outward. For a 100 x
    // 100 logo m is 50 and kCap 40: at the centre 98 is capped to 40, 40 pixels away it is 20.
    // When m is below 5, kCap is 0 and nothing is shaded.
    const auto shade = [&](std::int32_t i, std::int32_t j) {
        const double d2 = double(cx - i) * double(cx - i) + double(cy - j) * double(cy - j) + 1;
        const auto r = static_cast<std::int64_t>(std::lround(std::sqrt(d2)));
        if (r >= cx || r >= cy)
            return std::int32_t{0};
        return std::min(static_cast<std::int32_t>(2 * (m - r)), kCap);
    };

    for (std::int32_t j = j0; j < h; ++j) {
        for (std::int32_t i = i0; i < w; ++i) {
            const TRgbColor L = Logo.At(i, j);
            const TRgbColor I = before[index(i, j)];
            TRgbColor result = I;
            if (L != Transparent) {
                switch (Mode) {
                case mmXOR: result = (L ^ I) & 0xFFFFFF; break;
                case mmINC:
                    // A black logo channel leaves the picture as it is and a full one doubles it:
                    // 100 becomes 200, and 200 becomes 400, clamped to 255.
                    result = PerChannel(L, I, [](std::int32_t l, std::int32_t c) { return RoundDiv(c * (255 + l), 255); });
                    break;
                case mmDEC:
                    // Even a white logo halves the picture, as 255 * 200 / 510 = 100; a black one
                    // gives 0.
                    result = PerChannel(L, I, [](std::int32_t l, std::int32_t c) { return RoundDiv(l * c, 510); });
                    break;
                case mmWAT:
                    // The last two columns and rows of the logo keep the picture, because their
                    // source would lie outside the saved area.
                    if (i + 2 < w && j + 2 < h)
                        result = before[index(i + 2, j + 2)];
                    break;
                case mmEQU:
                    result = PerChannel(L, I, [](std::int32_t l, std::int32_t c) { return (l + c) / 2; });
                    break;
                case mmGHO:
                    result = PerChannel(L, I, [](std::int32_t l, std::int32_t c) { return (l + 3 * c) / 4; });
                    break;
                default: result = L; break;  // CPY, the outline and shading modes, unknown modes
                }
            } else {
                switch (Mode) {
                case mmWAT:
                    // Lightens just the pixels up and left of an opaque one.
                    if (opaque(i + 1, j + 1))
                        result = Shifted(I, 60);
                    break;
                case mmCPD:
                    // Testing both diagonals puts the outline on the upper left and lower right
                    // sides. It is drawn only on transparent pixels within the logo's rectangle.
                    if (opaque(i + 1, j + 1) || opaque(i - 1, j - 1))
                        result = Shifted(I, -80);
                    break;
                case mmCPI:
                    if (opaque(i + 1, j + 1) || opaque(i - 1, j - 1))
                        result = Shifted(I, 60);
                    break;
                // The factor 3 turns a shade of 40 into a change of 120 per channel.
                case mmCPDI: result = Shifted(I, -3 * shade(i, j)); break;
                case mmCPCI: result = Shifted(I, 3 * shade(i, j)); break;
                default: break;
                }
            }
            after[index(i, j)] = result;
        }
    }

    // A pixel the logo paints or changes becomes opaque, as under the text
    // overlay's glyphs: with the alpha it had, a logo over a transparent
    // background would be written and stay invisible. Any other pixel keeps
    // its exact bytes (its palette index, its alpha).
    const bool paintsLogo = Mode != mmWAT;
    // A painted pixel counts even when its colour equals the picture's, since its alpha may still
    // need to change. The watermark paints no logo colour, so there only a changed colour counts.
    const auto touched = [&](std::int32_t i, std::int32_t j) {
        return after[index(i, j)] != before[index(i, j)] || (paintsLogo && Logo.At(i, j) != Transparent);
    };
    for (std::int32_t j = j0; j < h; ++j) {
        for (std::int32_t i = i0; i < w;) {
            if (!touched(i, j)) {
                ++i;
                continue;
            }
            // Neighbouring touched pixels are written as one run: columns 3, 4 and 5 give one
            // write at 3 with end = 6.
            std::int32_t end = i + 1;
            while (end < w && touched(end, j)) ++end;
            platform::WriteSurfaceRow(Image, Pos.X + i, Pos.Y + j,
                                      std::span<const TRgbColor>(after).subspan(index(i, j), static_cast<std::size_t>(end - i)));
            // Alpha is the fourth byte of a Bgra32 pixel, hence the + 3 and the step of 4. It is
            // set after the row is written, so the run ends up opaque whatever the write left
            // there.
            if (Image.Format == platform::TSurfaceFormat::Bgra32) {
                std::uint8_t* alpha = Image.Bits + static_cast<std::ptrdiff_t>(Pos.Y + j) * Image.Stride +
                                      static_cast<std::ptrdiff_t>(Pos.X + i) * 4 + 3;
                for (std::int32_t k = i; k < end; ++k, alpha += 4) *alpha = 0xFF;
            }
            i = end;
        }
    }
}

}  // namespace app
