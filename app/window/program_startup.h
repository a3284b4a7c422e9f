#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/common/retranslator.h"
#include "app/common/web_addresses.h"
#include "base/strings.h"

namespace app {

/// The one argument form the program understands.
inline constexpr std::string_view kSourceArgument = "/src:";
/// The longest source text taken from the command line, in bytes.
inline constexpr std::size_t kMaxSourceArgument = 100000;
/// The program's name as the task bar and the captions show it.
inline constexpr std::string_view kApplicationTitle = "Quorvane XE";

/// The source text the command line asks for: the first argument when it
/// starts with "/src:" exactly (case as written), without those five
/// characters and cut to kMaxSourceArgument bytes (never inside a
/// character); "" otherwise. Further arguments are ignored.
std::string SourceFromArguments(const base::TStringList& Arguments);

/// The version-check page with its query: version, run count, the first
/// two letters of the interface language and the install identifier, each
/// encoded for a URL.
std::string VersionCheckUrl(std::string_view Version, int NumRuns, std::string_view Language,
                            std::string_view InstallID);
/// The home page in Czech for a Czech interface, else in English.
std::string HomePageUrl(std::string_view Language);

/// What the program hands the main window when it is created.
struct TMainFormStart {
    /// The command-line arguments after the program's name.
    base::TStringList Arguments;
    /// The languages with a catalogue, "en" first.
    base::TStringList Languages;
    /// Turns an English text into the interface language; empty: none.
    TTranslateFunc Translate;
};

/// What the main window's start-up and its small handlers call in units
/// that come later (presets, welcome form, dropped-files question,
/// browser, layout modes). An empty routine is skipped, or replaced by the
/// simple behaviour its comment names.
struct TMainFormHooks {
    /// Saves the current settings as a preset of that (translated) name.
    std::function<void(const std::string& Name)> SaveDefaultPreset;
    /// Frees the preset list when the window closes.
    std::function<void()> ReleasePresets;
    /// Shows the welcome window without blocking, with the languages.
    std::function<void(const base::TStringList& Languages)> ShowWelcome;
    /// Asks whether the dropped files replace ("R") or extend ("A") the
    /// source; anything else keeps it. Empty: the dropped-files question.
    std::function<std::string(const base::TStringList& Files)> ReplaceOrAppend;
    /// Lays the window out for its MainFormMode.
    std::function<void()> ApplyLayoutMode;
    /// Opens the image browser over Files.
    std::function<void()> Browse;
};

}  // namespace app
