/*
 * Sets up fake sound endpoints for tests. AlsaStandIns makes a temporary directory holding two
 * pipes and an ALSA configuration file, then points ALSA_CONFIG_PATH at the system configuration
 * followed by that file. RadioFeed runs a thread that writes a sine tone into a pipe at real-time
 * pace. SilentSoundServer runs a thread that accepts socket connections and holds them unanswered
 * until it is destroyed, when a byte on its wake pipe ends the thread.
 */
#include "support/audio_stand_ins.hpp"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace korvane::testing {

namespace {

// Builds one ALSA "file" plugin device over the null slave: playback is written to file, and
// capture reads from infile only when one is given.
std::string device(const std::string &name, const std::string &infile, const std::string &file) {
    return "pcm." + name + " {\n    type file\n    slave.pcm \"null\"\n    file \"" + file + "\"\n" +
           (infile.empty() ? "" : "    infile \"" + infile + "\"\n") + "    format \"raw\"\n}\n";
}

} // namespace

// A function-local static, so the directory and the environment variable are set up once, on the
// first call.
AlsaStandIns &AlsaStandIns::shared() {
    static AlsaStandIns stand_ins;
    return stand_ins;
}

AlsaStandIns::AlsaStandIns() {
    char pattern[] = "/tmp/korvane-alsa-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        error_ = std::string("dossier temporaire : ") + std::strerror(errno);
        return;
    }
    dir_ = pattern;
    // Each failure leaves error_ set and returns early, so ok() reports it and the variable is
    // never set.
    for (const char *pipe : {"blocking.fifo", "radio.fifo"})
        if (::mkfifo((dir_ / pipe).c_str(), 0600) != 0) {
            error_ = std::string("mkfifo : ") + std::strerror(errno);
            return;
        }
    const auto conf = dir_ / "stand_ins.conf";
    // The "!" makes this definition replace ALSA's own default instead of merging into it.
    std::ofstream(conf) << device("korvane_blocking", (dir_ / "blocking.fifo").string(), "/dev/null")
                        << device("korvane_radio", (dir_ / "radio.fifo").string(), "/dev/null")
                        << device("!default", "", played_path().string());
    const char *system = "/usr/share/alsa/alsa.conf";
    if (!std::filesystem::exists(system)) {
        error_ = std::string("configuration d'ALSA introuvable (") + system + ", paquet libasound2-data)";
        return;
    }
    ::setenv("ALSA_CONFIG_PATH", (std::string(system) + ":" + conf.string()).c_str(), 1);
    // The radio's feed writes into a pipe its reader may close.
    std::signal(SIGPIPE, SIG_IGN);
}

AlsaStandIns::~AlsaStandIns() {
    if (dir_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

// Raw bytes are taken as native-endian int16 and an odd trailing byte is dropped: 5 bytes give 2
// samples.
std::vector<std::int16_t> AlsaStandIns::played() const {
    std::ifstream in(played_path(), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

void AlsaStandIns::reload_configuration() { snd_config_update_free_global(); }

// A reader stuck in open() on the pipe returns once a writer opens it; closing at once leaves that
// reader at end of file. With no reader the non-blocking open simply fails.
void AlsaStandIns::release_blocking() const {
    const int fd = ::open((dir_ / "blocking.fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
}

RadioFeed::RadioFeed(std::filesystem::path pipe, double hz) {
    thread_ = std::thread([this, pipe = std::move(pipe), hz] {
        constexpr int kRate = 48'000;
        // 960 frames, 20 ms at 48 kHz.
        constexpr int kPiece = kRate / 50;
        std::vector<std::int16_t> stereo(2 * kPiece);
        // Sample index kept across pieces and reopenings, so the tone's phase stays continuous.
        std::uint64_t at = 0;
        int fd = -1;
        auto next = std::chrono::steady_clock::now();
        while (!stop_.load()) {
            if (fd < 0) {
                // Only once a reader (the capture) has the pipe open.
                fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    // Resets the schedule so that time spent waiting for a reader is not made up
                    // in a burst.
                    next = std::chrono::steady_clock::now();
                    continue;
                }
            }
            for (int i = 0; i < kPiece; ++i, ++at) {
                const auto s = static_cast<std::int16_t>(
                    8000.0 * std::sin(2 * 3.141592653589793 * hz * static_cast<double>(at) / kRate));
                stereo[2 * static_cast<std::size_t>(i)] = stereo[2 * static_cast<std::size_t>(i) + 1] = s;
            }
            const ssize_t written = ::write(fd, stereo.data(), stereo.size() * sizeof(std::int16_t));
            // When the pipe is full (EAGAIN) the piece is dropped but time still advances; any
            // other error, such as the reader having closed, means reopening.
            if (written < 0 && errno != EAGAIN) {
                ::close(fd);
                fd = -1;
                continue;
            }
            // An absolute schedule, so the time the write takes does not add drift.
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
        }
        if (fd >= 0) ::close(fd);
    });
}

RadioFeed::~RadioFeed() {
    stop_.store(true);
    thread_.join();
}

SilentSoundServer::SilentSoundServer() {
    char pattern[] = "/tmp/korvane-silent-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    socket_ = dir_ / "native";
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address keeps the path terminated even when it is truncated.
    std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
    if (::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0)
        return;
    if (::pipe2(wake_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this] {
        std::vector<int> held;
        for (;;) {
            pollfd waits[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0 && errno != EINTR) break;
            // A byte on the wake pipe, written by the destructor, ends the loop.
            if (waits[1].revents != 0) break;
            if (waits[0].revents != 0) {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    held.push_back(client); // taken, never answered
                    connections_.fetch_add(1);
                }
            }
        }
        for (const int client : held)
            ::close(client);
    });
}

SilentSoundServer::~SilentSoundServer() {
    if (thread_.joinable()) {
        (void)!::write(wake_[1], "x", 1);
        thread_.join();
    }
    for (const int fd : {listener_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

} // namespace korvane::testing
