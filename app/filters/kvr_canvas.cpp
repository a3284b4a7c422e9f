/*
 * Pixel operations of the canvas, with two ways in: ApplyQuickFiltersAndColors runs the quick
 * filter and then the colour corrections, and ApplyAdvancedFilters runs the stored filter records
 * in order, each on the result of the one before. Both come down to per-pixel transforms,
 * convolution kernels and helpers that take the canvas itself. Work is bounded by FClipRect,
 * except in FindColor, which scans the whole image. Formats with one byte per channel take a
 * shortcut where a result depends on one channel value alone: the formula or kernel is run once
 * for the 256 byte values and applied as lookup tables. Other formats go through floating point
 * pixel by pixel.
 */
#include "app/filters/kvr_canvas.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/filters/advanced_filters.h"
#include "app/filters/filter_catalogue.h"
#include "app/filters/filter_records.h"
#include "imaging/canvas_pixels.h"
#include "imaging/image_functions.h"
#include "imaging/pixel_access.h"

namespace app {

namespace {

using imaging::TColorFPRec;
using imaging::TImageData;
using imaging::detail::PixelAt;

// The message for a stored filter whose id the catalogue does not know,
// shown as it stands: it is not in the catalogue of translations.
constexpr const char* kUnknownFilterMessage = "Chyba v definici filtru (moc vysoke ID)";

// Quick filter "Optimize" sharpens, then raises the contrast by this much.
constexpr std::int32_t kOptimizeIndex = 13;
constexpr std::int32_t kOptimizeContrast = 3;

// The quick filter whose kernel blurs "Aged Newspaper".
constexpr std::int32_t kGaussianQuickFilter = 6;

// The layouts ApplyByteTables can handle: one byte per channel, so 256 entries describe a
// correction completely. A format added here must also fit the byte offsets used there: blue,
// green, red at 0, 1, 2, or grey at 0.
bool IsByteLayout(imaging::TImageFormat f) {
    return f == imaging::ifA8R8G8B8 || f == imaging::ifX8R8G8B8 || f == imaging::ifR8G8B8 || f == imaging::ifGray8 ||
           f == imaging::ifA8Gray8;
}

bool IsGrayLayout(imaging::TImageFormat f) { return f == imaging::ifGray8 || f == imaging::ifA8Gray8; }

// The colour correction in single precision and in the order of its
// formula, so that tables and single pixels agree to the bit.
struct TColorAdjust {
    // Contrast is kept as given and scaled inside Scale. BrightFactor is a multiplier, while Red,
    // Green and Blue are offsets added to channels that run from 0 to 1.
    float Contrast, BrightFactor, Red, Green, Blue;
    bool Gray;

    // Brightness is a percentage around 1: 50 gives a factor of 1.5, -100 gives 0, which leaves
    // just the offsets. A colour offset of 64 becomes 64 / 256 = 0.25.
    TColorAdjust(std::int32_t contrast, std::int32_t brightness, std::int32_t red, std::int32_t green,
                 std::int32_t blue, bool gray)
        : Contrast(static_cast<float>(contrast)),
          BrightFactor(static_cast<float>(brightness) / 100.0f + 1.0f),
          Red(static_cast<float>(red) / 256.0f),
          Green(static_cast<float>(green) / 256.0f),
          Blue(static_cast<float>(blue) / 256.0f),
          Gray(gray) {}

