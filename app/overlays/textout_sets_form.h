#pragma once

#include <functional>
#include <string>

#include "app/common/retranslator.h"
#include "app/overlays/overlay_controls.h"
#include "app/overlays/text_overlay.h"
#include "platform/text_drawing.h"
#include "platform/ui/form.h"
#include "platform/ui/ui_services.h"

namespace app {

/// The dialog that edits the text overlay: font, colour and shadow, the
/// place on the picture, the text with its placeholders, and an example of
/// how it looks. Ok stores it in the settings its owner keeps; Cancel
/// leaves them alone.
class TfrmTextoutSets : public platform::ui::TForm {
public:
    /// drawing paints the example; without one the example stays empty.
    TfrmTextoutSets(platform::ui::UiServices& ui, TTranslateFunc translate, std::function<std::string()> languageCode,
                    TFontSettings& FontSettings, const platform::TTextDrawing* drawing);

    /// The controls as a settings record (see the Ok rules in the .cpp).
    void SaveFormSettings(TFontSettings& fs) const;
    /// A settings record into the controls.
    void LoadFormSettings(const TFontSettings& fs);
    /// Shows the shadow controls with the shadow only, the distance without
    /// the centre position.
    void UpdateControls();
    /// Draws "This is an example" with the controls' font, colours and shadow.
    void PaintExample();
    /// Translates the texts again after a change of interface language.
    void Retranslate();

    /// The character set the font dialog chose last.
    int edCharset = 1;
    /// No example is painted while set (the controls are being filled).
    bool fDisablePrint = true;
    /// The example's background: white (16777215) or black (0) when the
    /// text colour allows; a click on the example switches it.
    platform::ui::TColor fDisabledExampleColor = 4556628;

    platform::ui::TComponent& gbFont;
    platform::ui::TComponent& edFontName;
    platform::ui::TComponent& cmbFontColor;
    platform::ui::TComponent& btChooseColor;
    platform::ui::TComponent& chkBold;
    platform::ui::TComponent& chkItalic;
    platform::ui::TComponent& lbFontSize;
    platform::ui::TComponent& cmbFontSize;
    platform::ui::TComponent& lbPromile;
    platform::ui::TComponent& chkFontShadow;
    platform::ui::TComponent& cmbShadowColor;
    platform::ui::TComponent& btChooseShadowColor;
    platform::ui::TComponent& lbShadowShift;
    platform::ui::TComponent& edShadowShift;
    platform::ui::TComponent& lbPosition;
    platform::ui::TComponent& Shape1;
    platform::ui::TComponent& tbPosLH;
    platform::ui::TComponent& tbPosPH;
    platform::ui::TComponent& tbPosLD;
    platform::ui::TComponent& tbPosPD;
    platform::ui::TComponent& tbPosCenter;
    platform::ui::TComponent& tbPosDown;
    platform::ui::TComponent& lbDistance;
    platform::ui::TComponent& edDistance;
    platform::ui::TComponent& lbText;
    platform::ui::TComponent& cmbText;
    platform::ui::TComponent& lbHelpOnWeb;
    platform::ui::TComponent& pbExample;
    platform::ui::TComponent& btOk;
    platform::ui::TComponent& btCancel;

private:
    void FormShow();
    void btOkClick();
    void edFontNameClick();
    void ChooseColor(platform::ui::TComponent& box);
    void Changed();

    TTP_Retranslator m_retranslator;
    TTranslateFunc m_translate;
    std::function<std::string()> m_languageCode;
    TFontSettings& m_fontSettings;
    const platform::TTextDrawing* m_drawing;
    TPositionButtons m_positions;
};

}  // namespace app
