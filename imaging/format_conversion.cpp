/*
 * Converts pixels between formats, for whole images, for runs of plain pixels and for one pixel at
 * a time. ConvertImageFormat settles the trivial and red/blue-twin cases itself and hands the rest
 * to detail::ConvertedImage, which builds a new image and puts it in the caller's place only after
 * success. Plain formats try a dedicated row converter first and fall back to a table of per-pixel
 * rules, while indexed destinations also get a palette. Special formats pass through the nearest
 * plain format they name, calling ConvertedImage again for what remains. The converters keep no
 * state between calls, but option values are read during the work.
 */
#include "imaging/format_conversion.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "imaging/block_codecs.h"
#include "imaging/image_functions.h"
#include "imaging/options.h"
#include "imaging/pixel_access.h"
#include "imaging/resample.h"

namespace imaging {

namespace {

// Kinds of plain formats, tested in this order.
enum class Kind { Indexed, Gray, Float, Channel };

// The first flag that matches wins, so a format with both a gray channel and the floating-point
// flag counts as Gray. The enum values also index kRules, so their order and the table's must
// change together.
Kind KindOf(const TImageFormatInfo& info) {
    if (info.IsIndexed) return Kind::Indexed;
    if (info.HasGrayChannel) return Kind::Gray;
    if (info.IsFloatingPoint) return Kind::Float;
    return Kind::Channel;
}

// Leaves the low byte zero: 255 becomes 65280, not 65535, and a shift right by 8 gives the byte
// back.
constexpr std::uint16_t ByteTimes256(std::uint8_t v) { return static_cast<std::uint16_t>(v << 8); }
// Repeats the byte in both halves, so 0 stays 0 and 255 reaches 65535.
constexpr std::uint16_t ByteTimes257(std::uint8_t v) { return static_cast<std::uint16_t>(v * 257); }

// A float channel on its way to an integer format: NaN and values above 1
// are full, values below 0 are empty.
float Clamp01(float c) {
    // NaN fails both comparisons and so reaches the final 1.0f; std::clamp would hand it through
    // instead.
    if (c >= 0.0f) return c <= 1.0f ? c : 1.0f;
    return c < 0.0f ? 0.0f : 1.0f;
}

std::uint16_t UnitToWord(float c) { return static_cast<std::uint16_t>(RoundClampFloat(Clamp01(c) * 65535.0f, 65535)); }

// Judges by flags and pixel size alone. Callers that get true address bytes 0, 1 and 2 as blue,
// green and red, and must check separately whether a fourth byte is alpha.
bool IsByteColor(const TImageFormatInfo& info) {
    return !info.IsFloatingPoint && !info.HasGrayChannel && !info.IsIndexed &&
           (info.BytesPerPixel == 3 || info.BytesPerPixel == 4);
}

// The fallback stands in for an option without a valid value. Clamping precedes the narrowing, so
// 300 gives 255 instead of wrapping to 44.
std::uint8_t OptionByte(std::int32_t optionId, std::int32_t fallback) {
    const std::int32_t value = GetImagingOption(optionId);
    return static_cast<std::uint8_t>(std::clamp(value == kInvalidOptionValue ? fallback : value, 0, 255));
}

// ---- Per-pixel rules of each kind pair -----------------------------------

struct PixelPair {
    // References, not copies, so both format records must outlive the pair; it is built for a
    // single conversion call.
    const TImageFormatInfo& src;
    const TImageFormatInfo& dst;
    // May be null; rules for indexed sources reach it through Entry, the other rules ignore it.
    const TColor32Rec* srcPal;
};

// Without a palette each index gives the same default entry, so the indexed rules need no null
// test. That entry is static because a reference to it is returned. The index is read from the
// pixel's first byte only.
const TColor32Rec& Entry(const PixelPair& p, const std::uint8_t* s) {
    static constexpr TColor32Rec kNoEntry{};
    return p.srcPal != nullptr ? p.srcPal[s[0]] : kNoEntry;
}

// Pairs of 3 and 4 bytes copy the colour bytes directly; other pairs, including 4 to 4 bytes, go
// through 16-bit channels because equal size does not mean equal fields.
void ChannelToChannel(const PixelPair& p, const std::uint8_t* s, std::uint8_t* d) {
    const std::int32_t sb = p.src.BytesPerPixel, db = p.dst.BytesPerPixel;
    if (sb == 3 && db == 4) {
        d[0] = s[0], d[1] = s[1], d[2] = s[2];
        // A 3-byte source has no alpha to copy: the pixel becomes opaque if the destination stores
        // alpha, otherwise the spare byte is zeroed.
        d[3] = p.dst.HasAlphaChannel ? 255 : 0;
    } else if (sb == 4 && db == 3) {
        d[0] = s[0], d[1] = s[1], d[2] = s[2];
    } else {
        WriteChannelPixel16(d, p.dst, ReadChannelPixel16(s, p.src));
    }
}

void ChannelToGray(const PixelPair& p, const std::uint8_t* s, std::uint8_t* d) {
    // The bytes lie blue first, so red is s[2]. This shortcut stays in 8 bits and drops alpha,
    // which has no place in ifGray8.
    if (IsByteColor(p.src) && p.dst.Format == ifGray8) {
        d[0] = GrayOfBytes(s[2], s[1], s[0]);
        return;
    }
    const TChannel16Rec c = ReadChannelPixel16(s, p.src);
    // RgbToGray8 repeats these float products and their order of addition, so a change to the gray
    // formula has to be made in both places.
    const float g = static_cast<float>(c.R) * kGrayWeightR + static_cast<float>(c.G) * kGrayWeightG +
                    static_cast<float>(c.B) * kGrayWeightB;
    WriteGrayPixel16(d, p.dst, TGrayPixel::FromG16(static_cast<std::uint16_t>(RoundClampFloat(g, 65535)), c.A));
}

void ChannelToFloat(const PixelPair& p, const std::uint8_t* s, std::uint8_t* d) {
    const TChannel16Rec c = ReadChannelPixel16(s, p.src);
    // The braces list blue, green, red, alpha, the member order of the record; swapped values
    // would still compile and exchange channels.
    WriteFloatPixel(d, p.dst, {c.B * kOneDiv65535, c.G * kOneDiv65535, c.R * kOneDiv65535, c.A * kOneDiv65535});
}

void GrayToGray(const PixelPair& p, const std::uint8_t* s, std::uint8_t* d) {
    // The two gray shortcuts are inverses for 8-bit values: 200 becomes 51200 and returns as 200.
    // Going down truncates, so 0x12FF gives 0x12. Unaligned access is used because pixel addresses
    // are plain byte offsets.
    if (p.src.Format == ifGray8 && p.dst.Format == ifGray16) {
        detail::StoreUnaligned<std::uint16_t>(d, ByteTimes256(s[0]));
    } else if (p.src.Format == ifGray16 && p.dst.Format == ifGray8) {
        d[0] = static_cast<std::uint8_t>(detail::LoadUnaligned<std::uint16_t>(s) >> 8);
    } else {
        WriteGrayPixel16(d, p.dst, ReadGrayPixel16(s, p.src));
    }
}

void GrayToChannel(const PixelPair& p, const std::uint8_t* s, std::uint8_t* d) {
    if (p.src.Format == ifGray8 && IsByteColor(p.dst)) {
        d[0] = d[1] = d[2] = s[0];
        if (p.dst.BytesPerPixel == 4) d[3] = p.dst.HasAlphaChannel ? 255 : 0;
        return;
    }
    // For the other pairs the single 16-bit gray fills the three colour channels, while alpha is
    // carried over from what the gray read delivered.
    const TGrayPixel g = ReadGrayPixel16(s, p.src);
    const std::uint16_t g16 = g.G16();
    WriteChannelPixel16(d, p.dst, {g16, g16, g16, g.Alpha});
}

void GrayToFloat(const PixelPair& p, const std::uint8_t* s, std::uint8_t* d) {
    const TGrayPixel g = ReadGrayPixel16(s, p.src);
    const float v = g.G16() * kOneDiv65535;
    WriteFloatPixel(d, p.dst, {v, v, v, g.Alpha * kOneDiv65535});
}

// Nothing is clamped between float formats, so values outside 0..1 and NaN reach the writer as
// they were read.
void FloatToFloat(const PixelPair& p, const std::uint8_t* s, std::uint8_t* d) {
    WriteFloatPixel(d, p.dst, ReadFloatPixel(s, p.src));
}

// Alpha is clamped like the colours, so a NaN alpha becomes full, not empty.
void FloatToChannel(const PixelPair& p, const std::uint8_t* s, std::uint8_t* d) {
    const TColorFPRec f = ReadFloatPixel(s, p.src);
    WriteChannelPixel16(d, p.dst, {UnitToWord(f.B), UnitToWord(f.G), UnitToWord(f.R), UnitToWord(f.A)});
}

void FloatToGray(const PixelPair& p, const std::uint8_t* s, std::uint8_t* d) {
    const TColorFPRec f = ReadFloatPixel(s, p.src);
    // Each channel is clamped before it is weighted, so red 4.0 with no green or blue gives the
    // same gray as red 1.0. Clamping only the sum would let one bright channel count too much.
    const float gray = GrayOfFloats(Clamp01(f.R), Clamp01(f.G), Clamp01(f.B));
    const auto g16 = static_cast<std::uint16_t>(RoundClampFloat(gray * 65535.0f, 65535));
    WriteGrayPixel16(d, p.dst, TGrayPixel::FromG16(g16, UnitToWord(f.A)));
}

void IndexedToChannel(const PixelPair& p, const std::uint8_t* s, std::uint8_t* d) {
    const TColor32Rec& e = Entry(p, s);
    // These two formats take the palette bytes unchanged; the others, ifX8R8G8B8 included, go
    // through the 16-bit write below.
    if (p.dst.Format == ifR8G8B8 || p.dst.Format == ifA8R8G8B8) {
        d[0] = e.B, d[1] = e.G, d[2] = e.R;
        if (p.dst.Format == ifA8R8G8B8) d[3] = e.A;
        return;
    }
    WriteChannelPixel16(d, p.dst, {ByteTimes256(e.B), ByteTimes256(e.G), ByteTimes256(e.R), ByteTimes256(e.A)});
}

void IndexedToGray(const PixelPair& p, const std::uint8_t* s, std::uint8_t* d) {
    const TColor32Rec& e = Entry(p, s);
    const std::uint8_t g8 = GrayOfBytes(e.R, e.G, e.B);
    if (p.dst.Format == ifGray8) {
        d[0] = g8;
        return;
    }
    // Gray and alpha use different scales: gray 255 becomes 65535, alpha 255 becomes 65280.
    WriteGrayPixel16(d, p.dst, TGrayPixel::FromG16(ByteTimes257(g8), ByteTimes256(e.A)));
}

void IndexedToFloat(const PixelPair& p, const std::uint8_t* s, std::uint8_t* d) {
    const TColor32Rec& e = Entry(p, s);
    WriteFloatPixel(d, p.dst, {e.B * kOneDiv255, e.G * kOneDiv255, e.R * kOneDiv255, e.A * kOneDiv255});
}

using PixelRule = void (*)(const PixelPair&, const std::uint8_t*, std::uint8_t*);

// Source kind by row, destination kind by column; indexed destinations are
// handled by the whole-image converter.
constexpr PixelRule kRules[4][3] = {
    /* indexed */ {IndexedToGray, IndexedToFloat, IndexedToChannel},
    /* grey    */ {GrayToGray, GrayToFloat, GrayToChannel},
    /* float   */ {FloatToGray, FloatToFloat, FloatToChannel},
    /* channel */ {ChannelToGray, ChannelToFloat, ChannelToChannel},
};

// The rule is a template argument, not a function pointer, so the compiler can inline it into the
// loop. Source and destination advance by their own pixel sizes, and a count of zero or less
// writes nothing.
template <PixelRule Rule>
void RunRule(const PixelPair& p, const std::uint8_t* src, std::uint8_t* dst, std::int64_t count) {
    const auto sb = static_cast<std::size_t>(p.src.BytesPerPixel);
    const auto db = static_cast<std::size_t>(p.dst.BytesPerPixel);
    for (std::int64_t i = 0; i < count; ++i, src += sb, dst += db) Rule(p, src, dst);
}

// ---- Row converters of the hot pairs -------------------------------------
// Each gives exactly what the per-pixel rule gives (tests compare them on
// every value), without the per-pixel calls and branches.

template <bool Alpha>
void Rgb24ToRgb32(const std::uint8_t* s, std::uint8_t* d, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i, s += 3, d += 4) {
        d[0] = s[0], d[1] = s[1], d[2] = s[2];
        d[3] = Alpha ? 255 : 0;
    }
}

void Rgb32ToRgb24(const std::uint8_t* s, std::uint8_t* d, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i, s += 4, d += 3) d[0] = s[0], d[1] = s[1], d[2] = s[2];
}

