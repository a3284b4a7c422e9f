#pragma once

// Text drawn onto the rows of a picture in memory, and single pixels read
// and written there. The program draws through these; the desktop's own
// text rendering answers them (bound once at start-up), and tests bind a
// fake.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace platform {

/// A colour as 0x00BBGGRR (red in the low byte).
using TRgbColor = std::uint32_t;

/// How the pixels of a surface lie in memory.
enum class TSurfaceFormat : std::uint8_t {
    Indexed8,  // one palette index a pixel
    Rgb565,    // little-endian 16-bit words, red in the top 5 bits
    Bgr24,     // B, G, R
    Bgrx32,    // B, G, R and a byte that is not alpha (kept as it is)
    Bgra32,    // B, G, R, A, not premultiplied
};

/// Rows of pixels owned by someone else, top to bottom, Stride bytes apart.
struct TSurface {
    std::uint8_t* Bits = nullptr;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::ptrdiff_t Stride = 0;
    TSurfaceFormat Format = TSurfaceFormat::Bgr24;
    /// Indexed8 only: the colour of each index, 0x00BBGGRR. An index past
    /// its end reads as black.
    std::span<const TRgbColor> Palette;
};

/// The colours of out.size() pixels from (x, y) to the right; the caller
/// keeps them inside the surface.
void ReadSurfaceRow(const TSurface& surface, std::int32_t x, std::int32_t y, std::span<TRgbColor> out);
/// Writes colors from (x, y) to the right, inside the surface: Indexed8
/// takes the nearest palette entry, Rgb565 keeps the top bits of each
/// channel, and the fourth byte of a 32-bit pixel stays as it is.
void WriteSurfaceRow(const TSurface& surface, std::int32_t x, std::int32_t y, std::span<const TRgbColor> colors);
/// One pixel of the above.
TRgbColor SurfacePixel(const TSurface& surface, std::int32_t x, std::int32_t y);
void SetSurfacePixel(const TSurface& surface, std::int32_t x, std::int32_t y, TRgbColor color);
/// The palette index nearest to color (squared distance, lowest index on a
/// tie); 0 for an empty palette.
std::uint8_t NearestPaletteIndex(std::span<const TRgbColor> palette, TRgbColor color);

/// A font for text on pictures.
struct TTextFont {
    std::string Name = "Arial";
    std::uint8_t Charset = 1;
    /// Points at 96 pixels per inch: the em is Size x 96 / 72 pixels.
    std::int32_t Size = 12;
    bool Bold = false;
    bool Italic = false;
    TRgbColor Color = 0;
    bool operator==(const TTextFont&) const = default;
};

/// Pixels a text takes in a font: the width of its advances (no kerning)
/// and the font's height (ascent + descent).
struct TTextExtent {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    bool operator==(const TTextExtent&) const = default;
};

/// Draws text on one surface. Used by one thread at a time.
class TTextCanvas {
public:
    virtual ~TTextCanvas() = default;

    virtual const TTextFont& Font() const = 0;
    virtual void SetFont(const TTextFont& font) = 0;
    /// The size of text in the current font.
    virtual TTextExtent TextExtent(std::string_view text) = 0;
    /// Draws text in the current font and its colour with the top-left
    /// corner of its extent at (x, y); only the glyphs are painted, and
    /// what lies outside the surface is left out. An opaque 32-bit pixel
    /// stays opaque.
    virtual void TextOut(std::int32_t x, std::int32_t y, std::string_view text) = 0;
};

/// Makes canvases. Any thread may ask for one.
class TTextDrawing {
public:
    virtual ~TTextDrawing() = default;
    /// A canvas drawing into surface's rows, which must outlive it. Its
    /// font starts as TTextFont{}.
    virtual std::unique_ptr<TTextCanvas> CreateCanvas(const TSurface& surface) const = 0;
};

}  // namespace platform
