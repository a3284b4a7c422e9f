#pragma once

// The drawing and filtering canvas over one borrowed image: pixels, lines,
// rectangles, ellipses, flood fill, copies of rectangles between canvases
// (alpha-blended, added or blended by free factors, unscaled or resampled),
// convolution and rank filters, point transforms, histogram and channel
// fills. A process-wide list of canvas classes picks the best class for a
// pixel format.
//
// Rectangles are (Left, Top, Right, Bottom) with Right and Bottom just
// outside, as everywhere in the library. Every operation keeps to the clip
// rectangle, which always lies inside the image.
//
// A canvas never owns its image. When the image is reallocated behind it
// (resized, turned, converted), the canvas reads the image's pixels afresh on
// every call; when the size or the format changed, the next operation first
// runs UpdateCanvasState (which resets the clip rectangle), so a stale clip
// rectangle can never reach outside the pixels.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/geometry.h"
#include "imaging/file_format.h"
#include "imaging/image_data.h"
#include "imaging/image_functions.h"
#include "imaging/resample.h"

namespace imaging {

class TBaseImage;
class TImagingCanvas;

/// A canvas could not be made over the image given, or its image became
/// unusable (freed, broken, or in a format the canvas class does not take).
class EImagingCanvasError : public EImagingError {
public:
    using EImagingError::EImagingError;
};

/// A copy or fill was asked for with blending factors that make no sense or
/// into an indexed image; nothing was drawn.
class EImagingCanvasBlendingError : public EImagingError {
public:
    using EImagingError::EImagingError;
};

enum TFillMode : std::uint8_t { fmSolid, fmClear };
enum TPenMode : std::uint8_t { pmSolid, pmClear };

/// The factors of DrawBlend, StretchDrawBlend and FillRectBlend: each
/// channel becomes S x Fs + D x Fd (S the source, D the destination pixel).
/// bfSrcColor and bfOneMinusSrcColor are destination factors only,
/// bfDstColor and bfOneMinusDstColor source factors only. bfIgnore leaves
/// its term unscaled (factor 1); the copies that take no factors pass it.
enum TBlendingFactor : std::uint8_t {
    bfIgnore,
    bfZero,
    bfOne,
    bfSrcAlpha,
    bfOneMinusSrcAlpha,
    bfDstAlpha,
    bfOneMinusDstAlpha,
    bfSrcColor,
    bfOneMinusSrcColor,
    bfDstColor,
    bfOneMinusDstColor,
};

/// A 3 x 3 convolution: weights row by row, the divisor (below 2 means 1)
/// and a bias added to each colour channel afterwards (0..1 scale).
struct TConvolutionFilter3x3 {
    std::array<std::int32_t, 9> Kernel{};
    std::int32_t Divisor = 1;
    float Bias = 0.0f;
};

/// The same with a 5 x 5 kernel.
struct TConvolutionFilter5x5 {
    std::array<std::int32_t, 25> Kernel{};
    std::int32_t Divisor = 1;
    float Bias = 0.0f;
};

/// A colour in, a colour out, three free parameters.
using TPointTransformFunction = TColorFPRec (*)(const TColorFPRec& pixel, float param1, float param2, float param3);
using TDynFPPixelArray = std::vector<TColorFPRec>;
/// Picks the result of a rank filter from the neighbourhood (row by row,
/// never empty); it may reorder the array.
using TSelectPixelFunction = TColorFPRec (*)(TDynFPPixelArray& pixels);
/// One counter per 8-bit channel value.
using THistogramArray = std::array<std::int32_t, 256>;

// ---- Pixel procedures of the copies ----
// D is the destination pixel, S the source; the result is written through
// the destination format's float setter (rounded and clamped there).

/// Per channel (alpha too) S x Fs + D x Fd. Factors are not checked here.
TColorFPRec BlendByFactors(const TColorFPRec& src, const TColorFPRec& dst, TBlendingFactor srcFactor,
                           TBlendingFactor dstFactor);
/// S over D: alpha S.A + D.A - S.A x D.A, colours mixed by S.A over that.
TColorFPRec BlendAlphaOver(const TColorFPRec& src, const TColorFPRec& dst);
/// Each of the four channels S + D.
TColorFPRec BlendAdditive(const TColorFPRec& src, const TColorFPRec& dst);

// ---- Point transforms (alpha copied unless said otherwise) ----

/// C x param1 + param2: contrast scales from black.
TColorFPRec ContrastBrightnessTransform(const TColorFPRec& pixel, float param1, float param2, float param3);
/// Red, green, blue to the powers 1/param1, 1/param2, 1/param3; where the
/// power has no real value (a negative channel) the channel becomes 0.
TColorFPRec GammaTransform(const TColorFPRec& pixel, float param1, float param2, float param3);
/// C := 1 - C.
TColorFPRec InvertTransform(const TColorFPRec& pixel, float param1, float param2, float param3);
/// Red, green, blue := 1 when at or above param1, param2, param3, else 0.
TColorFPRec ThresholdTransform(const TColorFPRec& pixel, float param1, float param2, float param3);
/// C := 0 at or below the black point param1, else ((C - black) / (white -
/// black)) to the power param3; values above white are left to the setter's
/// clamp, and a power without real value (white below black) gives 0.
TColorFPRec LevelsTransform(const TColorFPRec& pixel, float param1, float param2, float param3);
/// C := C x alpha.
TColorFPRec PremultiplyTransform(const TColorFPRec& pixel, float param1, float param2, float param3);
/// C := C / alpha, 0 when alpha is 0.
TColorFPRec UnpremultiplyTransform(const TColorFPRec& pixel, float param1, float param2, float param3);

// ---- Rank selectors ----

/// The pixel at index count / 2 of the pixels sorted by intensity (0.299 R
/// + 0.587 G + 0.114 B) with a quicksort; the array is left as it was.
TColorFPRec PickMedianPixel(TDynFPPixelArray& pixels);
/// The first pixel of the lowest intensity.
TColorFPRec PickMinPixel(TDynFPPixelArray& pixels);
/// The first pixel of the highest intensity.
TColorFPRec PickMaxPixel(TDynFPPixelArray& pixels);

namespace detail {
/// Which pixel procedure a copy runs.
enum class TBlendProc : std::uint8_t { Factors, AlphaOver, Additive };
}  // namespace detail

// ---- Canvas classes ----

/// A canvas class as a value: the formats it takes and how to make one.
struct TImagingCanvasClassInfo {
    TImageFormats (*GetSupportedFormats)();
    std::unique_ptr<TImagingCanvas> (*CreateForData)(PImageData imageData);
};
using TImagingCanvasClass = const TImagingCanvasClassInfo*;

/// The class value of canvas class T.
template <class T>
constexpr TImagingCanvasClass CanvasClassOf();

/// The canvas. Make one with CreateForData (or Create<T> for a derived
/// class); the factory checks the image and finishes set-up after
/// construction, so virtual methods see the whole object. One thread at a
/// time.
class TImagingCanvas {
protected:
    /// Only the factory makes canvases, so none skips the image checks.
    class TCreateKey {
        friend class TImagingCanvas;
        TCreateKey() = default;
    };

public:
    /// Derived classes take the key and pass it on; they are made by Create<T>.
    explicit TImagingCanvas(TCreateKey key);
    virtual ~TImagingCanvas() = default;
    TImagingCanvas(const TImagingCanvas&) = delete;
    TImagingCanvas& operator=(const TImagingCanvas&) = delete;