// The weighted channels come from tables of the very float products the
// per-pixel rule computes, added in its order, so the sums are identical.
// A8R8G8B8 and X8R8G8B8 share their byte layout; only the fourth byte's
// meaning differs (a byte survives x 257 and back unchanged).
template <bool FullAlpha>
void Rgb32ToRgb32(const std::uint8_t* s, std::uint8_t* d, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i, s += 4, d += 4) {
        d[0] = s[0], d[1] = s[1], d[2] = s[2];
        // X8R8G8B8 to A8R8G8B8 must set 255, because the source's fourth byte is no alpha. In the
        // other direction the byte is carried along, as the per-pixel rule does.
        d[3] = FullAlpha ? 255 : s[3];
    }
}

template <std::size_t DstBytes, bool Alpha>
void Gray8ToRgb(const std::uint8_t* s, std::uint8_t* d, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i, d += DstBytes) {
        d[0] = d[1] = d[2] = s[i];
        // Must stay out of the 3-byte version: d[3] would be the next pixel's first byte, and
        // after the last pixel it would lie past the buffer.
        if constexpr (DstBytes == 4) d[3] = Alpha ? 255 : 0;
    }
}

template <std::size_t SrcBytes>
void RgbToGray8(const std::uint8_t* s, std::uint8_t* d, std::int64_t count) {
    // Built on the stack at each call, so threads share nothing; the cost is 768 products per
    // image.
    float red[256], green[256], blue[256];
    for (int v = 0; v < 256; ++v) {
        red[v] = static_cast<float>(v) * kGrayWeightR;
        green[v] = static_cast<float>(v) * kGrayWeightG;
        blue[v] = static_cast<float>(v) * kGrayWeightB;
    }
    // Red, green and blue are added in that order because float addition is not associative, and
    // another order could round a value differently.
    for (std::int64_t i = 0; i < count; ++i, s += SrcBytes)
        d[i] = static_cast<std::uint8_t>(RoundClampFloat(red[s[2]] + green[s[1]] + blue[s[0]], 255));
}

