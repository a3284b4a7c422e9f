// Composing the frames of an animated PNG into the pictures it shows: each
// frame is drawn onto what the previous one left (after its disposal), so
// every returned image is the whole canvas at that frame.
#include <algorithm>
#include <vector>

#include "imaging/canvas.h"
#include "imaging/format_conversion.h"
#include "imaging/formats/png_chunks.h"
#include "imaging/image_functions.h"
#include "imaging/load_allowance.h"

namespace imaging {

namespace {

enum TDisposeOp : std::uint8_t { kDisposeNone = 0, kDisposeBackground = 1, kDisposePrevious = 2 };
enum TBlendOp : std::uint8_t { kBlendSource = 0, kBlendOver = 1 };

// A position from the file as the drawing functions take it; anything
// beyond lies outside every canvas and is clipped away.
std::int32_t Position(std::uint32_t value) {
    return static_cast<std::int32_t>(std::min<std::uint32_t>(value, 0x7FFFFFFF));
}

// The frame's region of the canvas.
base::TRect RegionOf(const TFrameInfo& frame) {
    const std::int64_t left = Position(frame.fcTL.XOffset);
    const std::int64_t top = Position(frame.fcTL.YOffset);
    return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
            static_cast<std::int32_t>(std::min<std::int64_t>(left + frame.FrameWidth, 0x7FFFFFFF)),
            static_cast<std::int32_t>(std::min<std::int64_t>(top + frame.FrameHeight, 0x7FFFFFFF))};
}

std::unique_ptr<TImagingCanvas> CanvasOver(TImageData& image) {
    return CanvasClassForImage(image)->CreateForData(&image);
}

}  // namespace

void TAPNGAnimator::Animate(TDynImageDataArray& images, const TacTL& acTL, const std::vector<TFrameInfo>& srcFrames) {
    std::size_t count = srcFrames.size();
    if (count == 0 || images.size() != count) return;
    bool needed = count != acTL.NumFrames;
    bool blending = false;
    for (const TFrameInfo& frame : srcFrames) {
        const TfcTL& f = frame.fcTL;
        if (static_cast<std::uint32_t>(frame.FrameWidth) != frame.IHDR.Width ||
            static_cast<std::uint32_t>(frame.FrameHeight) != frame.IHDR.Height || f.XOffset != 0 || f.YOffset != 0)
            needed = true;
        // Replacing the whole picture, or drawing it over a cleared one,
        // shows each frame as it was decoded.
        const bool wholePicture = (f.DisposeOp == kDisposeNone && f.BlendOp == kBlendSource) ||
                                  (f.DisposeOp == kDisposeBackground && f.BlendOp <= kBlendOver);
        if (!wholePicture) needed = true;
        if (f.BlendOp == kBlendOver) blending = true;
    }
    if (!needed) return;

    // A composed frame shows every frame before it, damage and all; a note
    // of frames the data never reached sits on the first image.
    std::string damage = images.front().Damage;
    // A default image before the first fcTL is not part of the animation.
    std::size_t offset = 0;
    if (std::uint64_t{acTL.NumFrames} + 1 == count && srcFrames.front().fcTL.Width == 0) {
        offset = 1;
        FreeImageData(images.front());
        --count;
    }
    if (count == 0) return;

    // Frames share one header, so they share one format; the canvas does
    // not draw on 1-bit pictures.
    TImageFormat format = images[offset].Format;
    const TImageFormatInfo* info = GetFormatInfo(format);
    if (info == nullptr) RaiseImagingError("Animation frame 0 could not be decoded.");
    if (info->IsSpecial) {
        format = info->SpecialNearestFormat;
        for (std::size_t j = offset; j < images.size(); ++j)
            if (IsImageValid(images[j])) ConvertImageFormat(images[j], format);
    }
    if (blending && GetFormatInfo(format)->IsIndexed) format = ifA8R8G8B8;

    const auto width = static_cast<std::int32_t>(srcFrames.front().IHDR.Width);
    const auto height = static_cast<std::int32_t>(srcFrames.front().IHDR.Height);
    // A canvas per frame, and one for what a frame disposed of as
    // "previous" was drawn on: refused as a whole before the first is made.
    const bool restores = std::any_of(srcFrames.begin() + static_cast<std::ptrdiff_t>(offset), srcFrames.end(),
                                      [](const TFrameInfo& f) { return f.fcTL.DisposeOp == kDisposePrevious; });
    const std::int64_t canvasBytes = std::max<std::int64_t>(CheckedImageSize(format, width, height), 0);
    ExpectLoadBytes(static_cast<std::int64_t>(count + (restores ? 1 : 0)) * canvasBytes);
    std::vector<std::uint8_t> beneath;
    TDynImageDataArray output(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t j = i + offset;
        const TFrameInfo& frame = srcFrames[j];
        TImageData& out = output[i];
        if (!CreateImageData(width, height, format, out))
            RaiseImagingError("Cannot make an animation canvas of %d x %d pixels.", {width, height});
        if (GetFormatInfo(format)->IsIndexed) out.Palette = images[j].Palette;
        const std::unique_ptr<TImagingCanvas> canvas = CanvasOver(out);
        canvas->SetFillColor32(0);  // transparent black

        // What the frame is drawn on: what the previous frame left.
        if (i == 0 || j == 0) {
            canvas->Clear();
        } else {
            const TFrameInfo& previous = srcFrames[j - 1];
            switch (previous.fcTL.DisposeOp) {
            case kDisposeNone: out.Bits = output[i - 1].Bits; break;
            case kDisposeBackground:
                out.Bits = output[i - 1].Bits;
                canvas->FillRect(RegionOf(previous));
                break;
            case kDisposePrevious:
                if (!beneath.empty()) out.Bits = beneath;
                break;
            default: break;
            }
        }
        // A frame disposed of as "previous" gives back what it was drawn on.
        if (frame.fcTL.DisposeOp == kDisposePrevious) {
            if (beneath.empty()) ChargeLoadBytes(canvasBytes);
            beneath = out.Bits;
        }

        TImageData& source = images[j];
        if (damage.empty()) damage = source.Damage;
        out.Damage = damage;
        if (IsImageValid(source)) {
            const base::TRect region = RegionOf(frame);
            if (frame.fcTL.BlendOp == kBlendSource) {
                CopyImageRect(source, 0, 0, source.Width, source.Height, out, region.Left, region.Top);
            } else if (frame.fcTL.BlendOp == kBlendOver) {
                const std::unique_ptr<TImagingCanvas> from = CanvasOver(source);
                from->DrawAlpha(from->ClipRect(), *canvas, region.Left, region.Top);
            }
        }
        FreeImageData(source);
    }
    images = std::move(output);
}

}  // namespace imaging
