// korvane_bench_link: how long a command takes from send_command to its last byte at the radio's end of
// the line, what a connected, idle link costs in CPU, and what the scope's stream costs: the S-meter query
// interval at the radio and the worker's CPU without the stream, at 15 lines/s and at the fastest the line
// carries. Runs against the in-process virtual radio over a real pseudo-terminal.
// Usage: korvane_bench_link [samples] [idle_seconds] [stream_seconds]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "app/app_state.hpp"
#include "bench_spread.hpp"
#include "radio/connection.hpp"
#include "radio/radio_control.hpp"
#include "radio/reports.hpp"
#include "radio/scope_control.hpp"
#include "virtual_radio/virtual_radio.hpp"

namespace {

using namespace std::chrono_literals;
using korvane::Clock;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU seconds of the thread with the given name, from /proc (schedstat counts nanoseconds, where the
// clock ticks of stat would round a quiet thread's figure to nothing).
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

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void drain_reports(korvane::AppState &state) {
    if (state.report_receiver)
        while (state.report_receiver->try_receive()) {
        }
}

using korvane::tools::Spread;
using korvane::tools::spread;

// One connection to a fresh virtual radio, measured over `seconds` once the connect burst is out: the
// S-meter query interval as the radio hears it, the worker's CPU, the line and the lines the UI takes.
// No stream when the radio's scope rate is 0.
void measure_stream(const char *what, korvane::tools::VirtualRadioOptions options, int seconds) {
    const double scope_rate = options.scope_rate;
    auto created = korvane::tools::VirtualRadio::create(options);
    if (!created) return;
    auto &radio = **created;
    radio.start();
    korvane::AppState state;
    state.port_name = radio.port_path();
    state.scope.settings.enabled = scope_rate > 0;
    korvane::connect_radio(state);
    if (!state.connected) return;
    // The UI's report step every 20 ms, as a frame cycle at 50 frames/s would take them.
    const auto ui_for = [&](Clock::duration how_long) {
        const auto end = Clock::now() + how_long;
        while (Clock::now() < end) {
            std::this_thread::sleep_for(20ms);
            drain_reports(state);
            korvane::take_scope_lines(state);
        }
    };
    ui_for(1500ms);
    const auto mark = radio.received().size();
    const auto lines_before = state.scope.history.total();
    const auto sweeps_before = radio.sweeps_sent();
    const auto bytes_before = radio.bytes_sent();
    const double worker_before = thread_cpu_seconds("korvane-link");
    const auto from = Clock::now();
    ui_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - from).count();
    const double worker = thread_cpu_seconds("korvane-link") - worker_before;

    std::vector<double> intervals;
    std::optional<Clock::time_point> previous;
    for (const auto &frame : radio.received_since(mark)) {
        if (frame.bytes != korvane::query_frames().s_meter) continue;
        if (previous) intervals.push_back(milliseconds(frame.at - *previous));
        previous = frame.at;
    }
    const auto s = spread(intervals);
    std::printf("%s over %.1f s: S-meter interval at the radio median %.1f ms, p90 %.1f ms, worst %.1f ms; worker "
                "%.2f %% of one core; line %.0f bytes/s, %.1f sweeps/s, %.1f lines/s taken (%llu dropped by "
                "the queue)\n",
                what, wall, s.median, s.p90, s.worst, 100.0 * worker / wall,
                static_cast<double>(radio.bytes_sent() - bytes_before) / wall,
                static_cast<double>(radio.sweeps_sent() - sweeps_before) / wall,
                static_cast<double>(state.scope.history.total() - lines_before) / wall,
                static_cast<unsigned long long>(state.scope_line_receiver ? state.scope_line_receiver->dropped() : 0));
    korvane::end_link_and_wait(state, 1000ms);
    radio.stop();
}

} // namespace

