/*
 * Turns a root and a key into one full path and hands each call to the registry file. Nothing is
 * cached between calls: each one works out the file name again and reads the file afresh. Writes
 * and deletions run as a callback inside the file's locked change.
 */
#include "shellext/platform/registry.h"

namespace shellext::platform {

namespace {

// ClassesRoot with "CLSID" gives "HKEY_CLASSES_ROOT\CLSID".
std::string PathOf(TRootKey root, std::string_view key) {
    return std::string(RootKeyName(root)) + "\\" + std::string(key);
}

TRegistryFile ProcessRegistry() { return TRegistryFile(RegistryFileName()); }

}  // namespace

std::string_view RootKeyName(TRootKey root) {
    return root == TRootKey::ClassesRoot ? "HKEY_CLASSES_ROOT" : "HKEY_LOCAL_MACHINE";
}

std::optional<std::string> RegReadString(TRootKey root, std::string_view key, std::string_view name) {
    std::optional<std::string> value = ProcessRegistry().Read().Value(PathOf(root, key), std::string(name));
    if (!value) return std::nullopt;
    return value;
}

bool RegKeyExists(TRootKey root, std::string_view key) { return ProcessRegistry().Read().KeyExists(PathOf(root, key)); }

void RegWriteString(TRootKey root, std::string_view key, std::string_view name, std::string_view value) {
    ProcessRegistry().Change([&](TRegistryData& data) {
        data.SetValue(PathOf(root, key), std::string(name), std::string(value));
        return true;
    });
}

bool RegDeleteKey(TRootKey root, std::string_view key) {
    // The callback's answer also decides whether the file is rewritten, so a refused deletion
    // leaves it untouched.
    return ProcessRegistry().Change([&](TRegistryData& data) { return data.DeleteKey(PathOf(root, key)); });
}

bool RegDeleteValue(TRootKey root, std::string_view key, std::string_view name) {
    return ProcessRegistry().Change(
        [&](TRegistryData& data) { return data.DeleteValue(PathOf(root, key), std::string(name)); });
}

}  // namespace shellext::platform
