/*
 * Draws lines, shapes, fills and blended copies straight into the pixels of an image the canvas
 * reaches through a stored pointer. Drawing starts at CurrentImage, which compares the image with
 * the shape recorded earlier and renews the clip rectangle and format row when it has changed, so
 * those two may be used only after it. Solid drawing converts the pen or fill colour once to the
 * image's own pixel bytes and copies them. Copies are clipped first, read from a private copy when
 * source and destination are one image, and blended in floating point. TFastARGB32Canvas replaces
 * some of this with 8-bit integer code for A8R8G8B8, and the class list at the end picks a canvas
 * class by format.
 */
#include "imaging/canvas.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "base/format.h"
#include "imaging/canvas_pixels.h"
#include "imaging/format_conversion.h"
#include "imaging/image_objects.h"
#include "imaging/pixel_access.h"
#include "imaging/utility.h"

namespace imaging {

namespace {

using detail::PixelAt;
using detail::TBlendProc;
using detail::TPixelPath;

// Saturates instead of wrapping, so a coordinate pushed out of range by a pen width or a shift
// stays on the side where it was.
std::int32_t Sat32(std::int64_t v) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The part of (left, top, right, bottom) inside clip; false when none is.
// 64-bit, so a thick pen or a far coordinate cannot wrap.
bool ClipRect64(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom,
                const base::TRect& clip, base::TRect& out) {
    left = std::max<std::int64_t>(left, clip.Left);
    top = std::max<std::int64_t>(top, clip.Top);
    right = std::min<std::int64_t>(right, clip.Right);
    bottom = std::min<std::int64_t>(bottom, clip.Bottom);
    // The right and bottom edges are exclusive, so equal edges mean an empty area. out is written
    // only on success.
    if (left >= right || top >= bottom) return false;
    out = base::Rect(static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(right),
                     static_cast<std::int32_t>(bottom));
    return true;
}

// Takes 64-bit coordinates so that callers can test a position before narrowing it to 32 bits. An
// empty rectangle contains nothing.
bool Inside(const base::TRect& r, std::int64_t x, std::int64_t y) {
    return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
}

constexpr TImageFormats MakeOrdinaryFormats() {
    TImageFormats formats;
    for (int id = ifIndex8; id <= 199; ++id) formats.Include(static_cast<TImageFormat>(id));
    return formats;
}

// The source and destination factor checks shared by every blending
// copy and fill, in the order callers can rely on.
void CheckBlendFactors(TBlendingFactor srcFactor, TBlendingFactor dstFactor) {
    // A factor that weighs a pixel by its own colour is refused on either side. The source is
    // tested first, so its message is the one reported when both are wrong.
    if (srcFactor == bfSrcColor || srcFactor == bfOneMinusSrcColor)
        throw EImagingCanvasBlendingError(
            "Invalid source blending factor. Check the documentation for TBlendingFactor.");
    if (dstFactor == bfDstColor || dstFactor == bfOneMinusDstColor)
        throw EImagingCanvasBlendingError(
            "Invalid destination blending factor. Check the documentation for TBlendingFactor.");
}

// Callers pass the destination's FFormatInfo, which is up to date only after CurrentImage of that
// canvas; hence they call that first. An indexed source is still accepted.
void CheckBlendDestination(const TImageFormatInfo& dstInfo) {
    if (dstInfo.IsIndexed) throw EImagingCanvasBlendingError("Blending destination canvas cannot be in indexed mode.");
}

// The weight for one channel. Alpha factors give the same weight to the four channels, colour
// factors one per channel, and bfIgnore or an unknown value counts as bfOne.
float FactorValue(TBlendingFactor factor, const TColorFPRec& src, const TColorFPRec& dst, int channel) {
    switch (factor) {
        case bfZero: return 0.0f;
        case bfSrcAlpha: return src.A;
        case bfOneMinusSrcAlpha: return 1.0f - src.A;
        case bfDstAlpha: return dst.A;
        case bfOneMinusDstAlpha: return 1.0f - dst.A;
        case bfSrcColor: return src.Channel(channel);
        case bfOneMinusSrcColor: return 1.0f - src.Channel(channel);
        case bfDstColor: return dst.Channel(channel);
        case bfOneMinusDstColor: return 1.0f - dst.Channel(channel);
        case bfIgnore:
        case bfOne:
        default: return 1.0f;
    }
}

// The clipped source rectangle as an image of its own, read before a copy
// within one image writes over it.
TImageData CopyOfRect(const TImageData& image, std::int32_t x, std::int32_t y, std::int32_t width,
                      std::int32_t height) {
    TImageData part;
    if (!CreateImageData(width, height, image.Format, part))
        RaiseImagingError("Cannot copy %d x %d pixels of image %s", {width, height, DescribeImage(image)});
    // Without the palette the copied indices of an indexed image would have no colours to refer
    // to.
    part.Palette = image.Palette;
    const auto bpp = static_cast<std::size_t>(GetFormatInfo(image.Format)->BytesPerPixel);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * bpp;
    for (std::int32_t row = 0; row < height; ++row)
        std::memcpy(PixelAt(part, bpp, 0, row), PixelAt(image, bpp, x, y + row), rowBytes);
    return part;
}

// What a copy reads and where it writes, after clipping. Within one image
// the source is a copy of its clipped rectangle, read as it was before
// the copy writes over it.
struct TDrawArea {
    // Points to the caller's image or to Part of this same object. Once it points to Part, copying
    // or moving the struct would leave the pointer aimed at the old object, so the struct is
    // filled in place and passed by reference.
    const TImageData* Src = nullptr;
    TImageData Part;
    std::int32_t SrcX = 0, SrcY = 0, SrcWidth = 0, SrcHeight = 0;
    std::int32_t DstX = 0, DstY = 0, DstWidth = 0, DstHeight = 0;

