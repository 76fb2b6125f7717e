// korvane_bench_channels: how long "Lire la radio" takes to read the 101 channels (M01..M99, P1, P2) through the
// real link and command queue against the in-process virtual radio over a pseudo-terminal, at 115 200 and at
// 9 600 baud (the radio's line paced at 11 520 and 960 bytes/s, its turnaround per request as given), the scope
// streaming before and after; and how long the space bar's 1C 00 01 takes to reach the radio in the middle of a
// read, against the same without one. The UI side runs as the window does: woken by the link's reports (the
// window's event wait), or, as a worst case, only at 60 frames a second.
// Usage: korvane_bench_channels [rounds] [turnaround_ms]

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "app/app_state.hpp"
#include "bench_spread.hpp"
#include "database/database.hpp"
#include "memories/band_registers.hpp"
#include "memories/radio_channels.hpp"
#include "radio/connection.hpp"
#include "radio/push_to_talk.hpp"
#include "radio/reports.hpp"
#include "radio/scope_control.hpp"
#include "virtual_radio/virtual_radio.hpp"

namespace {

using namespace std::chrono_literals;
using korvane::Clock;
using korvane::tools::spread;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Wakes the UI loop as the window shell's empty event does.
class WakingRedraw final : public korvane::Redraw {
  public:
    void request() override {
        {
            std::lock_guard lock(mutex_);
            woken_ = true;
        }
        changed_.notify_one();
    }
    void request_after(std::chrono::milliseconds) override {}
    void wait(Clock::duration limit) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return woken_; });
        woken_ = false;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool woken_ = false;
};

enum class Pace { Woken, Frames60 };

struct Panel {
    std::unique_ptr<korvane::tools::VirtualRadio> radio;
    std::shared_ptr<WakingRedraw> redraw = std::make_shared<WakingRedraw>();
    korvane::AppState state;
    Pace pace = Pace::Woken;

