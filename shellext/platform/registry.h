#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shellext/platform/registry_file.h"

namespace shellext::platform {

// The registry as the extension uses it: texts in the system's encoding
// (UTF-8, stored as they are), keys under one of two roots, each call one
// read or one locked change of the file named by RegistryFileName().

enum class TRootKey { ClassesRoot, LocalMachine };

/// "HKEY_CLASSES_ROOT" or "HKEY_LOCAL_MACHINE".
std::string_view RootKeyName(TRootKey root);

/// The string value, or nothing when the key or the value is missing.
/// Raises ERegistryError when the registry cannot be read.
std::optional<std::string> RegReadString(TRootKey root, std::string_view key, std::string_view name);
/// True when the key exists. Raises ERegistryError as RegReadString does.
bool RegKeyExists(TRootKey root, std::string_view key);
/// Creates the key and its missing parents and writes the value. Raises
/// ERegistryError when the registry cannot be read or changed.
void RegWriteString(TRootKey root, std::string_view key, std::string_view name, std::string_view value);
/// Deletes a key that has no sub-keys; false when it is missing or has
/// sub-keys. Raises ERegistryError when the registry cannot be changed.
bool RegDeleteKey(TRootKey root, std::string_view key);
/// Deletes a value; false when the key or the value is missing. Raises
/// ERegistryError when the registry cannot be changed.
bool RegDeleteValue(TRootKey root, std::string_view key, std::string_view name);

}  // namespace shellext::platform