    // The images are compared by address. This must run after clipping: the copy is made from
    // SrcX, SrcY and the source size, and the origin then moves to 0 while the size stays as it
    // was.
    void ReadSourceApartFrom(const TImageData& dst) {
        if (Src != &dst) return;
        Part = CopyOfRect(*Src, SrcX, SrcY, SrcWidth, SrcHeight);
        Src = &Part;
        SrcX = SrcY = 0;
    }
};

// Subtracted in 64 bits because the edges may lie more than a 32-bit range apart; such a width
// saturates at the largest 32-bit value.
std::int32_t WidthOf(const base::TRect& r) { return Sat32(static_cast<std::int64_t>(r.Right) - r.Left); }
std::int32_t HeightOf(const base::TRect& r) { return Sat32(static_cast<std::int64_t>(r.Bottom) - r.Top); }

// srcRect of src to (destX, destY) of dst, clipped to src and to the
// destination's clip rectangle; false when nothing is left.
bool ClipCopy(const TImageData& src, const TImageData& dst, const base::TRect& srcRect, std::int32_t destX,
              std::int32_t destY, const base::TRect& destClip, TDrawArea& a) {
    a.Src = &src;
    a.SrcX = srcRect.Left;
    a.SrcY = srcRect.Top;
    a.SrcWidth = WidthOf(srcRect);
    a.SrcHeight = HeightOf(srcRect);
    a.DstX = destX;
    a.DstY = destY;
    // Narrows source position, size and destination position together, so that the remaining
    // pixels still land where they would have without clipping.
    ClipCopyArea(a.SrcX, a.SrcY, a.SrcWidth, a.SrcHeight, a.DstX, a.DstY, src.Width, src.Height, destClip);
    if (a.SrcWidth <= 0 || a.SrcHeight <= 0) return false;
    // The copy is one to one, so the destination size is the clipped source size.
    a.DstWidth = a.SrcWidth;
    a.DstHeight = a.SrcHeight;
    a.ReadSourceApartFrom(dst);
    return true;
}

// srcRect of src stretched over destRect of dst, both clipped in proportion.
bool ClipStretch(const TImageData& src, const TImageData& dst, const base::TRect& srcRect,
                 const base::TRect& destRect, const base::TRect& destClip, TDrawArea& a) {
    a.Src = &src;
    a.SrcX = srcRect.Left;
    a.SrcY = srcRect.Top;
    a.SrcWidth = WidthOf(srcRect);
    a.SrcHeight = HeightOf(srcRect);
    a.DstX = destRect.Left;
    a.DstY = destRect.Top;
    a.DstWidth = WidthOf(destRect);
    a.DstHeight = HeightOf(destRect);
    // Source and destination rectangles are cut together here, so cutting off part of the
    // destination does not change the scale of what remains.
    if (!ClipStretchArea(a.SrcX, a.SrcY, a.SrcWidth, a.SrcHeight, a.DstX, a.DstY, a.DstWidth, a.DstHeight, src.Width,
                         src.Height, destClip))
        return false;
    a.ReadSourceApartFrom(dst);
    return true;
}

template <TBlendProc Proc>
TColorFPRec RunProc(const TColorFPRec& s, const TColorFPRec& d, TBlendingFactor sf, TBlendingFactor df) {
    // Just the branch for Proc is compiled in. The factors sf and df matter to Factors alone; the
    // other two procedures ignore them.
    if constexpr (Proc == TBlendProc::Factors) return BlendByFactors(s, d, sf, df);
    if constexpr (Proc == TBlendProc::AlphaOver) return BlendAlphaOver(s, d);
    if constexpr (Proc == TBlendProc::Additive) return BlendAdditive(s, d);
}

// Calls fn with the procedure as a template argument, so the loops hold no
// switch per pixel.
template <class Fn>
void WithProc(TBlendProc proc, Fn&& fn) {
    // Passes a tag object whose type carries the procedure; the callee reads it with decltype. A
    // value outside the three cases draws nothing.
    switch (proc) {
        case TBlendProc::Factors: fn(std::integral_constant<TBlendProc, TBlendProc::Factors>{}); break;
        case TBlendProc::AlphaOver: fn(std::integral_constant<TBlendProc, TBlendProc::AlphaOver>{}); break;
        case TBlendProc::Additive: fn(std::integral_constant<TBlendProc, TBlendProc::Additive>{}); break;
    }
}

// Both images A8R8G8B8 on the fast path: inline readers; anything else
// through the format rows.
template <class Fn>
void WithPixelPair(TPixelPath path, const TImageData& src, const TImageData& dst, Fn&& fn) {
    // fn is compiled once for each pair of reader types, so both branches must offer the same Bpp,
    // Read and Write.
    if (path == TPixelPath::Fast && src.Format == ifA8R8G8B8 && dst.Format == ifA8R8G8B8)
        fn(detail::TBytePixels<ifA8R8G8B8>{}, detail::TBytePixels<ifA8R8G8B8>{});
    else
        fn(detail::TGenericPixels(src), detail::TGenericPixels(dst));
}

// ---- Resampled copies --------------------------------------------------

struct TStretchJob {
    // References and plain values for the duration of one stretch; the images and mapping tables
    // must outlive it. MinX and MaxX are the first and last source columns the horizontal table
    // uses, both included.
    const TImageData& Src;
    TImageData& Dst;
    std::int32_t DstX, DstY, DstWidth, DstHeight;
    const TMappingTable& Horizontal;
    const TMappingTable& Vertical;
    std::int32_t MinX, MaxX;
    TBlendingFactor SrcFactor, DstFactor;
};

// Rows first into a float line over the used source columns, then the
// columns; every sum runs in ascending contributor order.
template <TBlendProc Proc, class SrcPixels, class DstPixels>
void StretchRows(const TStretchJob& job, const SrcPixels& sp, const DstPixels& dp) {
    // The line buffer covers just the columns MinX to MaxX, so a contributor at source column Pos
    // sits at index Pos - MinX. With columns 10 to 14 in use it holds 5 entries.
    const auto cols = static_cast<std::size_t>(job.MaxX - job.MinX + 1);
    std::vector<TColorFPRec> line(cols);
    for (std::int32_t k = 0; k < job.DstHeight; ++k) {
        // The line gathers a weighted sum for one destination row, so it has to start from zero
        // again for the next.
        std::fill(line.begin(), line.end(), TColorFPRec{});
        for (const TPointRec& p : job.Vertical[static_cast<std::size_t>(k)]) {
            const std::uint8_t* row = PixelAt(job.Src, sp.Bpp, job.MinX, p.Pos);
            for (std::size_t c = 0; c < cols; ++c) {
                const TColorFPRec px = sp.Read(row + c * sp.Bpp);
                TColorFPRec& l = line[c];
                l.B += p.Weight * px.B;
                l.G += p.Weight * px.G;
                l.R += p.Weight * px.R;
                l.A += p.Weight * px.A;
            }
        }
        std::uint8_t* out = PixelAt(job.Dst, dp.Bpp, job.DstX, job.DstY + k);
        for (std::int32_t m = 0; m < job.DstWidth; ++m, out += dp.Bpp) {
            TColorFPRec sum;
            for (const TPointRec& p : job.Horizontal[static_cast<std::size_t>(m)]) {
                const TColorFPRec& l = line[static_cast<std::size_t>(p.Pos - job.MinX)];
                sum.B += p.Weight * l.B;
                sum.G += p.Weight * l.G;
                sum.R += p.Weight * l.R;
                sum.A += p.Weight * l.A;
            }
            // The whole resampled pixel is ready before blending. Destination pixels are read and
            // written once each, so the order of the columns does not affect the result.
            dp.Write(out, RunProc<Proc>(sum, dp.Read(out), job.SrcFactor, job.DstFactor));
        }
    }
}

// ---- Integer alpha blending of the fast canvas ----------------------------

// S over D in 8-bit integers. Alpha is round(sa + da - sa x da / 255) and
// the source weight sa / that alpha, both from exact integers, so the
// result stays within 1 of the floating-point blend; an opaque source
// replaces and a transparent one leaves the destination exactly, so frames
// blended again and again do not drift.
inline void BlendAlphaFast(const std::uint8_t* s, std::uint8_t* d) {
    // The two early returns also keep den above zero: with sa of at least 1, den is 255 * sa + da
    // * (255 - sa).
    const std::uint32_t sa = s[3];
    if (sa == 0) return;
    if (sa == 255) {
        std::memcpy(d, s, 4);
        return;
    }
    const std::uint32_t da = d[3];
    // 255 x the blended alpha, exactly.
    const std::uint32_t den = 255 * (sa + da) - sa * da;
    const std::uint32_t w = (2 * 256 * 255 * sa + den) / (2 * den);  // round(256 x sa x 255 / den), 1..256
    const std::uint32_t v = 256 - w;
    // w + v is 256 and 128 rounds to nearest, so the sum stays within a byte. With sa = 128 over
    // an opaque pixel, den is 65025, w 129 and v 127; a source of 200 over 100 gives (25800 +
    // 12700 + 128) >> 8 = 150.
    d[0] = static_cast<std::uint8_t>((w * s[0] + v * d[0] + 128) >> 8);
    d[1] = static_cast<std::uint8_t>((w * s[1] + v * d[1] + 128) >> 8);
    d[2] = static_cast<std::uint8_t>((w * s[2] + v * d[2] + 128) >> 8);
    // Rounds den / 255 to nearest by doubling both sides. For sa = 128 and da = 255 it is 130305 /
    // 510 = 255, so an opaque destination stays opaque.
    d[3] = static_cast<std::uint8_t>((2 * den + 255) / 510);
}

// The pen and fill colours in their two forms, converted as single pixels
// between A8R8G8B8 and A32R32G32B32F.
TColorFPRec ColorFPOf(std::uint32_t argb) {
    // Goes through ConvertPixel, the routine NativeColor uses as well, rather than scaling the
    // channels here.
    const TColor32Rec c = TColor32Rec::FromColor(argb);
    TColorFPRec fp;
    ConvertPixel(&c, &fp, ifA8R8G8B8, ifA32R32G32B32F, nullptr, nullptr);
    return fp;
}

std::uint32_t Color32Of(const TColorFPRec& fp) {
    TColor32Rec c;
    ConvertPixel(&fp, &c, ifA32R32G32B32F, ifA8R8G8B8, nullptr, nullptr);
    return c.Color();
}

// The canvas list of the process.
TCanvasClassList& ProcessCanvasClassList() {
    // Built on the first call, so a class can be added even while other static objects are still
    // being initialised.
    static TCanvasClassList list;
    return list;
}

}  // namespace

// ---- Pixel procedures -------------------------------------------------------

TColorFPRec BlendByFactors(const TColorFPRec& src, const TColorFPRec& dst, TBlendingFactor srcFactor,
                           TBlendingFactor dstFactor) {
    TColorFPRec out;
    // Alpha is blended by the same rule as the colours and nothing is clamped here. With
    // bfSrcAlpha and bfOneMinusSrcAlpha, a source alpha of 0.5 over 1.0 gives 0.5 * 0.5 + 1.0 *
    // 0.5 = 0.75, where BlendAlphaOver gives 1.0.
    for (int ch = 0; ch < 4; ++ch)
        out.Channel(ch) = src.Channel(ch) * FactorValue(srcFactor, src, dst, ch) +
                          dst.Channel(ch) * FactorValue(dstFactor, src, dst, ch);
    return out;
}

TColorFPRec BlendAlphaOver(const TColorFPRec& src, const TColorFPRec& dst) {
    const float alpha = src.A + dst.A - src.A * dst.A;
    // Colours are not premultiplied, so the source weight is its share of the blended alpha. Two
    // alphas of 0.5 give alpha 0.75 and weight 2/3. When both are transparent the test avoids a
    // division by zero and the destination colour is kept.
    const float f = alpha == 0.0f ? 0.0f : src.A / alpha;
    const float g = 1.0f - f;
    return {f * src.B + g * dst.B, f * src.G + g * dst.G, f * src.R + g * dst.R, alpha};
}

TColorFPRec BlendAdditive(const TColorFPRec& src, const TColorFPRec& dst) {
    // Sums may exceed 1; they are not limited here.
    return {src.B + dst.B, src.G + dst.G, src.R + dst.R, src.A + dst.A};
}

// ---- Construction and state ---------------------------------------------------

TImagingCanvas::TImagingCanvas(TCreateKey) {}

// The second half of construction. The checks run from null to invalid to unsupported because the
// later ones read through the pointer. State is set only after they pass, so a canvas refused here
// never stores the image pointer.
void TImagingCanvas::FinishCreate(PImageData imageData, const TImageFormats& supportedFormats) {
    if (imageData == nullptr)
        throw EImagingCanvasError(base::Format("Invalid pointer (%p) to TImageData passed to TImagingCanvas constructor.",
                                               {static_cast<const void*>(imageData)}));
    if (!IsImageValid(*imageData))
        throw EImagingCanvasError(base::Format("Invalid image data passed to TImagingCanvas constructor (%s).",
                                               {DescribeImage(*imageData)}));
    if (!supportedFormats.Contains(imageData->Format))
        throw EImagingCanvasError(base::Format(
            "Image passed to TImagingCanvas constructor is in unsupported format (%s)", {DescribeImage(*imageData)}));
    FSupportedFormats = supportedFormats;
    FPData = imageData;
    FPenWidth = 1;
    SetPenColor32(0xFFFFFFFFu);
    SetFillColor32(0xFF000000u);
    FFillMode = fmSolid;
    // Needs FPData to be set, as it records the image's shape and opens the clip rectangle to the
    // whole image.
    UpdateCanvasState();
    // Called last, when colours, clip rectangle and format row are already usable.
    CanvasCreated();
}

std::unique_ptr<TImagingCanvas> TImagingCanvas::CreateForData(PImageData imageData) {
    return Create<TImagingCanvas>(imageData);
}

std::unique_ptr<TImagingCanvas> TImagingCanvas::CreateForImage(TBaseImage& image) {
    return Create<TImagingCanvas>(image.ImageDataPointer());
}

TImageFormats TImagingCanvas::GetSupportedFormats() {
    // Worked out at compile time, so the call returns a ready set.
    static constexpr TImageFormats kOrdinary = MakeOrdinaryFormats();
    return kOrdinary;
}

// Records the four values Valid compares and derives clip rectangle and format row from the same
// image. It discards a clip rectangle set by the caller, which may not fit the new shape.
void TImagingCanvas::UpdateCanvasState() {
    FDataSizeOnUpdate = FPData->Size;
    FWidthOnUpdate = FPData->Width;
    FHeightOnUpdate = FPData->Height;
    FFormatOnUpdate = FPData->Format;
    ResetClipRect();
    FetchFormatInfo(FPData->Format, FFormatInfo);
}

void TImagingCanvas::ResetClipRect() { FClipRect = base::Rect(0, 0, FPData->Width, FPData->Height); }

bool TImagingCanvas::Valid() const {
    // Compares shape, not contents: new pixels or a new palette under the same size, width, height
    // and format leave the canvas valid.
    return FPData != nullptr && FPData->Size == FDataSizeOnUpdate && FPData->Width == FWidthOnUpdate &&
           FPData->Height == FHeightOnUpdate && FPData->Format == FFormatOnUpdate;
}

// The entry point of the drawing methods. FClipRect and FFormatInfo may be out of date until it
// returns, so take neither before the call. It throws when the image has become invalid or
// unsupported, before a pixel is touched.
TImageData& TImagingCanvas::CurrentImage() {
    TImageData& image = *FPData;
    // A clip rectangle and format row of another shape would address pixels
    // the buffer does not have.
    if (!Valid()) UpdateCanvasState();
    if (!IsImageValid(image) || !FSupportedFormats.Contains(image.Format))
        throw EImagingCanvasError(base::Format(
            "The image of the canvas is no longer valid or no longer in a format the canvas supports (%s).",
            {DescribeImage(image)}));
    return image;
}

std::array<std::uint8_t, 16> TImagingCanvas::NativeColor(const TColorFPRec& color) const {
    // 16 bytes is the size of an A32R32G32B32F pixel; shorter formats fill just the first
    // BytesPerPixel bytes and leave the rest 0. Of an indexed image the palette is passed too, so
    // the result belongs to the palette as it is now.
    std::array<std::uint8_t, 16> native{};
    ConvertPixel(&color, native.data(), ifA32R32G32B32F, FPData->Format, nullptr, PaletteOf(*FPData));
    return native;
}

void TImagingCanvas::SetPenColor32(std::uint32_t value) {
    // The given form is stored untouched and the other derived from it. Both must change together,
    // because solid drawing uses the floating-point form while FloodFill compares and writes the
    // 32-bit one.
    FPenColor32 = value;
    FPenColorFP = ColorFPOf(value);
}

void TImagingCanvas::SetPenColorFP(const TColorFPRec& value) {
    FPenColorFP = value;
    // The 32-bit form has 8 bits per channel, so it can be coarser than the value given.
    FPenColor32 = Color32Of(value);
}

void TImagingCanvas::SetFillColor32(std::uint32_t value) {
    FFillColor32 = value;
    FFillColorFP = ColorFPOf(value);
}

void TImagingCanvas::SetFillColorFP(const TColorFPRec& value) {
    FFillColorFP = value;
    FFillColor32 = Color32Of(value);
}

// Width 0 is allowed and makes HorzLine and VertLine draw nothing.
void TImagingCanvas::SetPenWidth(std::int32_t value) { FPenWidth = std::clamp(value, 0, 256); }

void TImagingCanvas::SetClipRect(const base::TRect& value) {
    // Works on a copy whose edges are put in order first, then limited to the image.
    base::TRect r = value;
    NormalizeRect(r);
    const std::int32_t w = FPData->Width, h = FPData->Height;
    r.Left = std::clamp(r.Left, 0, w);
    r.Top = std::clamp(r.Top, 0, h);
    // The lower bound is the clamped left edge, so a rectangle beside the image becomes empty and
    // never inverted: on a 100-pixel-wide image, 150 to 200 becomes 100 to 100.
    r.Right = std::clamp(r.Right, r.Left, w);
    r.Bottom = std::clamp(r.Bottom, r.Top, h);
    FClipRect = r;
}

// ---- Single pixels -------------------------------------------------------------

TColor32Rec TImagingCanvas::GetPixel32(std::int32_t x, std::int32_t y) const { return GetImagePixel32(*FPData, x, y); }

TColorFPRec TImagingCanvas::GetPixelFP(std::int32_t x, std::int32_t y) const { return GetImagePixelFP(*FPData, x, y); }

void TImagingCanvas::SetPixel32(std::int32_t x, std::int32_t y, const TColor32Rec& color) {
    // Positions outside the clip rectangle are ignored without an error.
    if (Inside(FClipRect, x, y)) SetImagePixel32(*FPData, x, y, color);
}

void TImagingCanvas::SetPixelFP(std::int32_t x, std::int32_t y, const TColorFPRec& color) {
    if (Inside(FClipRect, x, y)) SetImagePixelFP(*FPData, x, y, detail::WithoutNaN(color));
}

// native must hold one pixel in the image's current format, as NativeColor returns it. Callers run
// CurrentImage first, since the clip rectangle and pixel size used here are the recorded ones.
void TImagingCanvas::PlotNative(std::int32_t x, std::int32_t y, const std::uint8_t* native) {
    if (!Inside(FClipRect, x, y)) return;
    const auto bpp = static_cast<std::size_t>(FFormatInfo.BytesPerPixel);
    std::memcpy(PixelAt(*FPData, bpp, x, y), native, bpp);
}

// Both ends are included, unlike in the rectangles, and may come in either order. bytesPerPixel
// states how many bytes color holds; a pixel shorter than the image's is refused rather than read
// past its end.
void TImagingCanvas::FillHorzSpan(std::int32_t x1, std::int32_t x2, std::int32_t y, const std::uint8_t* color,
                                  std::int32_t bytesPerPixel) {
    TImageData& image = CurrentImage();
    const std::int32_t bpp = FFormatInfo.BytesPerPixel;
    if (color == nullptr || bytesPerPixel < bpp || y < FClipRect.Top || y >= FClipRect.Bottom) return;
    if (x1 > x2) std::swap(x1, x2);
    const std::int32_t lo = std::max(x1, FClipRect.Left);
    // Right is exclusive while the span includes its end, hence the - 1.
    const std::int32_t hi = std::min(x2, FClipRect.Right - 1);
    if (lo > hi) return;
    std::uint8_t* p = PixelAt(image, static_cast<std::size_t>(bpp), lo, y);
    for (std::int32_t x = lo; x <= hi; ++x, p += bpp) std::memcpy(p, color, static_cast<std::size_t>(bpp));
}

// ---- Drawing ----------------------------------------------------------------------

void TImagingCanvas::Clear() {
    TImageData& image = CurrentImage();
    const auto native = NativeColor(FFillColorFP);
    // Fills the whole image, whatever the clip rectangle and fill mode are.
    FillImageRect(image, 0, 0, image.Width, image.Height, native.data());
}

void TImagingCanvas::HorzLine(std::int32_t x1, std::int32_t x2, std::int32_t y) {
    if (FPenMode == pmClear) return;
    TImageData& image = CurrentImage();
    const std::int64_t w = FPenWidth;
    const std::int64_t half = w / 2;
    base::TRect r;
    // The larger x is excluded, so x1 == x2 draws nothing. Width 3 covers rows y - 1 to y + 1; an
    // even width has its extra row above, so width 2 covers y - 1 and y. Width 0 gives an empty
    // rectangle and ends here.
    if (!ClipRect64(std::min(x1, x2), y - half, std::max(x1, x2), y + half + w % 2, FClipRect, r)) return;
    const auto native = NativeColor(FPenColorFP);
    FillImageRect(image, r.Left, r.Top, r.Width(), r.Height(), native.data());
}

void TImagingCanvas::VertLine(std::int32_t x, std::int32_t y1, std::int32_t y2) {
    if (FPenMode == pmClear) return;
    TImageData& image = CurrentImage();
    const std::int64_t w = FPenWidth;
    const std::int64_t half = w / 2;
    base::TRect r;
    // The same rule turned by a quarter: the larger y is excluded, and an even pen has its extra
    // column on the left.
    if (!ClipRect64(x - half, std::min(y1, y2), x + half + w % 2, std::max(y1, y2), FClipRect, r)) return;
    const auto native = NativeColor(FPenColorFP);
    FillImageRect(image, r.Left, r.Top, r.Width(), r.Height(), native.data());
}

// Level and upright lines become rectangle fills; the others are walked pixel by pixel along their
// longer axis with an integer error term. Because those two cases return early, both differences
// are nonzero from here on, so dx below is never 0 as a divisor.
void TImagingCanvas::Line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    if (FPenMode == pmClear) return;
    if (x1 == x2) {
        VertLine(x1, y1, y2);
        return;
    }
    if (y1 == y2) {
        HorzLine(x1, x2, y1);
        return;
    }
    // Called for its effect: it renews the clip rectangle and format row that the rest of the
    // method reads.
    CurrentImage();
    const std::int64_t adx = std::abs(static_cast<std::int64_t>(x2) - x1);
    const std::int64_t ady = std::abs(static_cast<std::int64_t>(y2) - y1);
    const bool steep = ady > adx;

