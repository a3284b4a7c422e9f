#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shellext/platform/com_types.h"

namespace shellext::platform {

/// What the extension asks of the desktop, behind one interface so that a
/// test harness can stand in for it (recording the program started and the
/// messages shown instead of starting and showing them). Texts are 8-bit
/// in the system's encoding (UTF-8), passed on unchanged.
class TShellServices {
public:
    virtual ~TShellServices() = default;
    /// The full path of the extension's own library; empty when unknown.
    virtual std::string ModuleFileName() = 0;
    /// Starts file with the verb "open" (or none), the parameters split as a
    /// command line (SplitCommandLine), in directory (empty: the current
    /// one). Answers a value above 32 when the program was started, else the
    /// reason: 2 not found, 5 access denied, 8 out of memory, 31 anything
    /// else (an unknown verb included).
    virtual std::intptr_t ShellExecute(com::HWND owner, std::string_view verb, std::string_view file,
                                       std::string_view parameters, std::string_view directory, int showCommand) = 0;
    /// Shows a message and waits until it is closed; answers the button.
    virtual int MessageBox(com::HWND owner, std::string_view text, std::string_view caption, com::UINT type) = 0;
};

/// The services in use: the system's unless a harness installed others.
TShellServices& Shell();
/// Installs services for the whole process (nullptr: the system's again)
/// and answers the ones installed before.
TShellServices* InstallShellServices(TShellServices* services);

/// The system's services. ModuleFileName is the path the library was
/// loaded from (made absolute); ShellExecute starts the program detached,
/// so it outlives the caller and leaves no zombie, and reports a program
/// that could not be executed; MessageBox shows the text through the
/// desktop's dialog tool (zenity, kdialog or xmessage) when there is a
/// display, else writes it to the error output.
TShellServices& SystemShell();

/// The arguments of a command line: blanks and tabs separate them except
/// between double quotes; the quotes themselves are dropped. No other
/// character is special.
std::vector<std::string> SplitCommandLine(std::string_view line);

/// The short form of a path. File names here have no second, short
/// spelling, so this is the path itself.
std::string ShortPathName(std::string_view path);

/// True when path names a folder whose entries can be listed (links
/// followed).
bool IsListableFolder(std::string_view path);

/// True when path names a plain file this process may execute.
bool IsExecutableFile(std::string_view path);

}  // namespace shellext::platform
