#pragma once

// The filter steps of the batch pipeline: the quick filter and colour
// corrections, and the advanced filter chain of each image's settings.

#include <string>

#include "app/engine/image_pipeline.h"

namespace app {

/// The quick filter and the colour corrections of Info on Image.
void ApplyQuickFiltersStep(TResampleThread& Thread, imaging::TImageData& Image, const TImageInfo& Info);
/// The advanced filters of Info on Image, frame templates from
/// FramesFolder (empty: the "frames" folder beside the program). Messages
/// reach the user as the worker's error boxes.
void ApplyAdvancedFiltersStep(TResampleThread& Thread, imaging::TImageData& Image, const TImageInfo& Info,
                              const std::string& FramesFolder);
/// Plugs both steps into the pipeline.
void BindFilterSteps(TPipelineHooks& Hooks, std::string FramesFolder = {});

}  // namespace app