    if (FPenWidth > 1 && !FLineRecursion) {
        // The parallel copies, shifted across the main direction. Only the
        // shifts whose copy can meet the clip rectangle are drawn, so a pen
        // width written straight into the field cannot make this loop long.
        struct TRecursionGuard {
            bool& flag;
            ~TRecursionGuard() { flag = false; }
        } guard{FLineRecursion};
        // Keeps the copies drawn below from making copies of their own. The guard clears the flag
        // when the block is left, by an exception too.
        FLineRecursion = true;
        const std::int64_t half = FPenWidth / 2;
        // One shift fewer on the low side for an even pen makes the count right: width 4 uses
        // shifts -1 to 2, width 3 uses -1 to 1.
        const std::int64_t before = FPenWidth % 2 == 0 ? half - 1 : half;
        const std::int64_t lo = steep ? std::min(x1, x2) : std::min(y1, y2);
        const std::int64_t hi = steep ? std::max(x1, x2) : std::max(y1, y2);
        const std::int64_t clipLo = steep ? FClipRect.Left : FClipRect.Top;
        const std::int64_t clipHi = steep ? FClipRect.Right : FClipRect.Bottom;
        // A copy shifted by d spans lo + d to hi + d across the line, so it can meet the clip
        // rectangle only if hi + d >= clipLo and lo + d <= clipHi - 1.
        const std::int64_t first = std::max(-before, clipLo - hi);
        const std::int64_t last = std::min(half, clipHi - 1 - lo);
        for (std::int64_t d = first; d <= last; ++d) {
            // The unshifted line is drawn by the code after this block.
            if (d == 0) continue;
            if (steep)
                Line(Sat32(x1 + d), y1, Sat32(x2 + d), y2);
            else
                Line(x1, Sat32(y1 + d), x2, Sat32(y2 + d));
        }
    }

