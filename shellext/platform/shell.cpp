/*
 * Starts programs, shows messages and answers simple questions about paths on behalf of the
 * extension. Callers go through the current services object, which is the system's own unless
 * another was installed. Launching a program and showing a message both find the program through
 * PATH first, then fork and execute it, and learn of a failed start through a pipe. A launched
 * program runs on by itself, whereas a message tool is waited for until it ends.
 */
#include "shellext/platform/shell.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>


namespace shellext::platform {

namespace {

// ------------------------------------------------------------ processes

[[noreturn]] void ReportAndExit(int reportFd, int error) {
    // An int is far below the size a pipe writes in one piece, so the parent gets all of it or
    // nothing.
    ssize_t written = ::write(reportFd, &error, sizeof error);
    (void)written;
    ::_exit(127);
}

// Runs in the forked child: only calls that are safe after a fork of a
// process with several threads.
[[noreturn]] void ExecOrReport(char* const* argv, const char* directory, int reportFd) {
    // The signal mask and ignored signals survive execv, so both are reset or the program would
    // start with the host's settings. The descriptors are only marked to close on execution, since
    // reportFd is still needed if a step below fails.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    // The host's open files are none of the program's business.
    ::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
    if (directory != nullptr && ::chdir(directory) != 0) ReportAndExit(reportFd, errno);
    ::execv(argv[0], argv);
    // Reached only when execv failed, as it does not return on success.
    ReportAndExit(reportFd, errno);
}

pid_t WaitFor(pid_t child, int& status) {
    pid_t result;
    // A signal handled by the host can interrupt the wait; giving up then would leave the child
    // unreaped.
    do result = ::waitpid(child, &status, 0);
    while (result < 0 && errno == EINTR);
    return result;
}

// Starts argv[0] (a path) with its arguments. Detached, the program is a
// grandchild that outlives the caller and is reaped by the system;
// otherwise it is waited for and its exit status stored. Answers 0, or the
// errno of what failed, the program's execution included: a pipe closed on
// execution tells success from failure.
int StartProcess(const std::vector<std::string>& arguments, const std::string& directory, bool detached,
                 int* exitStatus) {
    // Built before the fork, because allocating memory in the child of a threaded process can
    // deadlock. The pointers lead into arguments, which must stay unchanged until the child
    // executes.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const char* dir = directory.empty() ? nullptr : directory.c_str();

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;
    pid_t child = ::fork();
    if (child < 0) {
        // Saved first, since the close calls may overwrite errno.
        int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return error;
    }
    if (child == 0) {
        if (detached) {
            ::setsid();
            // The second fork makes the program an orphan that the caller never has to reap; not
            // leading its session, it cannot pick up a controlling terminal either.
            pid_t grandchild = ::fork();
            if (grandchild < 0) ReportAndExit(report[1], errno);
            if (grandchild > 0) ::_exit(0);
        }
        ExecOrReport(argv.data(), dir, report[1]);
    }
    ::close(report[1]);
    int status = 0;
    // The middle child exits right after its fork, so this wait is short. It cannot block on the
    // pipe, which has room for the one int.
    if (detached) WaitFor(child, status);
    int error = 0;
    ssize_t got;
    // Returns once every write end is closed: by execv, with nothing read, or after a report. The
    // parent's own write end had to be closed before, or this would wait forever.
    do got = ::read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (!detached) {
        // Only after the read, which ends when the program starts; this wait lasts until it
        // finishes. The status is stored as waitpid gives it, not as a plain exit code.
        WaitFor(child, status);
        if (exitStatus != nullptr) *exitStatus = status;
    }
    // A whole int means that a step in the child failed; end of file gives 0, the sign of success.
    return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

// The program a name without a folder stands for, found through PATH
// before forking (searching is not safe in the child).
std::string FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
    while (true) {
        std::size_t end = folders.find(':');
        std::string folder(folders.substr(0, end));
        // An empty entry in PATH means the current folder: with "/bin::/opt" the second candidate
        // is "./name".
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string_view::npos) return "";
        folders.remove_prefix(end + 1);
    }
}

// Follows the ShellExecute convention that a result above 32 is success and a smaller one an
// error.
std::intptr_t ShellResult(int error) {
    switch (error) {
        case 0: return 42;
        case ENOENT:
        case ENOTDIR: return 2;
        case EACCES:
        case EPERM: return 5;
        case ENOMEM: return 8;
        default: return 31;
    }
}

// ------------------------------------------------------------ the system's services

void AddressInThisModule() {}

class TSystemShell final : public TShellServices {
public:
    std::string ModuleFileName() override {
        Dl_info info{};
        // Looks up the module that contains the function above, so inside a shared library the
        // answer is the library and not the host program.
        if (::dladdr(reinterpret_cast<const void*>(&AddressInThisModule), &info) == 0 || info.dli_fname == nullptr ||
            *info.dli_fname == '\0')
            return "";
        std::error_code ec;
        // The loader may report the path as it was given, relative included, so it is made
        // absolute.
        std::filesystem::path path = std::filesystem::absolute(info.dli_fname, ec);
        if (ec) return "";
        return path.lexically_normal().string();
    }

