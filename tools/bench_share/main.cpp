// korvane_bench_share: measures the sharing server inside the panel's core, linked to the virtual
// radio over a pseudo-terminal, with a UI loop that sleeps until something asks for a redraw (as the
// window shell does).
//   cpu      the panel process's CPU with a client polling f, m and t 20 times a second, against the
//            same run without a client
//   latency  from a client writing "F <hz>" to the 05 frame's last byte reaching the radio
//   flood    a client writing F lines alternating two values as fast as it can for SECONDS, reading its
//            answers (or not, "--no-read"), while the operator's space bar keys and unkeys every 250 ms:
//            lines absorbed a second, the link queue's depth, the link worker's CPU, the process's
//            memory growth, press -> 1C 00 01 at the radio (also measured without the flood), and how soon
//            after the flood's end the radio holds the client's last value
//   silence  a client that keys and falls silent: how far from the server's limit (2 s here) its hold is
//            released at the radio
//   greedy   a client writing 64 KiB of \dump_caps lines and reading nothing: what the server holds for it
// Usage: korvane_bench_share [seconds for each CPU run, default 10] [latency samples, default 200]
//                            [flood seconds, default 10] [--no-read]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/app_state.hpp"
#include "bench_spread.hpp"
#include "radio/connection.hpp"
#include "radio/push_to_talk.hpp"
#include "radio/reports.hpp"
#include "share/sharing.hpp"
#include "virtual_radio/virtual_radio.hpp"
#include "wiring/startup.hpp"

namespace {

using namespace korvane;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Wakes the UI loop like the window shell's empty event.
class WakingRedraw final : public Redraw {
  public:
    void request() override {
        {
            std::lock_guard lock(mutex_);
            pending_ = true;
        }
        wake_.notify_one();
    }
    void request_after(std::chrono::milliseconds) override { request(); }
    void wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, limit, [&] { return pending_; });
        pending_ = false;
    }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool pending_ = false;
};

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int connect_to(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends the text and reads until `lines` newlines have come back.
bool exchange(int fd, const std::string &text, int lines) {
    if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) return false;
    int seen = 0;
    char chunk[1024];
    while (seen < lines) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 3000) <= 0) return false;
        const ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
        if (count <= 0) return false;
        seen += static_cast<int>(std::count(chunk, chunk + count, '\n'));
    }
    return true;
}

// CPU seconds of the thread with the given name, from /proc (schedstat counts nanoseconds).
double thread_cpu_seconds(const std::string &name) {
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string task_name;
        std::getline(comm, task_name);
        if (task_name != name) continue;
        std::ifstream schedstat(task.path() / "schedstat");
        double on_cpu_ns = 0;
        if (schedstat >> on_cpu_ns) return on_cpu_ns / 1e9;
    }
    return -1.0;
}

// Resident and anonymous memory of the process now, in kB (from /proc/self/status).
long status_kb(const std::string &field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

using korvane::tools::Spread;
using korvane::tools::spread;

// The flood's client: F lines alternating two values, as fast as the socket takes them, for the time
// given; reading its answers all along, or only once the flood is over.
struct FloodClient {
    std::uint64_t lines = 0;
    std::uint64_t answered = 0;
    std::uint64_t last_hz = 0;
    // When the last line's last byte went into the socket: a client that does not read is held back, so
    // this may be well before the flood's end.
    Clock::time_point last_sent;

    void run(std::uint16_t port, std::chrono::seconds flood, bool reads) {
        const int fd = connect_to(port);
        if (fd < 0) return;
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        const std::uint64_t values[2] = {7'074'000, 7'076'000};
        std::string pending;
        const auto flood_end = Clock::now() + flood;
        while (Clock::now() < flood_end + 120s) {
            const bool flooding = Clock::now() < flood_end;
            if (flooding && pending.empty()) {
                last_hz = values[lines % 2];
                pending = "F " + std::to_string(last_hz) + "\n";
                ++lines;
            }
            if (!flooding && pending.empty() && answered == lines) break;
            const bool reading = reads || !flooding;
            pollfd waiting{fd, static_cast<short>((pending.empty() ? 0 : POLLOUT) | (reading ? POLLIN : 0)), 0};
            if (::poll(&waiting, 1, 10) <= 0) continue;
            if ((waiting.revents & POLLOUT) != 0) {
                const ssize_t sent = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
                if (sent > 0) pending.erase(0, static_cast<std::size_t>(sent));
                if (sent > 0 && pending.empty()) last_sent = Clock::now();
                if (sent < 0 && errno != EAGAIN) break;
            }
            if ((waiting.revents & POLLIN) != 0) {
                char chunk[65536];
                const ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
                if (count <= 0) break;
                answered += static_cast<std::uint64_t>(std::count(chunk, chunk + count, '\n'));
            }
        }
        ::close(fd);
    }
};

std::uint16_t free_port() {
    auto [sender, receiver] = make_channel<ShareRequest>();
    auto probe = RigServer::start({.port = 0}, {}, std::move(sender), nullptr);
    return probe ? (*probe)->port() : 4532;
}

} // namespace

