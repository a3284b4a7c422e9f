/*
 * Keeps a small registry in a text file: parses the text into a sorted map of keys, answers
 * lookups and edits on that map, and turns it back into text. A read works on a private copy of
 * the contents and takes no lock. A change holds a separate lock file from before its read until
 * after its write, so the callback sees the latest contents. Errors raised while parsing gain the
 * line number first and the file name after that.
 */
#include "shellext/platform/registry_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/stream.h"
#include "base/strings.h"

namespace shellext::platform {

namespace {

// The form in which m_keys is indexed; a lookup that skipped it would miss keys written in lower
// case.
std::string FoldPath(std::string_view path) { return base::UpperCase(path); }

void CheckPath(std::string_view path) {
    // Must come first, since front and back are undefined on an empty text.
    if (path.empty()) throw ERegistryError("A registry key needs a name");
    if (path.front() == '\\' || path.back() == '\\' || path.find("\\\\") != std::string_view::npos)
        throw ERegistryError("Registry key \"" + std::string(path) + "\" has an empty name in it");
    // Paths are written between brackets without escapes, so a line break would split the key's
    // line in two when read back.
    for (char c : path)
        if (c == '\n' || c == '\r') throw ERegistryError("A registry key name cannot hold a line break");
}

// The inverse of TLineReader::Quoted: C:\a becomes "C:\\a". Line breaks have to be escaped because
// Parse cuts the text into lines before it looks at quotes.
std::string Quote(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        switch (c) {
            case '\\': quoted += "\\\\"; break;
            case '"': quoted += "\\\""; break;
            case '\n': quoted += "\\n"; break;
            case '\r': quoted += "\\r"; break;
            default: quoted += c;
        }
    }
    return quoted + "\"";
}

// A line of the registry file being read, consumed from the front.
class TLineReader {
public:
    // Holds only a view, so the line's text must outlive the reader.
    TLineReader(std::string_view line, int number) : m_rest(line), m_number(number) {}

    [[noreturn]] void Fail(const std::string& what) const {
        throw ERegistryError("line " + std::to_string(m_number) + ": " + what);
    }
    // Skips blanks before looking, and they stay consumed even when the answer is false. This is
    // what lets blanks stand around "=".
    bool Take(char c) {
        while (!m_rest.empty() && (m_rest.front() == ' ' || m_rest.front() == '\t')) m_rest.remove_prefix(1);
        if (m_rest.empty() || m_rest.front() != c) return false;
        m_rest.remove_prefix(1);
        return true;
    }
    // Consumes up to and including the closing quote and undoes the escapes, so "a\"b" gives a"b
    // and does not end at the inner quote. What follows the quote is left for Take or End.
    std::string Quoted() {
        if (!Take('"')) Fail("a text in double quotes was expected");
        std::string text;
        while (!m_rest.empty()) {
            char c = m_rest.front();
            m_rest.remove_prefix(1);
            if (c == '"') return text;
            if (c != '\\') {
                text += c;
                continue;
            }
            // A backslash as the last character has nothing to escape; the loop ends and the
            // missing quote is reported.
            if (m_rest.empty()) break;
            char escaped = m_rest.front();
            m_rest.remove_prefix(1);
            switch (escaped) {
                case '\\': text += '\\'; break;
                case '"': text += '"'; break;
                case 'n': text += '\n'; break;
                case 'r': text += '\r'; break;
                default: Fail(std::string("unknown escape \"\\") + escaped + "\"");
            }
        }
        Fail("the closing double quote is missing");
    }
    void End() {
        if (!base::Trim(m_rest).empty()) Fail("unexpected text after the value");
    }

private:
    std::string_view m_rest;
    int m_number;
};

}  // namespace

