/*
 * Starts one private sound server for the whole test program and stops it when the program ends.
 * The constructor writes a startup script into a fresh temporary folder and forks a child that
 * runs the server with that script and with its own home and runtime folders. It then points this
 * process's client variables at the server's socket and polls until a client connects, the child
 * exits or 20 s pass. Failures are stored in error_ rather than thrown, so callers check ok().
 * pactl runs the command-line client against the same socket, and the destructor ends the child
 * and deletes the folder.
 */
#include "support/sound_server.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "audio/pulse_loop.hpp"

namespace korvane::testing {

namespace {

// Builds the startup script. It opens a unix socket in dir with anonymous access, three 48 kHz
// stereo null sinks, two remapped sources and a source fed by dir/silent.fifo, and makes speaker
// the default sink last.
std::string script(const std::string &dir) {
    // Each call yields one load-module line. The double quotes keep the property list, whose
    // values are single-quoted, together as one module argument.
    const auto remap = [](const char *name, const char *master, const char *sysfs, const char *bus, int card) {
        return "load-module module-remap-source source_name=" + std::string(name) + " master=" + master +
               " source_properties=\"device.description='USB Audio CODEC' sysfs.path='" + sysfs +
               "' device.bus_path='" + bus + "' alsa.card='" + std::to_string(card) + "'\"\n";
    };
    return "load-module module-native-protocol-unix auth-anonymous=1 socket=" + dir +
           "/native\n"
           "load-module module-null-sink sink_name=speaker rate=48000 channels=2\n"
           "load-module module-null-sink sink_name=radio_rx rate=48000 channels=2\n"
           "load-module module-null-sink sink_name=radio_b rate=48000 channels=2\n" +
           remap("codec_a", "radio_rx.monitor", codec_a_sysfs, "pci-0000:00:14.0-usb-0:1.2:1.0", 1) +
           remap("codec_b", "radio_b.monitor", codec_b_sysfs, "pci-0000:00:14.0-usb-0:4.2:1.0", 2) +
           "load-module module-pipe-source source_name=silent file=" + dir +
           "/silent.fifo rate=48000 channels=2 format=s16le\n"
           "set-default-sink speaker\n";
}

} // namespace

// A function-local static: it is built on the first call, shared by every later call, and
// destroyed at program exit, which runs the destructor that stops the server.
SoundServer &SoundServer::shared() {
    static SoundServer server;
    return server;
}

SoundServer::SoundServer() {
    // mkdtemp rewrites the XXXXXX in place, so once it succeeds pattern holds the new folder's
    // path.
    char pattern[] = "/tmp/korvane-sound-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        error_ = std::string("dossier temporaire : ") + std::strerror(errno);
        return;
    }
    dir_ = pattern;
    // The script is written before the fork, because the child passes its path to the server with
    // -F.
    std::ofstream(dir_ + "/test.pa") << script(dir_);
    std::filesystem::create_directories(dir_ + "/home");
    const std::string log = dir_ + "/pulseaudio.log";
    pid_ = ::fork();
    if (pid_ == 0) {
        // In the child, stdout and stderr are sent to pulseaudio.log, so the parent can quote the
        // log if the server exits early.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        // Its own home, runtime and configuration folders: the user's are never read or written.
        ::setenv("HOME", (dir_ + "/home").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir_ + "/home").c_str(), 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // -n stops the server from loading its default script, so only the modules of test.pa
        // exist. --exit-idle-time=-1 keeps the server running while no client is connected.
        const std::string file = dir_ + "/test.pa";
        ::execlp("pulseaudio", "pulseaudio", "--daemonize=no", "-n", "-F", file.c_str(), "--exit-idle-time=-1",
                 "--use-pid-file=no", "--disable-shm=yes", "--system=no", "--log-target=stderr", nullptr);
        // This runs only when execlp fails. _exit(127) ends the forked copy without running the
        // atexit handlers and static destructors it inherited, and the parent's waitpid then sees
        // the child gone.
        std::fprintf(stderr, "pulseaudio : %s\n", std::strerror(errno));
        ::_exit(127);
    }
    // fork failed, so no child exists. pid_ stays negative and the destructor signals nothing.
    if (pid_ < 0) {
        error_ = std::string("fork : ") + std::strerror(errno);
        return;
    }
    ::setenv("PULSE_SERVER", ("unix:" + dir_ + "/native").c_str(), 1);
    // The clients' cookie file and configuration stay in the server's folder too.
    ::setenv("PULSE_COOKIE", (dir_ + "/cookie").c_str(), 1);
    ::setenv("PULSE_CLIENTCONFIG", (dir_ + "/client.conf").c_str(), 1);
    // Written after PULSE_CLIENTCONFIG names it and before the first probe, so no client in this
    // process tries to spawn a server of its own.
    std::ofstream(dir_ + "/client.conf") << "autospawn = no\n";
    // Each pass first checks whether the child has exited, then tries a real client connection
    // limited to 500 ms. A success returns with error_ still empty, and ok() reports that.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        // WNOHANG makes this check non-blocking. A match means the server died: pid_ is cleared so
        // the destructor does not signal a reaped pid, and the log becomes the error text.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            std::ifstream in(log);
            std::string text((std::istreambuf_iterator<char>(in)), {});
            error_ = "le serveur de son de test (pulseaudio, paquet Debian pulseaudio) n'a pas démarré : " + text;
            return;
        }
        PulseLoop probe("Korvane - tests");
        std::string why;
        if (probe.connect(why, std::chrono::milliseconds(500))) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The child may still be running after the 20 s; pid_ stays set, so the destructor still ends
    // it.
    error_ = "le serveur de son de test ne répond pas au bout de 20 s";
}

// SIGTERM, then a blocking waitpid, so the server has exited before its folder and socket are
// removed.
SoundServer::~SoundServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    // remove_all with an error_code does not throw, which matters in a destructor that runs at
    // program exit.
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

int SoundServer::pactl(const std::string &arguments, std::string *output) const {
    // The server address is set on the command line too, and 2>&1 folds pactl's errors into the
    // captured text.
    const std::string command = "PULSE_SERVER=unix:" + dir_ + "/native pactl " + arguments + " 2>&1";
    std::FILE *pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    std::string text;
    char chunk[512];
    // Reads until fread returns 0 at the end of the pipe.
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        text.append(chunk, n);
    const int status = ::pclose(pipe);
    if (output != nullptr) *output = text;
    // Returns -1 when popen fails or pactl did not exit normally; otherwise it returns pactl's
    // exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace korvane::testing
