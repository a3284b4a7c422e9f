#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/strings.h"

namespace platform {

/// The separator of folder names in a path on this system.
inline constexpr char kPathDelim = '/';

/// Path with one separator at its end (an empty path stays empty).
std::string IncludeTrailingPathDelimiter(std::string_view path);
/// The folder part of a path, its last separator included; empty when none.
std::string ExtractFilePath(std::string_view path);
/// The part of a path after its last separator.
std::string ExtractFileName(std::string_view path);

/// True when name matches a file mask the way the program's masks are meant:
/// "*" any run, "?" one character, letters without regard to case, and
/// "*.*" everything (also names without a dot).
bool MatchesMask(std::string_view name, std::string_view mask);

/// True when a plain file (not a folder) exists under that name.
bool FileExists(const std::string& path);
/// True when a folder exists under that name.
bool DirectoryExists(const std::string& path);

/// True when a listing of the folder finds at least one entry; every
/// readable folder has its "." entry, so this answers whether the folder
/// can be listed at all.
bool FolderHasEntries(const std::string& path);

/// Whether a source path names files (a file, a mask or a name that does not
/// exist yet) rather than a folder: empty gives false; one trailing
/// separator is ignored; nothing matching gives true for names longer than
/// three characters; a folder of that name gives false; otherwise true when
/// a plain, visible file matches. Names starting with "." count as hidden.
bool IsFileOrMask(std::string_view path);

/// The size of a file in bytes, 0 when it cannot be examined. 64 bits, so
/// files of 2 GiB and more are not reported with a wrapped size.
std::int64_t GetFileSizeBytes(const std::string& path);

/// Creates the folder and every missing folder above it; failures are
/// ignored (the caller finds out when it uses the folder).
void ForceDirectories(const std::string& path);

/// The names (without folder) of the plain files of a folder, sorted
/// without regard to case; folders and special files are left out.
base::TStringList ListPlainFiles(const std::string& folder);

}  // namespace platform