TRegistryData TRegistryData::Parse(std::string_view text) {
    TRegistryData data;
    std::string current;
    int number = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        // Without a further line feed, end is npos and substr takes all that is left, so a last
        // line needs no terminator.
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before blank and comment lines are skipped, so the numbers in errors match the
        // file.
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string trimmed = base::Trim(line);
        if (trimmed.empty() || trimmed.front() == ';') continue;
        TLineReader reader(trimmed, number);
        if (trimmed.front() == '[') {
            if (trimmed.back() != ']') reader.Fail("a key name must end with \"]\"");
            // Cuts off the two brackets: "[A\B]" gives A\B. Only the last character is checked, so
            // a "]" inside a name is kept.
            current = trimmed.substr(1, trimmed.size() - 2);
            try {
                // Created at once, so a key with no values is kept too. The catch adds the line
                // number, which CreateKey does not know.
                data.CreateKey(current);
            } catch (const ERegistryError& e) {
                reader.Fail(e.what());
            }
            continue;
        }
        // CreateKey refuses an empty path, so current is empty only until the first key line.
        if (current.empty()) reader.Fail("a value stands before the first key");
        // Stays empty after "@", and the empty name is the key's default value.
        std::string name;
        if (!reader.Take('@')) name = reader.Quoted();
        if (!reader.Take('=')) reader.Fail("\"=\" was expected after the value's name");
        std::string value = reader.Quoted();
        reader.End();
        // A name repeated under one key is no error: the later line replaces the data of the
        // earlier one.
        data.SetValue(current, name, value);
    }
    return data;
}

std::string TRegistryData::Text() const {
    std::string text;
    // A path sorts before any longer path that begins with it, so parents are written first. A key
    // without values still gets its own line, or it would be lost at the next read.
    for (const auto& [folded, key] : m_keys) {
        text += "[" + key.Path + "]\n";
        for (const TValue& value : key.Values)
            text += (value.Name.empty() ? std::string("@") : Quote(value.Name)) + "=" + Quote(value.Data) + "\n";
    }
    return text;
}

TRegistryData::TKey* TRegistryData::Find(std::string_view path) {
    auto found = m_keys.find(FoldPath(path));
    return found == m_keys.end() ? nullptr : &found->second;
}

const TRegistryData::TKey* TRegistryData::Find(std::string_view path) const {
    auto found = m_keys.find(FoldPath(path));
    return found == m_keys.end() ? nullptr : &found->second;
}

bool TRegistryData::KeyExists(std::string_view path) const { return Find(path) != nullptr; }

bool TRegistryData::HasSubKeys(std::string_view path) const {
    // The separator keeps a mere common beginning from counting: for "A" the prefix is "A\", which
    // matches "A\B" but not "AB".
    std::string prefix = FoldPath(path) + "\\";
    // The first entry not below the prefix; if any sub-key exists, it is this one, so a single
    // look is enough.
    auto next = m_keys.lower_bound(prefix);
    return next != m_keys.end() && next->first.starts_with(prefix);
}

// An empty text is a stored value and differs from nullopt, which means the key or the value is
// missing.
std::optional<std::string> TRegistryData::Value(std::string_view path, std::string_view name) const {
    if (const TKey* key = Find(path))
        for (const TValue& value : key->Values)
            if (base::SameText(value.Name, name)) return value.Data;
    return std::nullopt;
}

std::vector<std::string> TRegistryData::KeyPaths() const {
    std::vector<std::string> paths;
    for (const auto& [folded, key] : m_keys) paths.push_back(key.Path);
    return paths;
}

void TRegistryData::CreateKey(std::string_view path) {
    // Checked before the loop, so a refused path leaves no parents behind.
    CheckPath(path);
    // Walks the path one separator at a time: "R\A\B" creates "R", then "R\A", then the whole path
    // when end is npos.
    for (std::size_t end = path.find('\\');; end = path.find('\\', end + 1)) {
        std::string_view parent = path.substr(0, end);
        std::string folded = FoldPath(parent);
        // An existing key is left alone, with its values and its first spelling.
        if (!m_keys.contains(folded)) m_keys.emplace(std::move(folded), TKey{std::string(parent), {}});
        if (end == std::string_view::npos) break;
    }
}

void TRegistryData::SetValue(std::string_view path, std::string_view name, std::string_view data) {
    CreateKey(path);
    // Cannot be null, because CreateKey has just made sure of the key.
    TKey& key = *Find(path);
    for (TValue& value : key.Values)
        if (base::SameText(value.Name, name)) {
            // Only the data changes; the name keeps its first spelling and its place in the text.
            value.Data = data;
            return;
        }
    key.Values.push_back({std::string(name), std::string(data)});
}

