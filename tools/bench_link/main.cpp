// korvane_bench_link: how long a command takes from send_command to its last byte at the radio's end of
// the line, and what a connected, idle link costs in CPU. Runs against the in-process virtual radio over
// a real pseudo-terminal. Usage: korvane_bench_link [samples] [idle_seconds]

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
#include "radio/connection.hpp"
#include "radio/radio_control.hpp"
#include "virtual_radio/virtual_radio.hpp"

namespace {

using namespace std::chrono_literals;
using korvane::Clock;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// User + system CPU seconds of the thread with the given name, from /proc.
double thread_cpu_seconds(const std::string &name) {
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string task_name;
        std::getline(comm, task_name);
        if (task_name != name) continue;
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // Fields after the parenthesised name: state is field 3, utime 14, stime 15.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int index = 3; rest >> field; ++index) {
            if (index == 14) utime = std::stod(field);
            if (index == 15) {
                stime = std::stod(field);
                break;
            }
        }
        return (utime + stime) / ticks;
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

} // namespace

int main(int argc, char **argv) {
    const int samples = argc > 1 ? std::atoi(argv[1]) : 300;
    const int idle_seconds = argc > 2 ? std::atoi(argv[2]) : 10;

    auto created = korvane::tools::VirtualRadio::create();
    if (!created) {
        std::fprintf(stderr, "no pseudo-terminal: %s\n", created.error().c_str());
        return 1;
    }
    auto &radio = **created;
    radio.start();

    korvane::AppState state;
    state.port_name = radio.port_path();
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
    return 0;
}
