/*
 * Converts single pixels between the storage layouts of the image formats and a few common records
 * (8-bit, 16-bit, 64-bit grey and float), and works out how many bytes an image needs. The
 * format's TImageFormatInfo steers the work: the "Any" functions test its flags and pass the
 * address to the matching channel, grey, float or index routine, while the ARGB, Byte and Float32
 * functions skip that choice for layouts known beforehand. These readers and writers do no bounds
 * checks. The whole-image accessors at the end therefore first ask PixelRow for a checked offset
 * and only then call an "Any" function. Nothing is kept between calls.
 */
#include "imaging/pixel_access.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "base/format.h"

namespace imaging {

// Load and Store move whole words without swapping bytes. On a big-endian target the 16-, 32- and
// 64-bit channels would come out reversed, so the build stops there instead.
static_assert(std::endian::native == std::endian::little, "pixel words are read in native order");

namespace {

// Pixel addresses are plain byte pointers with no promise of alignment for T, hence the detour
// instead of a cast and dereference.
template <typename T>
T Load(const std::uint8_t* p) {
    return detail::LoadUnaligned<T>(p);
}

// T is usually deduced from the argument, so the argument's type decides how many bytes are
// written. The casts at the call sites set that width: dropping one could overwrite the
// neighbouring pixel.
template <typename T>
void Store(std::uint8_t* p, T v) {
    detail::StoreUnaligned<T>(p, v);
}

// B, G, R (and A) as consecutive values of type T, in memory order.
template <typename T, typename Rec>
void LoadBgra(const std::uint8_t* bits, Rec& pix, bool withAlpha) {
    pix.B = Load<T>(bits);
    pix.G = Load<T>(bits + sizeof(T));
    pix.R = Load<T>(bits + 2 * sizeof(T));
    if (withAlpha) pix.A = Load<T>(bits + 3 * sizeof(T));
}

// withAlpha must be false for three-channel pixels, since the fourth value would land in the next
// pixel or past the end of the buffer.
template <typename T, typename Rec>
void StoreBgra(std::uint8_t* bits, const Rec& pix, bool withAlpha) {
    Store<T>(bits, pix.B);
    Store<T>(bits + sizeof(T), pix.G);
    Store<T>(bits + 2 * sizeof(T), pix.R);
    if (withAlpha) Store<T>(bits + 3 * sizeof(T), pix.A);
}

// 257 is 65535 / 255, so the ends of the range map exactly: 0 to 0, 255 to 65535, and 0x80 becomes
// 0x8080.
constexpr std::uint16_t ByteToWord(std::uint8_t v) { return static_cast<std::uint16_t>(v * 257); }
// Truncates rather than rounds: 65535 gives 255, but 65534 already gives 254. Values made by
// ByteToWord come back unchanged.
constexpr std::uint8_t WordToByte(std::uint16_t w) { return static_cast<std::uint8_t>(w * 255u / 65535u); }

// A product that is too large stays a huge positive number, so a later comparison with a size
// limit still sees it as too large, where a wrapped one could look small or negative.
constexpr std::int64_t kSaturatedSize = std::numeric_limits<std::int64_t>::max();

// a x b for non-negative factors, saturating instead of wrapping.
constexpr std::int64_t MulSize(std::int64_t a, std::int64_t b) {
    // Dividing the limit by a tests for overflow before the multiplication happens; a zero factor
    // is let through first because it cannot be divided by.
    if (a != 0 && b > kSaturatedSize / a) return kSaturatedSize;
    return a * b;
}

// 1 gives 4, 4 stays 4, 5 gives 8. The 64-bit argument leaves room for the + 3 even at the largest
// 32-bit dimension.
constexpr std::int64_t RoundUp4(std::int64_t v) { return (v + 3) / 4 * 4; }

// Packed channel: the field scaled to 8 bits, entered as c8 x 256.
std::uint16_t UnpackChannel(std::uint32_t pixel, std::uint32_t mask, std::uint8_t shift, std::uint8_t recDiv) {
    // A full 5-bit field gives 31 x 255 / 31 = 255, entered as 65280; a field of 16 gives 131,
    // entered as 33536. The division runs for all four channels, so recDiv must not be zero even
    // for a channel the format lacks; a zero mask then yields 0.
    return static_cast<std::uint16_t>(((pixel & mask) >> shift) * 255u / recDiv * 256u);
}

// Keeps the top bitCount bits of the high byte: 0xFFFF in 5 bits is (255 << 5) >> 8 = 31. A field
// of 16 unpacked to 33536 packs back as (131 << 5) >> 8 = 16. With a bitCount of 0 the result is
// 0, so an absent channel adds nothing to the pixel.
std::uint32_t PackChannel(std::uint16_t word, std::uint8_t bitCount, std::uint8_t shift) {
    const std::uint32_t c8 = word >> 8;
    return ((c8 << bitCount) >> 8) << shift;
}

TColor32Rec ChannelToColor32(const TChannel16Rec& pix) {
    return {WordToByte(pix.B), WordToByte(pix.G), WordToByte(pix.R), WordToByte(pix.A)};
}

}  // namespace

// ---- Half floats ---------------------------------------------------------

float HalfToSingle(std::uint16_t half) {
    // The sign moves from bit 15 to bit 31 and is kept apart, so negative zero survives.
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    // Signed, because normalising a denormal counts it down below zero.
    std::int32_t exponent = (half >> 10) & 0x1F;
    std::uint32_t mantissa = half & 0x03FFu;
    std::uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // Denormal half: normalise it, every half denormal is a normal single.
            while ((mantissa & 0x0400u) == 0) {
                mantissa <<= 1;
                --exponent;
            }
            // A denormal has the scale of exponent 1, not 0, which this step makes up for. For
            // 0x0001 the loop shifts ten times and leaves -10; this gives -9, and -9 + 112 = 103
            // is the single exponent of 2^-24, the smallest half denormal.
            ++exponent;
            mantissa &= ~0x0400u;
            bits = sign | (static_cast<std::uint32_t>(exponent + (127 - 15)) << 23) | (mantissa << 13);
        }
    } else if (exponent == 31) {
        // A zero mantissa gives infinity; any other stays non-zero after the shift and so remains
        // a NaN.
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else {
        // Changes the exponent bias from 15 to 127 and widens the mantissa from 10 to 23 bits,
        // which loses nothing: 0x3C00 has exponent 15, becomes 127 and reads as 1.0.
        bits = sign | (static_cast<std::uint32_t>(exponent + (127 - 15)) << 23) | (mantissa << 13);
    }
    return std::bit_cast<float>(bits);
}