    /// A canvas of class T over the image: pen width 1, opaque white pen,
    /// opaque black fill, solid modes, clip rectangle the whole image. Raises
    /// EImagingCanvasError for a nullptr, an invalid image, or a format
    /// outside T::GetSupportedFormats(). The canvas borrows the image, which
    /// must outlive it.
    template <class T>
    static std::unique_ptr<T> Create(PImageData imageData) {
        std::unique_ptr<T> canvas = std::make_unique<T>(TCreateKey{});
        static_cast<TImagingCanvas&>(*canvas).FinishCreate(imageData, T::GetSupportedFormats());
        return canvas;
    }
    /// Create<TImagingCanvas>.
    static std::unique_ptr<TImagingCanvas> CreateForData(PImageData imageData);
    /// Over the record of an image object.
    static std::unique_ptr<TImagingCanvas> CreateForImage(TBaseImage& image);
    /// Every ordinary format (ids 10..199): none of the block-compressed or
    /// special ones.
    static TImageFormats GetSupportedFormats();

    // ---- Single pixels ----
    /// The pixel's colour; a point outside the image reads as 0.
    virtual TColor32Rec GetPixel32(std::int32_t x, std::int32_t y) const;
    virtual TColorFPRec GetPixelFP(std::int32_t x, std::int32_t y) const;
    /// Writes the pixel when it lies inside the clip rectangle.
    virtual void SetPixel32(std::int32_t x, std::int32_t y, const TColor32Rec& color);
    virtual void SetPixelFP(std::int32_t x, std::int32_t y, const TColorFPRec& color);

