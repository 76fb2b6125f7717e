/*
 * Runs the real link worker against the virtual radio so tests can drive it end to end.
 * start_radio creates and starts the radio on a pseudo-terminal. LinkUnderTest opens that port and
 * runs run_link on its own thread, keeping the command sender, the report receiver and the
 * scope-line receiver that a UI would hold. The stop flag and done marker are shared with the
 * worker, and the destructor stops and joins it. The frame helpers find a frame's place in the
 * slow query cycle or among the transmit meters.
 */
#pragma once
// Helpers for driving the real link over a pseudo-terminal against the virtual radio.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "comm/channel.hpp"
#include "comm/civ_codec.hpp"
#include "comm/command_queue.hpp"
#include "comm/link_worker.hpp"
#include "comm/redraw.hpp"
#include "comm/serial_port.hpp"
#include "support/hex.hpp"
#include "virtual_radio/virtual_radio.hpp"

namespace korvane::testing {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Polls the condition until it holds or the time is up; true when it held.
template <class Condition> bool wait_until(Condition condition, std::chrono::milliseconds limit) {
    const auto end = SteadyClock::now() + limit;
    while (!condition()) {
        // The condition is checked once more at the deadline, so a condition that came true during
        // the last 2 ms sleep still counts.
        if (SteadyClock::now() >= end) return condition();
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Returns null after a non-fatal failure when no pseudo-terminal can be made, so callers assert on
// the result before using it.
inline std::unique_ptr<tools::VirtualRadio> start_radio(tools::VirtualRadioOptions options = {}) {
    auto radio = tools::VirtualRadio::create(options);
    if (!radio) {
        ADD_FAILURE() << "no pseudo-terminal: " << radio.error();
        return nullptr;
    }
    (*radio)->start();
    return std::move(*radio);
}

struct TimedReport {
    SteadyClock::time_point at;
    RadioReport report;
};

// run_link on a thread of its own, with the test holding the UI's ends.
class LinkUnderTest {
  public:
    // If the port fails to open, no thread is started and commands and both receivers stay empty;
    // the destructor then only sets the stop flag.
    explicit LinkUnderTest(const std::string &port_path, std::uint32_t baud_rate = 115200, LinkOptions options = {}) {
        auto port = SerialPort::open(port_path, baud_rate);
        if (!port) {
            ADD_FAILURE() << "cannot open " << port_path << ": " << port.error();
            return;
        }
        auto [command_sender, command_receiver] = make_command_queue();
        auto [report_sender, report_receiver] = make_channel<RadioReport>();
        auto [line_sender, line_receiver] = make_bounded_channel<ScopeLine>(scope_line_queue_capacity);
        commands.emplace(std::move(command_sender));
        reports_.emplace(std::move(report_receiver));
        lines_.emplace(std::move(line_receiver));
        // Stamped before the thread starts, so intervals measured from it include the worker's
        // start-up.
        started = SteadyClock::now();
        // redraw, stop_flag and done are shared pointers, so the test watches the same objects the
        // worker updates.
        thread_ = std::thread(run_link, std::move(*port), std::move(command_receiver), std::move(report_sender),
                              std::move(line_sender), redraw, stop_flag, done, options);
    }
    ~LinkUnderTest() {
        // The flag must be set before join, because join blocks until run_link returns.
        stop_flag->store(true);
        if (thread_.joinable()) thread_.join();
    }
    LinkUnderTest(const LinkUnderTest &) = delete;
    LinkUnderTest &operator=(const LinkUnderTest &) = delete;

    void send(RadioCommand command) { commands->send(std::move(command)); }

    // Takes what the worker has reported so far, stamped with when it was taken.
    const std::vector<TimedReport> &collect() {
        // After drop_reports the receiver is gone, and only reports taken earlier are returned.
        if (reports_) {
            while (auto report = reports_->try_receive())
                taken_.push_back({SteadyClock::now(), std::move(*report)});
        }
        return taken_;
    }
    // Collects until the worker ends or the time is up; true when it ended.
    bool collect_until_done(std::chrono::milliseconds limit) {
        // Draining inside the condition and once more afterwards keeps the reports sent just
        // before done was marked.
        const bool ended = wait_until(
            [&] {
                collect();
                return done->is_done();
            },
            limit);
        collect();
        return ended;
    }
    // Destroying the receiving end stands for a UI that has gone away.
    void drop_reports() { reports_.reset(); }
    // Takes the scope lines the worker has completed so far.
    const std::vector<ScopeLine> &collect_lines() {
        if (lines_) {
            while (auto line = lines_->try_receive())
                lines_taken_.push_back(std::move(*line));
        }
        return lines_taken_;
    }
    // Scans every report collected since the start, not just new ones.
    std::vector<std::string> link_lost_texts() {
        std::vector<std::string> texts;
        for (const auto &taken : collect())
            if (const auto *lost = std::get_if<report::LinkLost>(&taken.report)) texts.push_back(lost->text);
        return texts;
    }

    std::optional<CommandSender> commands;
    std::shared_ptr<CountingRedraw> redraw = std::make_shared<CountingRedraw>();
    std::shared_ptr<std::atomic<bool>> stop_flag = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<LinkDone> done = std::make_shared<LinkDone>();
    SteadyClock::time_point started;

  private:
    std::optional<Receiver<RadioReport>> reports_;
    std::optional<ScopeLineReceiver> lines_;
    std::vector<TimedReport> taken_;
    std::vector<ScopeLine> lines_taken_;
    std::thread thread_;
};

inline Bytes encoded(const RadioCommand &command, LinkMemory &memory) { return encode_command(command, memory); }

inline bool is_slow_query(const Bytes &frame) {
    for (const auto &query : query_frames().slow_cycle)
        if (frame == query) return true;
    return false;
}

// Gives the frame's position in slow_cycle; for example, a frame equal to slow_cycle[0] yields 0,
// which lets tests check that the cycle resumes at the next index.
inline std::optional<std::size_t> slow_index(const Bytes &frame) {
    const auto &cycle = query_frames().slow_cycle;
    for (std::size_t i = 0; i < cycle.size(); ++i)
        if (frame == cycle[i]) return i;
    return std::nullopt;
}

inline std::optional<std::size_t> tx_meter_index(const Bytes &frame) {
    const auto &meters = query_frames().tx_meters;
    for (std::size_t i = 0; i < meters.size(); ++i)
        if (frame == meters[i]) return i;
    return std::nullopt;
}

inline std::string hex(const Bytes &bytes) { return to_hex(bytes); }

} // namespace korvane::testing
