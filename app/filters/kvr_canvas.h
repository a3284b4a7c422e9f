#pragma once

// The canvas on which the application changes an image's colours and
// applies its filters: the quick filter, the colour corrections and the
// chain of advanced filters of an image's settings, and the building blocks
// the advanced filters need (a transform with whole-number parameters, a
// neighbourhood filter that knows the pixel's position, a colour search and
// a flood fill that makes a colour transparent).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/engine/image_info.h"
#include "imaging/canvas.h"

namespace app {

/// A colour in, a colour out, five whole numbers and a switch.
using TKvrPointTransformFunction = imaging::TColorFPRec (*)(const imaging::TColorFPRec& Pixel, std::int32_t Param1,
                                                            std::int32_t Param2, std::int32_t Param3,
                                                            std::int32_t Param4, std::int32_t Param5, bool Param6);
/// The new colour of pixel (x, y) of a w x h image from its neighbourhood
/// (row by row, the pixel itself in the middle).
using TSelectPixelFunctionX = imaging::TColorFPRec (*)(imaging::TDynFPPixelArray& Pixels, std::int32_t x,
                                                       std::int32_t y, std::int32_t w, std::int32_t h,
                                                       const void* Params);

/// What the advanced filters need from around them.
struct TFilterEnvironment {
    /// The folder of the frame templates, ending in a separator; empty
    /// means the "frames" folder beside the program.
    std::string FramesFolder;
    /// Shows a message to the user. Filters run on batch workers, which
    /// must not open windows themselves; empty drops the messages.
    std::function<void(const std::string& Message)> Report;
    /// Centre focus marks its circle, for a preview while it is set up.
    bool ShowFocusCircle = false;
};

/// c x ((c - 0.5) x Contrast / 27.34375 + 1) x (Brightness / 100 + 1) for
/// each of red, green and blue, then Red / 256, Green / 256, Blue / 256
/// added, then, with Gray, each the mean of the three; alpha kept.
imaging::TColorFPRec ColorAdjustTransform(const imaging::TColorFPRec& Pixel, std::int32_t Contrast,
                                          std::int32_t Brightness, std::int32_t Red, std::int32_t Green,
                                          std::int32_t Blue, bool Gray);
/// Each channel mixed with the other two: Param3 100 gives grey, lower
/// values keep more colour; then, when Param1 is not 0, each channel grows
/// by Param1 percent. Alpha kept.
imaging::TColorFPRec SaturationTransform(const imaging::TColorFPRec& Pixel, std::int32_t Param1, std::int32_t Param2,
                                         std::int32_t Param3, std::int32_t Param4, std::int32_t Param5, bool Param6);

class TKvrImagingCanvas : public imaging::TImagingCanvas {
public:
    explicit TKvrImagingCanvas(TCreateKey key) : TImagingCanvas(key) {}
    /// A canvas over the image, which must outlive it; raises
    /// imaging::EImagingCanvasError for a format no canvas takes.
    static std::unique_ptr<TKvrImagingCanvas> CreateForData(imaging::PImageData ImageDataPointer);

    /// Each pixel of the clip rectangle := Transform(pixel, parameters),
    /// written rounded and clamped.
    void PointTransformX(TKvrPointTransformFunction Transform, std::int32_t Param1, std::int32_t Param2,
                         std::int32_t Param3, std::int32_t Param4, std::int32_t Param5, bool Param6);
    /// The colour corrections of an image's settings (each -100..100).
    void ModifyContrastBrightnessAndRGB(std::int32_t Contrast, std::int32_t Brightness, std::int32_t Red,
                                        std::int32_t Green, std::int32_t Blue, bool Gray);
    /// The 3 x 3 convolution of the base canvas, with the same results; a
    /// kernel that weighs only the pixel itself goes through a table.
    void ApplyKernel3x3(const imaging::TConvolutionFilter3x3& Kernel);
    /// The chain of advanced filters stored in Info, in order.
    void ApplyAdvancedFilters(const TImageInfo& Info, const TFilterEnvironment& Environment = {});
    /// The first pixel, row by row from the top left, whose four bytes equal
    /// Color ($AARRGGBB); false when there is none.
    bool FindColor(std::uint32_t Color, std::int32_t& X, std::int32_t& Y);
    /// In an A8R8G8B8 image: the pixel at (X, Y) and every pixel of its
    /// colour connected to it become transparent, and opaque pixels of
    /// similar colour (the sum of the three differences below Tolerance)
    /// partly so, the more the closer they are. Other formats and points
    /// outside the clip rectangle change nothing.
    void FloodFillTransparency(std::int32_t X, std::int32_t Y, std::int32_t Tolerance);
    /// Each pixel of the clip rectangle := SelectFunc of its FilterSize x
    /// FilterSize neighbourhood, read from a copy of the image taken
    /// before the pass and clamped into the clip rectangle.
    void ApplyNonLinearFilterX(std::int32_t FilterSize, TSelectPixelFunctionX SelectFunc, const void* Params);

    /// The image as it is now, its state brought up to date.
    imaging::TImageData& Image() { return CurrentImage(); }
};

/// The quick filter of FilterIndex (1..13), and for "Optimize" (13) the
/// extra contrast, then the colour corrections of Info. Status shows each
/// step's name.
void ApplyQuickFiltersAndColors(TKvrImagingCanvas& Canvas, const TImageInfo& Info,
                                const std::function<void(const std::string&)>& Status = {});

namespace detail {

/// Which pixel loop the colour corrections take: tables for the 8-bit
/// layouts, or every pixel through the format's accessors (the reference).
enum class TColorPath { Tables, PerPixel };
/// ModifyContrastBrightnessAndRGB over clip of image on the given path.
void ModifyColorsAt(TColorPath path, imaging::TImageData& image, const base::TRect& clip, std::int32_t contrast,
                    std::int32_t brightness, std::int32_t red, std::int32_t green, std::int32_t blue, bool gray);

}  // namespace detail

}  // namespace app