bool TRegistryData::DeleteKey(std::string_view path) {
    if (!KeyExists(path) || HasSubKeys(path)) return false;
    m_keys.erase(FoldPath(path));
    return true;
}

bool TRegistryData::DeleteValue(std::string_view path, std::string_view name) {
    TKey* key = Find(path);
    if (key == nullptr) return false;
    // The key itself stays, even when its last value goes.
    return std::erase_if(key->Values, [&](const TValue& value) { return base::SameText(value.Name, name); }) != 0;
}

// ------------------------------------------------------------ the file

namespace {

// Holds the registry's lock file locked for the life of the object.
class TFileLock {
public:
    explicit TFileLock(const std::string& fileName) {
        // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor, and the lock
        // with it.
        m_fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0) return;
        while (::flock(m_fd, LOCK_EX) != 0) {
            // A signal only interrupted the wait, so it is taken up again; any other error leaves
            // the object unlocked.
            if (errno == EINTR) continue;
            ::close(m_fd);
            m_fd = -1;
            return;
        }
    }
    ~TFileLock() {
        // Closing the descriptor gives up the lock. The lock file stays on disk, so that later
        // callers lock the same file.
        if (m_fd >= 0) ::close(m_fd);
    }
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;
    bool Locked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace

TRegistryData TRegistryFile::Read() const {
    if (m_fileName.empty()) return {};
    std::error_code ec;
    std::filesystem::file_status status = std::filesystem::status(m_fileName, ec);
    // Tested before the error code, since a missing file is the normal first start. Other failures
    // are caught by the size query below.
    if (status.type() == std::filesystem::file_type::not_found) return {};
    std::uintmax_t size = std::filesystem::file_size(m_fileName, ec);
    if (ec) throw ERegistryError("Cannot read the registry file \"" + m_fileName + "\": " + ec.message());
    if (size > kMaxFileSize) throw ERegistryError("The registry file \"" + m_fileName + "\" is too large");
    std::vector<std::uint8_t> bytes;
    try {
        bytes = base::ReadFileBytes(m_fileName);
    } catch (const base::Exception& e) {
        throw ERegistryError(e.what());
    }
    try {
        return TRegistryData::Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const ERegistryError& e) {
        throw ERegistryError("The registry file \"" + m_fileName + "\" is damaged, " + e.what());
    }
}

// The callback must not call Change for the same file: the inner call opens the lock file anew and
// would wait for the outer one without end. Calling Read there is possible and gives the contents
// before the change.
bool TRegistryFile::Change(const std::function<bool(TRegistryData&)>& change) {
    if (m_fileName.empty())
        throw ERegistryError(std::string("No registry file: set ") + kRegistryVariable + " or HOME");
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::path(m_fileName).parent_path();
    // The error is not looked at here: without the folder the lock file cannot be opened, and the
    // check after it raises.
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    // The lock sits on a file of its own because the registry file is replaced by each write, and
    // a lock on the replaced file would not stop the next program.
    TFileLock lock(m_fileName + ".lock");
    if (!lock.Locked()) throw ERegistryError("Cannot lock the registry file \"" + m_fileName + "\"");
    TRegistryData data = Read();
    // The edits were made on a local copy, so returning here drops them.
    if (!change(data)) return false;
    // Parse keeps no comments, so this line is written anew each time and others in the file are
    // lost at a change.
    std::string text = "; Registry of the Quorvane context-menu extension\n" + data.Text();
    try {
        base::WriteFileAtomically(m_fileName, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    } catch (const base::Exception& e) {
        throw ERegistryError(e.what());
    }
    return true;
}

std::string RegistryFileName() {
    auto variable = [](const char* name) -> std::string {
        const char* value = std::getenv(name);
        return value != nullptr ? value : "";
    };
    // A variable that is set but empty counts as unset, and the next one is tried.
    if (std::string named = variable(kRegistryVariable); !named.empty()) return named;
    if (std::string config = variable("XDG_CONFIG_HOME"); !config.empty()) return config + "/Quorvane/registry.txt";
    if (std::string home = variable("HOME"); !home.empty()) return home + "/.config/Quorvane/registry.txt";
    return "";
}

}  // namespace shellext::platform