// Rounds to the nearest half, with ties going away from zero. Values too large become infinity and
// values too small become zero, both keeping their sign.
std::uint16_t SingleToHalf(float value) {
    const auto src = std::bit_cast<std::uint32_t>(value);
    const auto sign = static_cast<std::uint16_t>((src >> 16) & 0x8000u);
    // The exponent as a half would store it: 1.0 gives 127 - 112 = 15. Results from 1 to 30 are
    // normal halves, lower ones denormal or zero, higher ones too large.
    std::int32_t exponent = static_cast<std::int32_t>((src >> 23) & 0xFF) - (127 - 15);
    std::uint32_t mantissa = src & 0x007FFFFFu;

    if (exponent <= 0) {
        // Exponent -10 must still go on: 2^-25 becomes 0x1000 after the shift below, its rounding
        // bit is set, and it rounds up to 0x0001.
        if (exponent < -10) return sign;  // below the smallest denormal
        // Makes the implied leading 1 explicit, since a denormal has none, and shifts it down to
        // the fixed scale of half denormals.
        mantissa = (mantissa | 0x00800000u) >> (1 - exponent);
        if ((mantissa & 0x00001000u) != 0) mantissa += 0x00002000u;
        // A carry out of the denormal range lands exactly on the smallest normal.
        return static_cast<std::uint16_t>(sign | (mantissa >> 13));
    }
    // 143 stands for an all-ones single exponent, that is infinity or NaN. This has to come before
    // the overflow test at the end, which would turn a NaN into infinity.
    if (exponent == 0xFF - (127 - 15)) {
        if (mantissa == 0) return static_cast<std::uint16_t>(sign | 0x7C00u);
        // NaN: keep the top payload bits, but never let it collapse to infinity.
        const std::uint32_t payload = mantissa >> 13;
        return static_cast<std::uint16_t>(sign | 0x7C00u | (payload != 0 ? payload : 1u));
    }
    // Bit 12 is the highest of the 13 bits about to be dropped, so it decides the rounding. If the
    // mantissa was all ones, the carry runs into bit 23: the mantissa becomes 0 and the exponent
    // goes up, as when a value just under 2.0 becomes 2.0.
    if ((mantissa & 0x00001000u) != 0) {
        mantissa += 0x00002000u;
        if ((mantissa & 0x00800000u) != 0) {
            mantissa = 0;
            ++exponent;
        }
    }
    // Tested after rounding because the carry can push exponent 30 to 31: 65520 becomes infinity
    // this way, while anything below it rounds to at most 65504.
    if (exponent > 30) return static_cast<std::uint16_t>(sign | 0x7C00u);
    return static_cast<std::uint16_t>(sign | (exponent << 10) | (mantissa >> 13));
}

