#pragma once

// Per-pixel reading and writing in the two colour forms, for every plain
// pixel format. These are the generic paths: simple and exact, used for
// single pixels and as the reference the fast row converters must match.
//
// Arithmetic rules (every pixel path of the library follows them to the bit):
// - 8 -> 16 bits is v x 257 on byte, 3-/4-byte and grey paths, but v x 256
//   on packed-format and palette paths (a full channel enters as 65280).
// - 16 -> 8 bits is w x 255 div 65535 (truncating).
// - Integer -> float multiplies by the float reciprocal kOneDiv255 or
//   kOneDiv65535; it never divides.
// - Float -> n bits computes c x (2^n - 1) in float, rounds halves to even,
//   then clamps to 0..2^n - 1; NaN becomes 0.
// - Grey from colour uses the float weights kGrayWeightR/G/B, summed red,
//   green, blue in that order, even when the three channels are equal.
// - Half floats are converted in software (SingleToHalf rounds ties up),
//   never by the hardware, so every machine gives the same bits.
// - GetImagePixel32/FP and SetImagePixel32/FP go through the generic
//   ReadPixel*Any / WritePixel*Any paths, never the row's own accessors.

#include <cstdint>
#include <cstring>
#include <string>

#include "imaging/image_data.h"

namespace imaging {

namespace detail {
/// A value of type T at p, in native (little-endian) order, at any alignment.
template <typename T>
T LoadUnaligned(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
/// Stores v at p in native order, at any alignment.
template <typename T>
void StoreUnaligned(std::uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}
}  // namespace detail

inline constexpr float kGrayWeightR = 0.299f;
inline constexpr float kGrayWeightG = 0.587f;
inline constexpr float kGrayWeightB = 0.114f;
inline constexpr float kOneDiv255 = 1.0f / 255.0f;
inline constexpr float kOneDiv65535 = 1.0f / 65535.0f;

/// Round(v) with halves to even, clamped to 0..max; NaN gives 0. v is the
/// already scaled value (c x 255 or c x 65535).
inline std::uint32_t RoundClampFloat(float v, std::uint32_t max) {
    if (!(v > 0.0f)) return 0;  // also NaN
    if (v >= static_cast<float>(max)) return max;
    // Below 2^24 both floor and the difference are exact, so this is exact
    // whatever rounding mode the thread runs in.
    const auto whole = static_cast<std::uint32_t>(v);
    const float fraction = v - static_cast<float>(whole);
    // Bitwise, not short-circuit: photo data makes this test unpredictable,
    // and a branch on it costs more than the rest of the conversion.
    return whole + static_cast<std::uint32_t>((fraction > 0.5f) | ((fraction == 0.5f) & ((whole & 1u) != 0)));
}
/// A float channel (0..1) as a byte.
inline std::uint8_t FloatToByte(float c) { return static_cast<std::uint8_t>(RoundClampFloat(c * 255.0f, 255)); }
/// A float channel (0..1) as a 16-bit word.
inline std::uint16_t FloatToWord(float c) { return static_cast<std::uint16_t>(RoundClampFloat(c * 65535.0f, 65535)); }

/// The grey of a colour rounded to a byte: R x 0.299 + G x 0.587 + B x 0.114.
inline std::uint8_t GrayOfBytes(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const float v = static_cast<float>(r) * kGrayWeightR + static_cast<float>(g) * kGrayWeightG +
                    static_cast<float>(b) * kGrayWeightB;
    return static_cast<std::uint8_t>(RoundClampFloat(v, 255));
}
/// The unrounded grey of a float colour.
inline float GrayOfFloats(float r, float g, float b) {
    return kGrayWeightR * r + kGrayWeightG * g + kGrayWeightB * b;
}

/// IEEE 754 half to single; denormals, infinities and NaN are kept.
float HalfToSingle(std::uint16_t half);
/// Single to half: the mantissa is rounded by adding half a unit of the last
/// kept bit (ties up), too large gives infinity, below the smallest half
/// denormal gives signed zero, NaN stays NaN.
std::uint16_t SingleToHalf(float value);

// Size and dimension rules of the table rows. Non-positive dimensions give 0;
// results saturate instead of wrapping.
std::int64_t StdPixelsSize(TImageFormat format, std::int32_t width, std::int32_t height);
std::int64_t BlockPixelsSize(TImageFormat format, std::int32_t width, std::int32_t height);
std::int64_t BTCPixelsSize(TImageFormat format, std::int32_t width, std::int32_t height);
std::int64_t BinaryPixelsSize(TImageFormat format, std::int32_t width, std::int32_t height);
void StdCheckDimensions(TImageFormat format, std::int32_t& width, std::int32_t& height);

/// Grey value and alpha on their way between grey formats. Gray carries
/// the whole pixel of the widest grey format; its top 16 bits are the
/// 16-bit grey, so Gray32 and Gray64 copies keep every bit.
struct TGrayPixel {
    std::uint64_t Gray = 0;
    std::uint16_t Alpha = 0xFFFF;