    const base::TRect& clip = FClipRect;
    auto outcode = [&clip](std::int64_t x, std::int64_t y) {
        return (x < clip.Left ? 1 : 0) | (x >= clip.Right ? 2 : 0) | (y < clip.Top ? 4 : 0) | (y >= clip.Bottom ? 8 : 0);
    };
    // A side shared by both ends means the line lies wholly beyond it. The test comes after the
    // parallel copies because one of those may be visible when the middle line is not.
    if ((outcode(x1, y1) & outcode(x2, y2)) != 0) return;
    const auto native = NativeColor(FPenColorFP);

    // Drawn along the longer axis (transposed when steep), left to right.
    std::int64_t ax1 = x1, ay1 = y1, ax2 = x2, ay2 = y2;
    if (steep) {
        std::swap(ax1, ay1);
        std::swap(ax2, ay2);
    }
    // Going left to right leaves the sign of the other axis, sy, as the one direction to track.
    if (ax1 > ax2) {
        std::swap(ax1, ax2);
        std::swap(ay1, ay2);
    }
    const std::int64_t dx = ax2 - ax1;
    const std::int64_t dy = std::abs(ay2 - ay1);
    const std::int64_t sy = ay2 > ay1 ? 1 : -1;
    // Only the steps inside the clip rectangle are walked: y and the error
    // at the first of them come from the closed form of the same walk
    // (after k steps y has moved floor((2 k dy + dx) / (2 dx)) times), so a
    // line far longer than the image costs no more than one across it.
    const std::int64_t mainLo = steep ? clip.Top : clip.Left;
    const std::int64_t mainHi = steep ? clip.Bottom - 1 : clip.Right - 1;
    // k counts steps from ax1. This range holds the steps whose main coordinate is inside the clip
    // rectangle; the other coordinate is tested in the loop.
    const std::int64_t kFirst = std::max<std::int64_t>(0, mainLo - ax1);
    const std::int64_t kLast = std::min(dx, mainHi - ax1);
    if (kFirst > kLast) return;
    // The product can pass 64 bits, as both factors may be close to 2^32. Example: with dx = 4 and
    // dy = 1, after 2 steps moves is (2 * 2 * 1 + 4) / 8 = 1.
    const auto moves = static_cast<std::int64_t>((static_cast<unsigned __int128>(kFirst) * 2 * dy + dx) /
                                                 (static_cast<unsigned __int128>(dx) * 2));
    std::int64_t y = ay1 + sy * moves;
    // Equals kFirst * dy - moves * dx, the error a walk from the start would have. In the example
    // that is 2 - 4 = -2, the same as stepping 0, 1, 2 and then subtracting 4.
    std::int64_t error = static_cast<std::int64_t>(static_cast<__int128>(kFirst) * dy - static_cast<__int128>(moves) * dx);
    for (std::int64_t k = kFirst; k <= kLast; ++k) {
        const std::int64_t x = ax1 + k;
        if (steep) {
            // Steep lines were transposed, so the coordinates are swapped back here. Testing in 64
            // bits first keeps the narrowing casts in range.
            if (Inside(clip, y, x)) PlotNative(static_cast<std::int32_t>(y), static_cast<std::int32_t>(x), native.data());
        } else if (Inside(clip, x, y)) {
            PlotNative(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), native.data());
        }
        error += dy;
        if (2 * error >= dx) {
            y += sy;
            error -= dx;
        }
    }
}