// Alpha picks both the pixel size and whether the entry's alpha is written. The palette is indexed
// unchecked: it must not be null and must cover each index that occurs in the source.
template <bool Alpha>
void Index8ToRgb(const std::uint8_t* s, std::uint8_t* d, const TColor32Rec* pal, std::int64_t count) {
    constexpr std::size_t kDstBytes = Alpha ? 4 : 3;
    for (std::int64_t i = 0; i < count; ++i, d += kDstBytes) {
        const TColor32Rec& e = pal[s[i]];
        d[0] = e.B, d[1] = e.G, d[2] = e.R;
        if constexpr (Alpha) d[3] = e.A;
    }
}

// Packed 16-bit colour to R8G8B8: each field goes through the packed read
// (field x 255 div RecDiv, x 256) and the byte write (x 255 div 65535);
// both depend only on the field, so one small table per channel does it.
void Packed16ToRgb24(const std::uint8_t* s, std::uint8_t* d, const TImageFormatInfo& info, std::int64_t count) {
    // Dereferenced without a test, so PackedFitsTables has to be asked first.
    const TPixelFormatInfo& pf = *info.PixelFormat;
    struct Field {
        std::uint32_t mask;
        std::uint8_t shift;
        std::uint8_t table[256];
    };
    auto makeField = [](std::uint32_t mask, std::uint8_t shift, std::uint8_t recDiv) {
        Field f{mask, shift, {}};
        const std::uint32_t top = mask >> shift;
        // The highest field value is the mask shifted down, 31 for a 5-bit field. The second bound
        // protects the 256-entry table.
        for (std::uint32_t v = 0; v <= top && v < 256; ++v) {
            // The truncating divisions must stay separate to match the per-pixel rule. With recDiv
            // 31, v = 16 gives 131 x 256 = 33536 and then 130, and v = 31 gives 65280 and then
            // 254.
            const std::uint32_t word = v * 255u / recDiv * 256u;
            f.table[v] = static_cast<std::uint8_t>(word * 255u / 65535u);
        }
        return f;
    };
    const Field r = makeField(pf.RBitMask, pf.RShift, pf.RRecDiv);
    const Field g = makeField(pf.GBitMask, pf.GShift, pf.GRecDiv);
    const Field b = makeField(pf.BBitMask, pf.BShift, pf.BRecDiv);
    for (std::int64_t i = 0; i < count; ++i, s += 2, d += 3) {
        const std::uint32_t v = detail::LoadUnaligned<std::uint16_t>(s);
        // Masking before shifting keeps each index within the part of the table that makeField
        // filled.
        d[0] = b.table[(v & b.mask) >> b.shift];
        d[1] = g.table[(v & g.mask) >> g.shift];
        d[2] = r.table[(v & r.mask) >> r.shift];
    }
}