// ---- Sizes ---------------------------------------------------------------

std::int64_t StdPixelsSize(TImageFormat format, std::int32_t width, std::int32_t height) {
    // Rows are packed without padding. An unknown format or a non-positive dimension counts as 0
    // bytes, which CheckedImageSize then refuses.
    const TImageFormatInfo* info = GetFormatInfo(format);
    if (info == nullptr || width <= 0 || height <= 0) return 0;
    return MulSize(MulSize(width, height), info->BytesPerPixel);
}

// Partial 4 x 4 blocks are stored whole. The default is 16 bytes a block, one per pixel, and the
// two formats named below take 8: 5 x 3 pixels round up to 8 x 4, giving 32 or 16 bytes.
std::int64_t BlockPixelsSize(TImageFormat format, std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    const std::int64_t size = MulSize(RoundUp4(width), RoundUp4(height));
    return (format == ifDXT1 || format == ifATI1N) ? size / 2 : size;
}

// Four bytes for each 4 x 4 block, partial blocks counted whole: 5 x 3 pixels take 8 x 4 / 4 = 8
// bytes.
std::int64_t BTCPixelsSize(TImageFormat, std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    return MulSize(RoundUp4(width), RoundUp4(height)) / 4;
}

// One bit per pixel with each row starting on a new byte: a width of 10 takes 2 bytes per row. The
// width is widened first so that adding 7 cannot overflow.
std::int64_t BinaryPixelsSize(TImageFormat, std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    return MulSize((static_cast<std::int64_t>(width) + 7) / 8, height);
}

// Leaves the dimensions as they are. CheckedImageSize calls the format's CheckDimensions without a
// null test, so a format without size rules still needs a function to point at.
void StdCheckDimensions(TImageFormat, std::int32_t&, std::int32_t&) {}

std::int64_t CheckedImageSize(TImageFormat format, std::int64_t width, std::int64_t height) {
    const TImageFormatInfo* info = GetFormatInfo(format);
    constexpr std::int64_t kMaxDimension = std::numeric_limits<std::int32_t>::max();
    // The 64-bit parameters let callers pass computed dimensions as they are; the range is tested
    // here, before the narrowing casts below could cut a large value down to a plausible one.
    if (info == nullptr || width < 1 || height < 1 || width > kMaxDimension || height > kMaxDimension) return -1;
    auto w = static_cast<std::int32_t>(width);
    auto h = static_cast<std::int32_t>(height);
    // Takes both dimensions by reference and may change them. The size returned is that of the
    // adjusted image, and the caller is not told the new dimensions.
    info->CheckDimensions(info->Format, w, h);
    const std::int64_t size = info->GetPixelsSize(info->Format, w, h);
    return (size < 1 || size > kMaxImageSize) ? -1 : size;
}

bool IsImageValid(const TImageData& image) {
    const TImageFormatInfo* info = GetFormatInfo(image.Format);
    if (info == nullptr || image.Width < 1 || image.Height < 1) return false;
    const std::int64_t size = info->GetPixelsSize(info->Format, image.Width, image.Height);
    // The recorded Size and the real buffer length must both equal the size computed from format
    // and dimensions; a larger buffer fails as well.
    if (size > kMaxImageSize || size != image.Size || image.Bits.size() != static_cast<std::uint64_t>(size))
        return false;
    // An indexed format needs exactly its number of entries. A format without a palette passes
    // whatever the Palette field holds.
    return info->PaletteEntries == 0 || image.Palette.size() == static_cast<std::size_t>(info->PaletteEntries);
}

// ---- Readers and writers -------------------------------------------------

TChannel16Rec ReadChannelPixel16(const std::uint8_t* bits, const TImageFormatInfo& info) {
    TChannel16Rec pix;
    switch (info.BytesPerPixel) {
        case 1:
        case 2:
            // Without a bit layout the fields cannot be told apart, so the colour channels keep
            // the record's initial values.
            if (info.PixelFormat != nullptr) {
                const TPixelFormatInfo& pf = *info.PixelFormat;
                const std::uint32_t v = info.BytesPerPixel == 1 ? bits[0] : Load<std::uint16_t>(bits);
                pix.A = UnpackChannel(v, pf.ABitMask, pf.AShift, pf.ARecDiv);
                pix.R = UnpackChannel(v, pf.RBitMask, pf.RShift, pf.RRecDiv);
                pix.G = UnpackChannel(v, pf.GBitMask, pf.GShift, pf.GRecDiv);
                pix.B = UnpackChannel(v, pf.BBitMask, pf.BShift, pf.BRecDiv);
            }
            break;
        case 3:
        case 4:
            pix.B = ByteToWord(bits[0]);
            pix.G = ByteToWord(bits[1]);
            pix.R = ByteToWord(bits[2]);
            if (info.BytesPerPixel == 4) pix.A = ByteToWord(bits[3]);
            break;
        case 6:
        case 8:
            LoadBgra<std::uint16_t>(bits, pix, info.BytesPerPixel == 8);
            break;
        default:
            break;
    }
    // Replaces whatever was unpacked: a packed format with no alpha field would otherwise read as
    // fully transparent.
    if (!info.HasAlphaChannel) pix.A = 0xFFFF;
    // Everything above treats memory as B, G, R. For formats that store red first the two are
    // exchanged here, and WriteChannelPixel16 does the same before storing, so callers see one
    // order.
    if (info.IsRBSwapped) std::swap(pix.R, pix.B);
    return pix;
}

