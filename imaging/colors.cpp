#include "imaging/colors.h"

#include <cmath>

namespace imaging {
namespace {

// Conversion constants are kept as the single-precision values they are
// written as, and the sums are formed in single precision, so results agree
// to the last bit on every machine.
constexpr float kCrToR = 1.402f;
constexpr float kCbToG = 0.34414f;
constexpr float kCrToG = 0.71414f;
constexpr float kCbToB = 1.772f;

// Round half to even, then clamp; NaN cannot arise from these sums.
template <typename T>
T RoundClamp(float v, float maxValue) {
    const float r = std::nearbyint(v);
    if (r <= 0.0f) return 0;
    if (r >= maxValue) return static_cast<T>(maxValue);
    return static_cast<T>(r);
}

template <typename T>
void YCbCr(T y, T cb, T cr, T& r, T& g, T& b, float centre, float maxValue) {
    const float fy = y, fcb = static_cast<float>(cb) - centre, fcr = static_cast<float>(cr) - centre;
    r = RoundClamp<T>(fy + kCrToR * fcr, maxValue);
    g = RoundClamp<T>(fy - kCbToG * fcb - kCrToG * fcr, maxValue);
    b = RoundClamp<T>(fy + kCbToB * fcb, maxValue);
}

// max - (ink - ink * k / max + k); the bracket never exceeds max, so no clamp.
template <typename T>
T CmykChannel(std::uint32_t ink, std::uint32_t k, std::uint32_t maxValue) {
    const std::uint64_t covered = ink - static_cast<std::uint64_t>(ink) * k / maxValue + k;
    return static_cast<T>(maxValue - covered);
}

}  // namespace

void YCbCrToRGB(std::uint8_t y, std::uint8_t cb, std::uint8_t cr, std::uint8_t& r, std::uint8_t& g,
                std::uint8_t& b) {
    YCbCr<std::uint8_t>(y, cb, cr, r, g, b, 128.0f, 255.0f);
}

void YCbCrToRGB16(std::uint16_t y, std::uint16_t cb, std::uint16_t cr, std::uint16_t& r, std::uint16_t& g,
                  std::uint16_t& b) {
    YCbCr<std::uint16_t>(y, cb, cr, r, g, b, 32768.0f, 65535.0f);
}

void CMYKToRGB(std::uint8_t c, std::uint8_t m, std::uint8_t y, std::uint8_t k, std::uint8_t& r, std::uint8_t& g,
               std::uint8_t& b) {
    r = CmykChannel<std::uint8_t>(c, k, 255);
    g = CmykChannel<std::uint8_t>(m, k, 255);
    b = CmykChannel<std::uint8_t>(y, k, 255);
}

void CMYKToRGB16(std::uint16_t c, std::uint16_t m, std::uint16_t y, std::uint16_t k, std::uint16_t& r,
                 std::uint16_t& g, std::uint16_t& b) {
    r = CmykChannel<std::uint16_t>(c, k, 65535);
    g = CmykChannel<std::uint16_t>(m, k, 65535);
    b = CmykChannel<std::uint16_t>(y, k, 65535);
}

}  // namespace imaging
