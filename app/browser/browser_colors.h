#pragma once

// The image browser's colour dialog: five colour corrections and grey for
// one image, watched on the unchanged picture and an adjusted copy side by
// side, optionally spread to every image of the browser's list.

#include <array>
#include <cstdint>

#include "app/browser/browser_context.h"
#include "app/common/retranslator.h"
#include "imaging/image_data.h"
#include "platform/ui/form.h"
#include "platform/ui/ui_services.h"

namespace app {

/// The corrections the dialog's preview applies, each -100..100.
struct TColorAdjustment {
    int Contrast = 0;
    int Brightness = 0;
    int Red = 0;
    int Green = 0;
    int Blue = 0;
    bool Gray = false;
    bool Any() const { return Contrast != 0 || Brightness != 0 || Red != 0 || Green != 0 || Blue != 0 || Gray; }
};

/// The preview's quick formula for one channel value v: brightness scales
/// it, contrast pushes it away from the middle by how far v lies from it,
/// then the channel's offset is added; clamped to 0..255. The run applies
/// the stored values with the filter canvas's formula instead.
std::uint8_t AdjustChannel(std::uint8_t v, int Contrast, int Brightness, int Offset);

/// The preview's 256-entry tables for red, green and blue.
struct TColorTables {
    explicit TColorTables(const TColorAdjustment& a);
    std::array<std::uint8_t, 256> Red, Green, Blue;
    bool Gray;
};
/// One pixel through the tables: each channel adjusted, then with Gray all
/// three their mean (sum div 3). Alpha is kept.
imaging::TColor32Rec AdjustColor(imaging::TColor32Rec c, const TColorTables& tables);

class TfrmBrowserColors : public platform::ui::TForm {
public:
    TfrmBrowserColors(platform::ui::UiServices& ui, TTranslateFunc translate, TMessageFunc messageBox);

    /// Shows the dialog modally over Source (the whole picture, which must
    /// stay until it returns) with the bars at the given values. Ok: the
    /// values take the bars' positions, Gray the grey box, Spread the
    /// spread box, and the answer is true. Otherwise false and nothing
    /// changes.
    bool EditColors(const imaging::TImageData& Source, int& Contrast, int& Brightness, bool& Spread, bool& Gray,
                    int& Blue, int& Green, int& Red);
    /// The adjusted copy of the left picture, shown on the right.
    void ApplyColorChanges();
    void Retranslate() { m_retranslator.Execute(); }
    /// The bars' positions and the grey box.
    TColorAdjustment Adjustment() const;

    platform::ui::TComponent& img1;
    platform::ui::TComponent& img2;
    platform::ui::TComponent& tbContrast;
    platform::ui::TComponent& tbBrightness;
    platform::ui::TComponent& tbRed;
    platform::ui::TComponent& tbGreen;
    platform::ui::TComponent& tbBlue;
    platform::ui::TComponent& lbRContrast;
    platform::ui::TComponent& lbRBrightness;
    platform::ui::TComponent& lbRRed;
    platform::ui::TComponent& lbRGreen;
    platform::ui::TComponent& lbRBlue;
    platform::ui::TComponent& chkGray;
    platform::ui::TComponent& chkSpread;
    platform::ui::TComponent& btReset;
    platform::ui::TComponent& btOk;
    platform::ui::TComponent& btCancel;
    platform::ui::TComponent& tmrApplyChanges;

    /// Where the fitted picture lies in both previews.
    int fImageWidth = 0;
    int fImageHeight = 0;
    int fImagePosX = 0;
    int fImagePosY = 0;

private:
    void FormShow();
    void ControlsChanged();
    void btResetClick();

    TTP_Retranslator m_retranslator;
    TTranslateFunc m_translate;
    TMessageFunc m_messageBox;
    const imaging::TImageData* m_source = nullptr;
    // The left picture: the source fitted into the preview, 24 bits.
    imaging::TImageData m_fitted;
};

}  // namespace app
