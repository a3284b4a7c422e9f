#pragma once

#include <cstdint>

namespace imaging {

/// YCbCr (chroma centred on 128) to RGB, each channel rounded half to even
/// and clamped to 0..255.
void YCbCrToRGB(std::uint8_t y, std::uint8_t cb, std::uint8_t cr, std::uint8_t& r, std::uint8_t& g,
                std::uint8_t& b);
/// The same for 16-bit channels, chroma centred on 32768, clamped to 0..65535.
void YCbCrToRGB16(std::uint16_t y, std::uint16_t cb, std::uint16_t cr, std::uint16_t& r, std::uint16_t& g,
                  std::uint16_t& b);

/// CMYK (0 = no ink) to RGB in integer arithmetic.
void CMYKToRGB(std::uint8_t c, std::uint8_t m, std::uint8_t y, std::uint8_t k, std::uint8_t& r, std::uint8_t& g,
               std::uint8_t& b);
/// The same for 16-bit channels.
void CMYKToRGB16(std::uint16_t c, std::uint16_t m, std::uint16_t y, std::uint16_t k, std::uint16_t& r,
                 std::uint16_t& g, std::uint16_t& b);

}  // namespace imaging