void TImagingCanvas::FrameRect(const base::TRect& rect) {
    if (FPenMode == pmClear) return;
    const std::int64_t w = FPenWidth;
    const std::int64_t half = w / 2;
    // The level edges reach outward by the pen's overhang, so the corners are filled where they
    // meet the upright edges. Width 3 on a rectangle from 10 to 20 draws columns 9 to 20, matching
    // the edge centred on column 19.
    const std::int32_t left = Sat32(rect.Left - half);
    const std::int32_t right = Sat32(rect.Right + half + w % 2 - 1);
    HorzLine(left, right, rect.Top);
    // Bottom is exclusive, so the last row is Bottom - 1.
    HorzLine(left, right, Sat32(static_cast<std::int64_t>(rect.Bottom) - 1));
    VertLine(rect.Left, rect.Top, rect.Bottom);
    VertLine(Sat32(static_cast<std::int64_t>(rect.Right) - 1), rect.Top, rect.Bottom);
}

void TImagingCanvas::FillRect(const base::TRect& rect) {
    if (FFillMode == fmClear) return;
    TImageData& image = CurrentImage();
    base::TRect r;
    // Edges are half-open, and a rectangle given with its edges reversed counts as empty.
    if (!ClipRect64(rect.Left, rect.Top, rect.Right, rect.Bottom, FClipRect, r)) return;
    const auto native = NativeColor(FFillColorFP);
    FillImageRect(image, r.Left, r.Top, r.Width(), r.Height(), native.data());
}

void TImagingCanvas::FillRectBlend(const base::TRect& rect, TBlendingFactor srcFactor, TBlendingFactor dstFactor) {
    if (FFillMode == fmClear) return;
    TImageData& image = CurrentImage();
    base::TRect r;
    if (!ClipRect64(rect.Left, rect.Top, rect.Right, rect.Bottom, FClipRect, r)) return;
    // Reached only when some part of the rectangle is visible; a rectangle outside the clip
    // returns before the factors are looked at.
    CheckBlendFactors(srcFactor, dstFactor);
    CheckBlendDestination(FFormatInfo);
    const TColorFPRec fill = FFillColorFP;
    detail::WithPixels(TPixelPath::Fast, image, [&](const auto& px) {
        for (std::int32_t y = r.Top; y < r.Bottom; ++y) {
            std::uint8_t* p = PixelAt(image, px.Bpp, r.Left, y);
            for (std::int32_t x = r.Left; x < r.Right; ++x, p += px.Bpp)
                px.Write(p, BlendByFactors(fill, px.Read(p), srcFactor, dstFactor));
        }
    });
}

void TImagingCanvas::Rectangle(const base::TRect& rect) {
    // Fill before frame, as the pen has to lie over the edge of the filled area.
    FillRect(rect);
    FrameRect(rect);
}

