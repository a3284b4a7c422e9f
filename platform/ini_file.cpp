#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/exception.h"
#include "base/stream.h"
#include "base/text_encoding.h"
#include "platform/files.h"

namespace platform {

namespace {

// A settings file is a few dozen kilobytes, and a person's long comments or
// a hundred presets make it a few megabytes; a file beyond this bound is not
// one of ours, and reading it whole would only cost memory.
constexpr std::int64_t kMaxIniFileSize = 64 * 1024 * 1024;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The next line of text, taken off its front with its line end: "\r\n",
// "\n" and a lone "\r" (older Mac editors, some converters) each end a
// line, in any mix. Reading only "\n" would take a file of "\r" ends for
// one line, and so for a file without settings.
std::string_view TakeLine(std::string_view& text) {
    const std::size_t end = text.find_first_of("\r\n");
    const std::string_view line = text.substr(0, end);
    if (end == std::string_view::npos)
        text = {};
    else
        text.remove_prefix(end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1));
    return line;
}

// The line end the text uses first; "\n" for text without one.
std::string_view FirstLineEnd(std::string_view text) {
    const std::size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos || text[end] == '\n') return "\n";
    return text.substr(end + 1).starts_with('\n') ? "\r\n" : "\r";
}

// Why text cannot be taken as a settings file, or empty when it can. Lines
// without "=" and text after the last key are ignored as every reader of
// such files does; but bytes no text holds (a binary file) or text of which
// not one line is a section header would read as no settings at all, and
// writing over them would lose them.
std::string WhyNotSettingsText(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return "it holds bytes that are not text";
    if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
    bool content = false;
    while (!text.empty()) {
        const std::string line = base::Trim(TakeLine(text));
        if (line.starts_with('[') && line.find(']') != std::string::npos) return {};
        content = content || !(line.empty() || line[0] == ';' || line[0] == '#');
    }
    return content ? "none of its lines is a [section]" : "";
}

// UTF-16 text of either byte order after its byte order mark, as UTF-8.
std::string Utf16FileText(std::span<const std::uint8_t> bytes, bool bigEndian) {
    if (bytes.size() % 2 != 0) throw base::EStreamError("it is UTF-16 text cut inside a character");
    return base::Utf16BytesToUtf8(bytes, bigEndian);
}

// "20261214-014450": sorts by time and is a legal file name everywhere.
std::string TimeStampForFileName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

std::string WithoutLineBreaks(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c == '\r' || c == '\n') c = ' ';
    return base::Trim(result);
}

