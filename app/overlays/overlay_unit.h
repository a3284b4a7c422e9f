#pragma once

#include <memory>

#include "app/overlays/image_out_sets_form.h"
#include "app/overlays/overlay_run.h"
#include "app/overlays/textout_sets_form.h"

namespace app {

/// The main window's part of the text and logo overlays: the two settings
/// records (saved with the window's settings), their dialogs, the logo of
/// the coming run and the desktop's text drawing.
struct TOverlayUnit {
    TFontSettings FontSettings;
    TImageOutSettings ImageOutSettings;
    /// Bound by the program's entry; tests bind a fake or Qt's.
    const platform::TTextDrawing* TextDrawing = nullptr;
    /// Loaded at Start when the logo is to be merged.
    std::shared_ptr<const TLogoPicture> RunLogo;
    /// Made when first needed.
    std::unique_ptr<TfrmTextoutSets> frmTextoutSets;
    std::unique_ptr<TfrmImageOutSets> frmImageOutSets;

    /// What the workers of a run read; the logo only when it is merged.
    TOverlayRun TakeRun(bool WriteImage) const {
        return {FontSettings, ImageOutSettings, WriteImage ? RunLogo : nullptr, TextDrawing};
    }
};

}  // namespace app
