#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/strings.h"

namespace platform {

/// A settings file of "[Section]" headers and "Key=Value" lines, held in
/// memory while open. Section and key names are compared without regard to
/// case, values are trimmed, Booleans are written "1"/"0" and read as an
/// integer other than 0. Sections and keys keep the order in which they were
/// first written; comment lines (";" or "#") are kept, those above the first
/// section too. The first of two equal sections or keys is the one that
/// counts, as it is for lookups.
///
/// Lines may end in "\r\n", "\n" or "\r", mixed; the text may be UTF-8
/// (with or without a byte order mark) or UTF-16 of either byte order with
/// its mark. The file is written again in the form it was read in: its
/// encoding, mark and first line end (a new file: UTF-8 and "\n").
///
/// Changes reach the disk in UpdateFile (or, if still pending, when the
/// object goes), always through a temporary file renamed over the old one,
/// so a crash never leaves half a settings file. A missing file reads as
/// empty: every value takes its default. A file that cannot be read whole
/// (larger than 64 MiB, a read error, bytes that are not text, text without
/// a single section) reads as empty too, but is never written over: see
/// Unreadable and SetAside.
class TIniFile {
public:
    /// Opens the file; an empty name keeps everything in memory.
    explicit TIniFile(std::string fileName);
    /// Writes pending changes; a failure here is ignored (call UpdateFile
    /// to learn of it).
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const std::string& FileName() const { return m_fileName; }

    /// Why the file that was there could not be read; empty when it could,
    /// or there was none. While it is not empty UpdateFile refuses to write.
    const std::string& Unreadable() const { return m_unreadable; }
    /// Moves an unreadable file aside under its name followed by
    /// ".unreadable-<yyyymmdd-hhmmss>" (never over an existing file), answers that
    /// name and lets UpdateFile write a new file; answers "" when there was
    /// nothing to set aside. Raises EFOpenError when the file cannot be
    /// moved, and keeps refusing to write over it.
    std::string SetAside();

    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    /// The value as a decimal (or "$"/"0x" hexadecimal) 32-bit integer; def
    /// when missing or not a number.
    std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t def) const;
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;
    /// A number with "." as the decimal point whatever the locale.
    double ReadFloat(std::string_view section, std::string_view key, double def) const;

    /// Line breaks in names and values become blanks: they would otherwise
    /// split the line and plant keys of their own.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    /// The shortest text that reads back as the same number.
    void WriteFloat(std::string_view section, std::string_view key, double value);

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    /// The names of all sections in file order.
    base::TStringList ReadSections() const;
    /// The key names of a section in file order.
    base::TStringList ReadSection(std::string_view section) const;
    /// The "Key=Value" lines of a section in file order.
    base::TStringList ReadSectionValues(std::string_view section) const;
    void EraseSection(std::string_view section);
    void DeleteKey(std::string_view section, std::string_view key);

    /// Replaces the content with the parse of text (the file is not read).
    void SetText(std::string_view text);
    /// The content as it would be written.
    std::string Text() const;

    /// Makes this file take what after changed against before: each key
    /// whose value differs from before's (or that before lacks) is written,
    /// each key of before that after lacks is deleted, and every other key
    /// stays as this file has it. So a program that read before and holds
    /// after keeps what another program wrote in the file meanwhile. A
    /// section whose keys after holds in another order than before (a list
    /// kept in its writer's order) replaces this file's section whole.
    void ApplyChanges(const TIniFile& before, const TIniFile& after);

    /// Writes the content when it changed; raises EFOpenError or
    /// EStreamError when the file cannot be written, or was there but could
    /// not be read (the old one stays).
    void UpdateFile();

private:
    struct TEntry {
        std::string Key;    // empty for a comment line
        std::string Value;  // the comment line itself for a comment
    };
    struct TSection {
        std::string Name;
        std::vector<TEntry> Entries;
    };

    const TSection* FindSection(std::string_view name) const;
    TSection* FindSection(std::string_view name);
    TSection& SectionForWrite(std::string_view name);
    const TEntry* FindEntry(std::string_view section, std::string_view key) const;

    // The encoding the file was read in, and so is written in.
    enum class TTextForm { Utf8, Utf8Bom, Utf16LE, Utf16BE };

    std::string m_fileName;
    std::string m_unreadable;
    TTextForm m_form = TTextForm::Utf8;
    std::string m_lineEnd = "\n";
    // Comment lines above the first section.
    std::vector<std::string> m_preamble;
    std::vector<TSection> m_sections;
    bool m_modified = false;
};

/// Holds other processes of the program off the settings file from reading
/// it to writing it, so that two windows writing at once cannot drop each
/// other's changes. Nests within the process (one lock, however deep). Where
/// the file's folder cannot be locked (a file system without locks, a
/// missing folder), or another process keeps it locked for seconds, it goes
/// on without the lock rather than hang the window.
class TIniFileLock {
public:
    explicit TIniFileLock(const std::string& fileName);
    ~TIniFileLock();
    TIniFileLock(const TIniFileLock&) = delete;
    TIniFileLock& operator=(const TIniFileLock&) = delete;
};

}  // namespace platform
