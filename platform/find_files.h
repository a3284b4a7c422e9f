#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

/// What identifies a folder whatever name reaches it: a folder seen again
/// through a symbolic link has the same identity.
struct TFileIdentity {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    bool operator==(const TFileIdentity&) const = default;
};

/// One entry of a folder listing. Symbolic links are followed, so a link to
/// a folder is a folder and a link to a file is a file.
struct TFoundItem {
    std::string Name;
    bool IsDirectory = false;
    /// A regular file (not a folder, device, pipe or socket).
    bool IsPlainFile = false;
    /// Names starting with "." are hidden on this system.
    bool IsHidden = false;
    std::int64_t Size = 0;
    TFileIdentity Identity;
};

/// Calls onItem for every entry of folder whose name matches mask
/// (MatchesMask), in the order the system lists them, until onItem answers
/// false. "." and ".." are left out, and so are entries that cannot be
/// examined (e.g. a link that leads nowhere). A folder is found however long
/// its full name; one that cannot be read gives no entries and its reason
/// is answered (empty when it was listed). An empty folder means the
/// current one.
std::error_code FindFiles(const std::string& folder, std::string_view mask,
                          const std::function<bool(const TFoundItem&)>& onItem);

/// The identity of an existing file or folder (links followed); nothing
/// when it cannot be examined.
std::optional<TFileIdentity> FileIdentity(const std::string& path);

}  // namespace platform
