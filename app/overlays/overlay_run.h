#pragma once

#include <memory>

#include "app/overlays/logo_overlay.h"
#include "app/overlays/text_overlay.h"
#include "platform/text_drawing.h"

namespace app {

/// What a run's workers read for the text and the logo: copies of the
/// window's settings taken at Start, the logo loaded once for the run, and
/// the desktop's text drawing.
struct TOverlayRun {
    TFontSettings FontSettings;
    TImageOutSettings ImageOutSettings;
    /// The run's logo; nullptr when no logo is merged.
    std::shared_ptr<const TLogoPicture> Logo;
    /// nullptr when the program has none bound (no text can be drawn).
    const platform::TTextDrawing* TextDrawing = nullptr;
};

}  // namespace app