    constexpr std::uint16_t G16() const { return static_cast<std::uint16_t>(Gray >> 48); }
    static constexpr TGrayPixel FromG16(std::uint16_t g16, std::uint16_t a16) {
        return {std::uint64_t{g16} << 48, a16};
    }
};

// The readers and writers under the accessors. Each takes the address of
// one pixel inside Bits and the row of the image's format; none checks bounds.
TChannel16Rec ReadChannelPixel16(const std::uint8_t* bits, const TImageFormatInfo& info);
void WriteChannelPixel16(std::uint8_t* bits, const TImageFormatInfo& info, TChannel16Rec pix);
TGrayPixel ReadGrayPixel16(const std::uint8_t* bits, const TImageFormatInfo& info);
void WriteGrayPixel16(std::uint8_t* bits, const TImageFormatInfo& info, const TGrayPixel& pix);
TColorFPRec ReadFloatPixel(const std::uint8_t* bits, const TImageFormatInfo& info);
void WriteFloatPixel(std::uint8_t* bits, const TImageFormatInfo& info, TColorFPRec pix);
std::uint8_t ReadIndexPixel(const std::uint8_t* bits, const TImageFormatInfo& info);
/// Stores the index in BytesPerPixel bytes; -1 (no palette match) stores its low bytes.
void WriteIndexPixel(std::uint8_t* bits, const TImageFormatInfo& info, std::int32_t index);

/// The first exact match of color among entries, else the nearest by the
/// sum of absolute channel differences (first of equals wins), else -1.
std::int32_t FindPaletteColor(const TColor32Rec* palette, std::int32_t entries, const TColor32Rec& color);

// Accessor families of the table rows. A palette of nullptr on an indexed
// format reads as transparent black and matches no entry.
TColor32Rec ReadPixel32ARGB(const std::uint8_t* bits, const TImageFormatInfo& info, const TColor32Rec* palette);
void WritePixel32ARGB(std::uint8_t* bits, const TImageFormatInfo& info, const TColor32Rec* palette,
                      const TColor32Rec& color);
TColorFPRec ReadPixelFPARGB(const std::uint8_t* bits, const TImageFormatInfo& info, const TColor32Rec* palette);
void WritePixelFPARGB(std::uint8_t* bits, const TImageFormatInfo& info, const TColor32Rec* palette,
                      const TColorFPRec& color);

TColor32Rec ReadPixel32Byte(const std::uint8_t* bits, const TImageFormatInfo& info, const TColor32Rec* palette);
void WritePixel32Byte(std::uint8_t* bits, const TImageFormatInfo& info, const TColor32Rec* palette,
                      const TColor32Rec& color);
TColorFPRec ReadPixelFPByte(const std::uint8_t* bits, const TImageFormatInfo& info, const TColor32Rec* palette);
void WritePixelFPByte(std::uint8_t* bits, const TImageFormatInfo& info, const TColor32Rec* palette,
                      const TColorFPRec& color);

TColorFPRec ReadPixelFPFloat32(const std::uint8_t* bits, const TImageFormatInfo& info, const TColor32Rec* palette);
void WritePixelFPFloat32(std::uint8_t* bits, const TImageFormatInfo& info, const TColor32Rec* palette,
                         const TColorFPRec& color);

TColor32Rec ReadPixel32Any(const std::uint8_t* bits, const TImageFormatInfo& info, const TColor32Rec* palette);
void WritePixel32Any(std::uint8_t* bits, const TImageFormatInfo& info, const TColor32Rec* palette,
                     const TColor32Rec& color);
TColorFPRec ReadPixelFPAny(const std::uint8_t* bits, const TImageFormatInfo& info, const TColor32Rec* palette);
void WritePixelFPAny(std::uint8_t* bits, const TImageFormatInfo& info, const TColor32Rec* palette,
                     const TColorFPRec& color);

// One pixel of an image through the generic paths. A pixel that cannot be
// reached (outside the image or its buffer, a special or unknown format, an
// indexed image without its palette) reads as zero and ignores writes, so a
// stray coordinate never touches memory beyond the image.
TColor32Rec GetImagePixel32(const TImageData& image, std::int32_t x, std::int32_t y);
void SetImagePixel32(TImageData& image, std::int32_t x, std::int32_t y, const TColor32Rec& color);
TColorFPRec GetImagePixelFP(const TImageData& image, std::int32_t x, std::int32_t y);
void SetImagePixelFP(TImageData& image, std::int32_t x, std::int32_t y, const TColorFPRec& color);

/// The one-line description of an image used in every error message of the
/// library: its address, size, format, byte count and buffer addresses.
std::string DescribeImage(const TImageData& image);

}  // namespace imaging
