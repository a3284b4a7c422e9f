/*
 * Small building blocks for imaging code: file-name tests, checksums and byte fills, scalar maths,
 * and the clipping and fitting of rectangles. The routines keep no state between calls, so they
 * need no set order; the one shared object is the constant CRC table. Clipping treats the
 * horizontal and vertical axes separately with the same per-axis code, working on 64-bit copies
 * that are saturated to 32 bits when written back to the caller's variables. Fills of words and
 * long words both end in one pattern writer, which fixes the byte order and the handling of
 * leftover bytes.
 */
#include "imaging/utility.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "base/strings.h"
#include "base/text_encoding.h"

namespace imaging {
namespace {

// Upper case of one UTF-16 unit for the letters file names use in practice:
// ASCII, Latin-1 and basic Cyrillic. Anything else compares as it is.
char16_t UpperChar(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
    // 0xF7 is the division sign, not a letter; subtracting 32 would make it equal to the
    // multiplication sign 0xD7.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
    // The capital of this letter lies outside Latin-1, so the fixed offset of 32 cannot reach it.
    if (c == 0xFF) return 0x178;
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
    return c;
}

// Stores v little-endian at p, whatever the host's byte order.
void PutLE(std::uint8_t* p, std::uint32_t v, int bytes) {
    // bytes must not exceed 4: a shift of a 32-bit value by 32 or more is undefined.
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Fills with a 4-byte pattern, then the low word and the low byte of it for
// the remainder, as the fill routines promise.
void FillPattern(void* data, std::int64_t size, std::uint32_t pattern) {
    if (size <= 0) return;
    auto* p = static_cast<std::uint8_t*>(data);
    std::uint8_t four[4];
    PutLE(four, pattern, 4);
    std::int64_t whole = size / 4;
    for (std::int64_t i = 0; i < whole; ++i, p += 4) std::memcpy(p, four, 4);
    // The remainder restarts at the pattern's low end. With size 7 and pattern 0x44332211 the
    // bytes are 11 22 33 44, then 11 22, then 11.
    if (size & 2) {
        PutLE(p, pattern, 2);
        p += 2;
    }
    if (size & 1) *p = four[0];
}

std::int32_t Narrow(std::int64_t v) {
    // Saturates instead of wrapping, so an extreme coordinate stays at its own end of the range
    // and does not change sign.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// One axis of ClipCopyArea; 64-bit so that no sum overflows.
void ClipCopyAxis(std::int64_t& src, std::int64_t& size, std::int64_t& dst, std::int64_t srcImage,
                  std::int64_t clipLow, std::int64_t clipHigh) {
    // With src 0, size 20, dst -5, a 12-pixel source and clip 0..10, this step gives src 5, size
    // 15, dst 0; the source limit then cuts size to 7, which already fits the clip.
    if (dst < clipLow) {
        size -= clipLow - dst;
        src += clipLow - dst;
        dst = clipLow;
    }
    // Comes after the clip on dst: src is negative here, so dst moves up and cannot fall below
    // clipLow again.
    if (src < 0) {
        size += src;
        dst -= src;
        src = 0;
    }
    // The two upper limits just shrink size. It may end at 0 or below, which callers must read as
    // nothing to copy.
    if (src + size > srcImage) size = srcImage - src;
    if (dst + size > clipHigh) size = clipHigh - dst;
}

std::int64_t RoundF(double v) { return base::RoundClamp32(v); }

// One axis of ClipStretchArea; false when nothing is left, before any
// division by a size that has reached 0.
bool ClipStretchAxis(std::int64_t& src, std::int64_t& srcSize, std::int64_t& dst, std::int64_t& dstSize,
                     std::int64_t srcImage, std::int64_t clipLow, std::int64_t clipHigh) {
    if (srcSize <= 0 || dstSize <= 0) return false;
    // Destination pixels per source pixel, taken from the unclipped sizes; both low-edge steps
    // below convert with this same ratio.
    const float scale = static_cast<float>(dstSize) / static_cast<float>(srcSize);
    if (dst < clipLow) {
        dstSize -= clipLow - dst;
        // k must be computed before dst is overwritten. With src 0, srcSize 10, dst -6, dstSize 20
        // and clipLow 0, scale is 2 and k is 3, leaving src 3, srcSize 7 and dstSize 14.
        const float k = static_cast<float>(clipLow - dst) / scale;
        src += RoundF(k);
        srcSize -= RoundF(k);
        dst = clipLow;
    }
    if (src < 0) {
        srcSize += src;
        // src is still negative, so shift is too: subtracting it moves dst up while adding it
        // shrinks dstSize. At scale 2, src -4 moves dst by 8.
        const float shift = scale * static_cast<float>(src);
        dst -= RoundF(shift);
        dstSize += RoundF(shift);
        src = 0;
    }
    if (srcSize <= 0 || dstSize <= 0) return false;
    if (src + srcSize > srcImage) {
        // The old size is the divisor, so it is saved first. A span of 10 at src 6 in a 12-pixel
        // source drops to 6, and a dstSize of 20 becomes 12.
        const std::int64_t old = srcSize;
        srcSize = srcImage - src;
        dstSize = RoundF(static_cast<double>(srcSize) / static_cast<double>(old) * static_cast<double>(dstSize));
    }
    // The scaled dstSize may have rounded to 0, and it can be the divisor in the next step.
    if (srcSize <= 0 || dstSize <= 0) return false;
    if (dst + dstSize > clipHigh) {
        const std::int64_t old = dstSize;
        dstSize = clipHigh - dst;
        srcSize = RoundF(static_cast<double>(dstSize) / static_cast<double>(old) * static_cast<double>(srcSize));
    }
    // srcSize may just have been rounded to 0 by a thin destination slice, which also counts as
    // nothing left.
    return srcSize > 0 && dstSize > 0;
}

}  // namespace

std::string ExtractFileExtNoDot(std::string_view fileName) {
    std::size_t nameStart = fileName.find_last_of("/\\");
    nameStart = nameStart == std::string_view::npos ? 0 : nameStart + 1;
    std::size_t dot = fileName.rfind('.');
    // A dot before nameStart belongs to a directory: "a.b/file" has no extension. A dot at
    // nameStart does count, so ".profile" answers "profile".
    if (dot == std::string_view::npos || dot < nameStart) return {};
    if (dot + 1 == fileName.size()) return ".";
    return std::string(fileName.substr(dot + 1));
}

bool MatchWildcardMask(std::string_view fileName, std::string_view mask, bool caseSensitive) {
    if (mask.empty()) return true;
    // Matching runs on UTF-16 units, so a character stored as a surrogate pair takes two "?" to
    // match.
    const std::u16string name = base::Utf8ToUtf16(fileName);
    const std::u16string pattern = base::Utf8ToUtf16(mask);
    auto same = [caseSensitive](char16_t a, char16_t b) {
        return caseSensitive ? a == b : UpperChar(a) == UpperChar(b);
    };
    // Greedy walk that returns to the last "*" on a mismatch: the same answers
    // as trying every later start after each "*", without its exponential cost.
    constexpr std::size_t kNone = std::u16string::npos;
    std::size_t n = 0, m = 0, starMask = kNone, starName = 0;
    while (n < name.size()) {
        if (m < pattern.size() && pattern[m] == u'*') {
            while (m < pattern.size() && pattern[m] == u'*') ++m;
            if (m == pattern.size()) return true;
            // Remembering the last "*" is enough, because the part before it has already matched
            // at its earliest place and a later start there would gain nothing.
            starMask = m;
            starName = n;
        } else if (m < pattern.size() && (pattern[m] == u'?' || same(pattern[m], name[n]))) {
            ++m;
            ++n;
        } else if (starMask != kNone) {
            // Lets the "*" swallow one more unit and retries. For "abcbd" against "a*bd", the try
            // at the first "b" fails on "c", the try at "c" fails, and the one at the second "b"
            // succeeds.
            m = starMask;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < pattern.size() && (pattern[m] == u'*' || pattern[m] == u'?')) ++m;
    return m == pattern.size();
}

// Feeding a block in consecutive pieces gives the same crc as one call, as the whole state is in
// crc. A size of 0 or less leaves it unchanged.
void UpdateCrc32(std::uint32_t& crc, const void* data, std::int64_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint32_t c = crc;
    for (std::int64_t i = 0; i < size; ++i) c = Crc32Table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    crc = c;
}

void ExchangeValues(std::uint8_t& a, std::uint8_t& b) { std::swap(a, b); }
void ExchangeValues(std::uint16_t& a, std::uint16_t& b) { std::swap(a, b); }
void ExchangeValues(std::int32_t& a, std::int32_t& b) { std::swap(a, b); }
void ExchangeValues(std::uint32_t& a, std::uint32_t& b) { std::swap(a, b); }

// count is in values, not bytes. Swapping single bytes puts no alignment demand on data.
void ByteSwapWords(void* data, std::int64_t count) {
    auto* p = static_cast<std::uint8_t*>(data);
    for (std::int64_t i = 0; i < count; ++i, p += 2) std::swap(p[0], p[1]);
}

void ByteSwapLongWords(void* data, std::int64_t count) {
    auto* p = static_cast<std::uint8_t*>(data);
    for (std::int64_t i = 0; i < count; ++i, p += 4) {
        std::swap(p[0], p[3]);
        std::swap(p[1], p[2]);
    }
}

void FillBytesWith(void* data, std::int64_t size, std::uint8_t value) {
    // Without the test a negative size would turn into a huge unsigned length.
    if (size > 0) std::memset(data, value, static_cast<std::size_t>(size));
}

void FillWordsWith(void* data, std::int64_t size, std::uint16_t value) {
    // The multiplication repeats the word in both halves: 0x1234 becomes 0x12341234, so a two-byte
    // remainder still gets the whole value.
    FillPattern(data, size, static_cast<std::uint32_t>(value) * 0x10001u);
}

void FillLongWordsWith(void* data, std::int64_t size, std::uint32_t value) { FillPattern(data, size, value); }

float PowSingle(float base, float exponent) {
    // Tested first, so a zero or negative base with exponent 0 answers 1 and does not raise.
    if (exponent == 0.0f) return 1.0f;
    if (base == 0.0f) {
        if (exponent > 0.0f) return 0.0f;
        throw EMathError("PowSingle: zero cannot be raised to a negative power");
    }
    // Whole exponents are refused as well: the logarithm below has no real value for a negative
    // base, so (-2)^2 raises.
    if (base < 0.0f) throw EMathError("PowSingle: a negative base has no real power");
    // Logarithm and exponential in double on the float argument, each rounded
    // once to float, so results match on every machine.
    const float logBase = static_cast<float>(std::log(static_cast<double>(base)));
    const float product = exponent * logBase;
    return static_cast<float>(std::exp(static_cast<double>(product)));
}

std::int32_t CountMipMapLevels(std::int32_t width, std::int32_t height) {
    if (width < 1 || height < 1) return 0;
    std::int32_t levels = 1;
    while (width > 1 || height > 1) {
        // The shorter side waits at 1 while the longer goes on halving: 8 x 2, 4 x 1, 2 x 1, 1 x 1
        // makes 4 levels.
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
        ++levels;
    }
    return levels;
}

std::int64_t CountVolumeLevels(std::int32_t depth, std::int32_t mipMaps) {
    if (depth < 1) return 0;
    std::int64_t total = depth;
    // Once the halving reaches 1 every further level adds 1, so a hostile
    // level count costs no more than 31 steps.
    std::int32_t i = 1;
    // For depth 8 and 6 levels this sums 8 + 4 + 2 and stops at i = 3; the three remaining levels
    // add 1 each, giving 17. The cap of 31 keeps the shift count valid for a 32-bit value.
    for (; i < mipMaps && (depth >> std::min(i, 31)) > 1; ++i) total += depth >> i;
    if (i < mipMaps) total += mipMaps - i;
    return total;
}

void ClipAreaToRect(std::int32_t& x, std::int32_t& y, std::int32_t& width, std::int32_t& height,
                    const base::TRect& clip) {
    auto axis = [](std::int32_t& pos, std::int32_t& size, std::int64_t low, std::int64_t high) {
        std::int64_t p = pos, s = size;
        // The low edge goes first so that the high test sees the moved position: pos -3, size 10
        // in 0..5 becomes size 7 at 0, then size 5.
        if (p < low) {
            s = std::max<std::int64_t>(s + p - low, 0);
            p = low;
        }
        if (p + s > high) s = std::max<std::int64_t>(high - p, 0);
        pos = Narrow(p);
        size = Narrow(s);
    };
    axis(x, width, clip.Left, clip.Right);
    axis(y, height, clip.Top, clip.Bottom);
}

void ClipCopyArea(std::int32_t& srcX, std::int32_t& srcY, std::int32_t& width, std::int32_t& height,
                  std::int32_t& dstX, std::int32_t& dstY, std::int32_t srcImageWidth,
                  std::int32_t srcImageHeight, const base::TRect& dstClip) {
    std::int64_t sx = srcX, sy = srcY, w = width, h = height, dx = dstX, dy = dstY;
    ClipCopyAxis(sx, w, dx, srcImageWidth, dstClip.Left, dstClip.Right);
    ClipCopyAxis(sy, h, dy, srcImageHeight, dstClip.Top, dstClip.Bottom);
    // One size can be 0 or less while the other is positive, so a caller has to test both.
    srcX = Narrow(sx), srcY = Narrow(sy), width = Narrow(w), height = Narrow(h);
    dstX = Narrow(dx), dstY = Narrow(dy);
}

bool ClipStretchArea(std::int32_t& srcX, std::int32_t& srcY, std::int32_t& srcWidth, std::int32_t& srcHeight,
                     std::int32_t& dstX, std::int32_t& dstY, std::int32_t& dstWidth, std::int32_t& dstHeight,
                     std::int32_t srcImageWidth, std::int32_t srcImageHeight, const base::TRect& dstClip) {
    std::int64_t sx = srcX, sy = srcY, sw = srcWidth, sh = srcHeight;
    std::int64_t dx = dstX, dy = dstY, dw = dstWidth, dh = dstHeight;
    const bool visible = ClipStretchAxis(sx, sw, dx, dw, srcImageWidth, dstClip.Left, dstClip.Right) &&
                         ClipStretchAxis(sy, sh, dy, dh, srcImageHeight, dstClip.Top, dstClip.Bottom);
    if (!visible) {
        // Work was done on copies, so the positions keep their entry values here and just the
        // sizes are cleared.
        srcWidth = srcHeight = dstWidth = dstHeight = 0;
        return false;
    }
    srcX = Narrow(sx), srcY = Narrow(sy), srcWidth = Narrow(sw), srcHeight = Narrow(sh);
    dstX = Narrow(dx), dstY = Narrow(dy), dstWidth = Narrow(dw), dstHeight = Narrow(dh);
    return true;
}

base::TRect FitRectAspect(const base::TRect& sourceRect, const base::TRect& targetRect) {
    const std::int64_t sw = sourceRect.Width(), sh = sourceRect.Height();
    const std::int64_t tw = targetRect.Width(), th = targetRect.Height();
    if (sw <= 0 || sh <= 0) return base::Bounds(targetRect.Left, targetRect.Top, 0, 0);
    // Compares the aspect ratios by cross-multiplying, which avoids rounding. A 100 x 200 source
    // in 300 x 300 gives 30000 < 60000, so height fills the target and width becomes 150, offset
    // by 75.
    if (sw * th < sh * tw) {
        // Division rounds down, keeping the result inside the target, but a very thin source can
        // reach 0: 1 x 1000 in 10 x 10 has width 0.
        const std::int64_t width = sw * th / sh;
        return base::Bounds(Narrow(targetRect.Left + (tw - width) / 2), targetRect.Top, Narrow(width),
                            Narrow(th));
    }
    const std::int64_t height = sh * tw / sw;
    return base::Bounds(targetRect.Left, Narrow(targetRect.Top + (th - height) / 2), Narrow(tw), Narrow(height));
}

base::TSize FitSizeAspect(std::int32_t width, std::int32_t height, std::int32_t fitWidth, std::int32_t fitHeight) {
    // Both rectangles start at the origin because just the size is wanted; an empty source yields
    // 0 x 0.
    const base::TRect r = FitRectAspect(base::Rect(0, 0, width, height), base::Rect(0, 0, fitWidth, fitHeight));
    return {r.Width(), r.Height()};
}

void NormalizeRect(base::TRect& r) {
    if (r.Left > r.Right) std::swap(r.Left, r.Right);
    if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
}

}  // namespace imaging
