// How the metadata unit plugs into the main window: its settings in the
// settings file, its dialog behind the ">>" button, its steps in the run.

#include "app/metadata_output/metadata_settings.h"
#include "app/metadata_output/metadata_write_back.h"
#include "app/window/main_form.h"

namespace app {

// Connects the metadata functions to the settings and batch hooks. Hooks that are already filled
// stay as they are, while the button's handler is set on every call.
void TfrmMain::BindMetadataUnit() {
    TIniPair& unit = SettingsHooks.Unit(TFeatureUnit::Metadata);
    // Save and Load are treated as a pair: if either is present, neither is replaced.
    if (!unit.Save && !unit.Load) {
        unit.Save = [this](platform::TIniFile& ini, std::string_view section) {
            SaveMetadataToIni(ini, section, MetadataInfo);
        };
        unit.Load = [this](platform::TIniFile& ini, std::string_view section) {
            LoadMetadataFromIni(ini, section, MetadataInfo);
        };
    }
    btMetadataSets.OnClick = [this](platform::ui::TComponent*) { btMetadataSetsClick(); };

    // The two pipeline hooks capture nothing and take their settings from the snapshot they are
    // handed, not from the form's MetadataInfo.
    TPipelineHooks& hooks = Batch.PipelineHooks;
    if (!hooks.WriteTargetMetadata) {
        hooks.WriteTargetMetadata = [](const TRunSnapshot& run, const std::string& source, const std::string& target,
                                       const TGPSPoint& point, const imaging::TImageData* changedPicture) {
            return WriteTargetMetadata(source, target, point, run.Metadata, run.Autorotate, changedPicture);
        };
    }
    if (!hooks.ExportMetadata) {
        hooks.ExportMetadata = [](const TRunSnapshot& run, const base::TStringList& list, const std::string& target,
                                  THtmlGenInfo* genInfo) {
            ExportMetadata(list, target, genInfo, run.Metadata, run.Gallery);
        };
    }
}

void TfrmMain::btMetadataSetsClick() {
    // Built at the first click and then kept, bound to MetadataInfo.
    if (!frmMetadataSettings)
        frmMetadataSettings = std::make_unique<TfrmMetadataSettings>(Services(), Translate, MetadataInfo);
    // Needed before showing, since the dialog's own translation skips the radio items.
    SetRadioGroupTexts();
    frmMetadataSettings->ShowModal();
}

}  // namespace app