// Table of every field value up to 8 bits wide; wider fields (none in the
// table) fall back to the per-pixel rule.
bool PackedFitsTables(const TImageFormatInfo& info) {
    // The null test guards the later dereference. Formats with red and blue swapped are refused
    // because Packed16ToRgb24 has one fixed output order.
    const TPixelFormatInfo* pf = info.PixelFormat;
    return pf != nullptr && pf->RBitCount <= 8 && pf->GBitCount <= 8 && pf->BBitCount <= 8 && !info.IsRBSwapped;
}

// ---- Whole images --------------------------------------------------------

TImageData NewImageLike(std::int32_t width, std::int32_t height, TImageFormat format) {
    // A failed creation is raised, so callers use the returned image without testing it.
    TImageData image;
    if (!CreateImageData(width, height, format, image))
        RaiseImagingError("Cannot make a %d x %d image of format %s.", {width, height, FormatDisplayName(format)});
    return image;
}

std::int64_t PixelCount(const TImageData& image) {
    // Both sides are widened before multiplying: 50000 x 50000 is 2,500,000,000, too much for a
    // signed 32-bit product.
    return static_cast<std::int64_t>(image.Width) * static_cast<std::int64_t>(image.Height);
}

// The plain image converted to another plain format.
TImageData ConvertPlain(const TImageData& image, const TImageFormatInfo& srcInfo, const TImageFormatInfo& dstInfo) {
    TImageData result = NewImageLike(image.Width, image.Height, dstInfo.Format);
    const std::int64_t count = PixelCount(image);
    const std::uint8_t* src = image.Bits.data();
    std::uint8_t* dst = result.Bits.data();
    if (!dstInfo.IsIndexed) {
        // The fast call returns false before writing anything, so the generic one can start again
        // from the first pixel.
        if (!detail::ConvertPixelsFast(src, srcInfo, PaletteOf(image), dst, dstInfo, count))
            detail::ConvertPixelsGeneric(src, srcInfo, PaletteOf(image), dst, dstInfo, count);
        return result;
    }
    TColor32Rec* palette = result.Palette.data();
    const std::int32_t entries = dstInfo.PaletteEntries;
    const auto sb = static_cast<std::size_t>(srcInfo.BytesPerPixel);
    const auto db = static_cast<std::size_t>(dstInfo.BytesPerPixel);
    switch (KindOf(srcInfo)) {
        case Kind::Indexed:
            // Indices are carried over and not matched again, so their meaning depends on the
            // palette copied below.
            for (std::int64_t i = 0; i < count; ++i)
                WriteIndexPixel(dst + i * db, dstInfo, ReadIndexPixel(src + i * sb, srcInfo));
            // The smaller palette sets the length, which prevents reading or writing past either
            // one; surplus destination entries stay as they were created.
            std::copy_n(image.Palette.begin(), std::min(image.Palette.size(), result.Palette.size()),
                        result.Palette.begin());
            break;
        case Kind::Gray: {
            FillGrayPalette(palette, entries);
            // Keeps as many top bits as the palette size needs, for a power of two: 256 entries
            // have bit width 9, so the shift is 8 and 65535 maps to 255; 4096 entries give a shift
            // of 4.
            const int shift = 16 - (std::bit_width(static_cast<std::uint32_t>(entries)) - 1);
            for (std::int64_t i = 0; i < count; ++i) {
                const std::uint8_t* s = src + i * sb;
                // An 8-bit gray is its own index; other grays are first brought to 16 bits and
                // then shifted.
                const std::int32_t index =
                    srcInfo.Format == ifGray8 ? s[0] : ReadGrayPixel16(s, srcInfo).G16() >> shift;
                WriteIndexPixel(dst + i * db, dstInfo, index);
            }
            break;
        }
        // Channel and float sources have no ready palette, so median cut fills both the palette
        // and the indices. The default mask of 255 keeps every bit of a channel.
        default:
            MedianCutReduce(count, src, dst, srcInfo, dstInfo, entries, OptionByte(OptionColorReductionMask, 255),
                            palette);
            break;
    }
    return result;
}

