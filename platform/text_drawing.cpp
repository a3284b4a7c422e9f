/*
 * Converts pixels between a surface's own format and TRgbColor, which holds red in the low byte,
 * then green, then blue. Reading and writing go a row at a time, and the single-pixel functions
 * are rows of length one. Writing to an indexed surface picks the closest palette entry, so a
 * colour read back may differ from the one written. Nothing here checks bounds: x, y and the
 * span's length must lie within the surface.
 */
#include "platform/text_drawing.h"

#include <limits>

namespace platform {

namespace {

// Each part must be at most 255, or it spills into its neighbour. Rgb(255, 128, 0) gives 0x0080FF.
constexpr TRgbColor Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | g << 8 | b << 16; }
constexpr std::uint32_t Red(TRgbColor c) { return c & 0xFF; }
constexpr std::uint32_t Green(TRgbColor c) { return (c >> 8) & 0xFF; }
constexpr std::uint32_t Blue(TRgbColor c) { return (c >> 16) & 0xFF; }

// Five or six bits widened so that full stays full (31 -> 255).
constexpr std::uint32_t Widen5(std::uint32_t v) { return v << 3 | v >> 2; }
// The top bits are repeated at the bottom: 63 becomes 252 + 3 = 255, and 32 becomes 128 + 2 = 130.
constexpr std::uint32_t Widen6(std::uint32_t v) { return v << 2 | v >> 4; }

}  // namespace

// Compares by the sum of squared differences in red, green and blue, at most 3 * 255 * 255 =
// 195075, so it cannot overflow. Of equally close entries the lowest index wins; an empty palette
// gives 0.
std::uint8_t NearestPaletteIndex(std::span<const TRgbColor> palette, TRgbColor color) {
    std::uint8_t best = 0;
    std::uint32_t bestDistance = std::numeric_limits<std::uint32_t>::max();
    // Entries past 256 are ignored because their index would not fit the returned byte.
    const std::size_t count = palette.size() < 256 ? palette.size() : 256;
    for (std::size_t i = 0; i < count; ++i) {
        // The parts are made signed first, since a difference may be negative.
        const auto dr = static_cast<std::int32_t>(Red(palette[i])) - static_cast<std::int32_t>(Red(color));
        const auto dg = static_cast<std::int32_t>(Green(palette[i])) - static_cast<std::int32_t>(Green(color));
        const auto db = static_cast<std::int32_t>(Blue(palette[i])) - static_cast<std::int32_t>(Blue(color));
        const auto distance = static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<std::uint8_t>(i);
            if (distance == 0)
                break;
        }
    }
    return best;
}

// The length of out decides how many pixels are read, starting at x.
void ReadSurfaceRow(const TSurface& surface, std::int32_t x, std::int32_t y, std::span<TRgbColor> out) {
    const std::uint8_t* row = surface.Bits + static_cast<std::ptrdiff_t>(y) * surface.Stride;
    switch (surface.Format) {
    case TSurfaceFormat::Indexed8:
        for (std::size_t i = 0; i < out.size(); ++i) {
            const std::uint8_t index = row[static_cast<std::size_t>(x) + i];
            // An index beyond the palette reads as black; the mask clears the top byte of the
            // palette entry.
            out[i] = index < surface.Palette.size() ? surface.Palette[index] & 0xFFFFFF : 0;
        }
        break;
    case TSurfaceFormat::Rgb565:
        for (std::size_t i = 0; i < out.size(); ++i) {
            const std::uint8_t* p = row + (static_cast<std::size_t>(x) + i) * 2;
            // The low byte comes first whatever the host's byte order. Bytes 00 F8 make 0xF800:
            // red 31, widened to 255, and the result is 0x0000FF.
            const std::uint32_t v = p[0] | static_cast<std::uint32_t>(p[1]) << 8;
            out[i] = Rgb(Widen5(v >> 11), Widen6((v >> 5) & 0x3F), Widen5(v & 0x1F));
        }
        break;
    case TSurfaceFormat::Bgr24:
        for (std::size_t i = 0; i < out.size(); ++i) {
            const std::uint8_t* p = row + (static_cast<std::size_t>(x) + i) * 3;
            out[i] = Rgb(p[2], p[1], p[0]);
        }
        break;
    case TSurfaceFormat::Bgrx32:
    case TSurfaceFormat::Bgra32:
        for (std::size_t i = 0; i < out.size(); ++i) {
            const std::uint8_t* p = row + (static_cast<std::size_t>(x) + i) * 4;
            // The fourth byte is skipped, so alpha does not reach the caller.
            out[i] = Rgb(p[2], p[1], p[0]);
        }
        break;
    }
}

