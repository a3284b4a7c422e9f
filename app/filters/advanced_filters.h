#pragma once

// The advanced filters that are more than a convolution or a colour
// transform: centre focus, position and size, rotated copies, the drawn
// frame and the picture frame. Each works on the canvas's image in place.

#include <cstdint>
#include <memory>

#include "app/filters/filter_catalogue.h"
#include "app/filters/filter_records.h"
#include "app/filters/kvr_canvas.h"

namespace app {

/// "Position and size" (the picture shrunk or grown around a point, the
/// rest transparent black) and "Rotate" (copies turned step by step over
/// each other on a transparent background). The image ends up A8R8G8B8.
void ApplyGeometryFilter(TKvrImagingCanvas& Canvas, const TCustomFilterData& Data, const TCustomFilterType& FilterType);
/// "Simple" (a drawn rectangle, ellipse or circle frame) and "Template" (a
/// picture from the frames folder stretched over the image, its centre
/// colour made transparent first).
void ApplyFrameFilter(TKvrImagingCanvas& Canvas, const TCustomFilterData& Data, const TCustomFilterType& FilterType,
                      const TFilterEnvironment& Environment);
/// Softens the picture outside a circle around a point, the more the
/// farther from it.
void ApplyCenterFocus(TKvrImagingCanvas& Canvas, const TCustomFilterData& Data,
                      const TFilterEnvironment& Environment = {});
/// The hidden "Test" filter: does nothing.
void ApplyTestFilter(TKvrImagingCanvas& Canvas, const TCustomFilterData& Data);
/// Count copies of the image turned by Angle, 2 x Angle, ... degrees,
/// centred over each other on a cleared image.
void DrawRotatedCopies(TKvrImagingCanvas& Canvas, std::int32_t Count, float Angle);

/// What the centre-focus pixel function reads through its Params pointer.
struct TCenterFocusParams {
    std::int32_t Intensity = 0;  // -100..100
    std::int32_t PosH = 0, PosV = 0;
    std::int32_t SizHV = 0;
    bool ShowFocusCircle = false;
};
/// The centre-focus result for pixel (x, y) of a w x h image from its 5 x 5
/// neighbourhood; Params points to a TCenterFocusParams.
imaging::TColorFPRec CenterFocusPixel(imaging::TDynFPPixelArray& Pixels, std::int32_t x, std::int32_t y, std::int32_t w,
                                      std::int32_t h, const void* Params);

/// A w x h A8R8G8B8 image cleared to transparent white, with its own canvas
/// (fill mode clear). Not copyable: the canvas holds the image's address.
class TScratchCanvas {
public:
    TScratchCanvas(std::int32_t w, std::int32_t h);
    TScratchCanvas(const TScratchCanvas&) = delete;
    TScratchCanvas& operator=(const TScratchCanvas&) = delete;

    imaging::TImageData Image;
    std::unique_ptr<TKvrImagingCanvas> Canvas;
};

}  // namespace app