// The result is in the special format's nearest plain format, which need not be the one finally
// wanted; the caller converts onward.
TImageData DecodeSpecial(const TImageData& image, const TImageFormatInfo& info) {
    TImageData decoded = NewImageLike(image.Width, image.Height, info.SpecialNearestFormat);
    detail::DecodeBlockImage(info.Format, image.Bits.data(), image.Width, image.Height, decoded.Bits.data());
    return decoded;
}

// Expects its input already in info.SpecialNearestFormat and does not check; ConvertSpecial sees
// to that. The binary threshold is passed for each format, 128 unless the option says otherwise.
TImageData EncodeSpecial(const TImageData& plain, const TImageFormatInfo& info) {
    TImageData encoded = NewImageLike(plain.Width, plain.Height, info.Format);
    detail::EncodeBlockImage(info.Format, plain.Bits.data(), plain.Width, plain.Height, encoded.Bits.data(),
                             OptionByte(OptionBinaryThreshold, 128));
    return encoded;
}

TImageData ConvertSpecial(const TImageData& image, const TImageFormatInfo& srcInfo, const TImageFormatInfo& dstInfo) {
    // From special to plain, the decoded picture goes back through ConvertedImage, which simply
    // clones it if it already has the wanted format.
    if (srcInfo.IsSpecial && !dstInfo.IsSpecial) {
        const TImageData decoded = DecodeSpecial(image, srcInfo);
        return detail::ConvertedImage(decoded, dstInfo.Format);
    }
    const TImageFormat nearest = dstInfo.SpecialNearestFormat;
    TImageData plain = srcInfo.IsSpecial ? DecodeSpecial(image, srcInfo) : detail::ConvertedImage(image, nearest);
    // Needed between two special formats, whose nearest plain formats may differ. A plain source
    // was brought to this format one line above and skips the step.
    if (plain.Format != nearest) plain = detail::ConvertedImage(plain, nearest);
    // A picture whose sides are no whole blocks keeps its size: the edge
    // blocks repeat its last column and row.
    return EncodeSpecial(plain, dstInfo);
}

}  // namespace

