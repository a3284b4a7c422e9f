#include "app/filters/advanced_filters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "app/common/translatable.h"
#include "app/common/unit_functions.h"
#include "base/strings.h"
#include "imaging/canvas_pixels.h"
#include "imaging/format_conversion.h"
#include "imaging/format_registry.h"
#include "imaging/image_functions.h"
#include "imaging/pixel_access.h"
#include "platform/files.h"

namespace app {

namespace {

using imaging::TColorFPRec;
using imaging::TImageData;
using imaging::detail::PixelAt;

constexpr std::int32_t kMaxFloodFills = 100;

std::int32_t Sat32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Halves to even, as every rounding of the filters.
std::int64_t RoundEven(double v) { return static_cast<std::int64_t>(std::nearbyint(v)); }

// Blended copies cannot write into an indexed image: it becomes A8R8G8B8
// first, as a copy with alpha needs anyway.
void MakeBlendable(TKvrImagingCanvas& canvas) {
    TImageData& image = canvas.Image();
    if (!imaging::GetFormatInfo(image.Format)->IsIndexed) return;
    if (!imaging::ConvertImageFormat(image, imaging::ifA8R8G8B8))
        throw imaging::EImagingError("The image could not be converted for a frame");
    canvas.UpdateCanvasState();
}

void MakeARGB(TKvrImagingCanvas& canvas) {
    TImageData& image = canvas.Image();
    if (image.Format == imaging::ifA8R8G8B8) return;
    if (!imaging::ConvertImageFormat(image, imaging::ifA8R8G8B8))
        throw imaging::EImagingError("The image could not be converted to A8R8G8B8");
    canvas.UpdateCanvasState();
}

// ---- Centre focus ----------------------------------------------------------------

// The focus kernel's taps that weigh anything, by index in the 5 x 5
// neighbourhood (row by row); every weight is 3 but the centre's.
constexpr std::array<std::size_t, 13> kFocusTaps = {2, 6, 7, 8, 10, 11, 12, 13, 14, 16, 17, 18, 22};
constexpr std::size_t kFocusCentre = 12;
constexpr float kFocusWeight = 3.0f;
// The twelve outer weights.
constexpr std::int64_t kFocusRing = 36;

float ClampUnit(float v) {
    if (std::isnan(v)) return 1.0f;
    return std::clamp(v, 0.0f, 1.0f);
}

// Where the focus lies in a w x h image and how fast the softening grows.
struct TFocus {
    double Fx, Fy;
    std::int64_t Diagonal, Radius;
    std::int32_t Intensity;
    bool ShowCircle;

    TFocus(std::int32_t w, std::int32_t h, const TCenterFocusParams& p)
        : Fx(static_cast<double>(w) * p.PosH / 100 + w / 2),
          Fy(static_cast<double>(h) * p.PosV / 100 + h / 2),
          Diagonal(RoundEven(std::sqrt(static_cast<double>(w) * w + static_cast<double>(h) * h))),
          Radius(static_cast<std::int64_t>(p.SizHV) * Diagonal / 100),
          Intensity(std::clamp(p.Intensity, -100, 100)),
          ShowCircle(p.ShowFocusCircle) {}

    std::int64_t Distance(std::int32_t x, std::int32_t y) const {
        const double dx = x - Fx, dy = y - Fy;
        return RoundEven(std::sqrt(dx * dx + dy * dy));
    }
    /// Whether a pixel at that distance changes at all.
    bool Changes(std::int64_t g) const { return g > Radius || (ShowCircle && g == Radius); }

