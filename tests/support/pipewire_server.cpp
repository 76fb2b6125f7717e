/*
 * Starts a private dbus-daemon, pipewire, WirePlumber and pipewire-pulse under a temporary
 * directory and sets up two null sinks through pactl. The constructor runs the steps in order, and
 * most spawns are followed by wait_for on the socket that shows the daemon is up. The first
 * failure stores a message in error_ and returns, so ok() is false and later steps never run.
 * spawn records each child's pid, which wait_for checks for early exits and the destructor stops
 * in reverse order before deleting the directory.
 */
#include "support/pipewire_server.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvane::testing {

namespace {

// The whole log file as text, or empty when it cannot be opened.
std::string log_text(const std::string &path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

} // namespace

PipeWireServer::PipeWireServer() {
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the name of the created
    // directory.
    char pattern[] = "/tmp/korvane-pipewire-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        error_ = std::string("dossier temporaire : ") + std::strerror(errno);
        return;
    }
    dir_ = pattern;
    std::filesystem::create_directories(dir_ + "/home");
    // WirePlumber 0.4 ends at once without a session bus.
    if (spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + dir_ + "/bus"},
              "dbus-daemon.log") < 0 ||
        !wait_for(dir_ + "/bus", "dbus-daemon (paquet dbus-daemon)"))
        return;
    if (spawn({"pipewire"}, "pipewire.log") < 0 || !wait_for(dir_ + "/pipewire-0", "pipewire (paquet pipewire)"))
        return;
    // WirePlumber has no socket waited for; only the pulse socket is awaited, after both are
    // started.
    if (spawn({"wireplumber"}, "wireplumber.log") < 0 || spawn({"pipewire-pulse"}, "pipewire-pulse.log") < 0 ||
        !wait_for(dir_ + "/pulse/native", "pipewire-pulse (paquet pipewire-pulse)"))
        return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The socket file alone does not show that the server answers, so pactl info is retried every
    // 50 ms for up to 20 s.
    while (pactl("info") != 0) {
        if (std::chrono::steady_clock::now() >= until) {
            error_ =
                "la couche pulse de PipeWire ne répond pas au bout de 20 s : " + log_text(dir_ + "/pipewire-pulse.log");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Both sinks are created at 48000 Hz in stereo; any pactl failure stops the setup with pactl's
    // output as the error.
    for (const char *sink : {"speaker", "radio_rx"}) {
        std::string output;
        if (pactl(std::string("load-module module-null-sink sink_name=") + sink + " rate=48000 channels=2", &output) !=
            0) {
            error_ = "module-null-sink sur PipeWire : " + output;
            return;
        }
    }
    (void)pactl("set-default-sink speaker");
}

PipeWireServer::~PipeWireServer() {
    // Children are stopped newest first, so pipewire-pulse goes before pipewire and the bus goes
    // last, and each one is waited for before the next.
    for (auto pid = pids_.rbegin(); pid != pids_.rend(); ++pid) {
        ::kill(*pid, SIGTERM);
        ::waitpid(*pid, nullptr, 0);
    }
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

int PipeWireServer::spawn(const std::vector<std::string> &command, const std::string &log) {
    const std::string log_path = dir_ + "/" + log;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // In the child, stdout and stderr go to the log, truncated on each start; if the log
        // cannot be opened, the child keeps the inherited streams.
        const int out = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        // Its own runtime, home, configuration and session bus: the user's are never read or written.
        ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        ::setenv("HOME", (dir_ + "/home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir_ + "/home").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (dir_ + "/home").c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir_ + "/bus").c_str(), 1);
        ::unsetenv("PULSE_SERVER");
        ::unsetenv("PIPEWIRE_REMOTE");
        std::vector<char *> args;
        for (const auto &word : command)
            args.push_back(const_cast<char *>(word.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        std::fprintf(stderr, "%s : %s\n", args[0], std::strerror(errno));
        ::_exit(127);
    }
    if (pid < 0) {
        error_ = std::string("fork : ") + std::strerror(errno);
        return -1;
    }
    // pids_ grows only in the parent, so wait_for and the destructor see every started child.
    pids_.push_back(pid);
    return pid;
}

bool PipeWireServer::wait_for(const std::string &path, const std::string &what) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Checks every 20 ms until the path exists, giving up after 20 s.
    while (!std::filesystem::exists(path)) {
        for (const int pid : pids_)
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                error_ = what + " s'est arrêté : " + log_text(dir_ + "/" + (what.substr(0, what.find(' ')) + ".log"));
                return false;
            }
        if (std::chrono::steady_clock::now() >= until) {
            error_ = what + " n'a pas démarré au bout de 20 s";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int PipeWireServer::pactl(const std::string &arguments, std::string *output) const {
    // PULSE_SERVER in front of the command applies to pactl alone, and 2>&1 brings its errors into
    // the captured output.
    const std::string command = "PULSE_SERVER=" + address() + " pactl " + arguments + " 2>&1";
    std::FILE *pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    std::string text;
    char chunk[512];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        text.append(chunk, n);
    const int status = ::pclose(pipe);
    if (output != nullptr) *output = text;
    // The exit code when pactl ended normally; -1 when popen failed or the shell ended by a
    // signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace korvane::testing