namespace detail {

void ConvertPixelsGeneric(const std::uint8_t* src, const TImageFormatInfo& srcInfo, const TColor32Rec* srcPal,
                          std::uint8_t* dst, const TImageFormatInfo& dstInfo, std::int64_t count) {
    const PixelPair pair{srcInfo, dstInfo, srcPal};
    const Kind srcKind = KindOf(srcInfo), dstKind = KindOf(dstInfo);
    // Besides refusing indexed destinations, this keeps the column below from becoming -1.
    if (dstKind == Kind::Indexed) return;
    // Indexed has no column, hence the minus one. Gray (1) to Channel (3) reads kRules[1][2],
    // which is GrayToChannel.
    const PixelRule rule = kRules[static_cast<int>(srcKind)][static_cast<int>(dstKind) - 1];
    // One loop per rule, so the rule is chosen once per image, not per pixel.
    if (rule == ChannelToChannel) return RunRule<ChannelToChannel>(pair, src, dst, count);
    if (rule == ChannelToGray) return RunRule<ChannelToGray>(pair, src, dst, count);
    if (rule == ChannelToFloat) return RunRule<ChannelToFloat>(pair, src, dst, count);
    if (rule == GrayToGray) return RunRule<GrayToGray>(pair, src, dst, count);
    if (rule == GrayToChannel) return RunRule<GrayToChannel>(pair, src, dst, count);
    if (rule == GrayToFloat) return RunRule<GrayToFloat>(pair, src, dst, count);
    if (rule == FloatToFloat) return RunRule<FloatToFloat>(pair, src, dst, count);
    if (rule == FloatToChannel) return RunRule<FloatToChannel>(pair, src, dst, count);
    if (rule == FloatToGray) return RunRule<FloatToGray>(pair, src, dst, count);
    if (rule == IndexedToChannel) return RunRule<IndexedToChannel>(pair, src, dst, count);
    if (rule == IndexedToGray) return RunRule<IndexedToGray>(pair, src, dst, count);
    // The last rule is run without a test, so one added to kRules without its own line above would
    // be run as IndexedToFloat.
    RunRule<IndexedToFloat>(pair, src, dst, count);
}

bool ConvertPixelsFast(const std::uint8_t* src, const TImageFormatInfo& srcInfo, const TColor32Rec* srcPal,
                       std::uint8_t* dst, const TImageFormatInfo& dstInfo, std::int64_t count) {
    // Each line below runs its converter and then yields true through the comma operator. Only
    // exact format pairs are listed, apart from the packed case at the end.
    const TImageFormat s = srcInfo.Format, d = dstInfo.Format;
    if (s == ifR8G8B8 && d == ifA8R8G8B8) return Rgb24ToRgb32<true>(src, dst, count), true;
    if (s == ifR8G8B8 && d == ifX8R8G8B8) return Rgb24ToRgb32<false>(src, dst, count), true;
    if ((s == ifA8R8G8B8 || s == ifX8R8G8B8) && d == ifR8G8B8) return Rgb32ToRgb24(src, dst, count), true;
    if (s == ifX8R8G8B8 && d == ifA8R8G8B8) return Rgb32ToRgb32<true>(src, dst, count), true;
    if (s == ifA8R8G8B8 && d == ifX8R8G8B8) return Rgb32ToRgb32<false>(src, dst, count), true;
    if (s == ifGray8 && d == ifR8G8B8) return Gray8ToRgb<3, false>(src, dst, count), true;
    if (s == ifGray8 && d == ifA8R8G8B8) return Gray8ToRgb<4, true>(src, dst, count), true;
    if (s == ifGray8 && d == ifX8R8G8B8) return Gray8ToRgb<4, false>(src, dst, count), true;
    if (s == ifR8G8B8 && d == ifGray8) return RgbToGray8<3>(src, dst, count), true;
    if ((s == ifA8R8G8B8 || s == ifX8R8G8B8) && d == ifGray8) return RgbToGray8<4>(src, dst, count), true;
    // A null palette fails this test, and the caller's generic path then supplies the default
    // entry through Entry.
    if (s == ifIndex8 && srcPal != nullptr && d == ifR8G8B8) return Index8ToRgb<false>(src, dst, srcPal, count), true;
    if (s == ifIndex8 && srcPal != nullptr && d == ifA8R8G8B8) return Index8ToRgb<true>(src, dst, srcPal, count), true;
    // Goes by properties, not by format name, so one converter serves each packed 16-bit layout
    // whose fields fit the tables.
    if (srcInfo.BytesPerPixel == 2 && PackedFitsTables(srcInfo) && d == ifR8G8B8)
        return Packed16ToRgb24(src, dst, srcInfo, count), true;
    return false;
}

TImageData ConvertedImage(const TImageData& image, TImageFormat destFormat) {
    const TImageFormatInfo* srcInfo = GetFormatInfo(image.Format);
    const TImageFormatInfo* dstInfo = GetFormatInfo(destFormat);
    if (srcInfo == nullptr || dstInfo == nullptr)
        RaiseImagingError("Cannot convert between formats %s and %s.",
                          {FormatDisplayName(image.Format), FormatDisplayName(destFormat)});
    // Both pointers come from the same lookup, so equal pointers mean the same format. The caller
    // still receives an image of its own, which ConvertSpecial relies on.
    if (srcInfo == dstInfo) {
        TImageData copy;
        CloneImageData(image, copy);
        return copy;
    }
    // The picture is the same in another format: a damaged source stays
    // damaged, or a loader that converts after decoding would pass a cut
    // file for a whole one.
    TImageData converted = srcInfo->IsSpecial || dstInfo->IsSpecial ? ConvertSpecial(image, *srcInfo, *dstInfo)
                                                                    : ConvertPlain(image, *srcInfo, *dstInfo);
    // Set here because the converters start from fresh images. Images made halfway, such as a
    // decoded one, do not carry the note, so the outermost call restores it from the source.
    converted.Damage = image.Damage;
    return converted;
}

}  // namespace detail

