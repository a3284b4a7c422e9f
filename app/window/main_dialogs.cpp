// The main window's dialogs and the units behind its layout, language,
// preset and drop handlers: which windows exist, how they are made, and
// where each unit plugs into the window.

#include "app/window/main_form.h"

namespace app {

using platform::ui::TComponent;

void TfrmMain::BindDialogs() {
    InitObjectsToMove();
    btCompactMode.OnClick = [this](TComponent* sender) { btCompactAdvancedClick(sender); };
    btAdvanced.OnClick = [this](TComponent* sender) { btCompactAdvancedClick(sender); };
    pgSettings.OnDrawTab = [this](TComponent*, platform::ui::TCanvas& canvas, int tab, const base::TRect& rect,
                                  bool active) { pgSettingsDrawTab(canvas, tab, rect, active); };
    Hooks.ApplyLayoutMode = [this] { btCompactAdvancedClick(nullptr); };
    Batch.Hooks.SetControlsEnabled = [this](bool enabled) {
        SetControlsEnabled(*this, enabled);
        if (enabled) ShowRunControlsAgain();
    };

    SettingsHooks.ApplyLanguage = [this] { cmbLNGPChange(); };

    SettingsHooks.PresetChoices = [this] {
        return TPresetSourceTarget{Presets.PresetSaveSource, Presets.PresetSaveTarget};
    };
    SettingsHooks.LoadPresets = [this](platform::TIniFile& ini, TComponent& box) { Presets.LoadPresets(ini, box); };
    SettingsHooks.PresetChangedOrAdded = [this](TComponent& box) { Presets.PresetChangedOrAdded(box); };
    SettingsHooks.PresetDelete = [this](TComponent& box) { Presets.PresetDelete(box); };
    Hooks.SaveDefaultPreset = [this](const std::string& name) { Presets.SavePreset(cmbPresets, name); };
    Hooks.ReleasePresets = [this] { Presets.ReleasePresets(); };

    Hooks.ShowWelcome = [this](const base::TStringList&) { ShowWelcome(); };
}

void TfrmMain::ShowRunControlsAgain() {
    // Switched back on as a group: those that depend on the list and its
    // settings follow them again.
    chkKeepStructureDir.SetEnabled(chkIncludeSubdirs.Checked());
    ShowReloadedSourceFiles(lbFilesToResample.Caption());
    // The person answering the run's last boxes with Enter may press it
    // once more than there were boxes: the focus goes where Enter only
    // confirms the target, not back to Start, which would begin the run
    // again at once.
    cmbTarget.SetFocus();
}

void TfrmMain::CreateForms() {
    FileNameSets();
    DragDropFilesQuestion();
    if (!Batch.MessageBox) Batch.MessageBox = std::make_unique<TfrmQVMessagebox>(Services(), Translate);
    Presets.Dialog();
}

std::vector<platform::ui::TForm*> TfrmMain::DialogForms() const {
    std::vector<platform::ui::TForm*> forms;
    for (platform::ui::TForm* form :
         std::initializer_list<platform::ui::TForm*>{frmFileNameSets.get(), frmMetadataSettings.get(),
                                                     frmHtmlGenSets.get(), frmGPSCoordinates.get(),
                                                     frmGetText.get(),
                                                     frmDragDropFilesQuestion.get(), Presets.DialogIfMade(),
                                                     frmWelcomeForm.get(), Batch.MessageBox.get(),
                                                     Batch.NoticeBox.get(), Batch.QuestionBox.get(),
                                                     frmRunNotices.get()})
        if (form) forms.push_back(form);
    if (frmBrowser)
        for (platform::ui::TForm* form : frmBrowser->Forms()) forms.push_back(form);
    return forms;
}

void TfrmMain::RetranslateOwnDialogs() {
    if (frmDragDropFilesQuestion) frmDragDropFilesQuestion->Retranslate();
    if (TfrmSavePresetDlg* dialog = Presets.DialogIfMade()) dialog->Retranslate();
    if (frmWelcomeForm) frmWelcomeForm->Retranslate();
    TranslateSameAsOriginal();
}

TfrmDragDropFilesQuestion& TfrmMain::DragDropFilesQuestion() {
    if (!frmDragDropFilesQuestion)
        frmDragDropFilesQuestion = std::make_unique<TfrmDragDropFilesQuestion>(Services(), Translate);
    return *frmDragDropFilesQuestion;
}

void TfrmMain::ShowWelcome() {
    if (!frmWelcomeForm) frmWelcomeForm = std::make_unique<TfrmWelcomeForm>(*this, Translate);
    frmWelcomeForm->LoadLanguages(cmbLNGP);
    frmWelcomeForm->Show();
}

}  // namespace app