    // One frame's worth of the report step, after the wait the pace gives.
    void frame() {
        if (pace == Pace::Woken)
            redraw->wait(100ms);
        else
            std::this_thread::sleep_for(std::chrono::microseconds(16'667));
        korvane::apply_reports(state);
        korvane::radio_memories_step(state);
        korvane::band_registers_step(state);
        korvane::take_scope_lines(state);
    }
    template <class Condition> bool frames_until(Condition condition, Clock::duration limit) {
        const auto end = Clock::now() + limit;
        while (!condition()) {
            if (Clock::now() > end) return false;
            frame();
        }
        return true;
    }
};

// Every channel used: the longest answers (48 bytes).
std::unique_ptr<Panel> open_panel(std::uint32_t baud, std::uint32_t line_bytes, std::chrono::microseconds turnaround,
                                  Pace pace) {
    korvane::tools::VirtualRadioOptions options;
    options.bytes_per_second = line_bytes;
    options.memory_turnaround = turnaround;
    auto created = korvane::tools::VirtualRadio::create(options);
    if (!created) return nullptr;
    auto panel = std::make_unique<Panel>();
    panel->radio = std::move(*created);
    panel->pace = pace;
    auto held = panel->radio->state();
    for (unsigned n = 1; n <= korvane::channel_count; ++n) {
        const korvane::RadioSetting rx{
            3'000'000 + n * 100'000, korvane::RadioMode::Usb, 1, false, korvane::ToneType::Off, 885, 885};
        held.channels[n] = korvane::ChannelRecord{false, 0, rx, rx, "CHANNEL" + std::to_string(n)};
    }
    panel->radio->set_state(held);
    panel->radio->start();
    panel->state.redraw = panel->redraw;
    panel->state.port_name = panel->radio->port_path();
    panel->state.baud_rate = baud;
    korvane::connect_radio(panel->state);
    if (!panel->state.connected) return nullptr;
    // The connect burst and the first sweeps.
    const auto settle = Clock::now() + 2s;
    panel->frames_until([&] { return Clock::now() > settle; }, 3s);
    return panel;
}

void measure_reads(const char *what, std::uint32_t baud, std::uint32_t line_bytes, std::chrono::microseconds turnaround,
                   Pace pace, int rounds) {
    auto panel = open_panel(baud, line_bytes, turnaround, pace);
    if (!panel) {
        std::printf("%s: no link\n", what);
        return;
    }
    std::vector<double> seconds;
    for (int round = 0; round < rounds; ++round) {
        const auto from = Clock::now();
        korvane::read_all_channels(panel->state);
        if (!panel->frames_until([&] { return !korvane::channel_job_running(panel->state); }, 120s)) {
            std::printf("%s: the read did not end\n", what);
            return;
        }
        seconds.push_back(std::chrono::duration<double>(Clock::now() - from).count());
        if (!panel->state.radio_memories.problems.empty())
            std::printf("  %s\n", panel->state.radio_memories.problems.front().c_str());
        const auto rest = Clock::now() + 500ms;
        panel->frames_until([&] { return Clock::now() > rest; }, 1s);
    }
    const auto s = spread(seconds);
    std::printf("%s: 101 channels read in median %.2f s, worst %.2f s (%d reads)\n", what, s.median, s.worst, rounds);
    korvane::end_link_and_wait(panel->state, 1000ms);
}

// Presses at random moments (during a read, or with none), each followed by a release once it is through.
void measure_space_bar(const char *what, bool during_read, std::chrono::microseconds turnaround, int presses) {
    auto panel = open_panel(115200, 11'520, turnaround, Pace::Woken);
    if (!panel) return;
    const korvane::Bytes key{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD};
    const korvane::Bytes unkey{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x00, 0xFD};
    std::mt19937 random(7300);
    std::uniform_int_distribution<int> gap_ms(40, 140);
    std::vector<double> latencies;
    const auto seen_since = [&](std::size_t mark, const korvane::Bytes &frame) -> std::optional<Clock::time_point> {
        for (const auto &r : panel->radio->received_since(mark))
            if (r.bytes == frame) return r.at;
        return std::nullopt;
    };
    while (static_cast<int>(latencies.size()) < presses) {
        if (during_read && !korvane::channel_job_running(panel->state)) korvane::read_all_channels(panel->state);
        const auto wait_until = Clock::now() + std::chrono::milliseconds(gap_ms(random));
        panel->frames_until([&] { return Clock::now() > wait_until; }, 1s);
        if (during_read && !korvane::channel_job_running(panel->state)) continue;
        const auto mark = panel->radio->received().size();
        const auto pressed = Clock::now();
        korvane::ptt_press(panel->state);
        std::optional<Clock::time_point> at;
        while (!(at = seen_since(mark, key)) && Clock::now() - pressed < 1s)
            std::this_thread::sleep_for(100us);
        if (!at) {
            std::printf("%s: 1C 00 01 never reached the radio\n", what);
            return;
        }
        latencies.push_back(ms(*at - pressed));
        const auto held = Clock::now() + 60ms;
        panel->frames_until([&] { return Clock::now() > held; }, 1s);
        const auto released = panel->radio->received().size();
        korvane::ptt_unkey(panel->state);
        panel->frames_until([&] { return seen_since(released, unkey).has_value(); }, 1s);
    }
    const auto s = spread(latencies);
    std::printf("%s: space bar -> 1C 00 01 at the radio median %.2f ms, p90 %.2f ms, worst %.2f ms (%d presses)\n",
                what, s.median, s.p90, s.worst, presses);
    korvane::cancel_channel_job(panel->state);
    panel->frames_until([&] { return !korvane::channel_job_running(panel->state); }, 2s);
    korvane::end_link_and_wait(panel->state, 1000ms);
}

} // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const double turnaround_ms = argc > 2 ? std::atof(argv[2]) : 5.0;
    const auto turnaround = std::chrono::microseconds(static_cast<long long>(turnaround_ms * 1000.0));
    // Each panel keeps its memories.db beside the others' work: a directory of its own.
    const auto work = std::filesystem::temp_directory_path() / ("korvane-bench-channels-" + std::to_string(getpid()));
    std::filesystem::create_directories(work);
    std::filesystem::current_path(work);
    std::printf("korvane_bench_channels: turnaround %.1f ms a request, every channel used\n", turnaround_ms);
    measure_reads("115 200 baud, UI woken by the link", 115200, 11'520, turnaround, Pace::Woken, rounds);
    measure_reads("115 200 baud, UI at 60 frames/s", 115200, 11'520, turnaround, Pace::Frames60, rounds);
    measure_reads("9 600 baud, UI woken by the link", 9600, 960, turnaround, Pace::Woken, std::min(rounds, 2));
    measure_space_bar("no read, scope streaming", false, turnaround, 30);
    measure_space_bar("during a whole read", true, turnaround, 30);
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(work);
    return 0;
}
