/*
 * Splits and joins paths, matches names against masks, and answers questions about what exists on
 * disk. The disk queries go through stat, which follows symbolic links, so a link counts as what
 * it points to. IsFileOrMask combines the path splitting, the mask matching and the visibility
 * test, while ListPlainFiles leaves the reading of the folder to FindFiles and only filters and
 * sorts.
 */
#include "platform/files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/find_files.h"

namespace platform {

namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using TDirHandle = std::unique_ptr<DIR, DirCloser>;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StatPath(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

// The folder must be empty or end in a separator, because the name is appended directly;
// ExtractFilePath delivers it in that form.
bool IsPlainVisible(const std::string& folder, const std::string& name) {
    if (name.empty() || name[0] == '.') return false;
    struct stat st {};
    return StatPath(folder + name, st) && S_ISREG(st.st_mode);
}

}  // namespace

std::string IncludeTrailingPathDelimiter(std::string_view path) {
    std::string result(path);
    if (!result.empty() && result.back() != kPathDelim) result += kPathDelim;
    return result;
}

// Cuts at the same separator as ExtractFileName, so the two parts joined give the path again:
// "a/b/c" becomes "a/b/" and "c".
std::string ExtractFilePath(std::string_view path) {
    std::size_t pos = path.rfind(kPathDelim);
    return pos == std::string_view::npos ? std::string() : std::string(path.substr(0, pos + 1));
}

std::string ExtractFileName(std::string_view path) {
    std::size_t pos = path.rfind(kPathDelim);
    return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

// The bytes of the UTF-8 character at n: a "?" stands for a letter, not
// for a byte of one (a byte that starts no character counts alone).
std::size_t CharacterLength(std::string_view name, std::size_t n) {
    const auto lead = static_cast<unsigned char>(name[n]);
    const std::size_t length = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::size_t taken = 1;
    // Continuation bytes look like 10xxxxxx. Counting stops at the first other byte or at the end
    // of the name, so a cut-off sequence never carries the caller past the end: E2 82 at the end
    // counts 2, not 3.
    while (taken < length && n + taken < name.size() && (static_cast<unsigned char>(name[n + taken]) & 0xC0) == 0x80)
        ++taken;
    return lead >= 0xF8 ? 1 : taken;
}

bool MatchesMask(std::string_view name, std::string_view mask) {
    if (mask == "*.*") mask = "*";
    // Greedy match with one backtrack point: linear in practice, never
    // exponential however many stars the mask holds.
    std::size_t n = 0, m = 0, starMask = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '?') {
            n += CharacterLength(name, n);
            ++m;
        } else if (m < mask.size() && LowerAscii(mask[m]) == LowerAscii(name[n])) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (starMask != std::string_view::npos) {
            // The latest star takes one more character and matching resumes right after it. With
            // "abb" against "*b", the first b uses up the mask while a letter remains, so the star
            // grows to "ab" and the last b matches.
            m = starMask + 1;
            starName += CharacterLength(name, starName);
            n = starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    // The name is used up here, so whatever mask remains would need another character: "a?" does
    // not match "a".
    return m == mask.size();
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return StatPath(path, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool FolderHasEntries(const std::string& path) {
    // An empty path stays empty and opendir refuses it, so the answer is false rather than that of
    // the root folder.
    TDirHandle dir(::opendir(IncludeTrailingPathDelimiter(path).c_str()));
    return dir && ::readdir(dir.get()) != nullptr;
}

bool IsFileOrMask(std::string_view path) {
    if (path.empty()) return false;
    std::string p(path);
    if (p.back() == kPathDelim) p.pop_back();
    std::string folder = ExtractFilePath(p);
    std::string last = ExtractFileName(p);

    // A path that names something is that thing, even when its name holds
    // "?" or "*" (names may); only a path that names nothing is a mask.
    struct stat st {};
    if (StatPath(p, st)) return !S_ISDIR(st.st_mode) && IsPlainVisible(folder, last);
    // With no wildcard and nothing on disk, only the length after trimming decides: "abc" gives
    // false, "abcd" gives true.
    if (last.find_first_of("*?") == std::string::npos) return p.size() > 3;

    TDirHandle dir(::opendir(folder.empty() ? "." : folder.c_str()));
    bool anyMatch = false;
    if (dir) {
        while (const dirent* entry = ::readdir(dir.get())) {
            std::string name = entry->d_name;
            if (!MatchesMask(name, last)) continue;
            anyMatch = true;
            if (IsPlainVisible(folder, name)) return true;
        }
    }
    // Matches that were all folders or hidden give false. No match at all, or a folder that cannot
    // be opened, falls back to the length rule.
    return anyMatch ? false : p.size() > 3;
}

// A result of 0 does not tell an empty file from a missing one, a folder or a device.
std::int64_t GetFileSizeBytes(const std::string& path) {
    struct stat st {};
    if (!StatPath(path, st) || !S_ISREG(st.st_mode)) return 0;
    return static_cast<std::int64_t>(st.st_size);
}

void ForceDirectories(const std::string& path) {
    // Each prefix that ends before a separator is created in turn, parents first, since mkdir
    // makes one level only. "/a/b/" makes "/a" and then "/a/b"; the last prefix ends in a
    // separator and is skipped.
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == kPathDelim) {
            std::string prefix = path.substr(0, i);
            if (!prefix.empty() && prefix.back() != kPathDelim) ::mkdir(prefix.c_str(), 0777);
        }
    }
}

base::TStringList ListPlainFiles(const std::string& folder) {
    // An empty name lists nothing here, where FindFiles would take the current folder.
    if (folder.empty()) return {};
    struct TKeyed {
        std::string Key;
        std::string Name;
    };
    std::vector<TKeyed> found;
    // Answering true keeps the listing going. The error code is not looked at, so an unreadable
    // folder gives an empty list; hidden files are kept.
    FindFiles(folder, "*", [&found](const TFoundItem& item) {
        if (item.IsPlainFile) found.push_back({base::LowerCase(item.Name), item.Name});
        return true;
    });
    std::sort(found.begin(), found.end(), [](const TKeyed& a, const TKeyed& b) {
        // Names equal but for case are ordered by their exact spelling, so the result does not
        // depend on the order the system lists them in.
        return a.Key != b.Key ? a.Key < b.Key : a.Name < b.Name;
    });
    base::TStringList names;
    names.reserve(found.size());
    for (TKeyed& entry : found) names.push_back(std::move(entry.Name));
    return names;
}

}  // namespace platform
