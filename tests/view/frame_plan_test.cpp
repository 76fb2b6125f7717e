// When the window draws: reports that change nothing shown draw nothing; input, requests and timers do.

#include <chrono>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "gui/view/frame_plan.hpp"
#include "support/temp_dir.hpp"

namespace korvane {
namespace {

using namespace std::chrono_literals;

// Gives each test a report channel it can feed and a connected state. The sender is kept in an
// optional so it can be built in the constructor and used afterwards. last_local_change is set ten
// seconds in the past.
class FramePlan : public ::testing::Test {
  protected:
    FramePlan() {
        auto [sender, receiver] = make_channel<RadioReport>();
        reports.emplace(std::move(sender));
        state.report_receiver = std::move(receiver);
        state.connected = true;
        state.last_local_change = Clock::now() - 10s;
    }
    // Queues the whole burst, then asks how many frames a reports-only wake needs. That call
    // applies the reports as it counts.
    int frames_for_reports(std::initializer_list<RadioReport> burst) {
        for (const auto &r : burst)
            reports->send(r);
        return frames_for(state, Wake{.reports = true});
    }
    // Assumes the state's redraw hook is a CountingRedraw and reads how many immediate redraws
    // were requested.
    long redraws() const { return static_cast<CountingRedraw &>(*state.redraw).now_count.load(); }

    testing::TempWorkDir dir; // the station lookups after a frequency report read memories.db here
    AppState state;
    std::optional<Sender<RadioReport>> reports;
};

TEST_F(FramePlan, IdenticalMeterReportsDrawOnlyTheFirstTime) {
    const report::Meter reading{0x02, 120};
    // A burst of three equal readings changes the shown meter once, so it costs a single frame.
    EXPECT_EQ(frames_for_reports({reading, reading, reading}), 1);
    EXPECT_EQ(state.s_meter, 120);
    for (int burst = 0; burst < 5; ++burst)
        EXPECT_EQ(frames_for_reports({reading, reading, report::Transmitting{false}}), 0) << burst;
    EXPECT_EQ(redraws(), 0) << "applying reports asks for no redraw of its own";
}

TEST_F(FramePlan, ReportsThatChangeAShownValueDrawOneFrame) {
    struct Case {
        const char *name;
        RadioReport report;
        int frames;
    };
    // The cases share one state and run in order, so each "same" case repeats the value set by the
    // case just before it.
    const Case cases[] = {
        {"new frequency", report::Frequency{7'100'000}, 1},
        {"same frequency again", report::Frequency{7'100'000}, 0},
        {"meter moves", report::Meter{0x02, 40}, 1},
        {"meter of a kind not shown", report::Meter{0x15, 99}, 0},
        {"transmitting, said of a poll that answers none of ours", report::Transmitting{true}, 0},
        {"transmitting", report::Transmitting{true, 0}, 1},
        {"power level", report::RfPower{100}, 1},
        {"same power level", report::RfPower{100}, 0},
        {"link lost", report::LinkLost{"Liaison série perdue : test"}, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(frames_for_reports({c.report}), c.frames) << c.name;
    // The state keeps the last frequency, and the link-lost report has marked it disconnected.
    EXPECT_EQ(state.frequency, 7'100'000u);
    EXPECT_FALSE(state.connected);
}

TEST_F(FramePlan, ScopeLinesAreTakenAtEveryWakeOfTheWorker) {
    // The worker's wake for lines is the one it gives for reports; no frame may be needed, but the lines
    // must not wait in the queue for one (it drops the oldest when full).
    auto [sender, receiver] = make_bounded_channel<ScopeLine>(scope_line_queue_capacity);
    state.scope_line_receiver = std::move(receiver);
    // Twice the queue's capacity, with one line and one wake at a time. If a wake skipped the
    // queue, the oldest lines would be dropped.
    for (std::size_t i = 0; i < 2 * scope_line_queue_capacity; ++i) {
        sender.send(ScopeLine{14'049'000, 14'099'000, ScopeMode::Centre, false, {}});
        frames_for(state, Wake{.reports = true});
    }
    EXPECT_EQ(state.scope.history.total(), 2 * scope_line_queue_capacity);
    EXPECT_EQ(state.scope_line_receiver->dropped(), 0u);
}

// A new line needs a frame only while the scope is shown. A second wake with no new line needs
// none either way.
TEST_F(FramePlan, ALineDrawsAFrameOnlyWhileTheScopeIsShown) {
    auto [sender, receiver] = make_bounded_channel<ScopeLine>(scope_line_queue_capacity);
    state.scope_line_receiver = std::move(receiver);
    const ScopeLine line{14'049'000, 14'099'000, ScopeMode::Centre, false, {}};
    for (const bool shown : {true, false}) {
        state.scope.shown = shown;
        sender.send(line);
        EXPECT_EQ(frames_for(state, Wake{.reports = true}), shown ? 1 : 0) << shown;
        EXPECT_EQ(frames_for(state, Wake{.reports = true}), 0) << "no new line: " << shown;
    }
}

TEST_F(FramePlan, InputRequestsAndTimersDrawWithoutLookingAtReports) {
    struct Case {
        const char *name;
        Wake wake;
        int frames;
    };
    const Case cases[] = {
        {"nothing", Wake{}, 0},
        {"input settles over two frames", Wake{.input = true}, frames_after_input},
        {"a request", Wake{.request = true}, 1},
        {"a timer", Wake{.timer = true}, 1},
        {"input with reports", Wake{.input = true, .reports = true}, frames_after_input},
    };
    // A meter report is waiting. None of these wakes applies it, because they decide on input,
    // requests and timers alone.
    reports->send(report::Meter{0x02, 200});
    for (const auto &c : cases)
        EXPECT_EQ(frames_for(state, c.wake), c.frames) << c.name;
    EXPECT_EQ(state.s_meter, 0) << "left for the frame to apply";
}

// The result counts to the next whole minute: 59 s past gives 1000 ms, exactly on the minute gives
// a full 60 000 ms, and a time before the epoch also gives a full minute.
TEST(UntilNextMinute, CountsToTheClocksNextMinute) {
    using std::chrono::system_clock;
    struct Case {
        system_clock::duration since_epoch;
        std::chrono::milliseconds left;
    };
    const Case cases[] = {
        {7h + 5min + 59s, 1000ms}, {7h + 5min, 60'000ms}, {7h + 5min + 250ms, 59'750ms}, {-5s, 60'000ms}};
    for (const auto &c : cases)
        EXPECT_EQ(until_next_minute(system_clock::time_point(c.since_epoch)), c.left);
}

} // namespace
} // namespace korvane
