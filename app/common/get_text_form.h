#pragma once

#include <string>
#include <string_view>

#include "app/common/retranslator.h"
#include "platform/ui/form.h"
#include "platform/ui/ui_services.h"

namespace app {

/// A one-line prompt: a caption, a sentence and an edit box.
class TfrmGetText : public platform::ui::TForm {
public:
    TfrmGetText(platform::ui::UiServices& ui, TTranslateFunc translate);

    /// Translates the texts again after a change of interface language.
    void Retranslate();

    platform::ui::TComponent& lb1;
    platform::ui::TComponent& edText;
    platform::ui::TComponent& btOk;
    platform::ui::TComponent& BitBtn2;

private:
    TTP_Retranslator m_retranslator;
};

/// Shows the prompt with Caption and Prompt over an empty box; the typed
/// text without leading and trailing blanks after Ok, empty after Cancel.
std::string AskText(TfrmGetText& Form, std::string_view Caption, std::string_view Prompt);

}  // namespace app
