#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/exception.h"

namespace shellext::platform {

/// The registry could not be read or written, or its file is damaged.
class ERegistryError : public base::Exception {
public:
    using Exception::Exception;
};

/// The contents of the registry: keys named by paths of "\"-separated names
/// starting with their root ("HKEY_CLASSES_ROOT\CLSID\..."), each holding
/// string values by name ("" is the key's default value). Key paths and
/// value names are compared without regard to ASCII case and keep the
/// spelling they were first written with. A key implies its parents.
///
/// As text, a key is a line "[path]" followed by its values, one per line:
/// @="data" for the default value, "name"="data" for the others; inside
/// quotes a backslash escapes "\", a double quote, "n" (line feed) and "r"
/// (carriage return). Blanks around "=" and around lines do not count;
/// blank lines and lines starting with ";" are skipped.
class TRegistryData {
public:
    /// Reads the text of a registry file; raises ERegistryError naming the
    /// line for anything it does not understand, so that a damaged file is
    /// never rewritten with part of its contents missing.
    static TRegistryData Parse(std::string_view text);
    /// The text Parse reads back into the same contents.
    std::string Text() const;

    bool KeyExists(std::string_view path) const;
    bool HasSubKeys(std::string_view path) const;
    std::optional<std::string> Value(std::string_view path, std::string_view name) const;
    /// The key paths in the order of Text.
    std::vector<std::string> KeyPaths() const;

    /// Creates the key and every missing parent. Raises ERegistryError for
    /// a path that is empty, has an empty name or holds a line break.
    void CreateKey(std::string_view path);
    /// Creates the key as CreateKey does and sets the value.
    void SetValue(std::string_view path, std::string_view name, std::string_view data);
    /// Removes a key with its values; false when it does not exist or has
    /// sub-keys (which would be orphaned).
    bool DeleteKey(std::string_view path);
    /// False when the key or the value does not exist.
    bool DeleteValue(std::string_view path, std::string_view name);

private:
    struct TValue {
        std::string Name;
        std::string Data;
    };
    struct TKey {
        std::string Path;
        std::vector<TValue> Values;
    };
    TKey* Find(std::string_view path);
    const TKey* Find(std::string_view path) const;

    /// By the upper-cased path, so lookups ignore case and the text comes
    /// out in a stable order with parents before their children.
    std::map<std::string, TKey> m_keys;
};

/// The registry kept in one file. Every read takes the file as it is on
/// disk; every change reads, changes and replaces it under a lock, so that
/// two programs changing the registry at once do not lose each other's
/// change, and readers see the old file or the new one, never a part.
class TRegistryFile {
public:
    explicit TRegistryFile(std::string fileName) : m_fileName(std::move(fileName)) {}
    const std::string& FileName() const { return m_fileName; }

    /// The contents; a missing file is an empty registry. Raises
    /// ERegistryError when the file cannot be read, is larger than
    /// kMaxFileSize or is damaged.
    TRegistryData Read() const;
    /// Runs change over the contents and, when it answers true, writes them
    /// back; answers what change answered. Raises ERegistryError, writing
    /// nothing, when the file is damaged or cannot be written (also for an
    /// empty file name).
    bool Change(const std::function<bool(TRegistryData&)>& change);

    /// Far above anything the registry holds; a larger file is not read
    /// into memory.
    static constexpr std::uintmax_t kMaxFileSize = 16u << 20;

private:
    std::string m_fileName;
};

/// The environment variable naming the registry file.
inline constexpr const char* kRegistryVariable = "QUORVANE_REGISTRY";

/// The registry file of this process: the file named by QUORVANE_REGISTRY,
/// else "Quorvane/registry.txt" in the user's configuration folder
/// ($XDG_CONFIG_HOME, else ~/.config); empty when none of these is set.
std::string RegistryFileName();

}  // namespace shellext::platform
