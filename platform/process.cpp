/*
 * Starts a child process with its output and error output joined in one pipe, collects the first
 * part of what it writes, and reaps it. One deadline, fixed just after the start, covers both the
 * reading and the wait for the exit. Early returns rely on destructors to release the pipe and the
 * spawn actions.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

extern char** environ;

namespace platform {

namespace {

constexpr std::size_t kMaxOutput = 8192;

// Closes the descriptors it holds, whatever way the call leaves.
struct TPipe {
    int Fd[2] = {-1, -1};
    ~TPipe() {
        for (int fd : Fd)
            if (fd >= 0) ::close(fd);
    }
    void Close(int i) {
        // The -1 keeps the destructor from closing the number again, which may by then belong to
        // another descriptor.
        if (Fd[i] >= 0) ::close(Fd[i]);
        Fd[i] = -1;
    }
};

struct TSpawnActions {
    posix_spawn_file_actions_t Actions;
    TSpawnActions() { ::posix_spawn_file_actions_init(&Actions); }
    ~TSpawnActions() { ::posix_spawn_file_actions_destroy(&Actions); }
};

}  // namespace

TProgramResult RunProgram(const std::string& Program, const base::TStringList& Arguments, const std::string& Folder,
                          int TimeoutMs) {
    TProgramResult result;
    TPipe pipe;
    // Close-on-exec keeps the pipe's own descriptors out of the started program; the copies dup2
    // makes on its output and error output stay open.
    if (::pipe2(pipe.Fd, O_CLOEXEC) != 0) {
        result.Output = std::strerror(errno);
        return result;
    }
    TSpawnActions spawn;
    ::posix_spawn_file_actions_adddup2(&spawn.Actions, pipe.Fd[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&spawn.Actions, pipe.Fd[1], STDERR_FILENO);
    ::posix_spawn_file_actions_addopen(&spawn.Actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!Folder.empty()) ::posix_spawn_file_actions_addchdir_np(&spawn.Actions, Folder.c_str());

    // The pointers borrow from Program and Arguments, which outlive the spawn; the null pointer
    // ends the list.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(Program.c_str()));
    for (const std::string& argument : Arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t child = -1;
    const bool search = Program.find('/') == std::string::npos;
    const int failed = search ? ::posix_spawnp(&child, Program.c_str(), &spawn.Actions, nullptr, argv.data(), environ)
                              : ::posix_spawn(&child, Program.c_str(), &spawn.Actions, nullptr, argv.data(), environ);
    // The spawn calls return the error number instead of setting errno.
    if (failed != 0) {
        result.Output = Program + ": " + std::strerror(failed);
        return result;
    }
    result.Started = true;
    // While this process held the write end too, read would never report the end of the output.
    pipe.Close(1);

    // Read until the program closes its end, keeping the first part only.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd wait{pipe.Fd[0], POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        char buffer[1024];
        const ssize_t got = ::read(pipe.Fd[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        // With 8000 bytes kept and 1024 read, room is 192, so 192 are appended. Once full, reading
        // goes on and discards, or the program would block on a full pipe.
        const std::size_t room = kMaxOutput - std::min(kMaxOutput, result.Output.size());
        result.Output.append(buffer, std::min(room, static_cast<std::size_t>(got)));
    }
    // A program may close its output and still run: its end is awaited
    // within the same time.
    int status = 0;
    while (!timedOut) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child || (ended < 0 && errno != EINTR)) break;
        if (std::chrono::steady_clock::now() >= deadline) timedOut = true;
        else ::usleep(5000);
    }
    if (timedOut) {
        ::kill(child, SIGKILL);
        // SIGKILL cannot be caught, so this wait is short; it reaps the child, leaving no zombie.
        // ExitCode stays -1, and the output read so far is kept.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return result;
    }
    if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
    return result;
}

}  // namespace platform
