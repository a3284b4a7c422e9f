/*
 * Answers questions about the machine, the user and the program from system calls, environment
 * variables and a build-time macro. A query that fails comes back as an empty string or 0, so
 * callers test the value. The user name and the settings folder both draw on the passwd entry and
 * the environment, but in opposite order.
 */
#include "platform/system_info.h"

#include <pwd.h>
#include <sched.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/files.h"

namespace platform {

namespace {

// The passwd entry of the effective user; its strings are copied at once.
std::string PasswdField(bool home) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no limit to report; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A user without an entry is no error here: the call returns 0 and leaves found null, so both
    // are tested.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
    const char* text = home ? found->pw_dir : found->pw_name;
    return text ? std::string(text) : std::string();
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

}  // namespace

int SystemProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) return CPU_COUNT(&set);
    // More processors than a cpu_set_t holds: the online count is close enough.
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 && online < INT_MAX ? static_cast<int>(online) : 0;
}

std::string ComputerName() {
    char name[HOST_NAME_MAX + 1] = {};
    // The last byte is never offered to gethostname, so a cut-off name still ends in a zero.
    if (::gethostname(name, sizeof(name) - 1) != 0) return {};
    return name;
}

std::string UserName() {
    std::string name = PasswdField(false);
    return name.empty() ? Environment("USER") : name;
}

std::string ProgramFolder() {
    std::vector<char> buffer(4096);
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink cuts a long path silently, so a completely filled buffer counts as failure.
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
    return ExtractFilePath(std::string(buffer.data(), static_cast<std::size_t>(length)));
}

std::string ApplicationDataFolder() {
    std::string config = Environment("XDG_CONFIG_HOME");
    // A relative value is invalid by the convention and would follow the
    // current folder around.
    if (!config.empty() && config[0] == kPathDelim) return config;
    std::string home = Environment("HOME");
    if (home.empty()) home = PasswdField(true);
    if (home.empty()) return {};
    return IncludeTrailingPathDelimiter(home) + ".config";
}

std::string FileVersion() {
#ifdef QV_PROGRAM_VERSION
    return QV_PROGRAM_VERSION;
#else
    return {};
#endif
}

}  // namespace platform