// pix is taken by value because the swap changes it. Alpha is written to the fourth channel of 4-
// and 8-byte pixels without consulting HasAlphaChannel; in packed formats a zero ABitCount drops
// it.
void WriteChannelPixel16(std::uint8_t* bits, const TImageFormatInfo& info, TChannel16Rec pix) {
    if (info.IsRBSwapped) std::swap(pix.R, pix.B);
    switch (info.BytesPerPixel) {
        case 1:
        case 2:
            if (info.PixelFormat != nullptr) {
                const TPixelFormatInfo& pf = *info.PixelFormat;
                // The fields are joined with OR, so they must not overlap. White in a 5-6-5 layout
                // is 31 << 11 | 63 << 5 | 31 = 65535.
                const std::uint32_t v = PackChannel(pix.A, pf.ABitCount, pf.AShift) |
                                        PackChannel(pix.R, pf.RBitCount, pf.RShift) |
                                        PackChannel(pix.G, pf.GBitCount, pf.GShift) |
                                        PackChannel(pix.B, pf.BBitCount, pf.BShift);
                if (info.BytesPerPixel == 1)
                    bits[0] = static_cast<std::uint8_t>(v);
                else
                    Store(bits, static_cast<std::uint16_t>(v));
            }
            break;
        case 3:
        case 4:
            bits[0] = WordToByte(pix.B);
            bits[1] = WordToByte(pix.G);
            bits[2] = WordToByte(pix.R);
            if (info.BytesPerPixel == 4) bits[3] = WordToByte(pix.A);
            break;
        case 6:
        case 8:
            StoreBgra<std::uint16_t>(bits, pix, info.BytesPerPixel == 8);
            break;
        default:
            break;
    }
}

TGrayPixel ReadGrayPixel16(const std::uint8_t* bits, const TImageFormatInfo& info) {
    TGrayPixel pix;
    // The byte count alone does not settle the layout: two bytes are either 8-bit grey plus alpha
    // or one 16-bit grey, and four are either two 16-bit values or one 32-bit grey.
    // HasAlphaChannel decides.
    switch (info.BytesPerPixel) {
        case 1:
            pix = TGrayPixel::FromG16(ByteToWord(bits[0]), 0xFFFF);
            break;
        case 2:
            if (info.HasAlphaChannel)
                pix = TGrayPixel::FromG16(ByteToWord(bits[0]), ByteToWord(bits[1]));
            else
                pix = TGrayPixel::FromG16(Load<std::uint16_t>(bits), 0xFFFF);
            break;
        case 4:
            if (info.HasAlphaChannel)
                pix = TGrayPixel::FromG16(Load<std::uint16_t>(bits), Load<std::uint16_t>(bits + 2));
            else
                pix.Gray = std::uint64_t{Load<std::uint32_t>(bits)} << 32;
            break;
        case 8:
            pix.Gray = Load<std::uint64_t>(bits);
            break;
        default:
            break;
    }
    if (!info.HasAlphaChannel) pix.Alpha = 0xFFFF;
    return pix;
}

// Mirrors ReadGrayPixel16. A 32-bit grey lives in the upper half of the 64-bit Gray and is taken
// back from there, so reading and writing it in the same format loses nothing. Alpha is dropped
// where the format has none.
void WriteGrayPixel16(std::uint8_t* bits, const TImageFormatInfo& info, const TGrayPixel& pix) {
    switch (info.BytesPerPixel) {
        case 1:
            bits[0] = WordToByte(pix.G16());
            break;
        case 2:
            if (info.HasAlphaChannel) {
                bits[0] = WordToByte(pix.G16());
                bits[1] = WordToByte(pix.Alpha);
            } else {
                Store(bits, pix.G16());
            }
            break;
        case 4:
            if (info.HasAlphaChannel) {
                Store(bits, pix.G16());
                Store(bits + 2, pix.Alpha);
            } else {
                Store(bits, static_cast<std::uint32_t>(pix.Gray >> 32));
            }
            break;
        case 8:
            Store(bits, pix.Gray);
            break;
        default:
            break;
    }
}

