#pragma once

#include <string>

#include "app/common/retranslator.h"
#include "base/strings.h"
#include "platform/ui/form.h"

namespace app {

/// "Dropped files": lists files dropped on the main window and asks whether
/// they replace the source or are added to it.
class TfrmDragDropFilesQuestion : public platform::ui::TForm {
public:
    TfrmDragDropFilesQuestion(platform::ui::UiServices& ui, TTranslateFunc translate);

    /// Shows Files and waits: "R" for "Replace source", "A" for "Add to
    /// source", " " when the window was closed otherwise. The list is
    /// emptied again afterwards.
    std::string ReplaceOrAppend(const base::TStringList& Files);
    /// Translates the texts again after a change of interface language.
    void Retranslate();

    platform::ui::TComponent& lbDroppedFiles;
    platform::ui::TComponent& btReplace;
    platform::ui::TComponent& btAdd;

private:
    TTP_Retranslator m_retranslator;
};

}  // namespace app
