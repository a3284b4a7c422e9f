#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/common/retranslator.h"
#include "app/overlays/logo_overlay.h"
#include "app/overlays/overlay_controls.h"
#include "imaging/format_registry.h"
#include "platform/ui/form.h"
#include "platform/ui/ui_services.h"

namespace app {

/// The dialog that edits the logo overlay: the logo file (shown at its own
/// size; a click on it picks the transparent colour), the merge mode, the
/// place and the distance, with a preview on a reduced copy of the first
/// source picture. Ok stores it in the settings its owner keeps; Cancel
/// leaves them alone.
class TfrmImageOutSets : public platform::ui::TForm {
public:
    TfrmImageOutSets(platform::ui::UiServices& ui, TTranslateFunc translate, TImageOutSettings& ImageOutSettings,
                     std::function<const imaging::TFormatRegistry&()> registry);

    /// The picture the preview shows, when the file exists.
    void SetFirstImage(const std::string& fn);
    /// The controls as a settings record.
    void SaveImageOutSettings(TImageOutSettings& ios) const;
    /// A settings record into the controls.
    void LoadImageOutSettings(const TImageOutSettings& ios);
    /// Loads the file of the name box as the logo; a file that cannot be
    /// loaded leaves the logo view empty (and Ok disabled).
    void LoadLogoPicture();
    /// Ok only with a logo, "None" only without a transparent colour, the
    /// distance only without the centre position.
    void UpdateDialogState();
    /// Merges the logo into the reduced first picture and shows it.
    void UpdatePreview();
    /// Translates the texts again after a change of interface language.
    void Retranslate();

    std::string fFirstImage;
    bool DataIsBeingLoaded = false;

    platform::ui::TComponent& lbBitmapName;
    platform::ui::TComponent& edBitmapName;
    platform::ui::TComponent& btOpenFile;
    platform::ui::TComponent& imgBitmap;
    platform::ui::TComponent& lbTransparentColor;
    platform::ui::TComponent& pnlTransparentColor;
    platform::ui::TComponent& lbNoTranspColor;
    platform::ui::TComponent& lbMode;
    platform::ui::TComponent& cmbMode;
    platform::ui::TComponent& lbPosition;
    platform::ui::TComponent& Shape1;
    platform::ui::TComponent& tbPosLH;
    platform::ui::TComponent& tbPosPH;
    platform::ui::TComponent& tbPosLD;
    platform::ui::TComponent& tbPosPD;
    platform::ui::TComponent& tbPosCenter;
    platform::ui::TComponent& lbDistance;
    platform::ui::TComponent& edDistance;
    platform::ui::TComponent& btOk;
    platform::ui::TComponent& btCancel;
    platform::ui::TComponent& pnlShow;
    platform::ui::TComponent& imgExample;

private:
    void FormShow();
    void btOkClick();
    void btOpenFileClick();
    void TransparentColorMouseDown(platform::ui::TMouseButton button);
    void PositionOrModeChanged();
    void ShowPreviewPanel(bool moveLeft);
    std::string Tr(std::string_view text) const;

    TTP_Retranslator m_retranslator;
    TTranslateFunc m_translate;
    TImageOutSettings& m_imageOutSettings;
    std::function<const imaging::TFormatRegistry&()> m_registry;
    /// The loaded logo; nullptr when the name box names none.
    std::unique_ptr<TLogoPicture> m_logo;
    /// The reduced first picture (ImagingBitmap), made at the first preview.
    std::optional<imaging::TImageData> m_preview;
    bool m_noSourceTold = false;
    TPositionButtons m_positions;
};

}  // namespace app