std::optional<std::int32_t> ParseHex(std::string_view digits) {
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> ParseInteger(std::string_view text) {
    if (auto v = base::TryStrToInt(text)) return v;
    if (text.starts_with('$')) return ParseHex(text.substr(1));
    if (text.starts_with("0x") || text.starts_with("0X")) return ParseHex(text.substr(2));
    return std::nullopt;
}

// Sections by name and entries by key, both without regard to case; comment
// lines have no key and are never found.
template <class TSections>
auto FindNamed(TSections& sections, std::string_view name) {
    return std::find_if(sections.begin(), sections.end(),
                        [name](const auto& section) { return base::SameText(section.Name, name); });
}

template <class TEntries>
auto FindKey(TEntries& entries, std::string_view key) {
    return std::find_if(entries.begin(), entries.end(),
                        [key](const auto& entry) { return !entry.Key.empty() && base::SameText(entry.Key, key); });
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : m_fileName(std::move(fileName)) {
    if (m_fileName.empty()) return;
    // Only a file can be a settings file we would write over; a missing one
    // and anything else (a folder) read as empty.
    std::error_code error;
    if (!std::filesystem::is_regular_file(m_fileName, error)) return;
    const std::int64_t size = GetFileSizeBytes(m_fileName);
    if (size == 0) return;
    try {
        if (size > kMaxIniFileSize) {
            m_unreadable = "it is larger than " + std::to_string(kMaxIniFileSize >> 20) + " MiB";
            return;
        }
        const std::vector<std::uint8_t> bytes = base::ReadFileBytes(m_fileName);
        const std::span<const std::uint8_t> data(bytes);
        std::string text;
        // Windows editors save such files as UTF-16 with a byte order mark;
        // it is read, and written again the same way.
        if (data.size() >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
            m_form = TTextForm::Utf16LE;
            text = Utf16FileText(data.subspan(2), false);
        } else if (data.size() >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
            m_form = TTextForm::Utf16BE;
            text = Utf16FileText(data.subspan(2), true);
        } else {
            text.assign(bytes.begin(), bytes.end());
            if (text.starts_with(kUtf8Bom)) m_form = TTextForm::Utf8Bom;
        }
        m_unreadable = WhyNotSettingsText(text);
        if (m_unreadable.empty()) SetText(text);
    } catch (const base::Exception& e) {
        m_unreadable = e.what();
    }
    m_modified = false;
}

std::string TIniFile::SetAside() {
    if (m_unreadable.empty()) return {};
    const std::string stem = m_fileName + ".unreadable-" + TimeStampForFileName();
    std::string aside = stem;
    // Never over an earlier copy: each one may be the only one of its kind.
    for (int n = 2; std::filesystem::exists(aside); ++n)
        aside = stem + "-" + std::to_string(n);
    // A hard link cannot replace a file that appeared meanwhile; where the
    // file system has none, the rename is atomic as well.
    const bool linked = ::link(m_fileName.c_str(), aside.c_str()) == 0;
    if (linked) ::unlink(m_fileName.c_str());
    else if (errno == EEXIST || std::rename(m_fileName.c_str(), aside.c_str()) != 0)
        throw base::EFOpenError("Cannot keep the settings file \"" + m_fileName + "\" as \"" + aside + "\". " +
                                std::strerror(errno));
    m_unreadable.clear();
    return aside;
}

TIniFile::~TIniFile() {
    try {
        UpdateFile();
    } catch (...) {
        // A destructor must not throw; callers that care call UpdateFile.
    }
}

void TIniFile::SetText(std::string_view text) {
    m_sections.clear();
    m_preamble.clear();
    m_modified = true;
    if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
    m_lineEnd = FirstLineEnd(text);

    // Hashes keep a hostile file with a million keys from taking quadratic time.
    std::unordered_map<std::string, std::size_t> sectionIndex;
    std::vector<std::unordered_set<std::string>> keySets;
    TSection* current = nullptr;
    std::unordered_set<std::string>* currentKeys = nullptr;

    while (!text.empty()) {
        std::string line = base::Trim(TakeLine(text));
        if (line.empty()) continue;

        std::size_t close = line.find(']');
        if (line[0] == '[' && close != std::string::npos) {
            std::string name = base::Trim(std::string_view(line).substr(1, close - 1));
            auto [it, added] = sectionIndex.try_emplace(base::LowerCase(name), m_sections.size());
            if (added) {
                m_sections.push_back({name, {}});
                keySets.emplace_back();
            }
            current = &m_sections[it->second];
            currentKeys = &keySets[it->second];
            continue;
        }
        const bool comment = line[0] == ';' || line[0] == '#';
        if (!current) {
            // A person's notes at the top of the file stay there.
            if (comment) m_preamble.push_back(std::move(line));
            continue;
        }
        if (comment) {
            current->Entries.push_back({"", line});
            continue;
        }
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = base::Trim(std::string_view(line).substr(0, eq));
        if (key.empty() || !currentKeys->insert(base::LowerCase(key)).second) continue;
        current->Entries.push_back({key, base::Trim(std::string_view(line).substr(eq + 1))});
    }
}

std::string TIniFile::Text() const {
    std::string text;
    for (const std::string& line : m_preamble) text += line + m_lineEnd;
    for (const TSection& section : m_sections) {
        if (&section != &m_sections.front()) text += m_lineEnd;
        text += '[' + section.Name + ']' + m_lineEnd;
        for (const TEntry& entry : section.Entries) {
            text += entry.Key.empty() ? entry.Value : entry.Key + '=' + entry.Value;
            text += m_lineEnd;
        }
    }
    return text;
}

void TIniFile::UpdateFile() {
    if (!m_modified || m_fileName.empty()) return;
    if (!m_unreadable.empty())
        throw base::EFOpenError("The settings file \"" + m_fileName + "\" was not written over: it could not be read (" +
                                m_unreadable + ")");
    const std::string text = Text();
    std::vector<std::uint8_t> bytes;
    if (m_form == TTextForm::Utf16LE || m_form == TTextForm::Utf16BE) {
        // The byte order mark is U+FEFF as UTF-8, turned like the rest.
        bytes = base::Utf8ToUtf16Bytes(std::string(kUtf8Bom) + text, m_form == TTextForm::Utf16BE);
    } else {
        if (m_form == TTextForm::Utf8Bom) bytes.assign(kUtf8Bom.begin(), kUtf8Bom.end());
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    base::WriteFileAtomically(m_fileName, bytes);
    m_modified = false;
}

void TIniFile::ApplyChanges(const TIniFile& before, const TIniFile& after) {
    // Each key's place in its section and its value, by section and key
    // both without regard to case; a line break never occurs in a name, so
    // it separates the two.
    struct TKey {
        std::size_t Place;
        const std::string* Value;
    };
    using TKeys = std::unordered_map<std::string, TKey>;
    const auto nameOf = [](const TSection& section, const TEntry& entry) {
        return base::LowerCase(section.Name) + '\n' + base::LowerCase(entry.Key);
    };
    const auto keysOf = [&](const TIniFile& file) {
        TKeys keys;
        for (const TSection& section : file.m_sections)
            for (std::size_t i = 0; i < section.Entries.size(); ++i)
                if (!section.Entries[i].Key.empty())
                    keys.try_emplace(nameOf(section, section.Entries[i]), TKey{i, &section.Entries[i].Value});
        return keys;
    };
    const TKeys was = keysOf(before);
    const TKeys now = keysOf(after);
    const TKeys mine = keysOf(*this);
    for (const TSection& section : after.m_sections) {
        // Keys written one by one keep this file's order, new ones last. A
        // section whose keys after holds in another order is a list its
        // writer keeps in its own order (the metadata names): written whole.
        // A section before never held is judged against this file's, or a
        // list the file holds in another order would keep the file's.
        const TKeys& order = before.SectionExists(section.Name) ? was : mine;
        bool inOrder = true;
        bool added = false;
        std::optional<std::size_t> lastPlace;
        for (const TEntry& entry : section.Entries) {
            if (entry.Key.empty()) continue;
            const auto it = order.find(nameOf(section, entry));
            if (it == order.end()) {
                added = true;
                continue;
            }
            inOrder = inOrder && !added && (!lastPlace || *lastPlace < it->second.Place);
            lastPlace = it->second.Place;
        }
        if (!inOrder) {
            SectionForWrite(section.Name).Entries = section.Entries;
            m_modified = true;
            continue;
        }
        for (const TEntry& entry : section.Entries) {
            if (entry.Key.empty()) continue;
            const auto it = was.find(nameOf(section, entry));
            if (it == was.end() || *it->second.Value != entry.Value) WriteString(section.Name, entry.Key, entry.Value);
        }
    }
    for (const TSection& section : before.m_sections) {
        bool deleted = false;
        for (const TEntry& entry : section.Entries)
            if (!entry.Key.empty() && !now.contains(nameOf(section, entry))) {
                DeleteKey(section.Name, entry.Key);
                deleted = true;
            }
        // A section whose last key went goes too, unless something of
        // another's stays in it.
        if (const TSection* left = FindSection(section.Name); deleted && left && left->Entries.empty())
            EraseSection(section.Name);
    }
}

const TIniFile::TSection* TIniFile::FindSection(std::string_view name) const {
    auto it = FindNamed(m_sections, name);
    return it == m_sections.end() ? nullptr : &*it;
}

TIniFile::TSection* TIniFile::FindSection(std::string_view name) {
    return const_cast<TSection*>(std::as_const(*this).FindSection(name));
}

const TIniFile::TEntry* TIniFile::FindEntry(std::string_view section, std::string_view key) const {
    const TSection* s = FindSection(section);
    if (!s || key.empty()) return nullptr;
    auto it = FindKey(s->Entries, key);
    return it == s->Entries.end() ? nullptr : &*it;
}

TIniFile::TSection& TIniFile::SectionForWrite(std::string_view name) {
    if (TSection* s = FindSection(name)) return *s;
    m_sections.push_back({std::string(name), {}});
    return m_sections.back();
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
    const TEntry* entry = FindEntry(section, key);
    return entry ? entry->Value : std::string(def);
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, std::int32_t def) const {
    const TEntry* entry = FindEntry(section, key);
    if (!entry) return def;
    return ParseInteger(entry->Value).value_or(def);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(std::string_view section, std::string_view key, double def) const {
    const TEntry* entry = FindEntry(section, key);
    if (!entry) return def;
    return base::TryStrToFloat(entry->Value).value_or(def);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    std::string sectionName = WithoutLineBreaks(section);
    std::string keyName = WithoutLineBreaks(key);
    if (keyName.empty()) return;
    TSection& s = SectionForWrite(sectionName);
    m_modified = true;
    std::string text = WithoutLineBreaks(value);
    if (auto it = FindKey(s.Entries, keyName); it != s.Entries.end())
        it->Value = std::move(text);
    else
        s.Entries.push_back({keyName, std::move(text)});
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
    WriteString(section, key, ec == std::errc() ? std::string_view(buffer, static_cast<std::size_t>(end - buffer)) : "0");
}

bool TIniFile::SectionExists(std::string_view section) const { return FindSection(section) != nullptr; }

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
    return FindEntry(section, key) != nullptr;
}

base::TStringList TIniFile::ReadSections() const {
    base::TStringList names;
    for (const TSection& section : m_sections) names.push_back(section.Name);
    return names;
}

base::TStringList TIniFile::ReadSection(std::string_view section) const {
    base::TStringList keys;
    if (const TSection* s = FindSection(section))
        for (const TEntry& entry : s->Entries)
            if (!entry.Key.empty()) keys.push_back(entry.Key);
    return keys;
}

base::TStringList TIniFile::ReadSectionValues(std::string_view section) const {
    base::TStringList lines;
    if (const TSection* s = FindSection(section))
        for (const TEntry& entry : s->Entries)
            if (!entry.Key.empty()) lines.push_back(entry.Key + '=' + entry.Value);
    return lines;
}

void TIniFile::EraseSection(std::string_view section) {
    if (auto it = FindNamed(m_sections, section); it != m_sections.end()) {
        m_sections.erase(it);
        m_modified = true;
    }
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
    TSection* s = FindSection(section);
    if (!s) return;
    if (auto it = FindKey(s->Entries, key); it != s->Entries.end()) {
        s->Entries.erase(it);
        m_modified = true;
    }
}

// ---------------------------------------------------------------------------

namespace {

// The process's hold on the settings folder: the lock is taken once however
// deeply the holds nest, and released with the outermost.
struct TFolderLock {
    std::recursive_mutex Mutex;
    int Depth = 0;
    int Folder = -1;  // the locked folder's descriptor; -1 when not locked
};

TFolderLock& ProcessFolderLock() {
    static TFolderLock lock;
    return lock;
}

// Another process holds the lock only while it reads and writes a few
// kilobytes; one that holds it longer has hung, and waiting for it would
// hang this window too.
constexpr auto kMaxLockWait = std::chrono::seconds(2);

}  // namespace

TIniFileLock::TIniFileLock(const std::string& fileName) {
    TFolderLock& lock = ProcessFolderLock();
    lock.Mutex.lock();
    if (lock.Depth++ > 0) return;
    // The folder, not the file: the file is replaced by a rename at every
    // write, and a lock on the old one would not hold off a reader of the new.
    std::filesystem::path folder = std::filesystem::path(fileName).parent_path();
    if (folder.empty()) folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + kMaxLockWait;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Not EWOULDBLOCK: a file system without locks; nothing to wait for.
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    lock.Folder = fd;
}

TIniFileLock::~TIniFileLock() {
    TFolderLock& lock = ProcessFolderLock();
    if (--lock.Depth == 0 && lock.Folder >= 0) {
        // Closing the descriptor releases the lock.
        ::close(lock.Folder);
        lock.Folder = -1;
    }
    lock.Mutex.unlock();
}

}  // namespace platform
