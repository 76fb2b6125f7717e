// The spectrum scope on the wire: the panel against the virtual radio over a real pseudo-terminal. The
// stream starts after the connect burst and stops before the port closes, each control reaches the
// radio, refusals reach the status line, broken sweeps lose only themselves, and the meters stay live.

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/settings_catalogue.hpp"
#include "link_harness.hpp"
#include "radio/connection.hpp"
#include "radio/cw_keyer.hpp"
#include "radio/radio_control.hpp"
#include "radio/reports.hpp"
#include "radio/scope_control.hpp"
#include "radio/scope_geometry.hpp"
#include "radio/tuning.hpp"
#include "support/temp_dir.hpp"
#include "wiring/shutdown.hpp"

namespace korvane::testing {
namespace {

using std::chrono::milliseconds;

std::vector<Bytes> frames_of(const tools::VirtualRadio &radio) {
    std::vector<Bytes> frames;
    for (const auto &frame : radio.received())
        frames.push_back(frame.bytes);
    return frames;
}

Bytes frame_of(const RadioCommand &command) {
    LinkMemory memory;
    return encode_command(command, memory);
}

// A panel connected to a virtual radio, whose report step the test runs as the frame cycle would.
class ScopeLink : public ::testing::Test {
  protected:
    void connect(tools::VirtualRadioOptions options = {}) {
        radio = start_radio(options);
        ASSERT_TRUE(radio);
        state.port_name = radio->port_path();
        state.last_local_change = Clock::now() - std::chrono::seconds(10);
        connect_radio(state);
        ASSERT_TRUE(state.connected);
    }
    void TearDown() override { end_link_and_wait(state, 2000ms); }

    // The report step of each frame, every 10 ms, until the condition holds.
    template <class Condition> bool frames_until(Condition condition, milliseconds limit) {
        return wait_until(
            [&] {
                if (state.report_receiver) apply_reports(state);
                take_scope_lines(state);
                return condition();
            },
            limit);
    }
    bool lines_taken(std::uint64_t count, milliseconds limit = 3000ms) {
        return frames_until([&] { return state.scope.history.total() >= count; }, limit);
    }