int main(int argc, char **argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int samples = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;

    const auto work = std::filesystem::temp_directory_path() / ("korvane_bench_share_" + std::to_string(::getpid()));
    std::filesystem::create_directories(work);
    std::filesystem::current_path(work);

    auto radio = tools::VirtualRadio::create();
    if (!radio) {
        std::fprintf(stderr, "no pseudo-terminal: %s\n", radio.error().c_str());
        return 1;
    }
    (*radio)->start();
    auto redraw = std::make_shared<WakingRedraw>();
    auto state = build_app_state(redraw);
    state->port_name = (*radio)->port_path();
    connect_radio(*state);
    state->rig_server_port = free_port();
    set_rig_server_enabled(*state, true);
    if (!state->connected || !state->rig_share || !state->rig_share->server) {
        std::fprintf(stderr, "set-up failed: %s\n", state->status_message.c_str());
        return 1;
    }
    const std::uint16_t port = state->rig_server_port;

    // The UI loop: what the frame cycle does for the link and the server, each time it is woken.
    std::atomic<bool> stop{false};
    std::atomic<long> frames{0};
    const auto ui_loop = [&](const std::function<void()> &client) {
        std::thread client_thread([&] {
            client();
            stop = true;
            redraw->request();
        });
        while (!stop) {
            redraw->wait(100ms);
            apply_reports(*state);
            serve_rig_clients(*state);
            publish_rig_snapshot(*state);
            ++frames;
        }
        client_thread.join();
        stop = false;
    };

    for (const bool with_client : {false, true}) {
        frames = 0;
        const double cpu_before = process_cpu_seconds();
        ui_loop([&] {
            const auto end = Clock::now() + std::chrono::seconds(seconds);
            if (!with_client) {
                std::this_thread::sleep_until(end);
                return;
            }
            const int fd = connect_to(port);
            auto next = Clock::now();
            while (Clock::now() < end && fd >= 0) {
                // One poll: frequency, mode and passband, PTT.
                if (!exchange(fd, "f\nm\nt\n", 4)) break;
                next += 50ms;
                std::this_thread::sleep_until(next);
            }
            if (fd >= 0) ::close(fd);
        });
        const double cpu = process_cpu_seconds() - cpu_before;
        std::printf("%-28s %6.2f%% of one core (%ld UI wake-ups in %d s)\n",
                    with_client ? "linked, client at 20 Hz:" : "linked, no client:", 100.0 * cpu / seconds,
                    frames.load(), seconds);
    }

    std::vector<double> latencies_ms;
    ui_loop([&] {
        const int fd = connect_to(port);
        for (int i = 0; i < samples && fd >= 0; ++i) {
            const std::uint64_t hz = 7'000'000 + static_cast<std::uint64_t>(i % 2 == 0 ? 74'000 : 76'000) + i;
            const std::size_t mark = (*radio)->received().size();
            const auto sent = Clock::now();
            if (!exchange(fd, "F " + std::to_string(hz) + "\n", 1)) break;
            const Bytes wanted = build_frame(0x05, std::nullopt, encode_frequency(hz));
            const auto deadline = Clock::now() + 2s;
            bool found = false;
            while (!found && Clock::now() < deadline) {
                for (const auto &frame : (*radio)->received_since(mark)) {
                    if (frame.bytes != wanted) continue;
                    latencies_ms.push_back(std::chrono::duration<double, std::milli>(frame.at - sent).count());
                    found = true;
                }
                if (!found) std::this_thread::sleep_for(1ms);
            }
            std::this_thread::sleep_for(30ms); // let the worker's pause after a set pass
        }
        if (fd >= 0) ::close(fd);
    });
    std::sort(latencies_ms.begin(), latencies_ms.end());
    if (latencies_ms.empty()) {
        std::fprintf(stderr, "no 05 frame reached the radio\n");
        return 1;
    }
    const auto at = [&](double q) {
        return latencies_ms[static_cast<std::size_t>(q * static_cast<double>(latencies_ms.size() - 1))];
    };
    std::printf("F -> 05 on the wire (%zu samples): median %.2f ms, 95%% %.2f ms, max %.2f ms\n", latencies_ms.size(),
                at(0.5), at(0.95), latencies_ms.back());

    // The space bar, pressed and released every 250 ms from the UI loop, with and without a flood.
    const Bytes key = build_frame(0x1C, 0x00, std::vector<std::uint8_t>{0x01});
    struct Press {
        Clock::time_point at;
        std::size_t mark;
    };
    const auto space_bar_run = [&](std::chrono::seconds length, const std::function<void()> &client,
                                   std::size_t *deepest) {
        std::vector<Press> presses;
        std::thread client_thread([&] {
            client();
            stop = true;
            redraw->request();
        });
        const auto end = Clock::now() + length;
        auto next_edge = Clock::now() + 250ms;
        bool down = false;
        while (!stop) {
            redraw->wait(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::max(Clock::duration::zero(), next_edge - Clock::now())));
            apply_reports(*state);
            serve_rig_clients(*state);
            publish_rig_snapshot(*state);
            if (deepest != nullptr) *deepest = std::max(*deepest, state->command_sender->depth());
            if (Clock::now() >= next_edge && Clock::now() < end) {
                down = !down;
                if (down) presses.push_back({Clock::now(), (*radio)->received().size()});
                space_bar_step(*state, SpaceBar{{down ? KeyEdge::Press : KeyEdge::Release}, down}, false, true);
                next_edge += 250ms;
            }
        }
        client_thread.join();
        stop = false;
        if (down) space_bar_step(*state, SpaceBar{{KeyEdge::Release}, false}, false, true);
        std::vector<double> delays;
        for (const Press &press : presses)
            for (const auto &frame : (*radio)->received_since(press.mark))
                if (frame.bytes == key) {
                    delays.push_back(std::chrono::duration<double, std::milli>(frame.at - press.at).count());
                    break;
                }
        return std::pair{spread(delays), delays.size()};
    };
    const auto flood_seconds = std::chrono::seconds(argc > 3 ? std::max(1, std::atoi(argv[3])) : 10);
    const bool flood_reads = !(argc > 4 && std::string(argv[4]) == "--no-read");

    const auto [quiet, quiet_count] = space_bar_run(
        flood_seconds, [&] { std::this_thread::sleep_for(flood_seconds); }, nullptr);
    std::printf("space bar -> 1C 00 01, no client (%zu presses): median %.2f ms, p90 %.2f ms, worst %.2f ms\n",
                quiet_count, quiet.median, quiet.p90, quiet.worst);

    FloodClient flood;
    std::size_t deepest = 0;
    const std::uint64_t lines_before = state->rig_share->server->lines_taken();
    const std::size_t mark = (*radio)->received().size();
    const double worker_before = thread_cpu_seconds("korvane-link");
    const double cpu_before = process_cpu_seconds();
    const long rss_before = status_kb("VmRSS");
    const auto flood_start = Clock::now();
    const auto [flooded, flooded_count] = space_bar_run(
        flood_seconds, [&] { flood.run(port, flood_seconds, flood_reads); }, &deepest);
    const double worker = thread_cpu_seconds("korvane-link") - worker_before;
    const double cpu = process_cpu_seconds() - cpu_before;
    const double wall = std::chrono::duration<double>(Clock::now() - flood_start).count();
    const long rss_after = status_kb("VmRSS");
    const double absorbed = static_cast<double>(state->rig_share->server->lines_taken() - lines_before);
    // When the radio took the client's last value.
    const Bytes last = build_frame(0x05, std::nullopt, encode_frequency(flood.last_hz));
    std::optional<Clock::time_point> last_taken;
    std::size_t sets_on_wire = 0;
    for (const auto &frame : (*radio)->received_since(mark)) {
        if (frame.bytes.size() <= 4 || frame.bytes[4] != 0x05) continue;
        ++sets_on_wire;
        last_taken = frame.bytes == last ? std::optional(frame.at) : std::nullopt; // the final one must be it
    }
    std::printf("flood (%s): %llu lines in %lld s, %.0f lines/s absorbed by the server, %zu frequencies on the wire, "
                "%llu of %llu answered\n",
                flood_reads ? "reading its answers" : "reading only at the end",
                static_cast<unsigned long long>(flood.lines), static_cast<long long>(flood_seconds.count()),
                absorbed / static_cast<double>(flood_seconds.count()), sets_on_wire,
                static_cast<unsigned long long>(flood.answered), static_cast<unsigned long long>(flood.lines));
    std::printf("  link queue: at most %zu commands waiting (%zu bytes each)\n", deepest, sizeof(QueuedCommand));
    std::printf("  link worker CPU %.2f %% of one core; whole process %.1f %% (server, UI loop, virtual radio, "
                "client); resident memory %+ld kB\n",
                100.0 * worker / wall, 100.0 * cpu / wall, rss_after - rss_before);
    std::printf("  space bar -> 1C 00 01 during the flood (%zu presses): median %.2f ms, p90 %.2f ms, worst %.2f ms\n",
                flooded_count, flooded.median, flooded.p90, flooded.worst);
    if (!last_taken) std::printf("  the radio does NOT end on the client's last value\n");
    if (last_taken && flood.last_sent != Clock::time_point{})
        std::printf("  the radio holds the last value %.1f ms after the client sent it\n",
                    std::chrono::duration<double, std::milli>(*last_taken - flood.last_sent).count());

    // A keying client that falls silent: its hold is released at the server's limit (2 s here, 30 s by
    // default). From its last line to the unkey at the radio, less the limit.
    set_rig_server_enabled(*state, false);
    RigServerOptions silent_options;
    silent_options.keyed_silence = 2s;
    set_rig_server_enabled(*state, true, silent_options);
    const Bytes unkey = build_frame(0x1C, 0x00, std::vector<std::uint8_t>{0x00});
    std::vector<double> late_by;
    for (int round = 0; round < 5; ++round) {
        ui_loop([&] {
            const int fd = connect_to(state->rig_server_port);
            const std::size_t before = (*radio)->received().size();
            const auto said = Clock::now();
            if (fd < 0 || !exchange(fd, "T 1\n", 1)) return;
            const auto deadline = Clock::now() + 10s;
            while (Clock::now() < deadline) {
                bool released = false;
                for (const auto &frame : (*radio)->received_since(before))
                    if (frame.bytes == unkey) {
                        late_by.push_back(
                            std::chrono::duration<double, std::milli>(frame.at - said - silent_options.keyed_silence)
                                .count());
                        released = true;
                        break;
                    }
                if (released) break;
                std::this_thread::sleep_for(1ms);
            }
            ::close(fd);
        });
    }
    if (!late_by.empty()) {
        const Spread s = spread(late_by);
        std::printf("a keying client silent past the limit: unkeyed at the limit %+.1f ms (median), %+.1f ms (worst) "
                    "(%zu rounds)\n",
                    s.median, s.worst, late_by.size());
    }

    // A client that writes \dump_caps lines and never reads: what the server holds for it.
    const std::uint64_t taken_before = state->rig_share->server->lines_taken();
    ui_loop([&] {
        const int fd = connect_to(state->rig_server_port);
        std::string lines;
        while (lines.size() < 64 * 1024)
            lines += "1\n";
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        (void)::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(2s);
        std::printf("a client sending 64 KiB of \\dump_caps and reading nothing: the server holds %zu kB for it, "
                    "%llu of its %zu lines taken in\n",
                    state->rig_share->server->held_bytes() / 1024,
                    static_cast<unsigned long long>(state->rig_share->server->lines_taken() - taken_before),
                    lines.size() / 2);
        ::close(fd);
    });

    stop_rig_server(*state);
    end_link_and_wait(*state, 2000ms);
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(work);
    return 0;
}
