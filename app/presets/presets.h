#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/common/retranslator.h"
#include "platform/ini_file.h"
#include "platform/ui/form.h"

namespace app {

class TfrmMain;

/// The section that lists the presets.
inline constexpr std::string_view kPresetsSection = "PRESETS";

/// One named preset; its settings live in the section PresetSection(PresetID).
struct TPresetInfo {
    std::string PresetName;
    std::int32_t PresetID = 1;
};

/// "PRESET" + id: the section of a preset's settings.
std::string PresetSection(std::int32_t PresetID);
/// 1 + the largest id of the list; 1 for an empty list.
std::int32_t NextPresetID(const std::vector<TPresetInfo>& Presets);

/// "Save preset": what to keep in a new preset besides the settings.
class TfrmSavePresetDlg : public platform::ui::TForm {
public:
    TfrmSavePresetDlg(platform::ui::UiServices& ui, TTranslateFunc translate);
    /// Translates the texts again after a change of interface language.
    void Retranslate();

    platform::ui::TComponent& lbInfo;
    platform::ui::TComponent& gbOptions;
    platform::ui::TComponent& chkSaveSource;
    platform::ui::TComponent& chkSaveTarget;
    platform::ui::TComponent& btSave;
    platform::ui::TComponent& btCancel;

private:
    TTP_Retranslator m_retranslator;
};

/// The presets of the main window: the list of names and ids kept in the
/// settings file, and saving, switching to and deleting one from the
/// preset box. Every change of the list is written to the "PRESETS"
/// section at once, made to the list as the file holds it then: several
/// windows of the program share the file, and each sees the presets the
/// others saved.
class TPresets {
public:
    explicit TPresets(TfrmMain& Main);
    ~TPresets();

    /// All presets in the order of the file; empty (no list) until the
    /// first load and after ReleasePresets.
    std::optional<std::vector<TPresetInfo>> PresetList;
    /// The dialog's last choices: keep the source and the target box in a
    /// preset too.
    bool PresetSaveSource = false;
    bool PresetSaveTarget = false;
    /// The preset last saved or switched to, which the box shows so that
    /// the person can tell which one is in force; empty for none.
    std::string PresetInForce;

    /// Reads the list from "PRESETS" into the list and the box's items;
    /// entries without an id or a name are skipped. The name the box was
    /// given by the settings stays as the preset in force when it names one.
    void LoadPresets(platform::TIniFile& Ini, platform::ui::TComponent& cmbPresets);
    /// Writes the list as the whole "PRESETS" section (nothing without a list).
    void SavePresets(platform::TIniFile& Ini) const;
    void ReleasePresets();
    /// Saves the current settings as a new preset under the trimmed Name,
    /// with an id no preset of the file has, puts the name first in the
    /// box's list and shows it as in force; false (nothing saved) for a name
    /// that is empty after trimming or when the settings file cannot be
    /// written, which is reported.
    bool SavePreset(platform::ui::TComponent& cmbPresets, std::string_view Name);
    /// Enter or a choice in the box: switches to the named preset after
    /// asking, or saves a new one through the dialog.
    void PresetChangedOrAdded(platform::ui::TComponent& cmbPresets);
    /// "Delete preset": removes the named preset after asking.
    void PresetDelete(platform::ui::TComponent& cmbPresets);
    /// Leaving the box: what was typed but not confirmed gives way to the
    /// preset in force.
    void ShowPresetInForce(platform::ui::TComponent& cmbPresets) const;

    /// The dialog, made when first needed.
    TfrmSavePresetDlg& Dialog();
    TfrmSavePresetDlg* DialogIfMade() const { return m_dialog.get(); }

private:
    /// The first preset of exactly that name; nullptr when none.
    const TPresetInfo* Find(std::string_view Name) const;
    /// The list as the file holds it now, into the list and the box's
    /// items (the box keeps its order when nothing changed); nothing when
    /// the file cannot be read.
    void TakeFileList(const platform::TIniFile& Ini, platform::ui::TComponent& cmbPresets);
    /// Writes "PRESETS" from the list into the settings file; false, after
    /// telling the user, when the file cannot be written.
    bool WritePresets(const std::string& FailureText);
    std::string Tr(std::string_view Text) const;

    TfrmMain& m_main;
    std::unique_ptr<TfrmSavePresetDlg> m_dialog;
};

}  // namespace app
