#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/ini_file.h"
#include "platform/ui/form.h"

namespace app {

/// The section of the everyday settings; presets use sections of their own.
inline constexpr std::string_view kSettingsSection = "SETTINGS";
/// Combo-box history keys are Name + "History" + two digits.
inline constexpr int kMaxHistoryItems = 20;
/// Tag of a component that is never stored.
inline constexpr int kTagNeverStored = 999;
/// Tags of combo boxes that are stored in the settings section only.
inline constexpr int kTagSettingsOnlyFirst = 990;
inline constexpr int kTagSettingsOnlyLast = 998;

/// True when Section names the everyday settings (compared without regard
/// to case, as the file compares section names).
bool IsSettingsSection(std::string_view Section);
/// Name + "History" + the index as two digits ("cmbSourceHistory07").
std::string HistoryKey(std::string_view Name, int Index);

/// What the preset dialog chose to keep in a preset besides the settings.
struct TPresetSourceTarget {
    bool SaveSource = false;
    bool SaveTarget = false;
};

/// Writes one key per stored component of Form, in component order: a
/// drop-down list its item index, another combo box its text and (except
/// for the source and target boxes outside the settings section) its first
/// 20 items as history keys, an edit its text, a check box its state, an
/// up-down its position. Tag 999 is never stored; a combo box tagged
/// 990..998 only in the settings section; outside it, the source and target
/// boxes only when Choices say so.
void SaveComponentsToIni(platform::TIniFile& Ini, const platform::ui::TForm& Form, std::string_view Section,
                         TPresetSourceTarget Choices = {});
/// Reads what SaveComponentsToIni wrote; a missing key leaves its control
/// as it is, and stored history items are appended to a combo box's list.
void LoadComponentsFromIni(platform::TIniFile& Ini, platform::ui::TForm& Form, std::string_view Section);

/// The ten-character install identifier made from a system information
/// block: the sums of its even and of its odd bytes in decimal, filled up
/// from the hardware profile's identifier.
std::string InstallIDFromBlock(std::span<const std::uint8_t> Block);

/// The feature units that keep their settings record in the same section as
/// the main window, in the order the file is written and read.
enum class TFeatureUnit { HtmlGen, Metadata, FileName, ImageOut, Textout, GPS };
inline constexpr std::size_t kFeatureUnitCount = 6;

/// One feature unit's pair of routines; either may be empty.
struct TIniPair {
    std::function<void(platform::TIniFile& Ini, std::string_view Section)> Save;
    std::function<void(platform::TIniFile& Ini, std::string_view Section)> Load;
};

/// The routines of other units that the main window's save and load call.
/// Each unit plugs its own in; an empty one is skipped.
struct TSettingsHooks {
    /// Indexed by TFeatureUnit, so the order stays whoever plugs in first.
    std::array<TIniPair, kFeatureUnitCount> FeatureUnits;
    /// The image browser's window position (its own sections).
    std::function<void(platform::TIniFile& Ini)> SaveBrowserPosition;
    std::function<void(platform::TIniFile& Ini, platform::ui::TComponent& cmbPresets)> LoadPresets;
    /// Merges the table with the file's section and writes it there.
    std::function<void(platform::TIniFile& Ini)> SaveFileSizeRatios;
    std::function<void(platform::TIniFile& Ini)> LoadFileSizeRatios;
    /// The preset dialog's choice to keep source and target in a preset.
    std::function<TPresetSourceTarget()> PresetChoices;
    /// Applies the language selected in the language box.
    std::function<void()> ApplyLanguage;
    std::function<void()> FillColorFormatList;
    std::function<void(bool Relayout)> ShowResampleToPanel;
    /// The translation library's current language ("de_AT", "cs"...).
    std::function<std::string()> CurrentLanguage;
    /// Switches the translation library to a language code.
    std::function<void(std::string_view Code)> UseLanguage;
    /// "Name <e-mail>" of the catalogue in use; empty when it names none.
    std::function<std::string()> TranslatorNameAndEmail;

    // What the preset box and its button do (the preset unit plugs in).
    std::function<void(platform::ui::TComponent& cmbPresets)> PresetChangedOrAdded;
    std::function<void(platform::ui::TComponent& cmbPresets)> PresetDelete;
    /// Starts listing the source files again (after a preset changed the source).
    std::function<void()> ReloadSourceFiles;

    TIniPair& Unit(TFeatureUnit unit) { return FeatureUnits[static_cast<std::size_t>(unit)]; }
};

}  // namespace app
