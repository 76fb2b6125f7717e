#pragma once
// Sits on the serial line between the panel and the virtual radio: the panel opens path(); what it writes
// reaches the radio at once, what the radio says comes back late (every frame by the same time, in
// order), as over a real USB adapter and a radio busy with its own work, and the FB of a chosen frame can
// be lost on the way.

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "comm/civ_codec.hpp"
#include "comm/serial_port.hpp"
#include "virtual_radio/pseudo_terminal.hpp"

namespace korvane::testing {

class LineProxy {
  public:
    using Clock = std::chrono::steady_clock;

    static std::unique_ptr<LineProxy> start(const std::string &radio_path, std::chrono::milliseconds delay) {
        auto pty = tools::PseudoTerminal::open();
        if (!pty) return nullptr;
        auto radio = SerialPort::open(radio_path, 115200);
        if (!radio) return nullptr;
        return std::unique_ptr<LineProxy>(new LineProxy(std::move(*pty), std::move(*radio), delay));
    }

    ~LineProxy() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

    const std::string &path() const { return pty_.slave_path(); }

    // The radio's first FB after the panel's next frame equal to `frame` never reaches the panel.
    void lose_answer_to(Bytes frame) {
        std::lock_guard lock(mutex_);
        lose_after_ = std::move(frame);
    }
    // How many answers were lost so far.
    int lost() const { return lost_.load(); }

  private:
    LineProxy(tools::PseudoTerminal pty, SerialPort radio, std::chrono::milliseconds delay)
        : pty_(std::move(pty)), radio_(std::move(radio)), delay_(delay) {
        thread_ = std::thread([this] { run(); });
    }

    void run() {
        Bytes from_panel;
        Bytes from_radio;
        std::deque<std::pair<Clock::time_point, Bytes>> on_the_way;
        std::uint8_t chunk[4096];
        while (!stop_) {
            int timeout = 5;
            if (!on_the_way.empty()) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(on_the_way.front().first - Clock::now());
                timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, 5));
            }
            pollfd fds[2] = {{pty_.master(), POLLIN, 0}, {radio_.native_handle(), POLLIN, 0}};
            (void)::poll(fds, 2, timeout);
            if ((fds[0].revents & POLLIN) != 0) {
                const ssize_t n = ::read(pty_.master(), chunk, sizeof chunk);
                if (n > 0) {
                    from_panel.insert(from_panel.end(), chunk, chunk + n);
                    while (auto frame = next_frame(from_panel)) {
                        {
                            std::lock_guard lock(mutex_);
                            if (lose_after_ && *frame == *lose_after_) {
                                lose_after_.reset();
                                losing_ = true;
                            }
                        }
                        (void)radio_.write_all(*frame);
                    }
                }
            }
            if ((fds[1].revents & POLLIN) != 0) {
                const ssize_t n = ::read(radio_.native_handle(), chunk, sizeof chunk);
                if (n > 0) {
                    from_radio.insert(from_radio.end(), chunk, chunk + n);
                    while (auto frame = next_frame(from_radio)) {
                        const bool fb = frame->size() == 6 && (*frame)[4] == 0xFB;
                        if (fb && losing_) {
                            losing_ = false;
                            ++lost_;
                            continue;
                        }
                        on_the_way.emplace_back(Clock::now() + delay_, std::move(*frame));
                    }
                }
            }
            while (!on_the_way.empty() && on_the_way.front().first <= Clock::now()) {
                const Bytes &frame = on_the_way.front().second;
                (void)!::write(pty_.master(), frame.data(), frame.size());
                on_the_way.pop_front();
            }
        }
    }

    tools::PseudoTerminal pty_;
    SerialPort radio_;
    std::chrono::milliseconds delay_;
    std::atomic<bool> stop_{false};
    std::atomic<int> lost_{0};
    std::mutex mutex_;
    std::optional<Bytes> lose_after_;
    bool losing_ = false; // the proxy thread's own
    std::thread thread_;
};

} // namespace korvane::testing