// The one-channel float formats hold grey: pictures of grey floats load
// into them and other programs read what they save as grey.
TColorFPRec ReadFloatPixel(const std::uint8_t* bits, const TImageFormatInfo& info) {
    TColorFPRec pix;
    // The byte count picks the layout: 2 is one half, 4 one single, 8 four halves, 12 and 16 three
    // and four singles.
    switch (info.BytesPerPixel) {
        case 2:
            pix.R = pix.G = pix.B = HalfToSingle(Load<std::uint16_t>(bits));
            break;
        case 4:
            pix.R = pix.G = pix.B = Load<float>(bits);
            break;
        case 8:
            pix.B = HalfToSingle(Load<std::uint16_t>(bits));
            pix.G = HalfToSingle(Load<std::uint16_t>(bits + 2));
            pix.R = HalfToSingle(Load<std::uint16_t>(bits + 4));
            pix.A = HalfToSingle(Load<std::uint16_t>(bits + 6));
            break;
        case 12:
        case 16:
            LoadBgra<float>(bits, pix, info.BytesPerPixel == 16);
            break;
        default:
            break;
    }
    // Formats without alpha read as opaque, so converting them to a format with alpha does not
    // make the picture vanish.
    if (!info.HasAlphaChannel) pix.A = 1.0f;
    if (info.IsRBSwapped) std::swap(pix.R, pix.B);
    return pix;
}

namespace {

// A grey value is kept as it is; colour goes in as its grey.
float FloatGrey(const TColorFPRec& pix) {
    // Equal channels skip the weighting, whose rounding could shift the value, so a grey read from
    // a one-channel format is written back as it was. A NaN never equals itself and takes the
    // weighted path.
    return pix.R == pix.G && pix.G == pix.B ? pix.R : GrayOfFloats(pix.R, pix.G, pix.B);
}

}  // namespace

void WriteFloatPixel(std::uint8_t* bits, const TImageFormatInfo& info, TColorFPRec pix) {
    // Undoes the exchange ReadFloatPixel makes after loading; it has to come before the channels
    // are stored in B, G, R order.
    if (info.IsRBSwapped) std::swap(pix.R, pix.B);
    switch (info.BytesPerPixel) {
        case 2:
            Store(bits, SingleToHalf(FloatGrey(pix)));
            break;
        case 4:
            Store(bits, FloatGrey(pix));
            break;
        case 8:
            Store(bits, SingleToHalf(pix.B));
            Store(bits + 2, SingleToHalf(pix.G));
            Store(bits + 4, SingleToHalf(pix.R));
            Store(bits + 6, SingleToHalf(pix.A));
            break;
        case 12:
        case 16:
            StoreBgra<float>(bits, pix, info.BytesPerPixel == 16);
            break;
        default:
            break;
    }
}

// One byte, so the result lies in 0..255. Callers use it as a palette subscript without a range
// check, so the palette must cover the indices stored in the image.
std::uint8_t ReadIndexPixel(const std::uint8_t* bits, const TImageFormatInfo&) { return bits[0]; }

void WriteIndexPixel(std::uint8_t* bits, const TImageFormatInfo& info, std::int32_t index) {
    // Each case below keeps the low bytes of the index: 300 stored in one byte becomes 44.
    const auto v = static_cast<std::uint32_t>(index);
    switch (info.BytesPerPixel) {
        case 1:
            bits[0] = static_cast<std::uint8_t>(v);
            break;
        case 2:
            Store(bits, static_cast<std::uint16_t>(v));
            break;
        case 4:
            Store(bits, v);
            break;
        default:
            break;
    }
}

