#pragma once

// Pictures for the overlay tests in the fake-raw format of the batch
// fixture: one colour, or one colour with a mark, and where two pictures
// differ.

#include <functional>
#include <optional>

#include "base/geometry.h"
#include "platform/text_drawing.h"
#include "tests/app/batch_fixture.h"

namespace overlaytest {

constexpr platform::TRgbColor Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | g << 8 | b << 16; }

/// A fake-raw body of width x height whose pixel (x, y) is color(x, y).
inline batchtest::Bytes RawPicture(std::int32_t w, std::int32_t h,
                                   const std::function<platform::TRgbColor(std::int32_t, std::int32_t)>& color) {
    batchtest::Bytes out(batchtest::kMagic, batchtest::kMagic + 4);
    for (std::int32_t v : {w, h})
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            const platform::TRgbColor c = color(x, y);
            out.push_back(static_cast<std::uint8_t>(c >> 16));  // B, G, R
            out.push_back(static_cast<std::uint8_t>(c >> 8));
            out.push_back(static_cast<std::uint8_t>(c));
        }
    return out;
}

/// The colour of pixel (x, y) of an R8G8B8 image.
inline platform::TRgbColor PixelOf(const imaging::TImageData& image, std::int32_t x, std::int32_t y) {
    const std::uint8_t* p = image.Bits.data() + (static_cast<std::size_t>(y) * image.Width + x) * 3;
    return Rgb(p[2], p[1], p[0]);
}

/// The smallest rectangle holding every pixel of area where a and b differ;
/// nothing when they are the same there.
inline std::optional<base::TRect> DifferenceBox(const imaging::TImageData& a, const imaging::TImageData& b,
                                                const base::TRect& area) {
    std::optional<base::TRect> box;
    for (std::int32_t y = area.Top; y < area.Bottom; ++y)
        for (std::int32_t x = area.Left; x < area.Right; ++x) {
            if (PixelOf(a, x, y) == PixelOf(b, x, y)) continue;
            if (!box) box = base::TRect{x, y, x + 1, y + 1};
            box->Left = std::min(box->Left, x);
            box->Top = std::min(box->Top, y);
            box->Right = std::max(box->Right, x + 1);
            box->Bottom = std::max(box->Bottom, y + 1);
        }
    return box;
}

}  // namespace overlaytest