    /// Sets the pixels x1..x2 (both included, any order) of row y, clipped,
    /// to the native pixel bytes at color. bytesPerPixel is the size of the
    /// colour; one shorter than the image's pixel writes nothing.
    virtual void FillHorzSpan(std::int32_t x1, std::int32_t x2, std::int32_t y, const std::uint8_t* color,
                              std::int32_t bytesPerPixel);
    /// Takes over the image's present size and format: clip rectangle the
    /// whole image, format row fetched again. Call it after changing the
    /// image behind the canvas (operations also do it when they notice).
    virtual void UpdateCanvasState();
    /// Clip rectangle := the whole image.
    void ResetClipRect();

    // ---- Drawing: pen for lines and outlines, fill for areas ----
    /// Fills the whole image with the fill colour, ignoring clip and fill mode.
    void Clear();
    /// Columns min(x1, x2) .. max(x1, x2) - 1, PenWidth rows centred on y.
    virtual void HorzLine(std::int32_t x1, std::int32_t x2, std::int32_t y);
    /// Rows min(y1, y2) .. max(y1, y2) - 1, PenWidth columns centred on x.
    virtual void VertLine(std::int32_t x, std::int32_t y1, std::int32_t y2);
    /// Both end points included; a thick pen draws PenWidth parallel lines.
    virtual void Line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
    /// The outline of rect with the pen (a one-pixel pen covers exactly the
    /// edge pixels of rect).
    void FrameRect(const base::TRect& rect);
    /// rect (clipped) with the fill colour; nothing with fmClear.
    virtual void FillRect(const base::TRect& rect);
    /// rect (clipped) blended with the fill colour as the source.
    void FillRectBlend(const base::TRect& rect, TBlendingFactor srcFactor, TBlendingFactor dstFactor);
    /// FillRect, then FrameRect.
    void Rectangle(const base::TRect& rect);
    /// The ellipse inscribed in rect, Right and Bottom included: filled
    /// with the fill colour unless fmClear, outlined one pixel wide with the
    /// pen colour whatever the pen mode and width.
    void Ellipse(const base::TRect& rect);
    /// Fills the 4-connected region around (x, y) with FillColor32: the
    /// pixels of the seed's colour, or in boundary mode every pixel that is
    /// neither FillColor32 nor PenColor32. Each pixel is filled at most once,
    /// so the fill ends even when the stored fill colour still counts as
    /// fillable.
    void FloodFill(std::int32_t x, std::int32_t y, bool boundaryFillMode = false);

    // ---- Copies onto another canvas ----
    // srcRect of this canvas's image (clipped to the image) goes to
    // destCanvas, clipped to its clip rectangle; cutting one side moves the
    // other alike. The destination must not be indexed. Source and
    // destination may be the same image: the source is read as it was
    // before the copy.

