#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/datetime.h"

namespace app {

/// The source text that stands for the scanner.
inline constexpr std::string_view kScannerSource = "SCAN";

/// One source file of a run, as the loader found it.
struct TFilesList {
    std::string FileName;            // full path
    base::TDateTime Modified = 0;    // last-write time, local
    base::TDateTime Created = 0;     // creation time, local
    base::TDateTime PhotoTaken = 0;  // EXIF date; 0 unless sorting by it
    std::int64_t size = 0;           // bytes
    int DirBracketPos = 0;           // 1-based position of the source root's last separator; 0: several segments
};

/// The main window's source files in processing order. Each record is owned
/// here; the loader fills it, the dispatcher reads it only while no loader runs.
using TFilesListArray = std::vector<std::unique_ptr<TFilesList>>;

}  // namespace app
