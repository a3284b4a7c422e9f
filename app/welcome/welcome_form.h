#pragma once

#include "app/common/retranslator.h"
#include "base/strings.h"
#include "platform/ui/form.h"

namespace app {

class TfrmMain;

/// Shown once, without blocking, at the first start: what the program is
/// for, and three first choices — the interface language, the compact
/// layout for beginners and the entry in the file manager's context menu.
/// The choices apply when the window closes.
class TfrmWelcomeForm : public platform::ui::TForm {
public:
    TfrmWelcomeForm(TfrmMain& Main, TTranslateFunc translate);

    /// The language list becomes a copy of cmb's items with cmb's choice.
    void LoadLanguages(const platform::ui::TComponent& cmb);
    /// Translates the texts again after a change of interface language.
    void Retranslate();

    /// Set while the language list is filled: choosing then switches nothing.
    bool LoadingLanguages = false;

    platform::ui::TComponent& lbTitle;
    platform::ui::TComponent& pnlDescr;
    platform::ui::TComponent& lbDescr;
    platform::ui::TComponent& lbDescr2;
    platform::ui::TComponent& lbBasicOptions;
    platform::ui::TComponent& lbLanguage;
    platform::ui::TComponent& cmbLNGP;
    platform::ui::TComponent& lbBeginner;
    platform::ui::TComponent& cmbBeginner;
    platform::ui::TComponent& lbAddToContext;
    platform::ui::TComponent& cmbAddToContext;
    platform::ui::TComponent& btOk;

private:
    void SetDescriptions();
    void cmbLNGPChange();
    void FormClose();

    TfrmMain& m_main;
    TTranslateFunc m_translate;
    TTP_Retranslator m_retranslator;
};

}  // namespace app
