#pragma once
// Runs another program (Hamlib's rigctl) to its end while the test keeps working, and keeps what it
// writes on its standard output.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvane::testing {

struct ChildResult {
    int status = -1; // exit code, or -1 when killed or never started
    std::string out;
};

// `pump` runs between reads, on the calling thread (the panel's frame work). The child is killed
// after `limit`.
inline ChildResult run_program(const std::vector<std::string> &args, const std::function<void()> &pump,
                               std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    ChildResult result;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return result;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        if (::getenv("KORVANE_CHILD_STDERR") == nullptr) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
        }
        std::vector<char *> argv;
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    bool ended = false;
    while (!ended) {
        pump();
        char chunk[4096];
        ssize_t count = 0;
        while ((count = ::read(out[0], chunk, sizeof chunk)) > 0)
            result.out.append(chunk, static_cast<std::size_t>(count));
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!ended && std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ::close(out[0]);
            return result;
        }
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ssize_t count = 0;
    char chunk[4096];
    while ((count = ::read(out[0], chunk, sizeof chunk)) > 0)
        result.out.append(chunk, static_cast<std::size_t>(count));
    ::close(out[0]);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline bool have_program(const char *path) { return ::access(path, X_OK) == 0; }

} // namespace korvane::testing
