#include "platform/find_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

#include "platform/files.h"

namespace platform {

namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

TFileIdentity IdentityOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

void FindFiles(const std::string& folder, std::string_view mask, const std::function<bool(const TFoundItem&)>& onItem) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir) return;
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
        if (!onItem(item)) return;
    }
}

std::optional<TFileIdentity> FileIdentity(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return IdentityOf(st);
}

}  // namespace platform
