#include "app/filters/filter_steps.h"

#include "app/filters/kvr_canvas.h"
#include "imaging/format_conversion.h"

namespace app {

namespace {

// A canvas over the image; an image in a format no canvas draws on
// (block-compressed and the like) is made A8R8G8B8 first.
std::unique_ptr<TKvrImagingCanvas> CanvasFor(imaging::TImageData& image) {
    if (!TKvrImagingCanvas::GetSupportedFormats().Contains(image.Format) &&
        !imaging::ConvertImageFormat(image, imaging::ifA8R8G8B8))
        throw imaging::EImagingError("The image could not be converted for filtering");
    return TKvrImagingCanvas::CreateForData(&image);
}

}  // namespace

void ApplyQuickFiltersStep(TResampleThread& Thread, imaging::TImageData& Image, const TImageInfo& Info) {
    auto canvas = CanvasFor(Image);
    ApplyQuickFiltersAndColors(*canvas, Info, [&Thread](const std::string& text) { Thread.UpdateStatus("", text); });
}

void ApplyAdvancedFiltersStep(TResampleThread& Thread, imaging::TImageData& Image, const TImageInfo& Info,
                              const std::string& FramesFolder) {
    Thread.UpdateStatus("", "Applying filter");
    auto canvas = CanvasFor(Image);
    TFilterEnvironment environment;
    environment.FramesFolder = FramesFolder;
    environment.Report = [&Thread](const std::string& message) {
        // What a filter reports (a frame template missing from the run's
        // folder, a filter this version does not know) meets every picture
        // that asks for it alike: one box per run, and the end of the run
        // names the pictures. The row keeps its lines.
        Thread.ReportRunCause(message, message, message);
    };
    canvas->ApplyAdvancedFilters(Info, environment);
}

void BindFilterSteps(TPipelineHooks& Hooks, std::string FramesFolder) {
    Hooks.ApplyQuickFilters = ApplyQuickFiltersStep;
    Hooks.ApplyAdvancedFilters = [folder = std::move(FramesFolder)](TResampleThread& Thread, imaging::TImageData& Image,
                                                                    const TImageInfo& Info) {
        ApplyAdvancedFiltersStep(Thread, Image, Info, folder);
    };
}

}  // namespace app