    /// Each pixel D := S x srcFactor + D x destFactor per channel (alpha
    /// too), with the top-left of srcRect at (destX, destY). Raises
    /// EImagingCanvasBlendingError, before drawing anything, for a source
    /// factor bfSrcColor or bfOneMinusSrcColor, a destination factor
    /// bfDstColor or bfOneMinusDstColor, or an indexed destination (checked
    /// in that order).
    void DrawBlend(const base::TRect& srcRect, TImagingCanvas& destCanvas, std::int32_t destX, std::int32_t destY,
                   TBlendingFactor srcFactor, TBlendingFactor destFactor);
    /// Source over destination by the source's alpha (BlendAlphaOver): an
    /// opaque source replaces, a transparent one leaves the destination.
    virtual void DrawAlpha(const base::TRect& srcRect, TImagingCanvas& destCanvas, std::int32_t destX,
                           std::int32_t destY);
    /// Source plus destination, every channel, saturating in 8-bit formats.
    void DrawAdd(const base::TRect& srcRect, TImagingCanvas& destCanvas, std::int32_t destX, std::int32_t destY);
    /// As DrawBlend, with srcRect resampled to the size of destRect by the
    /// filter's kernel (nearest, linear, Catmull-Rom, Lanczos). Equal sizes
    /// after clipping copy unfiltered.
    void StretchDrawBlend(const base::TRect& srcRect, TImagingCanvas& destCanvas, const base::TRect& destRect,
                          TBlendingFactor srcFactor, TBlendingFactor destFactor, TResizeFilter filter);
    virtual void StretchDrawAlpha(const base::TRect& srcRect, TImagingCanvas& destCanvas,
                                  const base::TRect& destRect, TResizeFilter filter);
    void StretchDrawAdd(const base::TRect& srcRect, TImagingCanvas& destCanvas, const base::TRect& destRect,
                        TResizeFilter filter);

    // ---- Filters and point transforms, inside the clip rectangle ----
    // Neighbourhoods are read from the pixels as they were before the
    // filter, clamped into the clip rectangle (nothing outside it is read).

    /// Convolution with kernelSize x kernelSize weights at kernel (row by
    /// row; kernelSize below 1 leaves an empty sum, so the colours become
    /// the bias). Colour channels := sum / divisor + bias (a divisor below 2
    /// divides by 1), alpha kept; with clampChannels all four are clamped
    /// into 0..1 (NaN gives 1).
    virtual void ApplyConvolution(const std::int32_t* kernel, std::int32_t kernelSize, std::int32_t divisor,
                                  float bias = 0.0f, bool clampChannels = true);
    void ApplyConvolution3x3(const TConvolutionFilter3x3& filter);
    void ApplyConvolution5x5(const TConvolutionFilter5x5& filter);
    /// Each pixel := selectFunc of its filterSize x filterSize neighbourhood
    /// (all four channels). A size below 1 does nothing; an even size
    /// reaches one pixel further up and left than down and right.
    void ApplyNonLinearFilter(std::int32_t filterSize, TSelectPixelFunction selectFunc);
    void ApplyMedianFilter(std::int32_t filterSize);
    void ApplyMinFilter(std::int32_t filterSize);
    void ApplyMaxFilter(std::int32_t filterSize);
    /// Each pixel := transform(pixel, param1, param2, param3).
    void PointTransform(TPointTransformFunction transform, float param1, float param2, float param3);
    /// C x (1 + contrast / 100) + brightness / 100.
    void ModifyContrastBrightness(float contrast, float brightness);
    void GammaCorection(float red, float green, float blue);
    virtual void InvertColors();
    void Threshold(float red, float green, float blue);
    void AdjustColorLevels(float blackPoint, float whitePoint, float midPoint);
    void PremultiplyAlpha();
    void UnPremultiplyAlpha();
    /// Counts the 8-bit channels of the clip rectangle's pixels; Gray by
    /// round(0.299 R + 0.587 G + 0.114 B).
    void GetHistogram(THistogramArray& red, THistogramArray& green, THistogramArray& blue, THistogramArray& alpha,
                      THistogramArray& gray);
    /// Sets channel channelId (0 blue, 1 green, 2 red, 3 alpha) of every
    /// pixel; any other id changes nothing.
    void FillChannel(std::int32_t channelId, std::uint8_t newChannelValue);
    void FillChannelFP(std::int32_t channelId, float newChannelValue);

