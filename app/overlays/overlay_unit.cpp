// The text and logo overlays bound to the main window: their settings in
// the settings file, their dialogs behind the ">>" buttons, the logo loaded
// at Start and the step of every worker.

#include "app/overlays/overlay_step.h"
#include "app/window/main_form.h"

namespace app {

// The hooks and handlers stored here capture this, so none of them may be called once the window
// is gone.
void TfrmMain::BindOverlayUnit() {
    SettingsHooks.Unit(TFeatureUnit::ImageOut) = {
        [this](platform::TIniFile& ini, std::string_view section) {
            SaveImageOutToIni(ini, section, Overlays.ImageOutSettings);
        },
        [this](platform::TIniFile& ini, std::string_view section) {
            LoadImageOutFromIni(ini, section, Overlays.ImageOutSettings);
        }};
    SettingsHooks.Unit(TFeatureUnit::Textout) = {
        [this](platform::TIniFile& ini, std::string_view section) {
            SaveTextoutToIni(ini, section, Overlays.FontSettings);
        },
        [this](platform::TIniFile& ini, std::string_view section) {
            LoadTextoutFromIni(ini, section, Overlays.FontSettings);
        }};
    btWriteText.OnClick = [this](platform::ui::TComponent*) { GuardedHandler([this] { btWriteTextClick(); }); };
    btWriteImage.OnClick = [this](platform::ui::TComponent*) { GuardedHandler([this] { btWriteImageClick(); }); };
    Batch.Hooks.LoadRunLogo = [this] {
        try {
            // The assignment happens only after LoadLogoPicture has returned, so a load that
            // throws never leaves a half-made logo here.
            Overlays.RunLogo =
                std::make_shared<const TLogoPicture>(LoadLogoPicture(*Batch.Registry, Overlays.ImageOutSettings.filename));
            return true;
        } catch (const std::exception&) {
            // Without this the logo of an earlier Start would stay and TakeRun would hand it to
            // the new run.
            Overlays.RunLogo.reset();
            return false;
        }
    };
    Batch.PipelineHooks.AddTextAndLogo = AddTextAndLogo;
}

void TfrmMain::btWriteTextClick() {
    // The dialog is made at the first click and then kept. It takes the TextDrawing pointer as it
    // is at that moment, so the drawing must be bound before; the language code is asked for
    // through a function and follows later changes.
    if (!Overlays.frmTextoutSets)
        Overlays.frmTextoutSets = std::make_unique<TfrmTextoutSets>(
            Services(), Translate,
            [this] { return SettingsHooks.CurrentLanguage ? SettingsHooks.CurrentLanguage() : cmbLNGP.Text(); },
            Overlays.FontSettings, Overlays.TextDrawing);
    Overlays.frmTextoutSets->ShowModal();
}

void TfrmMain::btWriteImageClick() {
    if (!Overlays.frmImageOutSets)
        Overlays.frmImageOutSets = std::make_unique<TfrmImageOutSets>(
            Services(), Translate, Overlays.ImageOutSettings,
            [this]() -> const imaging::TFormatRegistry& { return *Batch.Registry; });
    // Done at each click, because the dialog outlives changes of the file list; front needs a list
    // that is not empty.
    if (!Files.empty())
        Overlays.frmImageOutSets->SetFirstImage(Files.front()->FileName);
    Overlays.frmImageOutSets->ShowModal();
}

}  // namespace app
