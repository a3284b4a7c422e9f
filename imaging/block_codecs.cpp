// DXT1/3/5, ATI1N/2N and BTC blocks of 4 x 4 pixels (blocks left to right,
// then top to bottom; pixels inside a block row by row; fields
// little-endian), and 1-bit Binary rows.

#include "imaging/block_codecs.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "imaging/image_functions.h"

namespace imaging::detail {

namespace {

constexpr std::int32_t kBlock = 4;

// Put together byte by byte, so the little-endian fields read the same on a host of either byte
// order, and the pointer needs no alignment.
std::uint16_t Word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Long(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
void PutWord(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
// The low word goes first, the order Long reads back.
void PutLong(std::uint8_t* p, std::uint32_t v) {
    PutWord(p, v);
    PutWord(p + 2, v >> 16);
}

// The 4 x 4 block at (bx, by) of an image, one value (or BGRA colour) per pixel.
using BlockColors = std::array<TColor32Rec, 16>;
using BlockBytes = std::array<std::uint8_t, 16>;

// Writes the pixels of a decoded block that lie inside the image.
template <typename Pixel, std::size_t N>
void StoreBlock(const std::array<Pixel, 16>& block, std::uint8_t* dst, std::int32_t width, std::int32_t height,
                std::int32_t x0, std::int32_t y0) {
    // k counts the block's pixels row by row, so k = 6 is column 2 of row 1. In a 5 x 5 image the
    // block at (4, 4) writes just k = 0, as its other 15 pixels lie outside. N is the stored size
    // of a pixel and must not exceed sizeof(Pixel).
    for (std::int32_t k = 0; k < 16; ++k) {
        const std::int32_t x = x0 + k % kBlock, y = y0 + k / kBlock;
        if (x >= width || y >= height) continue;
        std::memcpy(dst + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * N,
                    &block[static_cast<std::size_t>(k)], N);
    }
}

// Reads a block of the image, repeating the last column and row where the
// block reaches past the image.
template <typename Pixel, std::size_t N>
std::array<Pixel, 16> LoadBlock(const std::uint8_t* src, std::int32_t width, std::int32_t height, std::int32_t x0,
                                std::int32_t y0) {
    std::array<Pixel, 16> block{};
    for (std::int32_t k = 0; k < 16; ++k) {
        // Clamping to the last column and row fills the block with real image colours, so the
        // padding cannot pull the end points or the mean towards a colour the image lacks at its
        // edge. Width and height must be at least 1.
        const std::int32_t x = std::min(x0 + k % kBlock, width - 1), y = std::min(y0 + k / kBlock, height - 1);
        std::memcpy(&block[static_cast<std::size_t>(k)],
                    src + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * N,
                    N);
    }
    return block;
}

// ---- Colour blocks ----

TColor32Rec Expand565(std::uint16_t c) {
    // Scaling by 255 / 31 and 255 / 63 maps the largest field value to exactly 255; the division
    // truncates, so a red field of 16 gives 16 * 255 / 31 = 131.
    const std::uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return MakeColor32(255, static_cast<std::uint8_t>(r * 255 / 31), static_cast<std::uint8_t>(g * 255 / 63),
                       static_cast<std::uint8_t>(b * 255 / 31));
}

// Weighted mean of two colours, (wa * a + wb * b + add) / div, with alpha set apart from it. The
// callers pass wa + wb equal to div, which keeps the result within a byte: weights 2 and 1 with
// add 1 and div 3 turn 255 and 0 into 511 / 3 = 170.
TColor32Rec Mix(const TColor32Rec& a, const TColor32Rec& b, std::uint32_t wa, std::uint32_t wb, std::uint32_t add,
                std::uint32_t div, std::uint8_t alpha) {
    auto mix = [&](std::uint8_t x, std::uint8_t y) { return static_cast<std::uint8_t>((wa * x + wb * y + add) / div); };
    return MakeColor32(alpha, mix(a.R, b.R), mix(a.G, b.G), mix(a.B, b.B));
}

// The four colours of a colour block; the three-colour rule (with a
// transparent fourth) applies when c0 <= c1 unless fourColors is forced.
std::array<TColor32Rec, 4> ColorPalette(std::uint16_t c0, std::uint16_t c1, bool fourColors) {
    // Both end points come out opaque. The order of the raw 16-bit words, not of the expanded
    // colours, selects the rule, so an encoder has to store them in the order that picks the
    // palette it matched against.
    const TColor32Rec a = Expand565(c0), b = Expand565(c1);
    if (fourColors || c0 > c1) return {a, b, Mix(a, b, 2, 1, 1, 3, 255), Mix(a, b, 1, 2, 1, 3, 255)};
    return {a, b, Mix(a, b, 1, 1, 0, 2, 255), Mix(a, b, 1, 2, 1, 3, 0)};
}

// Bytes 0 to 3 hold the two end points and bytes 4 to 7 sixteen 2-bit palette indices, pixel 0 in
// the lowest bits. It writes alpha along with the colour, so a format with alpha of its own must
// fill that in afterwards.
void DecodeColorBlock(const std::uint8_t* p, bool fourColors, BlockColors& out) {
    const auto palette = ColorPalette(Word(p), Word(p + 2), fourColors);
    const std::uint32_t indices = Long(p + 4);
    for (std::size_t k = 0; k < 16; ++k) out[k] = palette[(indices >> (2 * k)) & 3];
}

// Drops the low bits without rounding: 3 of red and blue, 2 of green. Thus 255 becomes 31 or 63,
// which Expand565 turns back into 255.
std::uint16_t To565(const TColor32Rec& c) {
    return static_cast<std::uint16_t>((c.R / 8) << 11 | (c.G / 4) << 5 | (c.B >> 3));
}

// Squared distance, alpha left out. Its maximum, 3 * 255 * 255 = 195075, fits the signed 32-bit
// result easily.
std::int32_t DistanceRgb(const TColor32Rec& a, const TColor32Rec& b) {
    const std::int32_t dr = a.R - b.R, dg = a.G - b.G, db = a.B - b.B;
    return dr * dr + dg * dg + db * db;
}

// Fits one colour block: picks two end points, orders them to select the palette rule, then gives
// each pixel the index of its nearest palette colour. allowTransparent is for DXT1, whose decoder
// reads the rule from the order of the end points; the other formats force four colours and keep
// alpha elsewhere.
void EncodeColorBlock(const BlockColors& block, bool allowTransparent, std::uint8_t* out) {
    bool transparent = false;
    if (allowTransparent)
        for (const TColor32Rec& c : block) transparent = transparent || c.A < 128;
    // End points: the two pixels farthest apart.
    std::size_t first = 0, second = 0;
    // Starting below zero lets the first pair win even at distance 0, so a block of one colour
    // still gets valid end points.
    std::int32_t widest = -1;
    for (std::size_t i = 0; i < 16; ++i)
        for (std::size_t j = i + 1; j < 16; ++j)
            if (const std::int32_t d = DistanceRgb(block[i], block[j]); d > widest) {
                widest = d;
                first = i;
                second = j;
            }
    std::uint16_t c0 = To565(block[first]), c1 = To565(block[second]);
    // A block with transparent pixels needs c0 <= c1 to get the three-colour rule and its
    // transparent fourth entry; the others put the larger word first to get four opaque colours.
    if (transparent ? c0 > c1 : c0 < c1) std::swap(c0, c1);
    // Built by the same function and from the same words as in decoding, so the distances below
    // are measured against the colours a reader will really see.
    const auto palette = ColorPalette(c0, c1, !allowTransparent);
    std::uint32_t indices = 0;
    for (std::size_t k = 0; k < 16; ++k) {
        // Index 3 is the transparent entry; it stays for pixels with alpha below 128 in a
        // transparent block. The opaque pixels of such a block choose among the first three
        // entries.
        std::uint32_t index = 3;
        if (!transparent || block[k].A >= 128) {
            const std::size_t candidates = transparent ? 3 : 4;
            // Later entries win only when strictly nearer. This matters when c0 equals c1 in a
            // DXT1 block without transparency: the palette then follows the three-colour rule and
            // its entries share one colour, so the tie leaves index 0, which is opaque, and never
            // index 3, which is not.
            std::int32_t nearest = DistanceRgb(block[k], palette[0]);
            index = 0;
            for (std::size_t i = 1; i < candidates; ++i)
                if (const std::int32_t d = DistanceRgb(block[k], palette[i]); d < nearest) {
                    nearest = d;
                    index = static_cast<std::uint32_t>(i);
                }
        }
        indices |= index << (2 * k);
    }
    PutWord(out, c0);
    PutWord(out + 2, c1);
    PutLong(out + 4, indices);
}

// ---- Alpha blocks (DXT5 alpha, ATI1N, ATI2N) ----

std::array<std::uint8_t, 8> AlphaPalette(std::uint8_t a0, std::uint8_t a1) {
    // With a0 > a1 the palette has six steps between the end points; otherwise, equality included,
    // it has four steps plus the fixed values 0 and 255. The added 3 or 2 rounds to nearest: for
    // 255 and 0 entry 2 is (6 * 255 + 3) / 7 = 219.
    std::array<std::uint8_t, 8> p{a0, a1};
    if (a1 < a0) {
        for (std::uint32_t k = 0; k < 6; ++k) p[k + 2] = static_cast<std::uint8_t>(((6 - k) * a0 + (k + 1) * a1 + 3) / 7);
    } else {
        for (std::uint32_t k = 0; k < 4; ++k) p[k + 2] = static_cast<std::uint8_t>(((4 - k) * a0 + (k + 1) * a1 + 2) / 5);
        p[6] = 0;
        p[7] = 255;
    }
    return p;
}

void DecodeAlphaBlock(const std::uint8_t* p, BlockBytes& out) {
    const auto palette = AlphaPalette(p[0], p[1]);
    // Bytes 2 to 7 form one 48-bit little-endian number of sixteen 3-bit indices, pixel 0 lowest.
    // Some indices straddle two bytes, hence the 64-bit gathering first.
    std::uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= std::uint64_t{p[2 + i]} << (8 * i);
    for (std::size_t k = 0; k < 16; ++k) out[k] = palette[(bits >> (3 * k)) & 7];
}

void EncodeAlphaBlock(const BlockBytes& values, std::uint8_t* out) {
    // Maximum first, minimum second: whenever the values differ this selects the palette with six
    // steps between them. A flat block takes the other rule, but entry 0 then matches exactly and
    // wins.
    const std::uint8_t a0 = *std::max_element(values.begin(), values.end());
    const std::uint8_t a1 = *std::min_element(values.begin(), values.end());
    const auto palette = AlphaPalette(a0, a1);
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < 16; ++k) {
        std::uint64_t index = 0;
        std::int32_t nearest = std::abs(values[k] - palette[0]);
        for (std::size_t i = 1; i < 8; ++i)
            if (const std::int32_t d = std::abs(values[k] - palette[i]); d < nearest) {
                nearest = d;
                index = i;
            }
        bits |= index << (3 * k);
    }
    out[0] = a0;
    out[1] = a1;
    for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// ---- Whole images ----

std::size_t BlockBytesOf(TImageFormat format) {
    switch (format) {
        case ifDXT1:
        case ifATI1N: return 8;
        case ifBTC: return 4;
        default: return 16;
    }
}

// Visits the blocks in storage order, passing the top left pixel and the running index. Sizes that
// are no multiple of 4 get a partial block at the end: width 5 gives blocks at x = 0 and x = 4.
template <typename Visit>
void ForEachBlock(std::int32_t width, std::int32_t height, Visit&& visit) {
    std::size_t index = 0;
    for (std::int32_t y = 0; y < height; y += kBlock)
        for (std::int32_t x = 0; x < width; x += kBlock) visit(x, y, index++);
}

void DecodeBinary(const std::uint8_t* src, std::int32_t width, std::int32_t height, std::uint8_t* dst) {
    // Rows are padded to whole bytes, so a 10-pixel row takes 2 bytes. The leftmost pixel is the
    // top bit, and a set bit becomes 255.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            *dst++ = (src[static_cast<std::size_t>(y) * rowBytes + static_cast<std::size_t>(x) / 8] >> (7 - x % 8)) & 1
                         ? 255
                         : 0;
}

void EncodeBinary(const std::uint8_t* src, std::int32_t width, std::int32_t height, std::uint8_t* dst,
                  std::int32_t threshold) {
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
    // The loop below only sets bits, so the buffer, padding bits included, has to be cleared
    // first.
    std::fill(dst, dst + rowBytes * static_cast<std::size_t>(height), 0);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            if (*src++ > threshold)
                dst[static_cast<std::size_t>(y) * rowBytes + static_cast<std::size_t>(x) / 8] |=
                    static_cast<std::uint8_t>(0x80 >> (x % 8));
}

}  // namespace

void DecodeBlockImage(TImageFormat format, const std::uint8_t* src, std::int32_t width, std::int32_t height,
                      std::uint8_t* dst) {
    if (format == ifBinary) return DecodeBinary(src, width, height, dst);
    const std::size_t blockSize = BlockBytesOf(format);
    // The block index alone gives the position in src, so the visiting order of ForEachBlock must
    // match the stored order of the blocks.
    ForEachBlock(width, height, [&](std::int32_t x, std::int32_t y, std::size_t index) {
        const std::uint8_t* p = src + index * blockSize;
        BlockColors colors{};
        BlockBytes values{};
        switch (format) {
            case ifDXT1:
                DecodeColorBlock(p, false, colors);
                break;
            case ifDXT3:
                // Colour comes before alpha because DecodeColorBlock overwrites alpha too; the
                // same holds for DXT5 below.
                DecodeColorBlock(p + 8, true, colors);
                for (std::size_t k = 0; k < 16; ++k) {
                    const std::uint8_t pair = p[k / 2];
                    // Two pixels share a byte, the even one in the low half. Multiplying by 17
                    // spreads 0..15 over 0..255 exactly: 8 gives 136 and 15 gives 255.
                    colors[k].A = static_cast<std::uint8_t>(((k % 2 == 0) ? (pair & 0x0F) : (pair >> 4)) * 17);
                }
                break;
            case ifDXT5:
                DecodeColorBlock(p + 8, true, colors);
                DecodeAlphaBlock(p, values);
                for (std::size_t k = 0; k < 16; ++k) colors[k].A = values[k];
                break;
            case ifATI2N: {
                BlockBytes green{};
                DecodeAlphaBlock(p, values);
                DecodeAlphaBlock(p + 8, green);
                // The first alpha block feeds red and the second green; blue is 0 and alpha
                // opaque. The encoder writes them in the same order.
                for (std::size_t k = 0; k < 16; ++k) colors[k] = MakeColor32(255, values[k], green[k], 0);
                break;
            }
            case ifATI1N:
                DecodeAlphaBlock(p, values);
                // Grey formats store one byte per pixel and return from the visitor here, before
                // the four-byte store at its end.
                return StoreBlock<std::uint8_t, 1>(values, dst, width, height, x, y);
            case ifBTC: {
                const std::uint32_t mask = Word(p + 2);
                // Byte 0 is the value of clear mask bits and byte 1 that of set ones, with pixel 0
                // in the lowest mask bit.
                for (std::size_t k = 0; k < 16; ++k) values[k] = (mask >> k) & 1 ? p[1] : p[0];
                return StoreBlock<std::uint8_t, 1>(values, dst, width, height, x, y);
            }
            default:
                RaiseImagingError("Format %s has no block decoder.", {FormatDisplayName(format)});
        }
        StoreBlock<TColor32Rec, 4>(colors, dst, width, height, x, y);
    });
}

void EncodeBlockImage(TImageFormat format, const std::uint8_t* src, std::int32_t width, std::int32_t height,
                      std::uint8_t* dst, std::int32_t binaryThreshold) {
    // The comparison is strictly greater, so a threshold clamped to 255 sets no pixel and one
    // clamped to 0 sets all but pure black.
    if (format == ifBinary) return EncodeBinary(src, width, height, dst, std::clamp(binaryThreshold, 0, 255));
    const std::size_t blockSize = BlockBytesOf(format);
    ForEachBlock(width, height, [&](std::int32_t x, std::int32_t y, std::size_t index) {
        std::uint8_t* p = dst + index * blockSize;
        if (format == ifATI1N || format == ifBTC) {
            const BlockBytes grey = LoadBlock<std::uint8_t, 1>(src, width, height, x, y);
            if (format == ifATI1N) return EncodeAlphaBlock(grey, p);
            std::uint32_t sum = 0;
            for (std::uint8_t v : grey) sum += v;
            // The truncated mean is never below the smallest pixel, so the low group has at least
            // one member. The high group is empty for a flat block: sixteen pixels of 90 give mean
            // 90, mask 0 and p[0] = 90, which decodes exactly.
            const std::uint32_t mean = sum / 16;
            std::uint32_t highSum = 0, highCount = 0, lowSum = 0, lowCount = 0, mask = 0;
            for (std::size_t k = 0; k < 16; ++k) {
                if (grey[k] > mean) {
                    mask |= 1u << k;
                    highSum += grey[k];
                    ++highCount;
                } else {
                    lowSum += grey[k];
                    ++lowCount;
                }
            }
            p[0] = static_cast<std::uint8_t>(std::min<std::uint32_t>(lowCount ? lowSum / lowCount : 0, 255));
            p[1] = static_cast<std::uint8_t>(std::min<std::uint32_t>(highCount ? highSum / highCount : 0, 255));
            PutWord(p + 2, mask);
            return;
        }
        const BlockColors colors = LoadBlock<TColor32Rec, 4>(src, width, height, x, y);
        BlockBytes values{};
        switch (format) {
            case ifDXT1:
                EncodeColorBlock(colors, true, p);
                break;
            case ifDXT3:
                for (std::size_t k = 0; k < 16; k += 2)
                    p[k / 2] = static_cast<std::uint8_t>((colors[k].A >> 4) | (colors[k + 1].A >> 4) << 4);
                EncodeColorBlock(colors, false, p + 8);
                break;
            case ifDXT5:
                for (std::size_t k = 0; k < 16; ++k) values[k] = colors[k].A;
                EncodeAlphaBlock(values, p);
                // Here the colour half may follow the alpha half in either order, since the two
                // fill separate 8-byte parts of the block.
                EncodeColorBlock(colors, false, p + 8);
                break;
            case ifATI2N: {
                for (std::size_t k = 0; k < 16; ++k) values[k] = colors[k].R;
                EncodeAlphaBlock(values, p);
                for (std::size_t k = 0; k < 16; ++k) values[k] = colors[k].G;
                EncodeAlphaBlock(values, p + 8);
                break;
            }
            default:
                RaiseImagingError("Format %s has no block encoder.", {FormatDisplayName(format)});
        }
    });
}

}  // namespace imaging::detail
