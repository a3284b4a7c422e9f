#pragma once

#include "app/common/retranslator.h"
#include "app/metadata_output/metadata_info.h"
#include "platform/ui/form.h"
#include "platform/ui/ui_services.h"

namespace app {

/// The dialog of the metadata settings: the export (to a file, all or the
/// chosen names, as text or HTML) and what is copied into written JPEGs.
/// It edits the record its owner keeps: Ok stores the controls there,
/// Cancel leaves it alone.
class TfrmMetadataSettings : public platform::ui::TForm {
public:
    TfrmMetadataSettings(platform::ui::UiServices& ui, TTranslateFunc translate, TMetadataInfo& Info);

    /// Enables what the two check boxes and the export choice leave open.
    void UpdateMetadataControls();
    /// Translates the texts again after a change of interface language.
    void Retranslate();

    platform::ui::TComponent& lbWarning;
    platform::ui::TComponent& chkExport;
    platform::ui::TComponent& rbExport;
    platform::ui::TComponent& rbFormat;
    platform::ui::TComponent& clbParamsList;
    platform::ui::TComponent& chkKeepMetadata;
    platform::ui::TComponent& lbAuthor;
    platform::ui::TComponent& edAuthor;
    platform::ui::TComponent& lbTitle;
    platform::ui::TComponent& edTitle;
    platform::ui::TComponent& lbSubject;
    platform::ui::TComponent& edSubject;
    platform::ui::TComponent& lbComments;
    platform::ui::TComponent& edComments;
    platform::ui::TComponent& chkAppendGPS;
    platform::ui::TComponent& chkKeepThumbnail;
    platform::ui::TComponent& btOk;
    platform::ui::TComponent& btCancel;

private:
    void FormShow();
    void btOkClick();

    TTP_Retranslator m_retranslator;
    TMetadataInfo& m_info;
};

}  // namespace app