    // ---- State ----
    std::uint32_t PenColor32() const { return FPenColor32; }
    /// $AARRGGBB; the floating-point pen colour follows.
    void SetPenColor32(std::uint32_t value);
    const TColorFPRec& PenColorFP() const { return FPenColorFP; }
    void SetPenColorFP(const TColorFPRec& value);
    TPenMode PenMode() const { return FPenMode; }
    void SetPenMode(TPenMode value) { FPenMode = value; }
    std::int32_t PenWidth() const { return FPenWidth; }
    /// Clamped to 0..256.
    void SetPenWidth(std::int32_t value);
    std::uint32_t FillColor32() const { return FFillColor32; }
    void SetFillColor32(std::uint32_t value);
    const TColorFPRec& FillColorFP() const { return FFillColorFP; }
    void SetFillColorFP(const TColorFPRec& value);
    TFillMode FillMode() const { return FFillMode; }
    void SetFillMode(TFillMode value) { FFillMode = value; }
    const base::TRect& ClipRect() const { return FClipRect; }
    /// Corners ordered, then cut to the image.
    void SetClipRect(const base::TRect& value);
    /// The format row taken at the last state update.
    const TImageFormatInfo& FormatInfo() const { return FFormatInfo; }
    /// False when the image changed size or format since the last state update.
    bool Valid() const;
    /// The image drawn on.
    TImageData& ImageData() const { return *FPData; }

protected:
    /// Runs once the object is complete, at the end of Create: derived
    /// classes take what they need from the image here.
    virtual void CanvasCreated() {}
    /// Brings the copied state up to date with the image (UpdateCanvasState
    /// when its size or format changed) and answers it. Raises
    /// EImagingCanvasError when the image is no longer valid or no longer in
    /// a format of this class. Every operation that walks pixels calls it
    /// first; derived classes that read FClipRect and FFormatInfo should too.
    TImageData& CurrentImage();
    /// The colour as the image's own pixel bytes (nearest palette entry for
    /// indexed images).
    std::array<std::uint8_t, 16> NativeColor(const TColorFPRec& color) const;

    std::int32_t FDataSizeOnUpdate = 0;
    PImageData FPData = nullptr;
    /// Always inside (0, 0, Width, Height) of the image at the last update.
    base::TRect FClipRect;
    TColorFPRec FPenColorFP;
    std::uint32_t FPenColor32 = 0;
    TPenMode FPenMode = pmSolid;
    std::int32_t FPenWidth = 1;
    TColorFPRec FFillColorFP;
    std::uint32_t FFillColor32 = 0;
    TFillMode FFillMode = fmSolid;
    TImageFormatInfo FFormatInfo;

private:
    void FinishCreate(PImageData imageData, const TImageFormats& supportedFormats);
    void CopyRect(const base::TRect& srcRect, TImagingCanvas& destCanvas, std::int32_t destX, std::int32_t destY,
                  TBlendingFactor srcFactor, TBlendingFactor destFactor, detail::TBlendProc proc);
    void StretchRect(const base::TRect& srcRect, TImagingCanvas& destCanvas, const base::TRect& destRect,
                     TBlendingFactor srcFactor, TBlendingFactor destFactor, TResizeFilter filter,
                     detail::TBlendProc proc);
    void PlotNative(std::int32_t x, std::int32_t y, const std::uint8_t* native);

    TImageFormats FSupportedFormats;
    // The image's shape at the last update; a change means the copied state is stale.
    std::int32_t FWidthOnUpdate = 0;
    std::int32_t FHeightOnUpdate = 0;
    TImageFormat FFormatOnUpdate = ifUnknown;
    /// Set while a thick line draws its parallel copies.
    bool FLineRecursion = false;
};

/// The canvas for A8R8G8B8 images: direct 32-bit pixel access and alpha
/// copies in 8-bit integer arithmetic when the destination is one too.
class TFastARGB32Canvas : public TImagingCanvas {
public:
    explicit TFastARGB32Canvas(TCreateKey key) : TImagingCanvas(key) {}
    static std::unique_ptr<TFastARGB32Canvas> CreateForData(PImageData imageData);
    /// Exactly A8R8G8B8.
    static TImageFormats GetSupportedFormats();

