#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "shellext/platform/com_types.h"

namespace shellext {

/// The class of the context-menu extension object.
inline constexpr com::CLSID Class_ContextMenu{
    0x53E8E219, 0x6521, 0x4841, {0xBB, 0x24, 0x42, 0xCC, 0x76, 0xD0, 0xC7, 0x06}};
/// The handler key's name, the class key's default value and the second
/// half of the ProgID.
inline constexpr std::string_view cClassName = "Halvine64";
/// The value of the approved-extensions entry.
inline constexpr std::string_view cApprovedBy = "Quorvane";
inline constexpr std::string_view cApprovedKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";

/// "CLSID\{...}\InprocServer32": where the library's registered path
/// stands, and the "Debugging" switch beside it.
std::string InprocServerKey();

/// Live class factories (the one made at load included).
extern std::atomic<std::int32_t> iDllRefCount;

/// Writes (Register) or deletes the registry entries that make a file
/// manager offer the extension for files of FileType ("*" or "Folder").
/// Answers false when a step failed; a failed registration has been undone
/// for both file types by then, so nothing half-registered is left.
bool UpdateRegistry(bool Register, std::string_view FileType, std::string_view Name, std::string_view ClassID);

/// The file name part of Path without its extension: the first half of the
/// ProgID ("Halvine64" for ".../Halvine64.so").
std::string GetLibName(std::string_view Path);

/// What loading the library does, once: a class factory is made and kept
/// for the life of the process. Its constructor reads the debug switch, so
/// that the registration entry points log too; the count it holds keeps
/// DllCanUnloadNow answering S_FALSE, so the library is never unloaded.
void InitializeLibrary();

}  // namespace shellext
