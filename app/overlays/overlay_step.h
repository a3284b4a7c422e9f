#pragma once

#include "app/engine/run_snapshot.h"
#include "app/engine/worker_threads.h"
#include "base/strings.h"
#include "imaging/image_data.h"

namespace app {

/// The run's step "Adding text/logo" for the worker's picture: the text of
/// the run's settings with this picture's values, then the logo, which is
/// merged under the run's logo lock. The picture goes through a GUI bitmap
/// (and comes back in that bitmap's pixel format) only when something is
/// drawn on it. A picture that leaves less than 10 pixels around the logo
/// gets none: the worker shows "Error", the run says so once and names the
/// picture at its end. Raises when the
/// picture cannot be copied or no text drawing is bound.
void AddTextAndLogo(const TRunSnapshot& Run, TResampleThread& Thread, imaging::TImageData& Image,
                    const base::TStringList& List);

}  // namespace app