    TColor32Rec GetPixel32(std::int32_t x, std::int32_t y) const override;
    void SetPixel32(std::int32_t x, std::int32_t y, const TColor32Rec& color) override;
    /// With a fast destination: an opaque source pixel replaces, a
    /// transparent one leaves the destination; partial alpha is mixed with
    /// 8-bit weights (within 1 of the floating-point blend).
    void DrawAlpha(const base::TRect& srcRect, TImagingCanvas& destCanvas, std::int32_t destX,
                   std::int32_t destY) override;
    /// With a fast destination and any filter but rfBicubic: 16.16 fixed-
    /// point stepping, nearest or bilinear (rfLanczos too), then as DrawAlpha.
    void StretchDrawAlpha(const base::TRect& srcRect, TImagingCanvas& destCanvas, const base::TRect& destRect,
                          TResizeFilter filter) override;
    /// The complement of blue, green and red; alpha kept.
    void InvertColors() override;

protected:
    /// Row y of the image as it is now (never a pointer kept from before a
    /// reallocation).
    std::uint8_t* Scanline(std::int32_t y) const {
        return FPData->Bits.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(FPData->Width) * 4;
    }
};

namespace detail {

template <class T>
std::unique_ptr<TImagingCanvas> CreateCanvasOf(PImageData imageData) {
    return TImagingCanvas::Create<T>(imageData);
}

template <class T>
inline constexpr TImagingCanvasClassInfo kCanvasClassInfo{&T::GetSupportedFormats, &CreateCanvasOf<T>};

}  // namespace detail

template <class T>
constexpr TImagingCanvasClass CanvasClassOf() {
    return &detail::kCanvasClassInfo<T>;
}

/// An ordered list of canvas classes: the most recently added class that
/// takes a format wins it.
class TCanvasClassList {
public:
    /// Appends the class unless it is listed already.
    void Add(TImagingCanvasClass canvasClass);
    /// The last added class whose formats hold format; TImagingCanvas when none does.
    TImagingCanvasClass ForFormat(TImageFormat format) const;
    std::int32_t Count() const { return static_cast<std::int32_t>(m_classes.size()); }

private:
    std::vector<TImagingCanvasClass> m_classes;
};

/// The process's list, filled by RegisterCanvasClasses at start-up and only
/// read afterwards.
const TCanvasClassList& CanvasClassList();
/// Adds a class to the process's list; only before workers start.
void AddCanvasClass(TImagingCanvasClass canvasClass);
/// The best class for the format (TFastARGB32Canvas for A8R8G8B8 once the
/// library is initialised, else TImagingCanvas).
TImagingCanvasClass CanvasClassForFormat(TImageFormat format);
TImagingCanvasClass CanvasClassForImage(const TImageData& image);
/// Registers the library's own canvas classes. Run once by InitImagingLibrary.
void RegisterCanvasClasses();

namespace detail {

/// How a pixel loop reads and writes: through inline code for the 8-bit
/// layouts, or through the format row's accessors (the reference).
enum class TPixelPath { Fast, Generic };

/// ApplyConvolution over clip of image (clip inside the image) on the given path.
void ApplyConvolutionAt(TPixelPath path, TImageData& image, const base::TRect& clip, const std::int32_t* kernel,
                        std::int32_t kernelSize, std::int32_t divisor, float bias, bool clampChannels);
/// PointTransform over clip of image on the given path.
void PointTransformAt(TPixelPath path, TImageData& image, const base::TRect& clip, TPointTransformFunction transform,
                      float param1, float param2, float param3);
/// The unscaled rectangle copy of the canvases on the given path; the
/// rectangles are clipped and inside their images, src is not dst.
void BlendRectAt(TPixelPath path, const TImageData& src, std::int32_t srcX, std::int32_t srcY, std::int32_t width,
                 std::int32_t height, TImageData& dst, std::int32_t dstX, std::int32_t dstY, TBlendProc proc,
                 TBlendingFactor srcFactor, TBlendingFactor dstFactor);

}  // namespace detail

}  // namespace imaging