void TImagingCanvas::Ellipse(const base::TRect& rect) {
    // Run before the colours are converted, because NativeColor and the pixel size depend on the
    // image's present format.
    CurrentImage();
    const auto pen = NativeColor(FPenColorFP);
    const auto fill = NativeColor(FFillColorFP);
    const std::int32_t bpp = FFormatInfo.BytesPerPixel;
    const bool filled = FFillMode != fmClear;
    std::int64_t x1 = rect.Left, y1 = rect.Top, x2 = rect.Right, y2 = rect.Bottom;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // 128-bit: rx x ry^2 passes 64 bits for rectangles of a few million pixels.
    __int128 rx = (x2 - x1) / 2;
    // Walks from the widest row at the centre outward, mirroring each point into four. error
    // weighs the growing cost acc of a step in y against the shrinking gain t of a step in x, so
    // the outline is followed without a square root or division.
    const __int128 ry = (y2 - y1) / 2;
    const __int128 rx2 = rx * rx;
    const __int128 ry2 = ry * ry;
    __int128 t = rx * ry2;
    __int128 error = t;
    __int128 acc = 0;
    const std::int64_t yc = y1 + static_cast<std::int64_t>(ry);
    std::int64_t ylo = yc, yhi = yc, previous = yc, xl = x1, xr = x2;
    auto plot = [&](std::int64_t x, std::int64_t y) {
        if (Inside(FClipRect, x, y)) PlotNative(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), pen.data());
    };
    auto span = [&](std::int64_t y) {
        if (filled) FillHorzSpan(Sat32(xl), Sat32(xr), Sat32(y), fill.data(), bpp);
    };
    span(yc);
    plot(xl, yc);
    plot(xr, yc);
    // Ends when the half width is used up. A flat ellipse with ry = 0 has t and error at 0, so it
    // steps in x on each pass and still finishes.
    while (rx > 0) {
        if (error > 0) {
            ++ylo;
            --yhi;
            acc += rx2;
            error -= acc;
        }
        // Tested again after the y step, so one pass may move in both directions and produce a
        // diagonal step.
        if (error <= 0) {
            --rx;
            ++xl;
            --xr;
            t -= ry2;
            error += t;
        }
        // Fills a pair of rows just once, when the outline first reaches them. The outline points
        // are plotted after the span, which would otherwise cover them.
        if (ylo != previous) {
            span(ylo);
            span(yhi);
            previous = ylo;
        }
        plot(xl, ylo);
        plot(xr, ylo);
        plot(xl, yhi);
        plot(xr, yhi);
    }
}

// Fills column by column from a stack of start points: climb to the top of the fillable run, fill
// downwards, and note where runs begin in the two neighbouring columns. Normal mode spreads over
// pixels equal to the start pixel; boundary mode spreads until it meets the fill or pen colour.
void TImagingCanvas::FloodFill(std::int32_t x, std::int32_t y, bool boundaryFillMode) {
    TImageData& image = CurrentImage();
    const base::TRect clip = FClipRect;
    if (!Inside(clip, x, y)) return;
    const TImageFormatInfo& info = FFormatInfo;
    const auto bpp = static_cast<std::size_t>(info.BytesPerPixel);
    const TColor32Rec* palette = PaletteOf(image);
    // Colours are compared in 32-bit ARGB form, whatever the image format.
    auto colorAt = [&](std::int32_t px, std::int32_t py) {
        return ReadPixel32Any(PixelAt(image, bpp, px, py), info, palette).Color();
    };
    const std::uint32_t seed = colorAt(x, y);
    const std::uint32_t fillColor = FFillColor32;
    const std::uint32_t penColor = FPenColor32;
    const TColor32Rec fill = TColor32Rec::FromColor(fillColor);

    // Each pixel is taken once: a fill colour that the format stores as
    // something still fillable (the seed's palette entry, a 16-bit colour
    // that reads back different) would otherwise be filled forever.
    const auto clipWidth = static_cast<std::size_t>(clip.Width());
    // One bit per pixel of the clip rectangle, rounded up to whole words: a 100 x 100 clip needs
    // (10000 + 63) / 64 = 157.
    std::vector<std::uint64_t> taken((clipWidth * static_cast<std::size_t>(clip.Height()) + 63) / 64, 0);
    auto bit = [&](std::int32_t px, std::int32_t py) {
        return static_cast<std::size_t>(py - clip.Top) * clipWidth + static_cast<std::size_t>(px - clip.Left);
    };
    auto fillable = [&](std::int32_t px, std::int32_t py) {
        const std::size_t b = bit(px, py);
        if ((taken[b >> 6] >> (b & 63)) & 1u) return false;
        const std::uint32_t c = colorAt(px, py);
        // In boundary mode a start pixel that already has the fill or pen colour is not fillable,
        // so nothing is drawn.
        return boundaryFillMode ? c != fillColor && c != penColor : c == seed;
    };

    std::vector<base::TPoint> stack;
    // Saves early reallocations; it is no limit on the stack.
    stack.reserve(static_cast<std::size_t>(image.Width) * 4);
    stack.push_back({x, y});
    while (!stack.empty()) {
        const base::TPoint p = stack.back();
        stack.pop_back();
        std::int32_t py = p.Y;
        // A waiting start point may have been filled meanwhile from another column, so it is
        // tested again.
        if (!fillable(p.X, py)) continue;
        while (py - 1 >= clip.Top && fillable(p.X, py - 1)) --py;
        bool trackLeft = false, trackRight = false;
        for (; py < clip.Bottom && fillable(p.X, py); ++py) {
            WritePixel32Any(PixelAt(image, bpp, p.X, py), info, palette, fill);
            const std::size_t b = bit(p.X, py);
            // Marked as soon as it is written, and before the neighbours are examined, so the
            // pixel cannot be taken a second time.
            taken[b >> 6] |= std::uint64_t{1} << (b & 63);
            if (p.X - 1 >= clip.Left) {
                const bool f = fillable(p.X - 1, py);
                // Pushes just the first pixel of a fillable run; the run's column is completed
                // when that point is popped. An unfillable neighbour resets the flag, so a later
                // run in the same column gets its own start point.
                if (f && !trackLeft) stack.push_back({p.X - 1, py});
                trackLeft = f;
            }
            if (p.X + 1 < clip.Right) {
                const bool f = fillable(p.X + 1, py);
                if (f && !trackRight) stack.push_back({p.X + 1, py});
                trackRight = f;
            }
        }
    }
}

// ---- Copies ------------------------------------------------------------------

void TImagingCanvas::CopyRect(const base::TRect& srcRect, TImagingCanvas& destCanvas, std::int32_t destX,
                              std::int32_t destY, TBlendingFactor srcFactor, TBlendingFactor destFactor,
                              TBlendProc proc) {
    // The factors are checked before either image is touched. The destination check has to wait
    // for CurrentImage, which brings FFormatInfo up to date.
    CheckBlendFactors(srcFactor, destFactor);
    TImageData& dst = destCanvas.CurrentImage();
    CheckBlendDestination(destCanvas.FFormatInfo);
    TDrawArea a;
    // Both images have been renewed when the clipping runs. Canvases on one and the same image are
    // allowed, as ClipCopy then reads from a copy.
    if (!ClipCopy(CurrentImage(), dst, srcRect, destX, destY, destCanvas.FClipRect, a)) return;
    detail::BlendRectAt(TPixelPath::Fast, *a.Src, a.SrcX, a.SrcY, a.SrcWidth, a.SrcHeight, dst, a.DstX, a.DstY, proc,
                        srcFactor, destFactor);
}

void TImagingCanvas::DrawBlend(const base::TRect& srcRect, TImagingCanvas& destCanvas, std::int32_t destX,
                               std::int32_t destY, TBlendingFactor srcFactor, TBlendingFactor destFactor) {
    CopyRect(srcRect, destCanvas, destX, destY, srcFactor, destFactor, TBlendProc::Factors);
}

void TImagingCanvas::DrawAlpha(const base::TRect& srcRect, TImagingCanvas& destCanvas, std::int32_t destX,
                               std::int32_t destY) {
    // bfIgnore passes the factor checks of CopyRect, and BlendAlphaOver takes no factors.
    CopyRect(srcRect, destCanvas, destX, destY, bfIgnore, bfIgnore, TBlendProc::AlphaOver);
}