    TempWorkDir dir; // frequency reports refresh the station lists, which read memories.db here
    std::unique_ptr<tools::VirtualRadio> radio;
    AppState state;
};

TEST_F(ScopeLink, TheBandArrivesAfterTheConnectBurstWithItsSignalsInPlace) {
    connect();
    ASSERT_TRUE(lines_taken(5));

    // 27 10 01 and 27 11 01 close the burst; no stream frame was asked for before them.
    const auto frames = frames_of(*radio);
    const auto on = std::find(frames.begin(), frames.end(), frame_of(cmd::SetScopeOn{true}));
    ASSERT_NE(on, frames.end());
    ASSERT_NE(on + 1, frames.end());
    EXPECT_EQ(*(on + 1), frame_of(cmd::SetScopeOutput{true}));
    EXPECT_EQ(*(on - 1), frame_of(cmd::SetScopeHold{false}));
    EXPECT_EQ(std::count(frames.begin(), on, frame_of(cmd::SetPtt{false})), 1) << "after the panel's own state";

    // USB on FIL1 at 14.074 MHz, ±25 kHz around the filter's centre (1.5 kHz up): the radio's beacon at
    // 14.060 MHz is the strongest point, where the line's own edges put it.
    const ScopeLine *line = state.scope.history.latest();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->low_hz, 14'050'500);
    EXPECT_EQ(line->high_hz, 14'100'500);
    EXPECT_FALSE(line->out_of_range);
    const auto strongest =
        static_cast<std::size_t>(std::max_element(line->points.begin(), line->points.end()) - line->points.begin());
    const auto beacon = scope_bin_of(edges_of(*line), 14'060'000);
    ASSERT_TRUE(beacon);
    EXPECT_NEAR(static_cast<double>(strongest), static_cast<double>(*beacon), 1.0);
    EXPECT_FALSE(state.scope.stream_refused);
    EXPECT_EQ(state.status_message, initial_status_message);
}

TEST_F(ScopeLink, EachControlReachesTheRadioAndARefusedSpanIsSaid) {
    connect();
    ASSERT_TRUE(lines_taken(1));
    struct Case {
        const char *name;
        void (*act)(AppState &);
        RadioCommand command;
        bool (*taken)(const tools::ScopeRadioState &);
    };
    const Case cases[] = {
        {"span", [](AppState &s) { set_scope_half_span(s, 5'000); }, cmd::SetScopeSpan{5'000},
         [](const tools::ScopeRadioState &r) { return r.half_span == 5'000; }},
        {"reference", [](AppState &s) { set_scope_ref(s, -7); }, cmd::SetScopeRef{-7},
         [](const tools::ScopeRadioState &r) { return r.ref_centi_db == -350; }},
        {"speed", [](AppState &s) { set_scope_speed(s, ScopeSpeed::Mid); }, cmd::SetScopeSpeed{ScopeSpeed::Mid},
         [](const tools::ScopeRadioState &r) { return r.speed == 1; }},
        {"hold", [](AppState &s) { set_scope_hold(s, true); }, cmd::SetScopeHold{true},
         [](const tools::ScopeRadioState &r) { return r.hold; }},
        {"fixed mode", [](AppState &s) { set_scope_mode(s, ScopeMode::Fixed); }, cmd::SetScopeMode{ScopeMode::Fixed},
         [](const tools::ScopeRadioState &r) { return r.mode == 1; }},
        // A held scope shows one sweep for ever: let go, so the fixed edges show.
        {"hold off", [](AppState &s) { set_scope_hold(s, false); }, cmd::SetScopeHold{false},
         [](const tools::ScopeRadioState &r) { return !r.hold; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto mark = radio->received().size();
        c.act(state);
        EXPECT_TRUE(wait_until([&] { return c.taken(radio->state().scope); }, 2s));
        bool sent = false;
        for (const auto &frame : radio->received_since(mark))
            sent = sent || frame.bytes == frame_of(c.command);
        EXPECT_TRUE(sent) << hex(frame_of(c.command));
    }
    // The lines follow: fixed edges of the 14 MHz range.
    ASSERT_TRUE(frames_until(
        [&] {
            const ScopeLine *line = state.scope.history.latest();
            return line != nullptr && line->low_hz == 14'000'000;
        },
        3s));
    EXPECT_EQ(state.scope.history.latest()->high_hz, 14'350'000);

    // In fixed mode the radio refuses a span, and the user hears why.
    EXPECT_EQ(state.status_message, initial_status_message);
    set_scope_half_span(state, 10'000);
    ASSERT_TRUE(frames_until([&] { return state.status_message == scope_span_refused_text; }, 2s));
    EXPECT_EQ(radio->state().scope.half_span, 5'000u);
    EXPECT_FALSE(state.scope.stream_refused);
}

struct RefusalCase {
    const char *name;
    tools::VirtualRadioOptions options;
};

class ScopeRefusal : public ScopeLink, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ScopeRefusal, ARadioWithoutTheMenuSetSaysWhatToChange) {
    connect(GetParam().options);
    ASSERT_TRUE(frames_until([&] { return state.status_message == scope_stream_refused_text; }, 3s));
    EXPECT_TRUE(state.scope.stream_refused);
    EXPECT_TRUE(state.connected) << "the rest of the panel works on";
    // The other 30 commands of the burst were taken: none of them is mistaken for the refusal.
    EXPECT_EQ(radio->state().levels.at(0x01), state.af_gain);
    EXPECT_FALSE(radio->state().scope.output);
    std::this_thread::sleep_for(300ms);
    take_scope_lines(state);
    EXPECT_EQ(state.scope.history.total(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Lines, ScopeRefusal,
                         ::testing::Values(RefusalCase{"LinkedUsbPort", {.linked_usb_port = true}},
                                           // Our own frames come back on a shared line and must not shift the answers.
                                           RefusalCase{"LinkedUsbPortWithEcho",
                                                       {.echo = true, .linked_usb_port = true}}),
                         [](const auto &test) { return std::string(test.param.name); });

// A read is answered with data, not FB: it must not take the answer of the stream request behind it.
TEST_F(ScopeLink, AReadJustBeforeTheStreamRequestLeavesItsRefusalToIt) {
    connect({.linked_usb_port = true});
    ASSERT_TRUE(frames_until([&] { return state.status_message == scope_stream_refused_text; }, 3s));
    state.status_message = initial_status_message;
    state.scope.stream_refused = false;
    ASSERT_TRUE(read_key_speed(state));
    set_scope_enabled(state, false);
    set_scope_enabled(state, true);
    EXPECT_TRUE(frames_until([&] { return state.status_message == scope_stream_refused_text; }, 3s));
    EXPECT_TRUE(state.scope.stream_refused);
}

TEST_F(ScopeLink, TheStreamStopsWhenSwitchedOffAndBeforeThePortCloses) {
    connect();
    ASSERT_TRUE(lines_taken(2));
    const Bytes stream_off = frame_of(cmd::SetScopeOutput{false});

    set_scope_enabled(state, false);
    ASSERT_TRUE(wait_until([&] { return !radio->state().scope.output; }, 2s));
    EXPECT_TRUE(radio->state().scope.on) << "the radio's own scope screen stays on";
    const auto sweeps = radio->sweeps_sent();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(radio->sweeps_sent(), sweeps);

    set_scope_enabled(state, true);
    ASSERT_TRUE(wait_until([&] { return radio->sweeps_sent() > sweeps; }, 2s));

    // The exit: the settings are saved once the port is closed, and the last thing the radio heard is
    // the end of the stream.
    save_all_settings(state);
    ASSERT_TRUE(state.link_done);
    EXPECT_TRUE(state.link_done->is_done());
    ASSERT_TRUE(wait_until([&] { return !radio->state().scope.output; }, 1s));
    const auto frames = frames_of(*radio);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), stream_off);
}

TEST_F(ScopeLink, ADisconnectStopsTheStreamBeforeThePortCloses) {
    connect();
    ASSERT_TRUE(lines_taken(1));
    disconnect_radio(state);
    ASSERT_TRUE(state.link_done->wait_for(2000ms));
    EXPECT_FALSE(state.scope_line_receiver);
    ASSERT_TRUE(wait_until([&] { return !radio->state().scope.output; }, 1s));
    EXPECT_EQ(frames_of(*radio).back(), frame_of(cmd::SetScopeOutput{false}));
}

TEST_F(ScopeLink, OutOfRangeSweepsAreEmptyLines) {
    // Fixed mode with the VFO between the fixed edges of its range (14.000 - 14.350 MHz for 11 - 15 MHz).
    state.frequency = state.frequency_a = 12'000'000;
    state.scope.settings.mode = ScopeMode::Fixed;
    connect();
    ASSERT_TRUE(lines_taken(3));
    const ScopeLine *line = state.scope.history.latest();
    EXPECT_TRUE(line->out_of_range);
    EXPECT_TRUE(std::all_of(line->points.begin(), line->points.end(), [](std::uint8_t p) { return p == 0; }));
    // Back inside the edges: waveforms again.
    set_frequency(state, 14'100'000);
    const auto before = state.scope.history.total();
    ASSERT_TRUE(frames_until(
        [&] { return state.scope.history.total() > before + 2 && !state.scope.history.latest()->out_of_range; }, 3s));
}

TEST(ScopeStreamOnTheWire, ABrokenStreamLosesOnlyItsBrokenSweeps) {
    // Joined mid-sweep; every 3rd sweep loses a division, every 5th repeats one, every 7th swaps two;
    // transceive frames, echoes and junk between frames.
    auto radio = start_radio({.echo = true,
                              .transceive = true,
                              .drift_hz_per_s = 40.0,
                              .junk = true,
                              .scope_rate = 15.0,
                              .scope_start_division = 6,
                              .scope_drop_every = 3,
                              .scope_repeat_every = 5,
                              .scope_swap_every = 7,
                              .scope_interleave = true});
    ASSERT_TRUE(radio);
    LinkUnderTest link(radio->port_path());
    link.send(cmd::SetScopeOn{true});
    link.send(cmd::SetScopeOutput{true});
    ASSERT_TRUE(wait_until([&] { return link.collect_lines().size() >= 12; }, 5s));
    link.stop_flag->store(true);
    ASSERT_TRUE(link.collect_until_done(2s));
    const auto sweeps = radio->sweeps_sent();

    // Every line taken is whole; the broken sweeps and the first (joined mid-way) give none.
    std::uint64_t whole = 0;
    for (std::uint64_t n = 2; n <= sweeps; ++n)
        whole += (n % 3 != 0 && n % 5 != 0 && n % 7 != 0) ? 1 : 0;
    const auto &lines = link.collect_lines();
    // Sweeps begun after the worker's last read (until the radio heard 27 11 00) never reached it.
    EXPECT_GE(lines.size() + 2, whole) << sweeps << " sweeps";
    EXPECT_LE(lines.size(), whole);
    for (const auto &line : lines) {
        EXPECT_FALSE(line.out_of_range);
        EXPECT_EQ(line.high_hz - line.low_hz, 50'000);
        EXPECT_GT(*std::max_element(line.points.begin(), line.points.end()), 0);
    }
    // The transceive announcements between divisions still reach the panel.
    const auto &reports = link.collect();
    EXPECT_TRUE(std::any_of(reports.begin(), reports.end(),
                            [](const auto &r) { return std::holds_alternative<report::Frequency>(r.report); }));
    EXPECT_THAT(link.link_lost_texts(), ::testing::IsEmpty());
}

// Median and 90th percentile.
std::pair<double, double> spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) {
        return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
    };
    return {at(0.5), at(0.9)};
}

TEST(ScopeStreamOnTheWire, MetersStayLiveWithTheStreamAtItsFastest) {
    // Asked for more sweeps than the line carries: the line is full.
    auto radio = start_radio({.scope_rate = 40.0});
    ASSERT_TRUE(radio);
    LinkUnderTest link(radio->port_path());
    link.send(cmd::SetScopeOn{true});
    link.send(cmd::SetScopeOutput{true});
    ASSERT_TRUE(wait_until([&] { return !link.collect_lines().empty(); }, 3s));
    const auto from = SteadyClock::now();
    const auto mark = radio->received().size();
    const auto sweeps_before = radio->sweeps_sent();
    const auto bytes_before = radio->bytes_sent();
    const auto lines_before = link.collect_lines().size();
    const auto reports_before = link.collect().size();
    std::this_thread::sleep_for(3s);
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - from).count();

    // The S-meter queries as the radio hears them.
    std::vector<double> intervals;
    std::optional<SteadyClock::time_point> previous;
    for (const auto &frame : radio->received_since(mark)) {
        if (frame.bytes != query_frames().s_meter) continue;
        if (previous) intervals.push_back(std::chrono::duration<double, std::milli>(frame.at - *previous).count());
        previous = frame.at;
    }
    ASSERT_GT(intervals.size(), 20u);
    const auto [median, p90] = spread(intervals);
    // Nominally 40 ms; loose bounds, the machine may be loaded.
    EXPECT_LE(median, 50.0) << "p90 " << p90;

    // Their answers reach the panel, behind the stream but never lost in it.
    const auto &reports = link.collect();
    const auto meters =
        std::count_if(reports.begin() + static_cast<std::ptrdiff_t>(reports_before), reports.end(), [](const auto &r) {
            const auto *meter = std::get_if<report::Meter>(&r.report);
            return meter != nullptr && meter->sub == 0x02;
        });
    EXPECT_GT(static_cast<double>(meters), 0.8 * static_cast<double>(intervals.size()));
    EXPECT_THAT(link.link_lost_texts(), ::testing::IsEmpty()) << "the watchdog never fires";

    // The line is full and the lines keep coming.
    const double line_rate = static_cast<double>(radio->bytes_sent() - bytes_before) / seconds;
    const double sweep_rate = static_cast<double>(radio->sweeps_sent() - sweeps_before) / seconds;
    const double lines_rate = static_cast<double>(link.collect_lines().size() - lines_before) / seconds;
    EXPECT_GT(line_rate, 10'000.0);
    EXPECT_LE(line_rate, 11'600.0);
    EXPECT_GT(sweep_rate, 15.0);
    EXPECT_LE(sweep_rate, 19.5);
    EXPECT_GT(lines_rate, 0.9 * sweep_rate);
    std::printf("[ measured ] S-meter interval median %.1f ms, p90 %.1f ms; line %.0f bytes/s, %.1f sweeps/s, "
                "%.1f lines/s taken\n",
                median, p90, line_rate, sweep_rate, lines_rate);
}

} // namespace
} // namespace korvane::testing