bool ConvertImageFormat(TImageData& image, TImageFormat destFormat) {
    // Has to come first: srcInfo is used below without a null test, relying on a valid image
    // having a known format.
    if (!IsImageValid(image)) return false;
    if (destFormat == ifDefault) destFormat = ifA8R8G8B8;
    const TImageFormatInfo* srcInfo = GetFormatInfo(image.Format);
    const TImageFormatInfo* dstInfo = GetFormatInfo(destFormat);
    if (srcInfo == dstInfo) return true;
    if (dstInfo == nullptr) return false;
    // Each format must name the other as its twin. Such a pair is converted in place, without a
    // second pixel buffer.
    if (srcInfo->RBSwapFormat == destFormat && dstInfo->RBSwapFormat == srcInfo->Format) {
        // Twins differ only in the order of red and blue.
        if (!SwapImageChannels(image, ChannelRed, ChannelBlue)) return false;
        // The label changes only after the swap, which has to see the pixels under their old
        // format; if the swap fails, the format stays as it was.
        image.Format = destFormat;
        return true;
    }
    try {
        // The assignment happens only once the new image is complete, so an exception leaves the
        // caller's image unchanged, and the handler describes that original.
        image = detail::ConvertedImage(image, destFormat);
    } catch (...) {
        ReraiseWithPrefix("Error while converting image to format \"%s\". %s",
                          {FormatDisplayName(destFormat), DescribeImage(image)});
    }
    return true;
}

void ConvertPixel(const void* src, void* dst, TImageFormat srcFormat, TImageFormat dstFormat,
                  const TColor32Rec* srcPalette, const TColor32Rec* dstPalette) {
    const TImageFormatInfo* srcInfo = GetFormatInfo(srcFormat);
    const TImageFormatInfo* dstInfo = GetFormatInfo(dstFormat);
    // Returns with dst untouched. Special formats are excluded because their data is held in
    // blocks, not as separately addressable pixels.
    if (srcInfo == nullptr || dstInfo == nullptr || srcInfo->IsSpecial || dstInfo->IsSpecial) return;
    // Goes through float instead of kRules, so the integer shortcuts of the whole-image path do
    // not apply here.
    const TColorFPRec color = ReadPixelFPAny(static_cast<const std::uint8_t*>(src), *srcInfo, srcPalette);
    WritePixelFPAny(static_cast<std::uint8_t*>(dst), *dstInfo, dstPalette, color);
}