void TImagingCanvas::DrawAdd(const base::TRect& srcRect, TImagingCanvas& destCanvas, std::int32_t destX,
                             std::int32_t destY) {
    CopyRect(srcRect, destCanvas, destX, destY, bfIgnore, bfIgnore, TBlendProc::Additive);
}

void TImagingCanvas::StretchRect(const base::TRect& srcRect, TImagingCanvas& destCanvas, const base::TRect& destRect,
                                 TBlendingFactor srcFactor, TBlendingFactor destFactor, TResizeFilter filter,
                                 TBlendProc proc) {
    CheckBlendFactors(srcFactor, destFactor);
    TImageData& dst = destCanvas.CurrentImage();
    CheckBlendDestination(destCanvas.FFormatInfo);
    TDrawArea a;
    if (!ClipStretch(CurrentImage(), dst, srcRect, destRect, destCanvas.FClipRect, a)) return;
    // Compared after clipping, which may have trimmed both sizes.
    if (a.SrcWidth == a.DstWidth && a.SrcHeight == a.DstHeight) {
        // Equal sizes: every kernel would give the pixel itself back.
        detail::BlendRectAt(TPixelPath::Fast, *a.Src, a.SrcX, a.SrcY, a.SrcWidth, a.SrcHeight, dst, a.DstX, a.DstY,
                            proc, srcFactor, destFactor);
        return;
    }
    const TSamplingKernel& kernel = SamplingKernels[static_cast<std::size_t>(KernelIndexOf(filter))];
    // One list of weighted source positions for each destination column, counted from 0 at the
    // clipped left edge. The vertical table does the same for rows, so the kernel is evaluated
    // once per column and row and not once per pixel.
    const TMappingTable horizontal = BuildMappingTable(0, a.DstWidth, a.SrcX, a.SrcX + a.SrcWidth, a.Src->Width,
                                                       kernel.Radius, kernel.Kernel, false);
    const TMappingTable vertical = BuildMappingTable(0, a.DstHeight, a.SrcY, a.SrcY + a.SrcHeight, a.Src->Height,
                                                     kernel.Radius, kernel.Kernel, false);
    std::int32_t minX = 0, maxX = 0;
    // Finds which source columns the table refers to, which sizes the line buffer in StretchRows.
    // With none there is nothing to draw.
    if (!FindMappingBounds(horizontal, minX, maxX)) return;
    const TStretchJob job{*a.Src,     dst,      a.DstX, a.DstY, a.DstWidth, a.DstHeight,
                          horizontal, vertical, minX,   maxX,   srcFactor,  destFactor};
    WithPixelPair(TPixelPath::Fast, *a.Src, dst, [&](const auto& sp, const auto& dp) {
        WithProc(proc, [&](auto procTag) { StretchRows<decltype(procTag)::value>(job, sp, dp); });
    });
}

void TImagingCanvas::StretchDrawBlend(const base::TRect& srcRect, TImagingCanvas& destCanvas,
                                      const base::TRect& destRect, TBlendingFactor srcFactor,
                                      TBlendingFactor destFactor, TResizeFilter filter) {
    StretchRect(srcRect, destCanvas, destRect, srcFactor, destFactor, filter, TBlendProc::Factors);
}

void TImagingCanvas::StretchDrawAlpha(const base::TRect& srcRect, TImagingCanvas& destCanvas,
                                      const base::TRect& destRect, TResizeFilter filter) {
    StretchRect(srcRect, destCanvas, destRect, bfIgnore, bfIgnore, filter, TBlendProc::AlphaOver);
}

void TImagingCanvas::StretchDrawAdd(const base::TRect& srcRect, TImagingCanvas& destCanvas,
                                    const base::TRect& destRect, TResizeFilter filter) {
    StretchRect(srcRect, destCanvas, destRect, bfIgnore, bfIgnore, filter, TBlendProc::Additive);
}

void detail::BlendRectAt(TPixelPath path, const TImageData& src, std::int32_t srcX, std::int32_t srcY,
                         std::int32_t width, std::int32_t height, TImageData& dst, std::int32_t dstX,
                         std::int32_t dstY, TBlendProc proc, TBlendingFactor srcFactor, TBlendingFactor dstFactor) {
    // Does no clipping: both rectangles must already lie inside their images, and overlapping
    // areas of one image must have been separated beforehand, as pixels are written while later
    // ones are still to be read.
    WithPixelPair(path, src, dst, [&](const auto& sp, const auto& dp) {
        WithProc(proc, [&](auto procTag) {
            for (std::int32_t row = 0; row < height; ++row) {
                const std::uint8_t* s = PixelAt(src, sp.Bpp, srcX, srcY + row);
                std::uint8_t* d = PixelAt(dst, dp.Bpp, dstX, dstY + row);
                for (std::int32_t i = 0; i < width; ++i, s += sp.Bpp, d += dp.Bpp)
                    dp.Write(d, RunProc<decltype(procTag)::value>(sp.Read(s), dp.Read(d), srcFactor, dstFactor));
            }
        });
    });
}

// ---- The fast A8R8G8B8 canvas -------------------------------------------------------

std::unique_ptr<TFastARGB32Canvas> TFastARGB32Canvas::CreateForData(PImageData imageData) {
    return Create<TFastARGB32Canvas>(imageData);
}

// The methods of this class step through rows 4 bytes at a time, which is right for this format
// alone, so the set must not grow without changing them.
TImageFormats TFastARGB32Canvas::GetSupportedFormats() { return TImageFormats{ifA8R8G8B8}; }

TColor32Rec TFastARGB32Canvas::GetPixel32(std::int32_t x, std::int32_t y) const {
    const TImageData& image = *FPData;
    // The image may have been replaced behind the canvas: read only what is there.
    if (image.Format != ifA8R8G8B8 || x < 0 || y < 0 || x >= image.Width || y >= image.Height ||
        image.Bits.size() < static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height) * 4)
        return {};
    const std::uint8_t* p = Scanline(y) + static_cast<std::size_t>(x) * 4;
    // Stored order is B, G, R, A. A position outside the image gives a default colour instead of
    // an error.
    return {p[0], p[1], p[2], p[3]};
}

void TFastARGB32Canvas::SetPixel32(std::int32_t x, std::int32_t y, const TColor32Rec& color) {
    // CurrentImage is not called here, so the recorded clip rectangle may belong to an earlier,
    // larger image; hence the tests against the present size and buffer. Negative positions are
    // already excluded by the clip rectangle.
    const TImageData& image = *FPData;
    if (!Inside(FClipRect, x, y) || image.Format != ifA8R8G8B8 || x >= image.Width || y >= image.Height ||
        image.Bits.size() < static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height) * 4)
        return;
    std::uint8_t* p = Scanline(y) + static_cast<std::size_t>(x) * 4;
    p[0] = color.B;
    p[1] = color.G;
    p[2] = color.R;
    p[3] = color.A;
}

void TFastARGB32Canvas::DrawAlpha(const base::TRect& srcRect, TImagingCanvas& destCanvas, std::int32_t destX,
                                  std::int32_t destY) {
    // The integer blend needs 4-byte A8R8G8B8 pixels on both sides. A destination canvas of
    // another class takes the floating-point way of the base class.
    auto* dest = dynamic_cast<TFastARGB32Canvas*>(&destCanvas);
    if (dest == nullptr) {
        TImagingCanvas::DrawAlpha(srcRect, destCanvas, destX, destY);
        return;
    }
    TImageData& dst = dest->CurrentImage();
    TDrawArea a;
    if (!ClipCopy(CurrentImage(), dst, srcRect, destX, destY, dest->FClipRect, a)) return;
    for (std::int32_t row = 0; row < a.SrcHeight; ++row) {
        const std::uint8_t* s = PixelAt(*a.Src, 4, a.SrcX, a.SrcY + row);
        std::uint8_t* d = PixelAt(dst, 4, a.DstX, a.DstY + row);
        for (std::int32_t i = 0; i < a.SrcWidth; ++i, s += 4, d += 4) BlendAlphaFast(s, d);
    }
}