    /// The result from the neighbourhood s (25 entries; only the taps and
    /// the centre are read).
    TColorFPRec Result(const TColorFPRec* s, std::int64_t g) const {
        const TColorFPRec& self = s[kFocusCentre];
        if (ShowCircle && g == Radius) return {1.0f - self.B, 1.0f - self.G, 1.0f - self.R, self.A};
        if (g <= Radius) return self;
        // The centre weight falls from 300 with the distance beyond the
        // circle; the floor keeps the divisor at 10 or more.
        const double t =
            300.0 - static_cast<double>((g - Radius) * 4000) / static_cast<double>(Diagonal) * (Intensity + 300) / 300;
        const std::int64_t m = std::max(RoundEven(t), RoundEven(-Intensity / 4.0 - 1));
        const std::int64_t divisor = kFocusRing + m;
        const float factor = divisor > 1 ? 1.0f / static_cast<float>(divisor) : 1.0f;
        const auto centre = static_cast<float>(m);
        float b = 0.0f, gr = 0.0f, r = 0.0f;
        for (std::size_t k : kFocusTaps) {
            const float w = k == kFocusCentre ? centre : kFocusWeight;
            b = b + w * s[k].B;
            gr = gr + w * s[k].G;
            r = r + w * s[k].R;
        }
        return {ClampUnit(b * factor + 0.0f), ClampUnit(gr * factor + 0.0f), ClampUnit(r * factor + 0.0f),
                ClampUnit(self.A)};
    }
};

TCenterFocusParams FocusParams(const TCustomFilterData& data, const TFilterEnvironment& environment) {
    return {data.intensity, data.PosH, data.PosV, data.SizHV, environment.ShowFocusCircle};
}

// ---- Position and size ------------------------------------------------------------

void PositionAndSize(TKvrImagingCanvas& canvas, const TCustomFilterData& data) {
    TImageData& image = canvas.Image();
    const std::int32_t w = image.Width, h = image.Height;
    TScratchCanvas t(w, h);
    t.Canvas->SetFillColor32(0);
    t.Canvas->Clear();
    // The picture at SizHV percent, centred PosH and PosV percent of the
    // sides away from the middle. Sizing the whole span (and not twice a
    // rounded half) keeps an odd side whole at 100 percent.
    const std::int64_t sizeW = RoundEven(static_cast<double>(w) * data.SizHV / 100);
    const std::int64_t sizeH = RoundEven(static_cast<double>(h) * data.SizHV / 100);
    const std::int64_t cx = static_cast<std::int64_t>(w) * data.PosH / 100 + w / 2;
    const std::int64_t cy = static_cast<std::int64_t>(h) * data.PosV / 100 + h / 2;
    const std::int64_t left = cx - sizeW / 2, top = cy - sizeH / 2;
    canvas.StretchDrawAdd(base::Rect(0, 0, w, h), *t.Canvas,
                          base::Rect(Sat32(left), Sat32(top), Sat32(left + sizeW), Sat32(top + sizeH)),
                          imaging::rfBilinear);
    // The image, cleared to transparent black, takes the scratch picture
    // added onto it: that is the scratch picture itself.
    void* const tag = image.Tag;
    image = std::move(t.Image);
    image.Tag = tag;
    canvas.UpdateCanvasState();
}

// ---- Frames ---------------------------------------------------------------------------

void SimpleFrame(TKvrImagingCanvas& canvas, const TCustomFilterData& data) {
    if (data.frametype > ftCircle) return;
    const TImageData& image = canvas.Image();
    const std::int32_t w = image.Width, h = image.Height;
    TScratchCanvas t(w, h);
    t.Canvas->SetPenMode(imaging::pmSolid);
    const float red = static_cast<float>(data.color & 0xFFu) * imaging::kOneDiv255;
    const float green = static_cast<float>((data.color >> 8) & 0xFFu) * imaging::kOneDiv255;
    const float blue = static_cast<float>((data.color >> 16) & 0xFFu) * imaging::kOneDiv255;
    const auto strength = static_cast<float>(data.intensity + 100);
    auto pen = [&](float fraction) { t.Canvas->SetPenColorFP({blue, green, red, fraction * strength / 100.0f}); };

    if (data.frametype == ftRectangle) {
        // Outlines from the inside out, the outermost the most opaque.
        t.Canvas->SetPenWidth(1);
        const std::int64_t b = RoundEven(static_cast<double>(data.width) * std::min(w, h) / 200);
        for (std::int64_t n = b - 2; n >= 0; --n) {
            pen(1.01f - static_cast<float>(n) / static_cast<float>(b - 1));
            t.Canvas->Rectangle(base::Rect(Sat32(n), Sat32(n), Sat32(w - n), Sat32(h - n)));
        }
    } else {
        // Rings from the inner ellipse to beyond the corners, each more
        // opaque than the one inside it.
        t.Canvas->SetPenWidth(2);
        const std::int64_t cx = w / 2, cy = h / 2;
        std::int64_t ex = cx - RoundEven(static_cast<double>(data.width) * w / 200) + 1;
        std::int64_t ey = cy - RoundEven(static_cast<double>(data.width) * h / 200) + 1;
        if (data.frametype == ftCircle) ex = ey = std::min(ex, ey);
        const std::int64_t r = RoundEven(std::sqrt(static_cast<double>(cx * cx + cy * cy))) + 1;
        const std::int64_t span = data.frametype == ftCircle ? std::max(r - ex, r - ey) : std::min(r - ex, r - ey);
        const std::int64_t steps = std::max(r - ex, r - ey);
        for (std::int64_t i = 0; i <= steps; ++i, ++ex, ++ey) {
            // No span (a picture one pixel high): every ring at full strength.
            pen(span == 0 ? 1.0f : static_cast<float>(i) / static_cast<float>(span));
            t.Canvas->Ellipse(base::Rect(Sat32(cx - ex), Sat32(cy - ey), Sat32(cx + ex), Sat32(cy + ey)));
        }
    }
    MakeBlendable(canvas);
    t.Canvas->DrawAlpha(base::Rect(0, 0, w, h), canvas, 0, 0);
}

void TemplateFrame(TKvrImagingCanvas& canvas, const TCustomFilterData& data, const TFilterEnvironment& environment) {
    const std::string& name = data.template_name;
    const std::string folder = environment.FramesFolder.empty() ? FramesFolder() : environment.FramesFolder;
    // A stored name is a file of the frames folder and nothing else.
    if (!IsPlainTemplateName(name) || !platform::FileExists(folder + name)) {
        if (environment.Report) environment.Report(std::string(N_("Template not found")) + ": " + name);
        return;
    }
    TImageData frame;
    try {
        if (!imaging::LoadImageFromFile(folder + name, frame)) return;
    } catch (const std::exception&) {
        return;  // a template that cannot be loaded leaves the image as it is
    }
    if (frame.Format != imaging::ifA8R8G8B8 && !imaging::ConvertImageFormat(frame, imaging::ifA8R8G8B8)) return;
    auto frameCanvas = TKvrImagingCanvas::CreateForData(&frame);
    // An opaque centre colour is the window of the frame: its region, and
    // with centeronly off every other region of exactly that colour, turns
    // transparent.
    std::int32_t x = frame.Width / 2, y = frame.Height / 2;
    const imaging::TColor32Rec centre = frameCanvas->GetPixel32(x, y);
    if (centre.A == 255) {
        for (std::int32_t i = 0; i < kMaxFloodFills; ++i) {
            frameCanvas->FloodFillTransparency(x, y, data.tolerance);
            if (data.centeronly || !frameCanvas->FindColor(centre.Color(), x, y)) break;
        }
    }
    const TImageData& image = canvas.Image();
    const std::int32_t w = image.Width, h = image.Height;
    MakeBlendable(canvas);
    frameCanvas->StretchDrawAlpha(base::Rect(0, 0, frame.Width, frame.Height), canvas, base::Rect(0, 0, w, h),
                                  imaging::rfBilinear);
}

}  // namespace

TScratchCanvas::TScratchCanvas(std::int32_t w, std::int32_t h) {
    if (!imaging::CreateImageData(w, h, imaging::ifA8R8G8B8, Image))
        throw imaging::EImagingError("Cannot make a " + std::to_string(w) + " x " + std::to_string(h) +
                                     " scratch image");
    Canvas = TKvrImagingCanvas::CreateForData(&Image);
    Canvas->SetFillMode(imaging::fmClear);
    Canvas->SetFillColor32(0x00FFFFFFu);
    Canvas->Clear();
}

void ApplyGeometryFilter(TKvrImagingCanvas& Canvas, const TCustomFilterData& Data,
                         const TCustomFilterType& FilterType) {
    if (FilterType.tp == TFilterKind::PositionAndSize) {
        PositionAndSize(Canvas, Data);
    } else if (FilterType.tp == TFilterKind::Rotate) {
        // The turned copies lie on a transparent background, which needs alpha.
        MakeARGB(Canvas);
        DrawRotatedCopies(Canvas, Data.rotnum, -Data.angle);
        Canvas.UpdateCanvasState();
    }
}

void ApplyFrameFilter(TKvrImagingCanvas& Canvas, const TCustomFilterData& Data, const TCustomFilterType& FilterType,
                      const TFilterEnvironment& Environment) {
    if (FilterType.tp == TFilterKind::SimpleFrame)
        SimpleFrame(Canvas, Data);
    else if (FilterType.tp == TFilterKind::TemplateFrame)
        TemplateFrame(Canvas, Data, Environment);
}

void DrawRotatedCopies(TKvrImagingCanvas& Canvas, std::int32_t Count, float Angle) {
    TImageData& image = Canvas.Image();
    const std::int32_t w = image.Width, h = image.Height;
    TImageData kept;
    if (!imaging::CloneImageData(image, kept)) throw imaging::EImagingError("The image could not be copied");
    Canvas.SetFillColor32(0);
    Canvas.Clear();
    float angle = 0.0f;
    for (std::int32_t i = 0; i < Count; ++i) {
        TImageData copy;
        if (!imaging::CloneImageData(kept, copy)) throw imaging::EImagingError("The image could not be copied");
        angle = angle + Angle;
        imaging::RotateImage(copy, angle);
        // The turned copy is larger; its middle goes over the image.
        const std::int32_t dx = (copy.Width - w) / 2, dy = (copy.Height - h) / 2;
        TKvrImagingCanvas::CreateForData(&copy)->DrawAlpha(base::Rect(dx, dy, w + dx, h + dy), Canvas, 0, 0);
    }
}

void ApplyCenterFocus(TKvrImagingCanvas& Canvas, const TCustomFilterData& Data, const TFilterEnvironment& Environment) {
    TImageData& image = Canvas.Image();
    const base::TRect clip = Canvas.ClipRect();
    if (clip.Width() <= 0 || clip.Height() <= 0) return;
    TImageData copy;
    if (!imaging::CloneImageData(image, copy)) throw imaging::EImagingError("The image could not be copied");
    const TCenterFocusParams params = FocusParams(Data, Environment);
    const TFocus focus(copy.Width, copy.Height, params);
    // The same results as ApplyNonLinearFilterX with CenterFocusPixel: the
    // distance comes first, pixels inside the circle stay as they are, and
    // only the taps that weigh anything are read, through column indices
    // clamped once for the whole pass.
    std::vector<std::int32_t> columns(static_cast<std::size_t>(clip.Width()) + 4);
    for (std::size_t i = 0; i < columns.size(); ++i)
        columns[i] = std::clamp(clip.Left + static_cast<std::int32_t>(i) - 2, clip.Left, clip.Right - 1);
    imaging::detail::WithPixels(imaging::detail::TPixelPath::Fast, image, [&](const auto& px) {
        std::array<TColorFPRec, 25> s{};
        std::array<const std::uint8_t*, 5> rows{};
        for (std::int32_t y = clip.Top; y < clip.Bottom; ++y) {
            for (std::int32_t r = 0; r < 5; ++r)
                rows[static_cast<std::size_t>(r)] =
                    PixelAt(copy, px.Bpp, 0, std::clamp(y + r - 2, clip.Top, clip.Bottom - 1));
            for (std::int32_t x = clip.Left; x < clip.Right; ++x) {
                const std::int64_t g = focus.Distance(x, y);
                if (!focus.Changes(g)) continue;
                const std::size_t c0 = static_cast<std::size_t>(x - clip.Left);
                for (std::size_t k : kFocusTaps)
                    s[k] = px.Read(rows[k / 5] + static_cast<std::size_t>(columns[c0 + k % 5]) * px.Bpp);
                px.Write(PixelAt(image, px.Bpp, x, y), focus.Result(s.data(), g));
            }
        }
    });
}

TColorFPRec CenterFocusPixel(imaging::TDynFPPixelArray& Pixels, std::int32_t x, std::int32_t y, std::int32_t w,
                             std::int32_t h, const void* Params) {
    // The focus reads a 5 x 5 neighbourhood; a smaller one keeps its pixel.
    if (Pixels.size() < 25) return Pixels.empty() ? TColorFPRec{} : Pixels[Pixels.size() / 2];
    const TFocus focus(w, h, *static_cast<const TCenterFocusParams*>(Params));
    return focus.Result(Pixels.data(), focus.Distance(x, y));
}

void ApplyTestFilter(TKvrImagingCanvas&, const TCustomFilterData&) {
    // Never offered, and what it once did read past its neighbourhood:
    // applying it leaves the image as it is.
}

}  // namespace app