// ---- Unpacking -----------------------------------------------------------

namespace {

// Bits must divide 8 so that no pixel straddles two bytes; the callers use 1, 2 and 4.
template <int Bits>
void UnpackTo8(const std::uint8_t* src, std::uint8_t* dst, std::int32_t width, std::int32_t height,
               std::int32_t srcRowBytes, bool scaleValues) {
    constexpr int kPerByte = 8 / Bits;
    constexpr std::uint32_t kMax = (1u << Bits) - 1;
    // The division is exact for these widths, 255, 85 and 17, so the largest value reaches 255.
    constexpr std::uint32_t kScale = 255u / kMax;
    for (std::int32_t y = 0; y < height; ++y) {
        // Each row starts at its own byte, so unused bits at the end of a row are skipped. The
        // offset is computed in pointer width, and dst just runs on without gaps.
        const std::uint8_t* row = src + static_cast<std::ptrdiff_t>(y) * srcRowBytes;
        for (std::int32_t x = 0; x < width; ++x) {
            // The leftmost pixel sits in the highest bits. With 2 bits, x = 5 is the second pixel
            // of byte 1, so the shift is 8 - 2 x 2 = 4.
            const int shift = 8 - Bits * (x % kPerByte + 1);
            const std::uint32_t v = (row[x / kPerByte] >> shift) & kMax;
            *dst++ = static_cast<std::uint8_t>(scaleValues ? v * kScale : v);
        }
    }
}

}  // namespace

void Convert1To8(const std::uint8_t* src, std::uint8_t* dst, std::int32_t width, std::int32_t height,
                 std::int32_t srcRowBytes, bool scaleValues) {
    UnpackTo8<1>(src, dst, width, height, srcRowBytes, scaleValues);
}

// The byte 0x1B unpacks to 0, 1, 2, 3, or scaled to 0, 85, 170, 255.
void Convert2To8(const std::uint8_t* src, std::uint8_t* dst, std::int32_t width, std::int32_t height,
                 std::int32_t srcRowBytes, bool scaleValues) {
    UnpackTo8<2>(src, dst, width, height, srcRowBytes, scaleValues);
}

// The byte 0x3C unpacks to 3 and 12, or scaled to 51 and 204.
void Convert4To8(const std::uint8_t* src, std::uint8_t* dst, std::int32_t width, std::int32_t height,
                 std::int32_t srcRowBytes, bool scaleValues) {
    UnpackTo8<4>(src, dst, width, height, srcRowBytes, scaleValues);
}

void RemovePadding(const std::uint8_t* src, std::uint8_t* dst, std::int32_t width, std::int32_t bytesPerPixel,
                   std::int32_t srcRowBytes, std::int32_t height) {
    // Stops negative sizes before the casts below, which would turn them into huge lengths.
    if (width <= 0 || bytesPerPixel <= 0 || height <= 0) return;
    const std::size_t lineBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(bytesPerPixel);
    // With 3 pixels of 3 bytes and source rows 12 apart, rows at 0, 12 and 24 land at 0, 9 and 18.
    // The buffers must not overlap, since memcpy does not allow it.
    for (std::int32_t y = 0; y < height; ++y)
        std::memcpy(dst + lineBytes * static_cast<std::size_t>(y), src + static_cast<std::ptrdiff_t>(y) * srcRowBytes,
                    lineBytes);
}

// Stops at the first hit, and an empty run gives false. The lower 15 bits play no part.
bool Has16BitAlpha(std::int64_t count, const std::uint16_t* words) {
    for (std::int64_t i = 0; i < count; ++i)
        if ((words[i] & 0x8000u) != 0) return true;
    return false;
}

// A value above 0xFFFFFF has something in its top eight bits, so even 0x01000000 counts.
bool Has32BitAlpha(std::int64_t count, const std::uint32_t* values) {
    for (std::int64_t i = 0; i < count; ++i)
        if (values[i] > 0xFFFFFFu) return true;
    return false;
}

// Here an alpha of 0 counts as well, unlike in Has32BitAlpha, where zero top bits mean no alpha. A
// null or empty palette gives false.
bool PaletteHasAlpha(const TColor32Rec* palette, std::int32_t entries) {
    if (palette == nullptr) return false;
    for (std::int32_t i = 0; i < entries; ++i)
        if (palette[i].A != 255) return true;
    return false;
}

}  // namespace imaging