// An exact match wins at once; otherwise the entry with the smallest sum of channel differences,
// alpha included, is taken. With black and white entries, a grey of 100 lies 300 from black and
// 465 from white, so black is chosen. The search is linear and runs for each indexed pixel
// written.
std::int32_t FindPaletteColor(const TColor32Rec* palette, std::int32_t entries, const TColor32Rec& color) {
    if (palette == nullptr || entries <= 0) return -1;
    for (std::int32_t i = 0; i < entries; ++i)
        if (palette[i] == color) return i;
    std::int32_t best = -1;
    // Above the largest possible distance (4 x 255), so that even an entry
    // that far away is found: only an empty palette answers -1.
    std::int32_t bestDistance = 1021;
    for (std::int32_t i = 0; i < entries; ++i) {
        const TColor32Rec& e = palette[i];
        const std::int32_t distance = std::abs(e.R - color.R) + std::abs(e.G - color.G) +
                                      std::abs(e.B - color.B) + std::abs(e.A - color.A);
        // The strict comparison lets the lowest index win a tie, so equal palettes give equal
        // results.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

// ---- A8R8G8B8 ------------------------------------------------------------

TColor32Rec ReadPixel32ARGB(const std::uint8_t* bits, const TImageFormatInfo&, const TColor32Rec*) {
    // The record's fields come in the same B, G, R, A order as the bytes. The unused parameters
    // keep the signature equal to that of the other 32-bit readers.
    return {bits[0], bits[1], bits[2], bits[3]};
}

void WritePixel32ARGB(std::uint8_t* bits, const TImageFormatInfo&, const TColor32Rec*, const TColor32Rec& color) {
    bits[0] = color.B;
    bits[1] = color.G;
    bits[2] = color.R;
    bits[3] = color.A;
}

TColorFPRec ReadPixelFPARGB(const std::uint8_t* bits, const TImageFormatInfo&, const TColor32Rec*) {
    return {bits[0] * kOneDiv255, bits[1] * kOneDiv255, bits[2] * kOneDiv255, bits[3] * kOneDiv255};
}

// Stores all four channels through FloatToByte, so the precision beyond 8 bits is lost and
// ReadPixelFPARGB returns multiples of 1/255.
void WritePixelFPARGB(std::uint8_t* bits, const TImageFormatInfo&, const TColor32Rec*, const TColorFPRec& color) {
    bits[0] = FloatToByte(color.B);
    bits[1] = FloatToByte(color.G);
    bits[2] = FloatToByte(color.R);
    bits[3] = FloatToByte(color.A);
}

// ---- Gray8, A8Gray8, R8G8B8, X8R8G8B8 ------------------------------------

TColor32Rec ReadPixel32Byte(const std::uint8_t* bits, const TImageFormatInfo& info, const TColor32Rec*) {
    if (info.HasGrayChannel) {
        const std::uint8_t alpha = info.HasAlphaChannel ? bits[1] : 255;
        return {bits[0], bits[0], bits[0], alpha};
    }
    // For a 4-byte pixel the fourth byte is padding: it is ignored and the colour is opaque.
    return {bits[0], bits[1], bits[2], 255};
}

void WritePixel32Byte(std::uint8_t* bits, const TImageFormatInfo& info, const TColor32Rec*, const TColor32Rec& color) {
    if (info.HasGrayChannel) {
        if (info.HasAlphaChannel) bits[1] = color.A;
        bits[0] = GrayOfBytes(color.R, color.G, color.B);
        return;
    }
    // Only three bytes are written, so the padding byte of a 4-byte pixel keeps what it held.
    bits[0] = color.B;
    bits[1] = color.G;
    bits[2] = color.R;
}

TColorFPRec ReadPixelFPByte(const std::uint8_t* bits, const TImageFormatInfo& info, const TColor32Rec*) {
    if (info.HasGrayChannel) {
        const float gray = bits[0] * kOneDiv255;
        const float alpha = info.HasAlphaChannel ? bits[1] * kOneDiv255 : 1.0f;
        return {gray, gray, gray, alpha};
    }
    return {bits[0] * kOneDiv255, bits[1] * kOneDiv255, bits[2] * kOneDiv255, 1.0f};
}

void WritePixelFPByte(std::uint8_t* bits, const TImageFormatInfo& info, const TColor32Rec*, const TColorFPRec& color) {
    if (info.HasGrayChannel) {
        if (info.HasAlphaChannel) bits[1] = FloatToByte(color.A);
        // The grey is weighed in float and rounded to a byte once, where WritePixel32Byte starts
        // from channels already reduced to 8 bits.
        bits[0] = FloatToByte(GrayOfFloats(color.R, color.G, color.B));
        return;
    }
    bits[0] = FloatToByte(color.B);
    bits[1] = FloatToByte(color.G);
    bits[2] = FloatToByte(color.R);
}

// ---- 32-bit float rows ---------------------------------------------------

TColorFPRec ReadPixelFPFloat32(const std::uint8_t* bits, const TImageFormatInfo& info, const TColor32Rec*) {
    return ReadFloatPixel(bits, info);
}

// Drops the palette parameter, which float rows do not need, so that WriteFloatPixel fits the
// signature of the other float writers.
void WritePixelFPFloat32(std::uint8_t* bits, const TImageFormatInfo& info, const TColor32Rec*,
                         const TColorFPRec& color) {
    WriteFloatPixel(bits, info, color);
}

// ---- Generic paths -------------------------------------------------------

TColor32Rec ReadPixel32Any(const std::uint8_t* bits, const TImageFormatInfo& info, const TColor32Rec* palette) {
    // The two plain byte layouts come first and avoid the detour through 16-bit channels.
    if (info.Format == ifA8R8G8B8) return ReadPixel32ARGB(bits, info, palette);
    if (info.Format == ifR8G8B8) return {bits[0], bits[1], bits[2], 255};
    // Has to precede the grey test: a float format also flagged as grey would otherwise have its
    // float bits read as an integer.
    if (info.IsFloatingPoint) {
        const TColorFPRec fp = ReadFloatPixel(bits, info);
        return {FloatToByte(fp.B), FloatToByte(fp.G), FloatToByte(fp.R), FloatToByte(fp.A)};
    }
    if (info.HasGrayChannel) {
        const TGrayPixel gray = ReadGrayPixel16(bits, info);
        const std::uint8_t g = WordToByte(gray.G16());
        return {g, g, g, WordToByte(gray.Alpha)};
    }
    // The index is not compared with the palette's length, so a caller with its own palette must
    // supply an entry for each index that can occur. A null palette gives a default colour.
    if (info.IsIndexed) return palette != nullptr ? palette[ReadIndexPixel(bits, info)] : TColor32Rec{};
    return ChannelToColor32(ReadChannelPixel16(bits, info));
}

// Tests the flags in the same order as ReadPixel32Any, so a format is written by the counterpart
// of the routine that reads it. The two chains must be changed together.
void WritePixel32Any(std::uint8_t* bits, const TImageFormatInfo& info, const TColor32Rec* palette,
                     const TColor32Rec& color) {
    if (info.Format == ifA8R8G8B8) {
        WritePixel32ARGB(bits, info, palette, color);
    } else if (info.Format == ifR8G8B8) {
        bits[0] = color.B;
        bits[1] = color.G;
        bits[2] = color.R;
    } else if (info.IsFloatingPoint) {
        WriteFloatPixel(bits, info,
                        {color.B * kOneDiv255, color.G * kOneDiv255, color.R * kOneDiv255, color.A * kOneDiv255});
    } else if (info.HasGrayChannel) {
        // The grey is computed in 8 bits and then widened, so even a 16-bit grey format receives
        // one of 256 levels here: 128 is stored as 0x8080. WritePixelFPAny keeps finer steps.
        const std::uint8_t g8 = GrayOfBytes(color.R, color.G, color.B);
        WriteGrayPixel16(bits, info, TGrayPixel::FromG16(ByteToWord(g8), ByteToWord(color.A)));
    } else if (info.IsIndexed) {
        // The nearest entry is stored, so reading the pixel back may give a different colour from
        // the one written.
        WriteIndexPixel(bits, info, FindPaletteColor(palette, info.PaletteEntries, color));
    } else {
        WriteChannelPixel16(bits, info,
                            {ByteToWord(color.B), ByteToWord(color.G), ByteToWord(color.R), ByteToWord(color.A)});
    }
}

TColorFPRec ReadPixelFPAny(const std::uint8_t* bits, const TImageFormatInfo& info, const TColor32Rec* palette) {
    if (info.IsFloatingPoint) return ReadFloatPixel(bits, info);
    if (info.HasGrayChannel) {
        const TGrayPixel gray = ReadGrayPixel16(bits, info);
        // Grey passes through G16(), so the 32- and 64-bit grey formats also deliver 16-bit steps
        // here.
        const float g = gray.G16() * kOneDiv65535;
        return {g, g, g, gray.Alpha * kOneDiv65535};
    }
    if (info.IsIndexed) {
        if (palette == nullptr) return {};
        const TColor32Rec& e = palette[ReadIndexPixel(bits, info)];
        return {e.B * kOneDiv255, e.G * kOneDiv255, e.R * kOneDiv255, e.A * kOneDiv255};
    }
    const TChannel16Rec pix = ReadChannelPixel16(bits, info);
    return {pix.B * kOneDiv65535, pix.G * kOneDiv65535, pix.R * kOneDiv65535, pix.A * kOneDiv65535};
}

void WritePixelFPAny(std::uint8_t* bits, const TImageFormatInfo& info, const TColor32Rec* palette,
                     const TColorFPRec& color) {
    if (info.IsFloatingPoint) {
        WriteFloatPixel(bits, info, color);
    } else if (info.HasGrayChannel) {
        const std::uint16_t g16 = FloatToWord(GrayOfFloats(color.R, color.G, color.B));
        WriteGrayPixel16(bits, info, TGrayPixel::FromG16(g16, FloatToWord(color.A)));
    } else if (info.IsIndexed) {
        // Palette entries hold bytes, so the colour is reduced to bytes first and an exact match
        // becomes possible.
        const TColor32Rec c{FloatToByte(color.B), FloatToByte(color.G), FloatToByte(color.R), FloatToByte(color.A)};
        WriteIndexPixel(bits, info, FindPaletteColor(palette, info.PaletteEntries, c));
    } else {
        WriteChannelPixel16(bits, info,
                            {FloatToWord(color.B), FloatToWord(color.G), FloatToWord(color.R), FloatToWord(color.A)});
    }
}

// ---- Whole-image pixel access --------------------------------------------

namespace {

// The row and pixel address for image pixel (x, y), or nullptr when the
// pixel cannot be reached safely: outside the image or its buffer, a format
// without single pixels, or an indexed image without its full palette.
const TImageFormatInfo* PixelRow(const TImageData& image, std::int32_t x, std::int32_t y, std::size_t& offset) {
    const TImageFormatInfo* info = GetFormatInfo(image.Format);
    if (info == nullptr || info->IsSpecial) return nullptr;
    // The sign tests must come before the casts to size_t below, which would turn -1 into a huge
    // offset.
    if (x < 0 || y < 0 || x >= image.Width || y >= image.Height) return nullptr;
    // Unlike IsImageValid this accepts a palette longer than needed. Formats without a palette
    // have 0 entries and pass.
    if (image.Palette.size() < static_cast<std::size_t>(info->PaletteEntries)) return nullptr;
    const auto bytesPerPixel = static_cast<std::size_t>(info->BytesPerPixel);
    // In an image 10 pixels wide with 4 bytes per pixel, (3, 2) is pixel 23 and starts at byte 92.
    offset = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.Width) + static_cast<std::size_t>(x)) *
             bytesPerPixel;
    // The whole pixel must fit, not just its first byte. The offset has been set by now even if
    // the test fails, so callers must look at the returned pointer before using it.
    if (offset + bytesPerPixel > image.Bits.size()) return nullptr;
    return info;
}

}  // namespace