    std::intptr_t ShellExecute(com::HWND, std::string_view verb, std::string_view file, std::string_view parameters,
                               std::string_view directory, int) override {
        if (!verb.empty() && verb != "open") return 31;
        std::string program = FindProgram(std::string(file));
        if (program.empty()) return 2;
        std::vector<std::string> arguments{program};
        // The arguments go to the program directly and not through a command shell, so "*" or "$"
        // in them stay as they are.
        for (const std::string& argument : SplitCommandLine(parameters))
            arguments.push_back(std::string(argument));
        return ShellResult(StartProcess(arguments, std::string(directory), true, nullptr));
    }

    int MessageBox(com::HWND, std::string_view text, std::string_view caption, com::UINT type) override {
        std::string message(text);
        std::string title(caption);
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if ((display != nullptr && *display != '\0') || (wayland != nullptr && *wayland != '\0')) {
            // The icon is a single value in these bits, not a set of flags, so the masked bits are
            // compared whole.
            bool error = (type & 0x70) == com::MB_ICONERROR;
            bool warning = (type & 0x70) == com::MB_ICONEXCLAMATION;
            const std::vector<std::vector<std::string>> tools{
                {"zenity", error ? "--error" : warning ? "--warning" : "--info", "--no-markup", "--title=" + title,
                 "--text=" + message},
                {"kdialog", "--title", title, error ? "--error" : warning ? "--sorry" : "--msgbox", message},
                {"xmessage", "-center", title + ": " + message},
            };
            // Copied, because the tool's name is replaced by its full path. The first tool that
            // starts ends the search; its exit status is not looked at.
            for (std::vector<std::string> tool : tools) {
                tool[0] = FindProgram(tool[0]);
                if (tool[0].empty()) continue;
                int status = 0;
                if (StartProcess(tool, "", false, &status) == 0) return com::IDOK;
            }
        }
        // Reached without a display or when no tool could be started, so the message is not lost.
        std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
        return com::IDOK;
    }
};

std::atomic<TShellServices*> g_installed{nullptr};

}  // namespace

TShellServices& SystemShell() {
    static TSystemShell shell;
    return shell;
}

TShellServices& Shell() {
    TShellServices* installed = g_installed.load();
    return installed != nullptr ? *installed : SystemShell();
}

// Answers the services installed before, so that a caller can put them back; null brings back the
// system's own. The object is not owned here and must outlive its use.
TShellServices* InstallShellServices(TShellServices* services) { return g_installed.exchange(services); }

std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> arguments;
    std::string current;
    // Kept apart from current being empty, so that "" yields an empty argument while a run of
    // blanks yields none.
    bool inArgument = false;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') {
            // Quotes only switch the meaning of blanks and are dropped: a "b c"d gives a and b cd.
            // A backslash is an ordinary character, and an unclosed quote runs to the end of the
            // line.
            quoted = !quoted;
            inArgument = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inArgument) arguments.push_back(std::move(current));
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) arguments.push_back(std::move(current));
    return arguments;
}

std::string ShortPathName(std::string_view path) { return std::string(path); }

bool IsListableFolder(std::string_view path) {
    // Opening is the test itself: it fails for a missing path, a plain file and a folder without
    // read permission alike.
    DIR* folder = ::opendir(std::string(path).c_str());
    if (folder == nullptr) return false;
    ::closedir(folder);
    return true;
}

bool IsExecutableFile(std::string_view path) {
    std::string name(path);
    std::error_code ec;
    // The file type is checked as well because X_OK also holds for folders that may be entered.
    return std::filesystem::is_regular_file(name, ec) && ::access(name.c_str(), X_OK) == 0;
}

}  // namespace shellext::platform
