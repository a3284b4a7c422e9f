#pragma once

#include "platform/text_drawing.h"

namespace platform::qt {

/// Text on pictures through Qt's painter, on an image that wraps the
/// surface's rows (an 8-bit surface is painted on a 32-bit copy of the part
/// the text covers and mapped back to its palette). Needs the application
/// object; canvases may be made and used on any thread.
class QtTextDrawing : public TTextDrawing {
public:
    std::unique_ptr<TTextCanvas> CreateCanvas(const TSurface& surface) const override;
};

}  // namespace platform::qt