int main(int argc, char **argv) {
    const int samples = argc > 1 ? std::atoi(argv[1]) : 300;
    const int idle_seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    const int stream_seconds = argc > 3 ? std::atoi(argv[3]) : 10;

    auto created = korvane::tools::VirtualRadio::create();
    if (!created) {
        std::fprintf(stderr, "no pseudo-terminal: %s\n", created.error().c_str());
        return 1;
    }
    auto &radio = **created;
    radio.start();

    korvane::AppState state;
    state.port_name = radio.port_path();
    state.scope.settings.enabled = false; // the stream is measured on its own below
    korvane::connect_radio(state);
    if (!state.connected) return 1;
    // Let the initial synchronisation go out first.
    std::this_thread::sleep_for(800ms);
    drain_reports(state);

    // Commands at random moments, so they land anywhere in the worker's read / sleep cycle.
    std::mt19937 random(7300);
    std::uniform_int_distribution<int> gap_ms(30, 60);
    std::vector<double> latencies;
    latencies.reserve(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        const std::uint64_t hz = 7'000'000 + static_cast<std::uint64_t>(i) * 10;
        korvane::LinkMemory memory;
        const auto frame = korvane::encode_command(korvane::cmd::SetFrequency{hz}, memory);
        const auto mark = radio.received().size();
        const auto sent = Clock::now();
        korvane::send_command(state, korvane::cmd::SetFrequency{hz});
        std::optional<Clock::time_point> arrived;
        const auto give_up = sent + 1s;
        while (!arrived && Clock::now() < give_up) {
            std::this_thread::sleep_for(200us);
            for (const auto &received : radio.received_since(mark))
                if (received.bytes == frame) arrived = received.at;
        }
        if (!arrived) {
            std::fprintf(stderr, "command %d never arrived\n", i);
            return 1;
        }
        latencies.push_back(milliseconds(*arrived - sent));
        drain_reports(state);
        std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms(random)));
    }
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) {
        return latencies[static_cast<std::size_t>(q * static_cast<double>(latencies.size() - 1))];
    };
    std::printf("command latency, send_command -> last byte at the radio (%d samples)\n", samples);
    std::printf("  min %.2f ms  median %.2f ms  p90 %.2f ms  p99 %.2f ms  worst %.2f ms\n", latencies.front(), at(0.5),
                at(0.9), at(0.99), latencies.back());

    // Idle: connected, polling, nobody touching the panel.
    drain_reports(state);
    const double worker_before = thread_cpu_seconds("korvane-link");
    const double process_before = process_cpu_seconds();
    const auto frames_before = radio.received().size();
    const auto idle_start = Clock::now();
    for (int tenth = 0; tenth < idle_seconds * 10; ++tenth) {
        std::this_thread::sleep_for(100ms); // the UI would take the reports once per frame
        drain_reports(state);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - idle_start).count();
    const double worker = thread_cpu_seconds("korvane-link") - worker_before;
    const double process = process_cpu_seconds() - process_before;
    const auto frames = radio.received().size() - frames_before;
    std::printf("idle link over %.1f s: worker thread %.3f s CPU (%.2f %% of one core), whole process with the "
                "virtual radio %.3f s (%.2f %%), %.1f queries/s\n",
                wall, worker, 100.0 * worker / wall, process, 100.0 * process / wall,
                static_cast<double>(frames) / wall);

    korvane::end_link_and_wait(state, 1000ms);
    radio.stop();

    std::printf("the scope's stream (UI taking reports and lines every 20 ms)\n");
    measure_stream("  no stream", {.scope_rate = 0.0}, stream_seconds);
    measure_stream("  15 lines/s", {.scope_rate = 15.0}, stream_seconds);
    // Asked for more than 115 200 baud carries: the line sets the pace (about 19 sweeps/s less the replies).
    measure_stream("  line full", {.scope_rate = 40.0}, stream_seconds);
    // Exactly 19 lines/s, with the line unpaced so the replies do not slow the stream.
    measure_stream("  19 lines/s, line unpaced", {.bytes_per_second = 0, .scope_rate = 19.0}, stream_seconds);
    return 0;
}
