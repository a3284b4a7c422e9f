#pragma once

#include <string>

#include "base/strings.h"

namespace platform {

/// How a program started by RunProgram ended.
struct TProgramResult {
    /// The program ran; ExitCode says how it ended.
    bool Started = false;
    /// Its exit code; -1 when it was ended by a signal or the time ran out.
    int ExitCode = -1;
    /// What it wrote to its output and error output, at most the first
    /// 8 KiB; or, when it did not start, why.
    std::string Output;
};

/// Runs Program (searched on the PATH when it names no folder) with
/// Arguments, in Folder (empty: the current one), and waits until it ends,
/// at most TimeoutMs; a program still running then is killed. Nothing
/// passes through a shell: every argument reaches the program as it is.
TProgramResult RunProgram(const std::string& Program, const base::TStringList& Arguments,
                          const std::string& Folder, int TimeoutMs = 30000);

}  // namespace platform
