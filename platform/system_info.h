#pragma once

#include <string>

namespace platform {

/// The number of processors this process may run on; 0 when the system
/// does not say (the caller picks its own fallback).
int SystemProcessorCount();

/// The machine's host name; empty when it cannot be read.
std::string ComputerName();
/// The login name of the user running the program; empty when unknown.
std::string UserName();

/// The folder of the running program with a trailing separator; empty when
/// it cannot be found.
std::string ProgramFolder();

/// The per-user folder for application settings ($XDG_CONFIG_HOME, else
/// ~/.config), without a trailing separator; empty when neither is known.
std::string ApplicationDataFolder();

/// The program's version as the build gives it ("2.0.0"); empty when the
/// build set none.
std::string FileVersion();

}  // namespace platform
