// Draws the frame templates shipped in the "frames" folder beside the
// program: simple pictures of our own, made at build time.
//
//   qv_make_frames <folder>
//
// Each has an opaque border and a window. The "Template" filter makes the
// window transparent: a window of one opaque colour is cut out from its
// centre pixel, a window that is transparent already is taken as it is.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "imaging/format_registry.h"
#include "imaging/image_functions.h"
#include "imaging/pixel_access.h"
#include "imaging/startup.h"

namespace {

using imaging::TImageData;

constexpr std::int32_t kWidth = 800;
constexpr std::int32_t kHeight = 600;

TImageData NewFrame() {
    TImageData image;
    if (!imaging::CreateImageData(kWidth, kHeight, imaging::ifA8R8G8B8, image))
        throw std::runtime_error("cannot make a frame picture");
    return image;
}

void Put(TImageData& image, std::int32_t x, std::int32_t y, std::uint32_t argb) {
    imaging::SetImagePixel32(image, x, y, imaging::TColor32Rec::FromColor(argb));
}

template <class ColourOf>
void Paint(TImageData& image, ColourOf colourOf) {
    for (std::int32_t y = 0; y < image.Height; ++y)
        for (std::int32_t x = 0; x < image.Width; ++x) Put(image, x, y, colourOf(x, y));
}

// Distance of (x, y) from the nearest edge of the rectangle, inside it.
std::int32_t Inset(std::int32_t x, std::int32_t y, std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
    return std::min(std::min(x - l, r - 1 - x), std::min(y - t, b - 1 - y));
}

// A cream mount with a dark outer edge and a bevel round a white window.
TImageData PassePartout() {
    TImageData image = NewFrame();
    const std::int32_t mx = kWidth * 12 / 100, my = kHeight * 12 / 100;
    Paint(image, [&](std::int32_t x, std::int32_t y) -> std::uint32_t {
        if (Inset(x, y, 0, 0, kWidth, kHeight) < 5) return 0xFF5A4632u;
        const std::int32_t window = Inset(x, y, mx, my, kWidth - mx, kHeight - my);
        if (window >= 0) return 0xFFFFFFFFu;
        if (window >= -6) return 0xFFB4A58Cu;  // the bevel
        // A faint diagonal grain in the board.
        return ((x + y) / 3) % 5 == 0 ? 0xFFEADFC9u : 0xFFF0E6D2u;
    });
    return image;
}

// A dark border with an oval window that fades in over a few pixels.
TImageData Oval() {
    TImageData image = NewFrame();
    const double cx = (kWidth - 1) / 2.0, cy = (kHeight - 1) / 2.0;
    const double rx = kWidth * 0.42, ry = kHeight * 0.40;
    Paint(image, [&](std::int32_t x, std::int32_t y) -> std::uint32_t {
        const double d = std::hypot((x - cx) / rx, (y - cy) / ry);  // 1 on the oval
        const double outside = (d - 1.0) * std::min(rx, ry);        // pixels beyond it
        const double alpha = std::clamp(outside / 8.0, 0.0, 1.0);
        const auto a = static_cast<std::uint32_t>(std::lround(alpha * 255));
        const std::uint32_t shade = Inset(x, y, 0, 0, kWidth, kHeight) < 4 ? 0x101810u : 0x24342Au;
        return (a << 24) | shade;
    });
    return image;
}

// A strip of film: black, with a row of white sprocket holes above and
// below a white picture; the holes share the picture's colour, so they
// open too unless only the centre is asked for.
TImageData Film() {
    TImageData image = NewFrame();
    const std::int32_t band = kHeight * 15 / 100;
    const std::int32_t pitch = 50, holeW = 28, holeH = 36;
    auto hole = [&](std::int32_t x, std::int32_t y) {
        const std::int32_t cx = x % pitch - (pitch - holeW) / 2;
        if (cx < 0 || cx >= holeW) return false;
        for (std::int32_t top : {(band - holeH) / 2, kHeight - band + (band - holeH) / 2})
            if (y >= top && y < top + holeH) return true;
        return false;
    };
    Paint(image, [&](std::int32_t x, std::int32_t y) -> std::uint32_t {
        if (hole(x, y)) return 0xFFFFFFFFu;
        if (y >= band + 10 && y < kHeight - band - 10 && x >= 14 && x < kWidth - 14) return 0xFFFFFFFFu;
        return 0xFF141414u;
    });
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qv_make_frames <folder>\n");
        return 2;
    }
    try {
        imaging::InitImagingLibrary();
        const std::string folder = std::string(argv[1]) + "/";
        struct Frame {
            const char* name;
            TImageData (*draw)();
        } const frames[] = {{"film.png", Film}, {"oval.png", Oval}, {"passe-partout.png", PassePartout}};
        for (const Frame& f : frames)
            if (!imaging::SaveImageToFile(folder + f.name, f.draw()))
                throw std::runtime_error(std::string("cannot write ") + f.name);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qv_make_frames: %s\n", e.what());
        return 1;
    }
    return 0;
}
