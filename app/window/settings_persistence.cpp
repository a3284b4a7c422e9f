#include "app/window/settings_persistence.h"

#include <algorithm>
#include <climits>

#include "app/window/main_form.h"
#include "base/exception.h"
#include "app/common/unit_functions.h"
#include "base/strings.h"

namespace app {

using platform::TIniFile;
using platform::ui::TComboStyle;
using platform::ui::TComponent;

namespace {

// Two digits leave room for 100 history keys; no more are read even from
// a file edited by hand.
constexpr int kMaxHistoryKeys = 100;
// The key whose absence marks a first start.
constexpr std::string_view kFirstRunKey = "cmbResampleTo";
constexpr std::int32_t kFirstRunMarker = -1000;

bool IsClass(const TComponent& c, std::string_view className) {
    return c.ClassName() == className;
}

bool IsSourceOrTarget(const TComponent& c) {
    return c.Name() == "cmbSource" || c.Name() == "cmbTarget";
}

// Tag rules shared by saving and loading.
bool Stored(const TComponent& c, bool settingsSection) {
    if (c.Tag() == kTagNeverStored) return false;
    if (IsClass(c, "TComboBox") && c.Tag() >= kTagSettingsOnlyFirst && c.Tag() <= kTagSettingsOnlyLast)
        return settingsSection;
    return true;
}

// Keeps a combo box's handlers quiet while its text is set from the file.
class TSuspendedHandlers {
public:
    explicit TSuspendedHandlers(TComponent& c)
        : m_component(c), m_onChange(std::move(c.OnChange)), m_onClick(std::move(c.OnClick)) {
        c.OnChange = nullptr;
        c.OnClick = nullptr;
    }
    ~TSuspendedHandlers() {
        m_component.OnChange = std::move(m_onChange);
        m_component.OnClick = std::move(m_onClick);
    }
    TSuspendedHandlers(const TSuspendedHandlers&) = delete;
    TSuspendedHandlers& operator=(const TSuspendedHandlers&) = delete;

private:
    TComponent& m_component;
    TComponent::TNotifyEvent m_onChange;
    TComponent::TNotifyEvent m_onClick;
};

// Clears LoadingFromIni however the load ends.
class TLoadingFlag {
public:
    explicit TLoadingFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~TLoadingFlag() { m_flag = false; }
    TLoadingFlag(const TLoadingFlag&) = delete;
    TLoadingFlag& operator=(const TLoadingFlag&) = delete;

private:
    bool& m_flag;
};

void SaveHistory(TIniFile& ini, std::string_view section, const TComponent& c) {
    const int count = std::min(static_cast<int>(c.Items().size()), kMaxHistoryItems);
    for (int i = 0; i < count; ++i)
        ini.WriteString(section, HistoryKey(c.Name(), i), c.Items()[static_cast<std::size_t>(i)]);
    // Keys left from a longer list would come back as history at the next
    // load: the list ends where this one ends.
    for (int i = count; i < kMaxHistoryKeys && ini.ValueExists(section, HistoryKey(c.Name(), i)); ++i)
        ini.DeleteKey(section, HistoryKey(c.Name(), i));
}

void LoadHistory(const TIniFile& ini, std::string_view section, TComponent& c) {
    for (int i = 0; i < kMaxHistoryKeys; ++i) {
        std::string item = ini.ReadString(section, HistoryKey(c.Name(), i), "");
        if (item.empty()) break;
        c.AddItem(std::move(item));
    }
}

}  // namespace

bool IsSettingsSection(std::string_view Section) {
    return base::SameText(Section, kSettingsSection);
}

std::string HistoryKey(std::string_view Name, int Index) {
    return std::string(Name) + "History" + IntToStrZeroPad(Index, 2);
}

void SaveComponentsToIni(TIniFile& Ini, const platform::ui::TForm& Form, std::string_view Section,
                         TPresetSourceTarget Choices) {
    const bool settings = IsSettingsSection(Section);
    for (const TComponent* c : Form.Components()) {
        if (!Stored(*c, settings)) continue;
        const std::string& name = c->Name();
        if (IsClass(*c, "TComboBox")) {
            if (c->Style() == TComboStyle::DropDownList) {
                Ini.WriteInteger(Section, name, c->ItemIndex());
                continue;
            }
            if (!settings && IsSourceOrTarget(*c)) {
                const bool wanted = name == "cmbSource" ? Choices.SaveSource : Choices.SaveTarget;
                if (wanted) Ini.WriteString(Section, name, c->Text());
                continue;
            }
            Ini.WriteString(Section, name, c->Text());
            SaveHistory(Ini, Section, *c);
        } else if (IsClass(*c, "TEdit")) {
            Ini.WriteString(Section, name, c->Text());
        } else if (IsClass(*c, "TCheckBox")) {
            Ini.WriteBool(Section, name, c->Checked());
        } else if (IsClass(*c, "TUpDown")) {
            Ini.WriteInteger(Section, name, c->Position());
        }
    }
}

void LoadComponentsFromIni(TIniFile& Ini, platform::ui::TForm& Form, std::string_view Section) {
    const bool settings = IsSettingsSection(Section);
    for (TComponent* c : Form.Components()) {
        if (!Stored(*c, settings)) continue;
        const std::string& name = c->Name();
        if (IsClass(*c, "TComboBox")) {
            if (c->Style() == TComboStyle::DropDownList) {
                // An index the list does not have would leave nothing
                // selected for code that expects a choice: keep the current.
                const std::int32_t index = Ini.ReadInteger(Section, name, c->ItemIndex());
                if (index >= 0 && index < static_cast<std::int32_t>(c->Items().size())) c->SetItemIndex(index);
                continue;
            }
            {
                const TSuspendedHandlers quiet(*c);
                c->SetText(Ini.ReadString(Section, name, c->Text()));
            }
            LoadHistory(Ini, Section, *c);
        } else if (IsClass(*c, "TEdit")) {
            c->SetText(Ini.ReadString(Section, name, c->Text()));
        } else if (IsClass(*c, "TCheckBox")) {
            c->SetChecked(Ini.ReadBool(Section, name, c->Checked()));
        } else if (IsClass(*c, "TUpDown")) {
            c->SetPosition(Ini.ReadInteger(Section, name, c->Position()));
        }
    }
}

std::string InstallIDFromBlock(std::span<const std::uint8_t> Block) {
    // Offsets 0..445: the last four bytes of the block never count.
    constexpr std::size_t kSummed = 446;
    std::uint64_t even = 0;
    std::uint64_t odd = 0;
    for (std::size_t i = 0; i < std::min(Block.size(), kSummed); ++i) (i % 2 == 0 ? even : odd) += Block[i];
    std::string id = (std::to_string(even) + std::to_string(odd)).substr(0, 10);

    std::string guid;
    for (std::size_t i = 0; i < platform::kHardwareProfileGuidUnits; ++i) {
        const std::size_t at = platform::kHardwareProfileGuidOffset + 2 * i;
        if (at + 1 >= Block.size()) break;
        const unsigned unit = Block[at] | (Block[at + 1] << 8);
        if (unit == 0) break;
        guid += unit < 0x80 ? static_cast<char>(unit) : '0';
    }
    // Skips the brace and the first digit of the profile identifier.
    for (std::size_t i = 2; id.size() < 10 && i < guid.size(); ++i) id += guid[i];
    // A block without a profile identifier must still give ten characters.
    while (id.size() < 10) id += '0';
    return id;
}

// ---------------------------------------------------------------------------
// The main window's save and load sequences.

std::string TfrmMain::OpenSettingsFileName() const {
    return SettingsFileName.empty() ? GetSettingsFileName() : SettingsFileName;
}

void TfrmMain::SaveToIni(std::string_view Section) {
    const std::string fileName = OpenSettingsFileName();
    const std::string section(Section.empty() ? kSettingsSection : Section);
    const bool settings = IsSettingsSection(section);

    const platform::TIniFileLock lock(fileName);
    TIniFile ini(fileName);
    // Written over the settings as they were stored, so that the difference
    // is what this window changed: another window of the program may have
    // saved its own changes since, and those stay. A file that lost the
    // settings since (deleted, emptied) gets all this window holds.
    const TIniFile none("");
    const TIniFile& stored = ini.SectionExists(kSettingsSection) ? m_settingsAsStored : none;
    TIniFile changed("");
    changed.SetText(stored.Text());
    // A preset's sections are new, and this save's alone: written whole.
    TIniFile& sectionFile = settings ? changed : ini;

    const TPresetSourceTarget choices =
        SettingsHooks.PresetChoices ? SettingsHooks.PresetChoices() : TPresetSourceTarget{};
    SaveComponentsToIni(sectionFile, *this, section, choices);
    for (const TIniPair& unit : SettingsHooks.FeatureUnits)
        if (unit.Save) unit.Save(sectionFile, section);
    if (SettingsHooks.SaveBrowserPosition) SettingsHooks.SaveBrowserPosition(changed);

    if (settings && cmbLNGP.ItemIndex() >= 0) changed.WriteString(kSettingsSection, "Language", cmbLNGP.Text());
    changed.WriteInteger(kSettingsSection, "MainFormMode", static_cast<std::int32_t>(MainFormMode));
    changed.WriteInteger(kSettingsSection, "NumRuns", NumRuns);
    changed.WriteString(kSettingsSection, "InstallID", InstallID);
    ini.ApplyChanges(stored, changed);
    // The ratios are merged with the file's, which another window may have
    // taught meanwhile.
    if (settings && SettingsHooks.SaveFileSizeRatios) SettingsHooks.SaveFileSizeRatios(ini);
    ini.UpdateFile();
    m_settingsAsStored.SetText(changed.Text());
}

void TfrmMain::SelectLanguage(std::string_view code) {
    const base::TStringList& items = cmbLNGP.Items();
    int index = -1;
    for (std::size_t i = 0; i < items.size() && index < 0; ++i)
        if (items[i] == code) index = static_cast<int>(i);
    for (std::size_t i = 0; i < items.size() && index < 0 && code.size() >= 2; ++i)
        if (items[i] == code.substr(0, 2)) index = static_cast<int>(i);
    cmbLNGP.SetItemIndex(index < 0 ? 0 : index);
    if (SettingsHooks.ApplyLanguage) SettingsHooks.ApplyLanguage();
    if (SettingsHooks.FillColorFormatList) SettingsHooks.FillColorFormatList();
}

// A settings file that could not be read holds what the person kept (their
// presets, targets, history), perhaps in a form a later version can read:
// it goes aside under a telling name instead of under the defaults.
void TfrmMain::SetAsideUnreadableSettings(TIniFile& ini) {
    if (ini.Unreadable().empty()) return;
    const std::string why = ini.Unreadable();
    const std::string header =
        Tr("The settings file could not be read:") + "\r\n" + ini.FileName() + "\r\n(" + why + ")\r\n\r\n";
    try {
        const std::string aside = ini.SetAside();
        SettingsNotice = header + Tr("It was kept unchanged as:") + "\r\n" + aside + "\r\n\r\n" +
                         Tr("The program starts with its default settings.");
    } catch (const base::Exception& e) {
        SettingsNotice = header + e.what() + "\r\n\r\n" +
                         Tr("The program starts with its default settings and leaves the file as it is; "
                            "settings changed now are not kept.");
    }
}

void TfrmMain::LoadFromIni(std::string_view Section) {
    {
        const TLoadingFlag loading(LoadingFromIni);
        TIniFile ini(OpenSettingsFileName());
        std::string section(Section);
        if (section.empty()) {
            section = kSettingsSection;
            SetAsideUnreadableSettings(ini);
            FirstApplicationRun = ini.ReadInteger(kSettingsSection, kFirstRunKey, kFirstRunMarker) == kFirstRunMarker;
            m_settingsAsStored.SetText(ini.Text());
        }
        const bool settings = IsSettingsSection(section);

        LoadComponentsFromIni(ini, *this, section);
        for (const TIniPair& unit : SettingsHooks.FeatureUnits)
            if (unit.Load) unit.Load(ini, section);

        if (settings) {
            const std::string language = ini.ReadString(kSettingsSection, "Language", "");
            // Only an exact item counts here; anything else falls back to
            // the first item, as a stored code of a removed catalogue must.
            if (!language.empty()) {
                const base::TStringList& items = cmbLNGP.Items();
                const auto found = std::find(items.begin(), items.end(), language);
                cmbLNGP.SetItemIndex(found == items.end() ? 0 : static_cast<int>(found - items.begin()));
                if (SettingsHooks.ApplyLanguage) SettingsHooks.ApplyLanguage();
                if (SettingsHooks.FillColorFormatList) SettingsHooks.FillColorFormatList();
            }
            if (SettingsHooks.LoadPresets) SettingsHooks.LoadPresets(ini, cmbPresets);
            if (SettingsHooks.LoadFileSizeRatios) SettingsHooks.LoadFileSizeRatios(ini);
        }

        // A preset carries no layout: the window keeps the one it shows,
        // which the file may not know yet.
        if (settings) {
            const std::int32_t mode = ini.ReadInteger(kSettingsSection, "MainFormMode", 0);
            MainFormMode = mode == 1 ? TMainFormMode::moCompact : TMainFormMode::moAdvanced;
        }
        // A count at the top of the range stays there instead of wrapping.
        const std::int32_t runs = ini.ReadInteger(kSettingsSection, "NumRuns", 0);
        NumRuns = runs < INT_MAX ? std::max(runs, 0) + 1 : INT_MAX;
        InstallID = ini.ReadString(kSettingsSection, "InstallID", "");
        MakeInstallID();
        ProgramVersion = ReadProgramVersion();

        if (cmbLNGP.ItemIndex() < 0)
            SelectLanguage(SettingsHooks.CurrentLanguage ? SettingsHooks.CurrentLanguage() : std::string());
    }
    if (SettingsHooks.ShowResampleToPanel) SettingsHooks.ShowResampleToPanel(false);
}

void TfrmMain::MakeInstallID() {
    if (!InstallID.empty()) return;
    const platform::TSystemInformationBlock block = ReadSystemInformationBlock();
    InstallID = InstallIDFromBlock(block);
}

}  // namespace app