// Samples the source with fixed-point steps, by nearest pixel or bilinear, and blends with
// BlendAlphaFast. rfLanczos takes the same bilinear path as rfBilinear; other filters or another
// destination class go to the base class.
void TFastARGB32Canvas::StretchDrawAlpha(const base::TRect& srcRect, TImagingCanvas& destCanvas,
                                         const base::TRect& destRect, TResizeFilter filter) {
    auto* dest = dynamic_cast<TFastARGB32Canvas*>(&destCanvas);
    const bool nearest = filter == rfNearest;
    if (dest == nullptr || !(nearest || filter == rfBilinear || filter == rfLanczos)) {
        TImagingCanvas::StretchDrawAlpha(srcRect, destCanvas, destRect, filter);
        return;
    }
    TImageData& dst = dest->CurrentImage();
    TDrawArea a;
    if (!ClipStretch(CurrentImage(), dst, srcRect, destRect, dest->FClipRect, a)) return;
    const std::int32_t sw = a.SrcWidth, sh = a.SrcHeight, dw = a.DstWidth, dh = a.DstHeight;
    // 16.16 steps in 64 bits (a 32-bit product overflows from 32768 source
    // pixels on); every position is kept inside the clipped source.
    const std::int64_t xStep = (static_cast<std::int64_t>(sw) << 16) / dw;
    const std::int64_t yStep = (static_cast<std::int64_t>(sh) << 16) / dh;
    auto pixel = [&](std::int64_t col, std::int64_t row) {
        return PixelAt(*a.Src, 4, a.SrcX + static_cast<std::int32_t>(col), a.SrcY + static_cast<std::int32_t>(row));
    };
    // Position and 16-bit fraction of the bilinear sample for step i; a
    // position before the first pixel is the first pixel.
    auto place = [](std::int64_t step, std::int64_t i, std::int64_t size, std::int64_t& g, std::int64_t& g2,
                    std::uint32_t& frac) {
        // Aligns pixel centres: half a step minus half a source pixel, then one step per pixel.
        // Stretching 2 pixels to 4 gives step 32768: i = 0 falls before the first pixel and uses
        // it, i = 1 lies at 0.25 and i = 2 at 0.75.
        const std::int64_t acc = step / 2 - 32768 + i * step;
        if (acc < 0) {
            g = 0;
            frac = 0;
        } else {
            g = std::min(acc >> 16, size - 1);
            frac = static_cast<std::uint32_t>(acc & 0xFFFF);
        }
        // At the last pixel both neighbours are the same one, so whatever the fraction is, nothing
        // past the clipped source is read.
        g2 = std::min(g + 1, size - 1);
    };
    std::array<std::uint8_t, 4> sample{};
    for (std::int32_t j = 0; j < dh; ++j) {
        std::uint8_t* d = PixelAt(dst, 4, a.DstX, a.DstY + j);
        if (nearest) {
            // Drops the fraction of the position; the minimum keeps the index on the last source
            // row at most.
            const std::int64_t row = std::min<std::int64_t>((j * yStep) >> 16, sh - 1);
            for (std::int32_t i = 0; i < dw; ++i, d += 4)
                BlendAlphaFast(pixel(std::min<std::int64_t>((i * xStep) >> 16, sw - 1), row), d);
            continue;
        }
        std::int64_t gy = 0, gy2 = 0;
        std::uint32_t hy = 0;
        place(yStep, j, sh, gy, gy2, hy);
        const std::uint64_t wy0 = 65536 - hy, wy1 = hy;
        for (std::int32_t i = 0; i < dw; ++i, d += 4) {
            std::int64_t gx = 0, gx2 = 0;
            std::uint32_t hx = 0;
            place(xStep, i, sw, gx, gx2, hx);
            // Taking w00 and w10 as remainders makes the four weights add up to exactly 65536 in
            // spite of the truncated products. An area of one colour therefore keeps its value,
            // and a sample cannot exceed 255.
            const std::uint64_t w01 = (hx * wy0) >> 16, w00 = wy0 - w01;
            const std::uint64_t w11 = (hx * wy1) >> 16, w10 = wy1 - w11;
            const std::uint8_t* p00 = pixel(gx, gy);
            const std::uint8_t* p01 = pixel(gx2, gy);
            const std::uint8_t* p10 = pixel(gx, gy2);
            const std::uint8_t* p11 = pixel(gx2, gy2);
            for (int c = 0; c < 4; ++c)
                sample[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(
                    (w00 * p00[c] + w01 * p01[c] + w10 * p10[c] + w11 * p11[c] + 32768) >> 16);
            BlendAlphaFast(sample.data(), d);
        }
    }
}

void TFastARGB32Canvas::InvertColors() {
    TImageData& image = CurrentImage();
    for (std::int32_t y = FClipRect.Top; y < FClipRect.Bottom; ++y) {
        std::uint8_t* p = PixelAt(image, 4, FClipRect.Left, y);
        for (std::int32_t x = FClipRect.Left; x < FClipRect.Right; ++x, p += 4) {
            // Inverts blue, green and red, so 10 becomes 245, and leaves the alpha byte alone.
            // Only pixels inside the clip rectangle change.
            p[0] = static_cast<std::uint8_t>(~p[0]);
            p[1] = static_cast<std::uint8_t>(~p[1]);
            p[2] = static_cast<std::uint8_t>(~p[2]);
        }
    }
}

// ---- Canvas classes ------------------------------------------------------------------

void TCanvasClassList::Add(TImagingCanvasClass canvasClass) {
    // Null and classes already listed are ignored. Adding a class again does not move it, so its
    // precedence in ForFormat stays the same.
    if (canvasClass != nullptr && std::find(m_classes.begin(), m_classes.end(), canvasClass) == m_classes.end())
        m_classes.push_back(canvasClass);
}

TImagingCanvasClass TCanvasClassList::ForFormat(TImageFormat format) const {
    // Searched from the newest entry back, so a class added later takes precedence for a format
    // that several support. The plain canvas is the answer when none matches, even for a format it
    // does not support itself.
    for (auto it = m_classes.rbegin(); it != m_classes.rend(); ++it)
        if ((*it)->GetSupportedFormats().Contains(format)) return *it;
    return CanvasClassOf<TImagingCanvas>();
}

// Gives read access only; changes go through AddCanvasClass.
const TCanvasClassList& CanvasClassList() { return ProcessCanvasClassList(); }

void AddCanvasClass(TImagingCanvasClass canvasClass) { ProcessCanvasClassList().Add(canvasClass); }

TImagingCanvasClass CanvasClassForFormat(TImageFormat format) { return CanvasClassList().ForFormat(format); }

TImagingCanvasClass CanvasClassForImage(const TImageData& image) { return CanvasClassForFormat(image.Format); }

// Until this has run, the list does not offer the fast canvas and A8R8G8B8 images get whatever
// else matches or the plain one. Calling it again changes nothing, since Add skips duplicates.
void RegisterCanvasClasses() { AddCanvasClass(CanvasClassOf<TFastARGB32Canvas>()); }

}  // namespace imaging