// A pixel that PixelRow refuses reads as a default-constructed colour, so the caller cannot tell
// it from a stored pixel of that value.
TColor32Rec GetImagePixel32(const TImageData& image, std::int32_t x, std::int32_t y) {
    std::size_t offset = 0;
    const TImageFormatInfo* info = PixelRow(image, x, y, offset);
    return info != nullptr ? ReadPixel32Any(image.Bits.data() + offset, *info, PaletteOf(image)) : TColor32Rec{};
}

// A write that PixelRow refuses is silently dropped, so drawing code may run over the image's
// edges.
void SetImagePixel32(TImageData& image, std::int32_t x, std::int32_t y, const TColor32Rec& color) {
    std::size_t offset = 0;
    if (const TImageFormatInfo* info = PixelRow(image, x, y, offset))
        WritePixel32Any(image.Bits.data() + offset, *info, PaletteOf(image), color);
}

TColorFPRec GetImagePixelFP(const TImageData& image, std::int32_t x, std::int32_t y) {
    std::size_t offset = 0;
    const TImageFormatInfo* info = PixelRow(image, x, y, offset);
    return info != nullptr ? ReadPixelFPAny(image.Bits.data() + offset, *info, PaletteOf(image)) : TColorFPRec{};
}

// Integer and indexed formats reduce the value on the way in, so GetImagePixelFP may return a
// slightly different colour afterwards.
void SetImagePixelFP(TImageData& image, std::int32_t x, std::int32_t y, const TColorFPRec& color) {
    std::size_t offset = 0;
    if (const TImageFormatInfo* info = PixelRow(image, x, y, offset))
        WritePixelFPAny(image.Bits.data() + offset, *info, PaletteOf(image), color);
}

// ---- Description ---------------------------------------------------------

std::string DescribeImage(const TImageData& image) {
    // A reference is always readable, so no text for an unreadable record is needed.
    const bool inKiB = image.Size > 8192;
    // The shift rounds down: 10000 bytes are shown as 9 KiB, while sizes up to 8192 are given
    // exactly, in bytes.
    const std::int64_t shown = inKiB ? (image.Size >> 10) : image.Size;
    // An empty buffer is shown as a null address, since data() of an empty container may return
    // some other pointer.
    const void* bits = image.Bits.empty() ? nullptr : image.Bits.data();
    const void* palette = PaletteOf(image);
    // The arguments follow the placeholders one for one, so the two lists must be changed
    // together. The size is passed as a double to suit %.0n.
    return base::Format(
        "Image @%p info: Width = %dpx, Height = %dpx, Format = %s, Size = %.0n %s, Bits @%p, Palette @%p.",
        {static_cast<const void*>(&image), image.Width, image.Height, FormatDisplayName(image.Format),
         static_cast<double>(shown), inKiB ? "KiB" : "B", bits, palette});
}

}  // namespace imaging
