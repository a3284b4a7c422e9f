#pragma once

#include "app/common/retranslator.h"
#include "app/gallery/html_gen.h"
#include "platform/ui/form.h"
#include "platform/ui/ui_services.h"

namespace app {

/// The dialog of the gallery settings. It edits the record its owner
/// keeps: Ok stores the controls there, Cancel leaves it alone. Ok is
/// offered only for settings that make a gallery: with thumbnails, a size
/// the thumbnails can have and a prefix that is not blank.
class TfrmHtmlGenSets : public platform::ui::TForm {
public:
    TfrmHtmlGenSets(platform::ui::UiServices& ui, TTranslateFunc translate, THtmlGenSettings& Settings);

    /// Enables the controls the check boxes leave open and Ok.
    void UpdateHtmlDialogState();
    /// Translates the texts again after a change of interface language.
    void Retranslate();

    platform::ui::TComponent& lbGenerateThumbnails;
    platform::ui::TComponent& lbThumbnails;
    platform::ui::TComponent& lbMaxSize;
    platform::ui::TComponent& edMaxSize;
    platform::ui::TComponent& lbPixels;
    platform::ui::TComponent& lbPrefix;
    platform::ui::TComponent& edPrefix;
    platform::ui::TComponent& chkGeneratePhotoInfo;
    platform::ui::TComponent& chkIncludeGPS;
    platform::ui::TComponent& chkShowPosOnMap;
    platform::ui::TComponent& btOk;
    platform::ui::TComponent& btCancel;

private:
    void FormShow();
    void btOkClick();

    TTP_Retranslator m_retranslator;
    THtmlGenSettings& m_settings;
};

}  // namespace app
