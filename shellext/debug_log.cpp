/*
 * Appends lines to a log file beside the registered library, with the path kept in one shared
 * record. ExportDebugInfo fills that record under its lock when it is empty, copies the path out
 * and does the file work unlocked. An empty name means "not worked out yet", so after
 * ResetDebugLog the next line reads the registry again.
 */
#include "shellext/debug_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "shellext/halvine_main.h"
#include "shellext/platform/registry.h"

namespace shellext {

constinit std::atomic<std::int32_t> Debugging{0};

namespace {

// The log's path, worked out once per load and read by every thread.
struct TLogName {
    std::mutex Lock;
    std::string Name;
};

TLogName& LogName() {
    static TLogName name;
    return name;
}

// Keeps the final slash so that a file name can follow directly: "/opt/x/lib.so" gives "/opt/x/",
// while "lib.so" gives an empty text.
std::string FolderOf(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string WorkOutLogName() {
    std::string registered;
    try {
        registered = platform::RegReadString(platform::TRootKey::ClassesRoot, InprocServerKey(), "").value_or("");
    } catch (...) {
        // An unreadable registry leaves the log in the current folder.
    }
    return FolderOf(registered) + "Halvine64.log";
}

}  // namespace

void ExportDebugInfo(std::string_view Msg) noexcept {
    try {
        std::string fileName;
        {
            TLogName& name = LogName();
            std::scoped_lock lock(name.Lock);
            if (name.Name.empty()) name.Name = WorkOutLogName();
            fileName = name.Name;
        }
        std::string line = std::string(Msg) + "\r\n";
        int fd = ::open(std::string(fileName).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return;
        ssize_t written;
        // Only a write interrupted by a signal before any byte went out is repeated; other errors
        // drop the line.
        do written = ::write(fd, line.data(), line.size());
        while (written < 0 && errno == EINTR);
        ::close(fd);
    } catch (...) {
        // Dropped: see the declaration.
    }
}

std::string DebugFileName() {
    TLogName& name = LogName();
    std::scoped_lock lock(name.Lock);
    return name.Name;
}

void ResetDebugLog() {
    TLogName& name = LogName();
    std::scoped_lock lock(name.Lock);
    name.Name.clear();
    Debugging.store(0);
}

}  // namespace shellext
