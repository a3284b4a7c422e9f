#include "platform/find_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <utility>
#include <string_view>

#include "platform/files.h"

namespace platform {

namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

TFileIdentity IdentityOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Opens a folder whatever the length of its name: a name the system refuses
// as too long (PATH_MAX) is opened one folder at a time, each relative to
// the one before, so depth does not matter.
int OpenFolder(const std::string& folder) {
    const std::string& name = folder.empty() ? std::string(".") : folder;
    if (name.size() < PATH_MAX) return ::open(name.c_str(), kFolderFlags);
    FdCloser current{::open(name.front() == '/' ? "/" : ".", kFolderFlags)};
    std::string_view rest = name;
    while (current.fd >= 0 && !rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string part(rest.substr(0, slash));
        rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
        if (part.empty()) continue;
        const int next = ::openat(current.fd, part.c_str(), kFolderFlags);
        if (next < 0) return -1;  // errno tells why
        ::close(current.fd);
        current.fd = next;
    }
    return std::exchange(current.fd, -1);
}

}  // namespace

std::error_code FindFiles(const std::string& folder, std::string_view mask,
                          const std::function<bool(const TFoundItem&)>& onItem) {
    const int fd = OpenFolder(folder);
    if (fd < 0) return {errno, std::generic_category()};
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        const std::error_code failure(errno, std::generic_category());
        ::close(fd);
        return failure;
    }
    const int dirFd = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || !MatchesMask(name, mask)) continue;
        struct stat st {};
        // Relative to the open folder, so a folder renamed meanwhile cannot
        // send the lookup somewhere else.
        if (::fstatat(dirFd, entry->d_name, &st, 0) != 0) continue;
        TFoundItem item;
        item.Name = std::string(name);
        item.IsDirectory = S_ISDIR(st.st_mode);
        item.IsPlainFile = S_ISREG(st.st_mode);
        item.IsHidden = name.front() == '.';
        item.Size = item.IsPlainFile ? static_cast<std::int64_t>(st.st_size) : 0;
        item.Identity = IdentityOf(st);
        if (!onItem(item)) return {};
    }
    return {};
}

std::optional<TFileIdentity> FileIdentity(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return IdentityOf(st);
}

}  // namespace platform
