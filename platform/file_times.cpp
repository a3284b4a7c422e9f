/*
 * Asks the system for a file's timestamps and converts them to local date and time, leaving the
 * output untouched on failure.
 */
#include "platform/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

bool GetFileLocalWriteTime(const std::string& fileName, base::TDateTime& time) {
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0) return false;
    time = base::UnixTimeToLocalDateTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return true;
}

bool GetFileLocalCreateTime(const std::string& fileName, base::TDateTime& time) {
    struct statx sx {};
    if (::statx(AT_FDCWD, fileName.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0) return false;
    // stx_mask tells which fields were really filled, so asking for the birth time does not
    // guarantee it.
    const struct statx_timestamp& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
    time = base::UnixTimeToLocalDateTime(t.tv_sec, t.tv_nsec);
    return true;
}

}  // namespace platform
