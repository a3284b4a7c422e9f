#pragma once

// The small window that shows every line of an image's information list.

#include "app/common/retranslator.h"
#include "base/strings.h"
#include "platform/ui/form.h"
#include "platform/ui/ui_services.h"

namespace app {

class TfrmShowMetadata : public platform::ui::TForm {
public:
    TfrmShowMetadata(platform::ui::UiServices& ui, TTranslateFunc translate);

    /// The lines the window shows next.
    void SetStrings(const base::TStringList& Lines);
    /// Shows Lines modally; the window keeps nothing of them once closed.
    void ShowLines(const base::TStringList& Lines);
    void Retranslate() { m_retranslator.Execute(); }

    platform::ui::TComponent& mmMetadata;
    platform::ui::TComponent& btClose;

private:
    TTP_Retranslator m_retranslator;
};

}  // namespace app
