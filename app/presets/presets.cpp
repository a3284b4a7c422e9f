#include "app/presets/presets.h"

#include <algorithm>
#include <climits>
#include <set>

#include "app/common/translatable.h"
#include "app/window/main_form.h"
#include "base/strings.h"
#include "platform/ui/ui_services.h"

namespace app {

using platform::TIniFile;
using platform::ui::TComponent;
using platform::ui::TComponentKind;
using platform::ui::TControlDef;

namespace {

using K = TComponentKind;

constexpr TControlDef kControls[] = {
    // name            kind          parent       L    T    W    H   caption / hint
    {"lbInfo",         K::Label,     "",          16,  16,  580, 32,
     "You are about to save the actual settings to preset. These settings may be retrieved and set later."},
    {"gbOptions",      K::GroupBox,  "",          16,  60,  580, 88,  "Additional options"},
    {"chkSaveSource",  K::CheckBox,  "gbOptions", 16,  26,  548, 17,  "Save Source of resampling", "Save Source to preset"},
    {"chkSaveTarget",  K::CheckBox,  "gbOptions", 16,  54,  548, 17,  "Save Target of resampling", "Save Target to preset"},
    {"btSave",         K::Button,    "",          428, 184, 80,  25,  "Save"},
    {"btCancel",       K::Button,    "",          516, 184, 80,  25,  "Cancel "},
};

constexpr std::string_view kCaption = N_("Preset");
constexpr std::string_view kBreak = "\r\n\r\n";

}  // namespace

std::string PresetSection(std::int32_t PresetID) {
    return "PRESET" + std::to_string(PresetID);
}

std::int32_t NextPresetID(const std::vector<TPresetInfo>& Presets) {
    std::int32_t largest = 0;
    for (const TPresetInfo& p : Presets) largest = std::max(largest, p.PresetID);
    if (largest < INT32_MAX) return largest + 1;
    // A hand-edited file may hold the largest id there is: the next one
    // is then the first free one instead of a number that wraps.
    std::set<std::int32_t> used;
    for (const TPresetInfo& p : Presets) used.insert(p.PresetID);
    std::int32_t id = 1;
    while (used.count(id)) ++id;
    return id;
}

// ---------------------------------------------------------------------------

TfrmSavePresetDlg::TfrmSavePresetDlg(platform::ui::UiServices& ui, TTranslateFunc translate)
    : TForm(ui, {"frmSavePresetDlg", "Save preset", 612, 224}, kControls),
      lbInfo(Component("lbInfo")),
      gbOptions(Component("gbOptions")),
      chkSaveSource(Component("chkSaveSource")),
      chkSaveTarget(Component("chkSaveTarget")),
      btSave(Component("btSave")),
      btCancel(Component("btCancel")),
      m_retranslator(std::move(translate)) {
    // Lines broken at the designed width, in the designed height.
    lbInfo.SetWordWrap(true);
    for (const TControlDef& d : kControls)
        if (d.Name == lbInfo.Name()) lbInfo.SetBounds(d.Left, d.Top, d.Width, d.Height);
    btSave.SetModalResult(platform::ui::kMrOk);
    btSave.SetDefault(true);
    btCancel.SetModalResult(platform::ui::kMrCancel);
    btCancel.SetCancel(true);
    SetBorderStyle(platform::ui::TBorderStyle::Dialog);
    m_retranslator.TranslateComponent(*this);
}

void TfrmSavePresetDlg::Retranslate() { m_retranslator.Execute(); }

// ---------------------------------------------------------------------------

TPresets::TPresets(TfrmMain& Main) : m_main(Main) {}

TPresets::~TPresets() = default;

std::string TPresets::Tr(std::string_view Text) const {
    return m_main.Translate ? m_main.Translate(Text) : std::string(Text);
}

TfrmSavePresetDlg& TPresets::Dialog() {
    if (!m_dialog) m_dialog = std::make_unique<TfrmSavePresetDlg>(m_main.Services(), m_main.Translate);
    return *m_dialog;
}

const TPresetInfo* TPresets::Find(std::string_view Name) const {
    if (!PresetList) return nullptr;
    const auto it = std::find_if(PresetList->begin(), PresetList->end(),
                                 [&](const TPresetInfo& p) { return p.PresetName == Name; });
    return it == PresetList->end() ? nullptr : &*it;
}

namespace {

// The list of "PRESETS"; entries without an id or a name are skipped.
std::vector<TPresetInfo> ReadPresetList(const TIniFile& Ini) {
    std::vector<TPresetInfo> list;
    // Each entry has two keys, so a count beyond the keys there are can
    // only name missing entries: a hostile count ends the loop early.
    const std::int64_t keys = static_cast<std::int64_t>(Ini.ReadSection(kPresetsSection).size());
    const std::int64_t count = std::min<std::int64_t>(Ini.ReadInteger(kPresetsSection, "NumPresets", 0), keys);
    std::set<std::int32_t> ids;
    for (std::int64_t n = 1; n <= count; ++n) {
        const std::string number = std::to_string(n);
        const std::int32_t id = Ini.ReadInteger(kPresetsSection, "PresetID" + number, -1);
        std::string name = Ini.ReadString(kPresetsSection, "PresetName" + number, "");
        // Two entries of one id would share one section: deleting either
        // would take the other's settings with it.
        if (id < 0 || name.empty() || !ids.insert(id).second) continue;
        list.push_back({std::move(name), id});
    }
    return list;
}

base::TStringList NamesOf(const std::vector<TPresetInfo>& list) {
    base::TStringList names;
    for (const TPresetInfo& p : list) names.push_back(p.PresetName);
    return names;
}

// The id of a new preset: above every listed one, and above the sections
// of presets the file does not list (one whose listing failed), which a
// new preset must not take over.
std::int32_t NewPresetID(const std::vector<TPresetInfo>& list, const TIniFile& Ini) {
    std::vector<TPresetInfo> taken = list;
    constexpr std::string_view kPrefix = "PRESET";
    constexpr std::string_view kMetadata = "METADATA";
    for (std::string_view name : Ini.ReadSections()) {
        if (name.size() <= kPrefix.size() || !base::SameText(name.substr(0, kPrefix.size()), kPrefix)) continue;
        name.remove_prefix(kPrefix.size());
        if (name.size() > kMetadata.size() && base::SameText(name.substr(name.size() - kMetadata.size()), kMetadata))
            name.remove_suffix(kMetadata.size());
        if (const auto id = base::TryStrToInt(name); id && *id > 0) taken.push_back({"", *id});
    }
    return NextPresetID(taken);
}

}  // namespace

void TPresets::LoadPresets(TIniFile& Ini, TComponent& cmbPresets) {
    PresetList = ReadPresetList(Ini);
    cmbPresets.SetItems(NamesOf(*PresetList));
    const std::string shown = base::Trim(cmbPresets.Text());
    PresetInForce = Find(shown) ? shown : std::string();
    ShowPresetInForce(cmbPresets);
}

void TPresets::TakeFileList(const TIniFile& Ini, TComponent& cmbPresets) {
    // A file that cannot be read now lists nothing, but its presets are
    // still there.
    if (!Ini.Unreadable().empty()) return;
    std::vector<TPresetInfo> list = ReadPresetList(Ini);
    const auto same = [](const TPresetInfo& a, const TPresetInfo& b) {
        return a.PresetID == b.PresetID && a.PresetName == b.PresetName;
    };
    // Unchanged, the box keeps its order (a preset saved here stands first).
    if (PresetList && std::ranges::equal(list, *PresetList, same)) return;
    PresetList = std::move(list);
    cmbPresets.SetItems(NamesOf(*PresetList));
    if (!Find(PresetInForce)) PresetInForce.clear();
}

void TPresets::ShowPresetInForce(TComponent& cmbPresets) const { cmbPresets.SetText(PresetInForce); }

void TPresets::SavePresets(TIniFile& Ini) const {
    if (!PresetList) return;
    // The whole section is written anew: keys of a longer list must not
    // outlive it.
    Ini.EraseSection(kPresetsSection);
    Ini.WriteInteger(kPresetsSection, "NumPresets", static_cast<std::int32_t>(PresetList->size()));
    for (std::size_t i = 0; i < PresetList->size(); ++i) {
        const std::string number = std::to_string(i + 1);
        Ini.WriteInteger(kPresetsSection, "PresetID" + number, (*PresetList)[i].PresetID);
        Ini.WriteString(kPresetsSection, "PresetName" + number, (*PresetList)[i].PresetName);
    }
}

void TPresets::ReleasePresets() { PresetList.reset(); }

bool TPresets::WritePresets(const std::string& FailureText) {
    try {
        const std::string fileName = m_main.OpenSettingsFileName();
        const platform::TIniFileLock lock(fileName);
        TIniFile ini(fileName);
        SavePresets(ini);
        ini.UpdateFile();
        return true;
    } catch (const std::exception& e) {
        m_main.Services().MessageBox(FailureText + std::string(kBreak) + e.what(), Tr(kCaption),
                                     platform::ui::kMbOk | platform::ui::kMbIconExclamation);
        return false;
    }
}

bool TPresets::SavePreset(TComponent& cmbPresets, std::string_view Name) {
    const std::string name = base::Trim(Name);
    if (name.empty()) return false;
    const std::string fileName = m_main.OpenSettingsFileName();
    // Held from reading the list to writing it: another window of the
    // program saving a preset meanwhile would take the same id, and the
    // list written would lack its preset.
    const platform::TIniFileLock lock(fileName);
    std::int32_t id = 1;
    {
        const TIniFile ini(fileName);
        TakeFileList(ini, cmbPresets);
        id = NewPresetID(*PresetList, ini);
    }
    PresetList->push_back({name, id});
    try {
        m_main.SaveToIni(PresetSection(id));
    } catch (const std::exception& e) {
        PresetList->pop_back();
        m_main.Services().MessageBox(Tr("The preset could not be saved.") + std::string(kBreak) + e.what(),
                                     Tr(kCaption), platform::ui::kMbOk | platform::ui::kMbIconExclamation);
        return false;
    }
    base::TStringList items = cmbPresets.Items();
    items.insert(items.begin(), name);
    cmbPresets.SetItems(std::move(items));
    PresetInForce = name;
    ShowPresetInForce(cmbPresets);
    // Listed at once: a preset written but not listed would be lost to
    // the next start if the program ended before saving its settings.
    WritePresets(Tr("The list of presets could not be saved."));
    return true;
}

void TPresets::PresetChangedOrAdded(TComponent& cmbPresets) {
    const std::string name = base::Trim(cmbPresets.Text());
    if (name.empty()) {
        // A preset without a name could never be chosen again.
        m_main.Services().MessageBox(Tr("Type a name for the new preset, or choose a preset from the list."),
                                     Tr(kCaption), platform::ui::kMbOk | platform::ui::kMbIconInformation);
        return;
    }
    // The presets another window saved count too: their names switch to
    // them instead of making a second preset of the same name.
    TakeFileList(TIniFile(m_main.OpenSettingsFileName()), cmbPresets);
    if (const TPresetInfo* preset = Find(name)) {
        const std::int32_t id = preset->PresetID;
        if (m_main.Services().MessageBox(Tr("Are you sure to switch to preset") + " " + name + "?", Tr(kCaption),
                                         platform::ui::kMbYesNo) != platform::ui::kIdYes) {
            ShowPresetInForce(cmbPresets);
            return;
        }
        m_main.LoadFromIni(PresetSection(id));
        PresetInForce = name;
        ShowPresetInForce(cmbPresets);
        return;
    }
    TfrmSavePresetDlg& dialog = Dialog();
    if (dialog.ShowModal() != platform::ui::kMrOk) return;
    PresetSaveSource = dialog.chkSaveSource.Checked();
    PresetSaveTarget = dialog.chkSaveTarget.Checked();
    SavePreset(cmbPresets, name);
}

void TPresets::PresetDelete(TComponent& cmbPresets) {
    const std::string name = base::Trim(cmbPresets.Text());
    const std::string fileName = m_main.OpenSettingsFileName();
    TakeFileList(TIniFile(fileName), cmbPresets);
    const TPresetInfo* preset = Find(name);
    if (!preset) return;
    const std::int32_t id = preset->PresetID;
    if (m_main.Services().MessageBox(Tr("Are you sure to delete preset") + " " + name + "?", Tr(kCaption),
                                     platform::ui::kMbYesNo) != platform::ui::kIdYes)
        return;
    const auto isIt = [&](const TPresetInfo& p) { return p.PresetID == id && p.PresetName == name; };
    try {
        const platform::TIniFileLock lock(fileName);
        TIniFile ini(fileName);
        // As the file lists them now: another window may have changed the
        // list while the question was open.
        if (ini.Unreadable().empty()) PresetList = ReadPresetList(ini);
        if (std::erase_if(*PresetList, isIt) > 0) {
            ini.EraseSection(PresetSection(id));
            ini.EraseSection(PresetSection(id) + "METADATA");
        }
        // The list is written with the sections it no longer names, so the
        // file never lists a preset whose settings are gone.
        SavePresets(ini);
        ini.UpdateFile();
    } catch (const std::exception& e) {
        std::erase_if(*PresetList, isIt);
        m_main.Services().MessageBox(Tr("The preset could not be deleted from the settings file.") +
                                         std::string(kBreak) + e.what(),
                                     Tr(kCaption), platform::ui::kMbOk | platform::ui::kMbIconExclamation);
    }
    base::TStringList items = cmbPresets.Items();
    if (const auto it = std::find(items.begin(), items.end(), name); it != items.end()) items.erase(it);
    cmbPresets.SetItems(std::move(items));
    if (PresetInForce == name) PresetInForce.clear();
    ShowPresetInForce(cmbPresets);
}

}  // namespace app
