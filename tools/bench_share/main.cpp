// korvane_bench_share: measures the sharing server inside the panel's core, linked to the virtual
// radio over a pseudo-terminal, with a UI loop that sleeps until something asks for a redraw (as the
// window shell does).
//   cpu      the panel process's CPU with a client polling f, m and t 20 times a second, against the
//            same run without a client
//   latency  from a client writing "F <hz>" to the 05 frame's last byte reaching the radio
// Usage: korvane_bench_share [seconds for each CPU run, default 10] [latency samples, default 200]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/app_state.hpp"
#include "radio/connection.hpp"
#include "radio/reports.hpp"
#include "share/sharing.hpp"
#include "virtual_radio/virtual_radio.hpp"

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

    stop_rig_server(*state);
    end_link_and_wait(*state, 2000ms);
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(work);
    return 0;
}