void WriteSurfaceRow(const TSurface& surface, std::int32_t x, std::int32_t y, std::span<const TRgbColor> colors) {
    std::uint8_t* row = surface.Bits + static_cast<std::ptrdiff_t>(y) * surface.Stride;
    switch (surface.Format) {
    case TSurfaceFormat::Indexed8: {
        // Neighbouring pixels mostly share a colour: the last match is kept.
        TRgbColor last = 0;
        // The remembered colour and index must match before the loop starts, or leading black
        // pixels would get a wrong index.
        std::uint8_t lastIndex = NearestPaletteIndex(surface.Palette, last);
        for (std::size_t i = 0; i < colors.size(); ++i) {
            // Without the mask, a differing top byte would make equal colours look new and repeat
            // the search.
            const TRgbColor c = colors[i] & 0xFFFFFF;
            if (c != last) {
                last = c;
                lastIndex = NearestPaletteIndex(surface.Palette, c);
            }
            row[static_cast<std::size_t>(x) + i] = lastIndex;
        }
        break;
    }
    case TSurfaceFormat::Rgb565:
        for (std::size_t i = 0; i < colors.size(); ++i) {
            const TRgbColor c = colors[i];
            // The low bits are dropped, not rounded. Red 255, green 128, blue 0 become 31, 32, 0,
            // that is 0xFC00; green then reads back as 130.
            const std::uint32_t v = (Red(c) >> 3) << 11 | (Green(c) >> 2) << 5 | Blue(c) >> 3;
            std::uint8_t* p = row + (static_cast<std::size_t>(x) + i) * 2;
            p[0] = static_cast<std::uint8_t>(v);
            p[1] = static_cast<std::uint8_t>(v >> 8);
        }
        break;
    case TSurfaceFormat::Bgr24:
        for (std::size_t i = 0; i < colors.size(); ++i) {
            std::uint8_t* p = row + (static_cast<std::size_t>(x) + i) * 3;
            p[0] = static_cast<std::uint8_t>(Blue(colors[i]));
            p[1] = static_cast<std::uint8_t>(Green(colors[i]));
            p[2] = static_cast<std::uint8_t>(Red(colors[i]));
        }
        break;
    case TSurfaceFormat::Bgrx32:
    case TSurfaceFormat::Bgra32:
        for (std::size_t i = 0; i < colors.size(); ++i) {
            std::uint8_t* p = row + (static_cast<std::size_t>(x) + i) * 4;
            // Only three bytes are written; the fourth keeps what the surface held before.
            p[0] = static_cast<std::uint8_t>(Blue(colors[i]));
            p[1] = static_cast<std::uint8_t>(Green(colors[i]));
            p[2] = static_cast<std::uint8_t>(Red(colors[i]));
        }
        break;
    }
}

TRgbColor SurfacePixel(const TSurface& surface, std::int32_t x, std::int32_t y) {
    TRgbColor c = 0;
    ReadSurfaceRow(surface, x, y, std::span<TRgbColor>(&c, 1));
    return c;
}

// On an indexed surface each call searches the palette for black and then for any other colour, so
// runs of pixels are cheaper through WriteSurfaceRow.
void SetSurfacePixel(const TSurface& surface, std::int32_t x, std::int32_t y, TRgbColor color) {
    WriteSurfaceRow(surface, x, y, std::span<const TRgbColor>(&color, 1));
}

}  // namespace platform
