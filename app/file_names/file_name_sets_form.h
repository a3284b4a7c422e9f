#pragma once

#include <functional>
#include <string>

#include "app/file_names/file_name_pattern.h"
#include "app/common/retranslator.h"
#include "platform/ui/form.h"
#include "platform/ui/ui_services.h"

namespace app {

/// The code of the interface language in use ("en", "de"...).
using TLanguageCodeFunc = std::function<std::string()>;

/// The dialog that edits the target-name pattern and shows what it makes
/// of an example file. It edits the pattern its owner keeps: Ok stores the
/// edited text there, Cancel leaves it alone.
class TfrmFileNameSets : public platform::ui::TForm {
public:
    TfrmFileNameSets(platform::ui::UiServices& ui, TTranslateFunc translate, TLanguageCodeFunc languageCode,
                     std::string& FileNamePattern);

    /// The file and output extension the example shows (the first source
    /// file, when there is one, and the chosen output format).
    void SetExampleName(std::string aFileName, std::string aExtension);
    /// Shows what the pattern in the box makes of the example; Ok is
    /// offered only for a pattern that makes a name.
    void UpdateExample();
    /// Translates the texts again after a change of interface language.
    void Retranslate();

    std::string fExampleName;
    std::string fExtension;

    platform::ui::TComponent& lbFormat;
    platform::ui::TComponent& cmbFormat;
    platform::ui::TComponent& lbInternetHelp;
    platform::ui::TComponent& lbExample;
    platform::ui::TComponent& lbShowExample;
    platform::ui::TComponent& btOk;
    platform::ui::TComponent& btCancel;

private:
    void FormShow();
    void btOkClick();
    void lbInternetHelpClick();

    TTP_Retranslator m_retranslator;
    TTranslateFunc m_translate;
    TLanguageCodeFunc m_languageCode;
    std::string& m_fileNamePattern;
    // The example's own counter: a preview must not move a run's numbering.
    TFileNameRunState m_exampleState;
};

}  // namespace app
