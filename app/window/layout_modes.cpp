// The main window's layout: the parameter panel of the chosen "Resample to"
// mode.

#include "app/window/main_form.h"

#include "base/strings.h"

namespace app {

using platform::ui::TComponent;

namespace {

// Designed distances below the top of cmbResampleTo, and the panels' left
// edge, in 96-DPI pixels.
constexpr int kPanelOffset = 27;
constexpr int kCanEnlargeOffset = 120;
constexpr int kPanelLeft = 8;
constexpr int kLeftPanelGap = 4;

int Scaled(int pixels, double factor) {
    return static_cast<int>(base::Round(pixels * factor));
}

}  // namespace

TComponent* TfrmMain::ResampleToPanel(int ItemIndex) {
    switch (ItemIndex) {
    case 0: return &pnlResolution;
    case 1: return &pnlPercent;
    case 2:
    case 3: return &pnlWidthHeight;
    case 4: return &pnlLength;
    case 5: return &pnlFileSize;
    case 6: return &pnlPhotoSize;
    default: return nullptr;  // "Carbon copy" keeps the size: nothing to set
    }
}

void TfrmMain::ShowResampleToPanel(bool Relayout) {
    TComponent* const panels[] = {&pnlResolution, &pnlPercent, &pnlWidthHeight, &pnlLength, &pnlFileSize,
                                  &pnlPhotoSize};
    if (!m_resampleToPanelsPlaced || Relayout) {
        chkCanEnlarge.SetTop(cmbResampleTo.Top() + Scaled(kCanEnlargeOffset, ScaleFactorY));
        for (TComponent* panel : panels) {
            panel->SetLeft(Scaled(kPanelLeft, ScaleFactorX));
            panel->SetTop(cmbResampleTo.Top() + Scaled(kPanelOffset, ScaleFactorY));
        }
        m_resampleToPanelsPlaced = true;
    }
    TComponent* shown = ResampleToPanel(cmbResampleTo.ItemIndex());
    for (TComponent* panel : panels)
        if (panel != shown) panel->SetVisible(false);
    // Enlarging means something only where a size is set, and the compact
    // layout has no room for it.
    chkCanEnlarge.SetVisible(shown && MainFormMode == TMainFormMode::moAdvanced);
    if (shown) shown->SetVisible(true);
    pnlLeft.SetHeight(btStart.Top() - pnlLeft.Top() - Scaled(kLeftPanelGap, ScaleFactorY));
}

}  // namespace app
