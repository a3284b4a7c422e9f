#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/strings.h"
#include "platform/process.h"
#include "platform/twain/dsm_module.h"

namespace app {

/// The registration tool and the context-menu extension, all beside the
/// program. The extension has no 32-bit build on this system; its twin is
/// registered too whenever a build of it lies there.
inline constexpr std::string_view kRegistrationTool = "quorvane-regsvr";
inline constexpr std::string_view kContextMenuLibrary = "Halvine64.so";
inline constexpr std::string_view kContextMenuLibrary32 = "Halvine.so";

/// How long the power-off question waits before it answers Yes by itself.
inline constexpr int kPowerOffSeconds = 60;

/// What the main window's actions outside the program go through: the
/// system's services unless a test puts its own in.
struct TSystemServices {
    /// Runs a program and waits for its end.
    std::function<platform::TProgramResult(const std::string& Program, const base::TStringList& Arguments,
                                           const std::string& Folder)>
        RunProgram = [](const std::string& program, const base::TStringList& arguments, const std::string& folder) {
            return platform::RunProgram(program, arguments, folder);
        };
    /// Switches the computer off. Empty: the question is asked and nothing
    /// happens, so no test can switch off the machine it runs on; the
    /// program's entry puts the system's call here.
    std::function<bool(unsigned Flags)> ShutdownWindows;
    /// The folder of the extension and the registration tool; empty: the
    /// running program's folder.
    std::string ProgramFolder;
    /// The scanners' data-source manager library.
    std::function<std::unique_ptr<platform::twain::TTwainModule>()> TwainModule = [] {
        return platform::twain::SystemTwainModule();
    };
};

}  // namespace app