    // Contrast pivots on 0.5, which it leaves alone, and 0 stays 0. With contrast 3 and brightness
    // 0, 0.75 becomes 0.75 * (0.25 * 3 / 27.34375 + 1), about 0.771, and 0.25 becomes about 0.243.
    // The result is not limited here: it can pass 1, or fall below 0 for dark values once contrast
    // exceeds about 54. Regrouping the operations could change the last bits of the result.
    float Scale(float c) const { return c * ((c - 0.5f) * Contrast / 27.34375f + 1.0f) * BrightFactor; }
    TColorFPRec Apply(const TColorFPRec& p) const {
        // Offsets come after contrast and brightness, so neither scales them. Alpha passes through
        // unchanged.
        TColorFPRec out{Scale(p.B) + Blue, Scale(p.G) + Green, Scale(p.R) + Red, p.A};
        // The grey is the plain mean of the corrected channels, so offsets still count: a red
        // offset of 0.25 lifts the grey by about 0.083.
        if (Gray) out.R = out.G = out.B = Mean(out.R, out.G, out.B);
        return out;
    }
    static float Mean(float r, float g, float b) { return (r + g + b) / 3.0f; }
};

// Reads, transforms and writes each pixel in place, so fn may depend on that one pixel but not on
// its neighbours. The clip must lie inside the image, as nothing is checked here.
template <class Pixels, class Fn>
void TransformRect(const Pixels& px, TImageData& image, const base::TRect& clip, Fn&& fn) {
    for (std::int32_t y = clip.Top; y < clip.Bottom; ++y) {
        std::uint8_t* p = PixelAt(image, px.Bpp, clip.Left, y);
        for (std::int32_t x = clip.Left; x < clip.Right; ++x, p += px.Bpp) px.Write(p, fn(px.Read(p)));
    }
}

// Each pixel through fn, the format switch taken once.
template <class Fn>
void TransformPixels(TImageData& image, const base::TRect& clip, Fn&& fn) {
    if (clip.Width() <= 0 || clip.Height() <= 0) return;
    imaging::detail::WithPixels(imaging::detail::TPixelPath::Fast, image,
                                [&](const auto& px) { TransformRect(px, image, clip, fn); });
}

// Colour channels of an 8-bit layout through one table each (grey layouts
// through the grey table); alpha and the fourth byte stay.
bool IsComplement(const std::array<std::uint8_t, 256>& t) {
    // 255 - v equals ~v for a byte, so a table that passes can be replaced by flipping bits.
    for (std::size_t v = 0; v < 256; ++v)
        if (t[v] != 255 - v) return false;
    return true;
}

// Picks the cheapest loop that gives the same bytes: flipping bits when the tables invert, two
// bytes per lookup when one table serves every byte, otherwise one lookup per channel. Grey
// layouts use tgray alone, so their tb, tg and tr may hold anything.
void ApplyByteTables(TImageData& image, const base::TRect& clip, const std::array<std::uint8_t, 256>& tb,
                     const std::array<std::uint8_t, 256>& tg, const std::array<std::uint8_t, 256>& tr,
                     const std::array<std::uint8_t, 256>& tgray) {
    const auto bpp = static_cast<std::size_t>(imaging::GetFormatInfo(image.Format)->BytesPerPixel);
    const bool gray = IsGrayLayout(image.Format);
    // Three equal tables over pixels of three bytes, or grey of one byte:
    // every byte of the row goes through the one table.
    const bool bytewise =
        (image.Format == imaging::ifR8G8B8 && tb == tg && tg == tr) || image.Format == imaging::ifGray8;
    // For three-byte pixels tb can stand for all three tables, because bytewise has already
    // required them to be equal.
    const std::array<std::uint8_t, 256>& table = gray ? tgray : tb;
    // A table that inverts ("Negative") is an exclusive or, which runs
    // many bytes at a time where lookups run one.
    const bool invert =
        bytewise ? IsComplement(table) : bpp == 4 && IsComplement(tb) && IsComplement(tg) && IsComplement(tr);
    // Inverting flips every byte, or the three colour bytes of a four-byte pixel.
    constexpr std::uint8_t kColourBytes[8] = {0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0};
    // All ones flips every byte. For four-byte pixels the mask is copied from a byte array, which
    // puts the zeros over the fourth byte of both pixels whatever the machine's byte order.
    std::uint64_t mask = ~std::uint64_t{0};
    if (!bytewise) std::memcpy(&mask, kColourBytes, sizeof mask);
    // Two bytes per lookup halve the lookups, which bound this loop.
    std::vector<std::uint16_t> pairs;
    if (bytewise && !invert) {
        // Entry i holds the table's result for each half of i, in the same half. Since both halves
        // use the same table, byte order does not matter.
        pairs.resize(65536);
        for (std::size_t i = 0; i < pairs.size(); ++i)
            pairs[i] = static_cast<std::uint16_t>(table[i & 255] | (table[i >> 8] << 8));
    }
    for (std::int32_t y = clip.Top; y < clip.Bottom; ++y) {
        std::uint8_t* p = PixelAt(image, bpp, clip.Left, y);
        // The end is that of the clip's part of the row, so pixels to its right and any row
        // padding stay untouched.
        std::uint8_t* const end = p + static_cast<std::size_t>(clip.Width()) * bpp;
        if (invert) {
            // Eight bytes at a time.
            for (; end - p >= 8; p += 8) {
                // Copying through a local value avoids an unaligned access, since p can start at
                // any byte offset.
                std::uint64_t v;
                std::memcpy(&v, p, 8);
                v ^= mask;
                std::memcpy(p, &v, 8);
            }
            // Up to seven bytes can remain. Bytewise rows flip them all; a row of four-byte pixels
            // has either nothing left or one pixel, of which three bytes are flipped to spare the
            // fourth. Five such pixels are 20 bytes: two steps of 8, then 4 left.
            const std::size_t left = bytewise ? static_cast<std::size_t>(end - p) : end - p == 4 ? 3 : 0;
            for (std::size_t i = 0; i < left; ++i) p[i] = static_cast<std::uint8_t>(~p[i]);
        } else if (bytewise) {
            for (; end - p >= 2; p += 2) {
                std::uint16_t v;
                std::memcpy(&v, p, 2);
                v = pairs[v];
                std::memcpy(p, &v, 2);
            }
            // An odd number of bytes leaves one that no pair covers.
            if (p != end) *p = table[*p];
        } else if (gray) {
            for (; p != end; p += bpp) p[0] = tgray[p[0]];
        } else {
            for (; p != end; p += bpp) {
                p[0] = tb[p[0]];
                p[1] = tg[p[1]];
                p[2] = tr[p[2]];
            }
        }
    }
}

// The corrections of an 8-bit layout through tables of the formula's own
// results for every byte value.
void ModifyColorsByTables(TImageData& image, const base::TRect& clip, const TColorAdjust& adjust) {
    // The float tables keep the corrected channels before rounding, for the grey mean below; the
    // byte tables are the finished results.
    std::array<float, 256> fb{}, fg{}, fr{};
    std::array<std::uint8_t, 256> tb{}, tg{}, tr{}, tgray{};
    for (std::size_t v = 0; v < 256; ++v) {
        const float c = static_cast<float>(v) * imaging::kOneDiv255;
        const TColorFPRec one = adjust.Apply({c, c, c, 1.0f});
        // Grey layouts get a single grey from the three corrected channels, so colour offsets
        // still affect a grey image. When Gray is set, Apply has already made the three equal.
        tgray[v] = imaging::FloatToByte(imaging::GrayOfFloats(one.R, one.G, one.B));
        fb[v] = adjust.Scale(c) + adjust.Blue;
        fg[v] = adjust.Scale(c) + adjust.Green;
        fr[v] = adjust.Scale(c) + adjust.Red;
        tb[v] = imaging::FloatToByte(fb[v]);
        tg[v] = imaging::FloatToByte(fg[v]);
        tr[v] = imaging::FloatToByte(fr[v]);
    }
    // Grey layouts take this way even with Gray set: their channels all start from one value, so
    // the mean is already in tgray.
    if (!adjust.Gray || IsGrayLayout(image.Format)) {
        ApplyByteTables(image, clip, tb, tg, tr, tgray);
        return;
    }
    // Grey from colour mixes the three channels: the corrected channels come
    // from the tables, their mean is taken per pixel.
    const auto bpp = static_cast<std::size_t>(imaging::GetFormatInfo(image.Format)->BytesPerPixel);
    for (std::int32_t y = clip.Top; y < clip.Bottom; ++y) {
        std::uint8_t* p = PixelAt(image, bpp, clip.Left, y);
        std::uint8_t* const end = p + static_cast<std::size_t>(clip.Width()) * bpp;
        for (; p != end; p += bpp) {
            // The mean is taken from the unrounded floats, as Apply does. Rounding each channel
            // first could shift the result and make it differ from the per-pixel formula.
            const std::uint8_t m = imaging::FloatToByte(TColorAdjust::Mean(fr[p[2]], fg[p[1]], fb[p[0]]));
            p[0] = p[1] = p[2] = m;
        }
    }
}

// The row in the image's own format whose pixel v holds v in every colour
// channel (alpha opaque): a filter run over it shows what it does to each
// byte value.
TImageData ByteRamp(imaging::TImageFormat format) {
    TImageData ramp;
    if (!imaging::CreateImageData(256, 1, format, ramp))
        throw imaging::EImagingError("Cannot make a table for the image's format");
    const auto bpp = static_cast<std::size_t>(imaging::GetFormatInfo(format)->BytesPerPixel);
    for (std::size_t v = 0; v < 256; ++v) {
        std::uint8_t* p = ramp.Bits.data() + v * bpp;
        // Fills every byte of the pixel, including a fourth one; where that byte is alpha, the
        // lines below set it to 255.
        std::memset(p, static_cast<int>(v), bpp);
        if (format == imaging::ifA8R8G8B8) p[3] = 255;
        if (format == imaging::ifA8Gray8) p[1] = 255;
    }
    return ramp;
}

// Index 4 is the middle of the nine weights. A kernel of nothing but zeros passes as well, since
// its result does not depend on neighbours either.
bool WeighsOnlyTheCentre(const imaging::TConvolutionFilter3x3& k) {
    for (std::size_t i = 0; i < k.Kernel.size(); ++i)
        if (i != 4 && k.Kernel[i] != 0) return false;
    return true;
}

}  // namespace

// ---- Transforms --------------------------------------------------------------

TColorFPRec ColorAdjustTransform(const TColorFPRec& Pixel, std::int32_t Contrast, std::int32_t Brightness,
                                 std::int32_t Red, std::int32_t Green, std::int32_t Blue, bool Gray) {
    return TColorAdjust(Contrast, Brightness, Red, Green, Blue, Gray).Apply(Pixel);
}

// Mixes each channel with the other two; the weights add up to d, so a grey pixel keeps its value
// at this stage. Param3 of 100 gives k = 0 and the plain mean of all three, which is full grey; 0
// gives k = 50 and (1.5 B + R + G) / 3.5 for blue; -100 gives (2 B + R + G) / 4. Even at -100 the
// colours are weakened. The unnamed parameters are there to match the transform signature.
TColorFPRec SaturationTransform(const TColorFPRec& Pixel, std::int32_t Param1, std::int32_t, std::int32_t Param3,
                                std::int32_t, std::int32_t, bool) {
    const std::int32_t k = (100 - Param3) / 2;
    const float e = static_cast<float>(k + 100);
    const float d = static_cast<float>(k) / 100.0f + 3.0f;
    TColorFPRec out{(e * Pixel.B / 100.0f + Pixel.R + Pixel.G) / d, (e * Pixel.G / 100.0f + Pixel.B + Pixel.R) / d,
                    (e * Pixel.R / 100.0f + Pixel.G + Pixel.B) / d, Pixel.A};
    // Param1 brightens or darkens by a percentage after the mixing: -20 leaves 80% of each
    // channel.
    if (Param1 != 0) {
        const auto p1 = static_cast<float>(Param1);
        out.B = out.B + p1 * out.B / 100.0f;
        out.G = out.G + p1 * out.G / 100.0f;
        out.R = out.R + p1 * out.R / 100.0f;
    }
    return out;
}

// ---- The canvas ----------------------------------------------------------------

std::unique_ptr<TKvrImagingCanvas> TKvrImagingCanvas::CreateForData(imaging::PImageData ImageDataPointer) {
    return Create<TKvrImagingCanvas>(ImageDataPointer);
}

void TKvrImagingCanvas::PointTransformX(TKvrPointTransformFunction Transform, std::int32_t Param1, std::int32_t Param2,
                                        std::int32_t Param3, std::int32_t Param4, std::int32_t Param5, bool Param6) {
    TImageData& image = CurrentImage();
    if (Transform == nullptr) return;
    // The two transforms of the program run with the transform inlined;
    // any other through its pointer.
    if (Transform == ColorAdjustTransform) {
        // Byte layouts get tables here; other formats fall back to the formula inside
        // ModifyColorsAt.
        detail::ModifyColorsAt(detail::TColorPath::Tables, image, FClipRect, Param1, Param2, Param3, Param4, Param5,
                               Param6);
    } else if (Transform == SaturationTransform) {
        TransformPixels(image, FClipRect, [&](const TColorFPRec& c) {
            return SaturationTransform(c, Param1, Param2, Param3, Param4, Param5, Param6);
        });
    } else {
        TransformPixels(image, FClipRect, [&](const TColorFPRec& c) {
            return Transform(c, Param1, Param2, Param3, Param4, Param5, Param6);
        });
    }
}

void TKvrImagingCanvas::ModifyContrastBrightnessAndRGB(std::int32_t Contrast, std::int32_t Brightness, std::int32_t Red,
                                                       std::int32_t Green, std::int32_t Blue, bool Gray) {
    PointTransformX(ColorAdjustTransform, Contrast, Brightness, Red, Green, Blue, Gray);
}

// A kernel with weight outside its centre, or an image that is not in a byte layout, goes to the
// general convolution. The rest is reduced to tables by running the same convolution on a ramp, so
// divisor and bias are applied by the same code.
void TKvrImagingCanvas::ApplyKernel3x3(const imaging::TConvolutionFilter3x3& Kernel) {
    TImageData& image = CurrentImage();
    if (!WeighsOnlyTheCentre(Kernel) || !IsByteLayout(image.Format)) {
        ApplyConvolution3x3(Kernel);
        return;
    }
    if (FClipRect.Width() <= 0 || FClipRect.Height() <= 0) return;
    // Every other weight is 0, so each pixel's result depends on its own
    // bytes alone: the convolution run over one row of every byte value
    // gives its results as tables.
    TImageData ramp = ByteRamp(image.Format);
    // The clip covers the ramp, not the image. Neighbouring ramp pixels do not leak into each
    // other, because their weights are 0.
    imaging::detail::ApplyConvolutionAt(imaging::detail::TPixelPath::Fast, ramp, base::Rect(0, 0, 256, 1),
                                        Kernel.Kernel.data(), 3, Kernel.Divisor, Kernel.Bias, true);
    const auto bpp = static_cast<std::size_t>(imaging::GetFormatInfo(image.Format)->BytesPerPixel);
    std::array<std::uint8_t, 256> tb{}, tg{}, tr{}, tgray{};
    for (std::size_t v = 0; v < 256; ++v) {
        const std::uint8_t* p = ramp.Bits.data() + v * bpp;
        // The first byte is blue in colour layouts and the grey value in grey ones. For grey
        // layouts tg and tr stay zero, and ApplyByteTables does not use them.
        tb[v] = tgray[v] = p[0];
        if (!IsGrayLayout(image.Format)) {
            tg[v] = p[1];
            tr[v] = p[2];
        }
    }
    ApplyByteTables(image, FClipRect, tb, tg, tr, tgray);
}

void TKvrImagingCanvas::ApplyAdvancedFilters(const TImageInfo& Info, const TFilterEnvironment& Environment) {
    // The stored size is capped at the array's own length, so the span cannot reach past Filters.
    const std::size_t size = std::min<std::size_t>(Info.FiltersSize, Info.Filters.size());
    const std::span<const std::uint8_t> area(Info.Filters.data(), size);
    std::size_t unknownIds = 0;
    for (const TCustomFilterData& data : ReadFilterRecords(area, &unknownIds)) {
        // The dereference relies on ReadFilterRecords returning only records whose id has a
        // catalogue row. Unknown ids arrive as a count and are reported after the loop.
        const TCustomFilterType& row = *data.FilterType();
        switch (row.tp) {
            case TFilterKind::Kernel3x3: ApplyKernel3x3(ApplyIntensity3x3(row.Kernel3x3, data.intensity)); break;
            case TFilterKind::Kernel5x5: ApplyConvolution5x5(ApplyIntensity5x5(row.Kernel5x5, data.intensity)); break;
            case TFilterKind::BlackAndWhite:
                PointTransformX(SaturationTransform, 0, 0, data.intensity, 0, 0, false);
                break;
            case TFilterKind::AgedNewspaper: {
                // Fades the colours by the intensity and darkens to 80%; the blur follows on that
                // result.
                PointTransformX(SaturationTransform, -20, 0, data.intensity, 0, 0, false);
                imaging::TConvolutionFilter3x3 blur;
                GetQuickFilterKernel(kGaussianQuickFilter, blur);
                // The blur moves only slightly with the setting: intensity -100, 0 and 100 give
                // -25, -20 and -15.
                ApplyKernel3x3(ApplyIntensity3x3(blur, data.intensity / 20 - 20));
                break;
            }
            case TFilterKind::CenterFocus: ApplyCenterFocus(*this, data, Environment); break;
            case TFilterKind::PositionAndSize:
            case TFilterKind::Rotate: ApplyGeometryFilter(*this, data, row); break;
            case TFilterKind::SimpleFrame:
            case TFilterKind::TemplateFrame: ApplyFrameFilter(*this, data, row, Environment); break;
            case TFilterKind::Test: ApplyTestFilter(*this, data); break;
        }
    }
    // One message for the image, however many such records its area holds.
    if (unknownIds > 0 && Environment.Report) Environment.Report(kUnknownFilterMessage);
}

// Searches row by row from the top left and stops at the first match. The comparison covers all
// four bytes, so alpha must match too. X and Y are written only when the answer is true.
bool TKvrImagingCanvas::FindColor(std::uint32_t Color, std::int32_t& X, std::int32_t& Y) {
    const TImageData& image = CurrentImage();
    const imaging::TImageFormatInfo& info = FFormatInfo;
    const auto bpp = static_cast<std::size_t>(info.BytesPerPixel);
    const imaging::TColor32Rec* palette = imaging::PaletteOf(image);
    for (std::int32_t y = 0; y < image.Height; ++y) {
        const std::uint8_t* p = PixelAt(image, bpp, 0, y);
        for (std::int32_t x = 0; x < image.Width; ++x, p += bpp) {
            // This format already holds the colour as one 32-bit value, so it is loaded directly;
            // other formats are converted first, through the palette if there is one.
            const std::uint32_t c = image.Format == imaging::ifA8R8G8B8
                                        ? imaging::detail::LoadUnaligned<std::uint32_t>(p)
                                        : imaging::ReadPixel32Any(p, info, palette).Color();
            if (c == Color) {
                X = x;
                Y = y;
                return true;
            }
        }
    }
    return false;
}

// Clears the region around the seed, spreading to all eight neighbours. Near matches become partly
// transparent in proportion to their distance, which softens the edge. It does nothing for other
// formats or for a seed outside the clip.
void TKvrImagingCanvas::FloodFillTransparency(std::int32_t X, std::int32_t Y, std::int32_t Tolerance) {
    TImageData& image = CurrentImage();
    const base::TRect clip = FClipRect;
    if (image.Format != imaging::ifA8R8G8B8 || X < clip.Left || X >= clip.Right || Y < clip.Top || Y >= clip.Bottom)
        return;
    auto at = [&](std::int32_t x, std::int32_t y) { return PixelAt(image, 4, x, y); };
    // The seed is copied because its own pixel is rewritten during the fill, while later pixels
    // are still compared with the original colour.
    std::array<std::uint8_t, 4> seed{};
    std::memcpy(seed.data(), at(X, Y), 4);

    // A pixel is taken once: a seed that is transparent already would
    // otherwise match again after it has been written.
    const auto clipWidth = static_cast<std::size_t>(clip.Width());
    std::vector<bool> taken(clipWidth * static_cast<std::size_t>(clip.Height()), false);
    auto index = [&](std::int32_t x, std::int32_t y) {
        return static_cast<std::size_t>(y - clip.Top) * clipWidth + static_cast<std::size_t>(x - clip.Left);
    };
    // The new alpha of a pixel the fill takes, or -1 when it does not.
    auto newAlpha = [&](const std::uint8_t* c) -> std::int32_t {
        // An exact match, alpha included, is taken even with a tolerance of 0. Beyond that only
        // opaque pixels qualify, so pixels that are already partly transparent stop the fill.
        if (std::memcmp(c, seed.data(), 4) == 0) return 0;
        if (c[3] != 255) return -1;
        const std::int32_t dist = std::abs(c[0] - seed[0]) + std::abs(c[1] - seed[1]) + std::abs(c[2] - seed[2]);
        // Also guards the division: distance is never negative, so a tolerance of 0 or less
        // returns here. With a tolerance of 30, a distance of 10 gives alpha 85 and 29 gives 246.
        // Distance is measured from the seed, not the neighbour, so the fill cannot drift along a
        // gradient.
        if (dist >= Tolerance) return -1;
        return dist * 255 / Tolerance;
    };

    // An explicit stack instead of recursion keeps large regions off the call stack. Each taken
    // pixel is pushed once, which ends the loop; the starting point is pushed a second time when
    // it is taken.
    std::vector<base::TPoint> stack;
    stack.reserve(static_cast<std::size_t>(image.Width) * 4);
    stack.push_back({X, Y});
    while (!stack.empty()) {
        const base::TPoint p = stack.back();
        stack.pop_back();
        // The 3 by 3 block includes the point itself, which is how the seed gets its new alpha:
        // nothing writes it before the loop.
        for (std::int32_t x = p.X - 1; x <= p.X + 1; ++x) {
            if (x < clip.Left || x >= clip.Right) continue;
            for (std::int32_t y = p.Y - 1; y <= p.Y + 1; ++y) {
                if (y < clip.Top || y >= clip.Bottom || taken[index(x, y)]) continue;
                std::uint8_t* c = at(x, y);
                const std::int32_t alpha = newAlpha(c);
                if (alpha < 0) continue;
                c[3] = static_cast<std::uint8_t>(alpha);
                // Marked at the moment of writing, before the push, so no other neighbour can take
                // the pixel again and recompute its alpha from changed bytes.
                taken[index(x, y)] = true;
                stack.push_back({x, y});
            }
        }
    }
}

// Gives SelectFunc the square of pixels around each position and writes what it returns. If the
// copy cannot be made, the image stays as it was.
void TKvrImagingCanvas::ApplyNonLinearFilterX(std::int32_t FilterSize, TSelectPixelFunctionX SelectFunc,
                                              const void* Params) {
    TImageData& image = CurrentImage();
    const base::TRect clip = FClipRect;
    if (FilterSize < 1 || SelectFunc == nullptr || clip.Width() <= 0 || clip.Height() <= 0) return;
    // Windows are read from the copy, because the image already holds results for the pixels above
    // and to the left.
    TImageData copy;
    if (!imaging::CloneImageData(image, copy)) return;
    // An odd size is centred: 3 covers -1 to 1. An even size reaches one further up and left: 4
    // covers -2 to 1.
    const std::int32_t half = FilterSize / 2;
    const auto n = static_cast<std::size_t>(FilterSize);
    // One buffer, in row order, is refilled for every pixel, so SelectFunc sees valid contents
    // only during its call.
    imaging::TDynFPPixelArray pixels(n * n);
    imaging::detail::WithPixels(imaging::detail::TPixelPath::Fast, image, [&](const auto& px) {
        for (std::int32_t y = clip.Top; y < clip.Bottom; ++y) {
            for (std::int32_t x = clip.Left; x < clip.Right; ++x) {
                for (std::size_t r = 0; r < n; ++r) {
                    // Positions outside the clip repeat its nearest edge pixel, so the window is
                    // always full and pixels beyond the clip have no influence.
                    const std::int32_t sy =
                        std::clamp(y + static_cast<std::int32_t>(r) - half, clip.Top, clip.Bottom - 1);
                    for (std::size_t c = 0; c < n; ++c) {
                        const std::int32_t sx =
                            std::clamp(x + static_cast<std::int32_t>(c) - half, clip.Left, clip.Right - 1);
                        pixels[r * n + c] = px.Read(PixelAt(copy, px.Bpp, sx, sy));
                    }
                }
                px.Write(PixelAt(image, px.Bpp, x, y), SelectFunc(pixels, x, y, copy.Width, copy.Height, Params));
            }
        }
    });
}

// The kernel runs before the colour corrections, so these act on filtered pixels. An index without
// a kernel skips the first part only. Status may be empty.
void ApplyQuickFiltersAndColors(TKvrImagingCanvas& Canvas, const TImageInfo& Info,
                                const std::function<void(const std::string&)>& Status) {
    auto status = [&](const char* text) {
        if (Status) Status(text);
    };
    imaging::TConvolutionFilter3x3 kernel;
    if (GetQuickFilterKernel(Info.FilterIndex, kernel)) {
        status("Applying filter");
        Canvas.ApplyKernel3x3(kernel);
        if (Info.FilterIndex == kOptimizeIndex) {
            status("Optimizing colors");
            Canvas.ModifyContrastBrightnessAndRGB(kOptimizeContrast, 0, 0, 0, 0, false);
        }
    }
    // With every value 0 and no grey the formula changes nothing, so the pass and its status text
    // are skipped.
    if (Info.ColContrast != 0 || Info.ColBright != 0 || Info.ColRed != 0 || Info.ColGreen != 0 || Info.ColBlue != 0 ||
        Info.isGray) {
        status("Changing colors");
        Canvas.ModifyContrastBrightnessAndRGB(Info.ColContrast, Info.ColBright, Info.ColRed, Info.ColGreen,
                                              Info.ColBlue, Info.isGray);
    }
}

void detail::ModifyColorsAt(TColorPath path, TImageData& image, const base::TRect& clip, std::int32_t contrast,
                            std::int32_t brightness, std::int32_t red, std::int32_t green, std::int32_t blue,
                            bool gray) {
    if (clip.Width() <= 0 || clip.Height() <= 0) return;
    const TColorAdjust adjust(contrast, brightness, red, green, blue, gray);
    // Both conditions are needed: a path other than Tables runs the formula on each pixel even in
    // a byte layout, and formats without byte channels do so whatever the path.
    if (path == TColorPath::Tables && IsByteLayout(image.Format)) {
        ModifyColorsByTables(image, clip, adjust);
        return;
    }
    const imaging::detail::TGenericPixels px(image);
    TransformRect(px, image, clip, [&](const TColorFPRec& c) { return adjust.Apply(c); });
}

}  // namespace app
