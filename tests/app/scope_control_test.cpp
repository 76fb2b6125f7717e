// The scope's actions on the record, without a window: its settings under the control rule, the lines
// taken into the history, the automatic levels, the radio's refusals and the click that tunes.

#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "radio/radio_control.hpp"
#include "radio/reports.hpp"
#include "radio/scope_control.hpp"
#include "support/recording_radio.hpp"
#include "support/temp_dir.hpp"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A connected record whose scope lines the test sends.
class ScopeControl : public ::testing::Test {
  protected:
    // The test keeps the sending end of a bounded scope line channel. The last local change is set
    // 10 s back, so the hold-off is over when each test starts.
    ScopeControl() {
        auto [sender, receiver] = make_bounded_channel<ScopeLine>(scope_line_queue_capacity);
        lines.emplace(std::move(sender));
        state.scope_line_receiver = std::move(receiver);
        state.last_local_change = Clock::now() - 10s;
    }
    // A line whose points all sit at noise except point 200 at peak. The fourth field is false,
    // unlike the out-of-range line built in the levels test.
    static ScopeLine line(std::int64_t low, std::int64_t high, ScopeMode mode = ScopeMode::Centre,
                          std::uint8_t noise = 30, std::uint8_t peak = 30) {
        ScopeLine l{low, high, mode, false, {}};
        l.points.fill(noise);
        l.points[200] = peak;
        return l;
    }
    // True when the action just taken marked a local change within the last 100 ms.
    bool acted_just_now() const { return Clock::now() - state.last_local_change < 100ms; }

    TempWorkDir dir; // tuning refreshes the station lists, which read memories.db here
    AppState state;
    // Declared after state, which it is built on. The case loop relies on frames() giving only
    // what was sent since the previous call.
    RecordingRadio radio{state};
    // Filled in the constructor; tests push lines through it as the link would.
    std::optional<ScopeLineSender> lines;
};

TEST_F(ScopeControl, EachRadioSettingFollowsTheControlRule) {
    // Each case pairs an action, a check of the record and the frames a connected radio must
    // receive.
    struct Case {
        const char *name;
        void (*act)(AppState &);
        bool (*changed)(const ScopeSettings &);
        std::vector<std::string> frames;
    };
    // ref_half_db counts half decibels: 21 is +10.5 dB and -40 is -20 dB, the lowest, as the case
    // names read. Turning the scope on sends seven frames: mode, span, reference, speed and hold,
    // then the scope and its data.
    const Case cases[] = {
        {"span ±5 kHz",
         [](AppState &s) { set_scope_half_span(s, 5'000); },
         [](const ScopeSettings &s) { return s.half_span_hz == 5'000; },
         {frame("27 15 00 00 50 00 00 00")}},
        {"fixed mode",
         [](AppState &s) { set_scope_mode(s, ScopeMode::Fixed); },
         [](const ScopeSettings &s) { return s.mode == ScopeMode::Fixed; },
         {frame("27 14 00 01")}},
        {"centre mode brings the panel's span along",
         [](AppState &s) { set_scope_mode(s, ScopeMode::Centre); },
         [](const ScopeSettings &s) { return s.mode == ScopeMode::Centre; },
         {frame("27 14 00 00"), frame("27 15 00 00 50 02 00 00")}},
        {"reference +10.5 dB",
         [](AppState &s) { set_scope_ref(s, 21); },
         [](const ScopeSettings &s) { return s.ref_half_db == 21; },
         {frame("27 19 00 10 50 00")}},
        {"reference beyond -20 dB is held there",
         [](AppState &s) { set_scope_ref(s, -100); },
         [](const ScopeSettings &s) { return s.ref_half_db == -40; },
         {frame("27 19 00 20 00 01")}},
        {"speed slow",
         [](AppState &s) { set_scope_speed(s, ScopeSpeed::Slow); },
         [](const ScopeSettings &s) { return s.speed == ScopeSpeed::Slow; },
         {frame("27 1A 00 02")}},
        {"hold",
         [](AppState &s) { set_scope_hold(s, true); },
         [](const ScopeSettings &s) { return s.hold; },
         {frame("27 17 00 01")}},
        {"off stops the data and leaves the radio's own scope",
         [](AppState &s) { set_scope_enabled(s, false); },
         [](const ScopeSettings &s) { return !s.enabled; },
         {frame("27 11 00")}},
        {"on sends the settings, then the scope and its data",
         [](AppState &s) { set_scope_enabled(s, true); },
         [](const ScopeSettings &s) { return s.enabled; },
         {frame("27 14 00 00"), frame("27 15 00 00 50 02 00 00"), frame("27 19 00 00 00 00"), frame("27 1A 00 00"),
          frame("27 17 00 00"), frame("27 10 01"), frame("27 11 01")}},
    };
    // Each case runs connected and then offline. The record changes and a local change is marked
    // either way, but offline nothing is sent.
    for (const bool connected : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (connected ? ", connected" : ", offline"));
            // Settings and the hold-off clock are reset for every case, so the span that centre
            // mode brings along is the default one.
            state.scope.settings = ScopeSettings{};
            state.connected = connected;
            state.last_local_change = Clock::now() - 10s;
            c.act(state);
            EXPECT_TRUE(c.changed(state.scope.settings));
            EXPECT_TRUE(acted_just_now());
            EXPECT_EQ(radio.frames(), connected ? c.frames : std::vector<std::string>{}) << "nothing kept for later";
        }
    }
}

TEST_F(ScopeControl, SpansTheRadioDoesNotOfferChangeNothing) {
    // None of these half spans is taken: the default 25 kHz stays and nothing is sent.
    for (const std::uint32_t hz : {0u, 2'000u, 30'000u, 1'000'000u}) {
        set_scope_half_span(state, hz);
        EXPECT_EQ(state.scope.settings.half_span_hz, 25'000u) << hz;
    }
    EXPECT_THAT(radio.frames(), IsEmpty());
}

TEST_F(ScopeControl, StartInFixedModeSendsNoSpan) {
    ScopeSettings fixed;
    fixed.mode = ScopeMode::Fixed;
    fixed.ref_half_db = -10;
    fixed.speed = ScopeSpeed::Mid;
    fixed.hold = true;
    LinkMemory memory;
    std::vector<std::string> frames;
    // Encodes each start command with one shared LinkMemory, as the link would. This gives six
    // frames against seven in the "on" case, because fixed mode sends no span.
    for (const auto &command : scope_start_commands(fixed))
        frames.push_back(to_hex(encode_command(command, memory)));
    EXPECT_THAT(frames, ElementsAre(frame("27 14 00 01"), frame("27 19 00 05 00 01"), frame("27 1A 00 01"),
                                    frame("27 17 00 01"), frame("27 10 01"), frame("27 11 01")));
}

TEST_F(ScopeControl, DisplaySettingsStayInThePanel) {
    set_scope_colour_map(state, ScopeColourMap::Grey);
    set_scope_auto_levels(state, false);
    // Raising the floor to 150 pushes the ceiling to 151, lowering the ceiling to 100 pulls the
    // floor to 99, and floor 255 is held at 159 so the ceiling fits at 160. A one-step gap is kept
    // each time.
    set_scope_floor(state, 150);
    EXPECT_EQ(state.scope.settings.floor, 150);
    EXPECT_EQ(state.scope.settings.ceiling, 151) << "the ceiling moves above the floor";
    set_scope_ceiling(state, 100);
    EXPECT_EQ(state.scope.settings.ceiling, 100);
    EXPECT_EQ(state.scope.settings.floor, 99) << "the floor moves below the ceiling";
    set_scope_floor(state, 255);
    EXPECT_EQ(state.scope.settings.floor, 159);
    EXPECT_EQ(state.scope.settings.ceiling, 160);
    // With auto levels off, scope_levels gives back the manual floor and ceiling.
    EXPECT_EQ(scope_levels(state.scope), (ScopeLevels{159, 160}));
    EXPECT_EQ(state.scope.settings.colour_map, ScopeColourMap::Grey);
    EXPECT_FALSE(acted_just_now()) << "no radio setting changed: reports are not held off";
    EXPECT_THAT(radio.frames(), IsEmpty());
}

TEST_F(ScopeControl, EveryLineTakenBecomesOneNumberedRow) {
    // 1300 lines are taken fifty at a time, and each row is numbered from 0 in order of arrival.
    for (int i = 0; i < 1'300; ++i) {
        auto l = line(14'049'000, 14'099'000);
        l.points[0] = static_cast<std::uint8_t>(i % 160);
        lines->send(l);
        if (i % 50 == 49) {
            EXPECT_TRUE(take_scope_lines(state)); // the UI takes them frame by frame
        }
    }
    // Nothing is left, so take_scope_lines reports false when no line was taken.
    EXPECT_FALSE(take_scope_lines(state));
    const auto &history = state.scope.history;
    EXPECT_EQ(history.total(), 1'300u);
    EXPECT_EQ(history.size(), ScopeHistory::capacity);
    // Rows 0 to 99 are gone and row 100 is the oldest kept, so the history holds 1200 rows, its
    // capacity.
    EXPECT_EQ(history.line(99), nullptr) << "forgotten";
    ASSERT_NE(history.line(100), nullptr);
    EXPECT_EQ(history.line(100)->points[0], 100);
    EXPECT_EQ(history.line(1'300), nullptr) << "not taken yet";
    ASSERT_NE(history.latest(), nullptr);
    // The newest row is number 1299, whose first point is 1299 % 160 = 19.
    EXPECT_EQ(history.latest()->points[0], 1'299 % 160);
}

TEST_F(ScopeControl, TheRecordFollowsTheRadiosSpanAndModeOutsideTheHoldOff) {
    // 7.090 to 7.110 MHz is 20 kHz wide, a half span of 10 kHz, which the record takes.
    lines->send(line(7'090'000, 7'110'000)); // ±10 kHz
    take_scope_lines(state);
    EXPECT_EQ(state.scope.settings.half_span_hz, 10'000u);

    lines->send(line(7'000'000, 7'300'000, ScopeMode::Fixed));
    take_scope_lines(state);
    EXPECT_EQ(state.scope.settings.mode, ScopeMode::Fixed);
    EXPECT_EQ(state.scope.settings.half_span_hz, 10'000u) << "a fixed range says nothing of the span";

    // The user just chose ±50 kHz in centre mode: lines already on their way do not undo it.
    set_scope_mode(state, ScopeMode::Centre);
    set_scope_half_span(state, 50'000);
    // Both lines arrive within the hold-off the two settings just started, so neither moves the
    // mode or the span.
    lines->send(line(7'000'000, 7'300'000, ScopeMode::Fixed));
    lines->send(line(7'090'000, 7'110'000));
    take_scope_lines(state);
    EXPECT_EQ(state.scope.settings.mode, ScopeMode::Centre);
    EXPECT_EQ(state.scope.settings.half_span_hz, 50'000u);
    EXPECT_EQ(state.scope.history.total(), 4u) << "the lines themselves are all kept";

    // A width the radio does not offer is not a span.
    state.last_local_change = Clock::now() - 10s;
    // The hold-off is over. 21 kHz wide would be a 10.5 kHz half span, not one the radio offers,
    // so the span stays.
    lines->send(line(7'090'000, 7'111'000));
    take_scope_lines(state);
    EXPECT_EQ(state.scope.settings.half_span_hz, 50'000u);
}

TEST_F(ScopeControl, AutomaticLevelsSitUnderTheNoiseAndAtThePeaks) {
    // Before any line, the levels are 24 and 110.
    EXPECT_EQ(scope_levels(state.scope), (ScopeLevels{24, 110})) << "before any line";
    // Noise 40 and peak 130 give a floor 6 below the noise, 34, and a ceiling at the peak.
    lines->send(line(14'049'000, 14'099'000, ScopeMode::Centre, 40, 130));
    take_scope_lines(state);
    EXPECT_EQ(scope_levels(state.scope), (ScopeLevels{34, 130})) << "the first line sets both at once";
    // A quiet band: the peak fades slowly, but never closer than 10 dB to the floor.
    for (int i = 0; i < 500; ++i) {
        // Five hundred quiet lines with the peak at 41 let the ceiling fall to 54 and stop there,
        // with the floor at 34.
        lines->send(line(14'049'000, 14'099'000, ScopeMode::Centre, 40, 41));
        take_scope_lines(state);
    }
    EXPECT_EQ(scope_levels(state.scope), (ScopeLevels{34, 54}));
    // An out-of-range line has no waveform to follow.
    ScopeLine empty{14'049'000, 14'099'000, ScopeMode::Centre, true, {}};
    // The fourth field set marks the line out of range; its points stay at zero.
    lines->send(empty);
    take_scope_lines(state);
    EXPECT_EQ(scope_levels(state.scope), (ScopeLevels{34, 54}));
    EXPECT_EQ(*state.scope.history.latest(), empty) << "but it is a row of the waterfall";
    // Manual levels when asked.
    set_scope_auto_levels(state, false);
    // Manual levels come from the settings' floor and ceiling, 20 and 120 here.
    EXPECT_EQ(scope_levels(state.scope), (ScopeLevels{20, 120}));
}

TEST_F(ScopeControl, AClickTunesTheActiveVfoThroughSetFrequency) {
    // With no line yet, nothing tells where x falls.
    EXPECT_FALSE(tune_to_scope_x(state, 100.0, 950.0)) << "no line yet: nowhere to place the click";
    EXPECT_THAT(radio.frames(), IsEmpty());

    lines->send(line(14'049'000, 14'099'000));
    take_scope_lines(state);
    state.active_vfo = 1;
    state.vfo_step = 1'000;
    state.last_local_change = Clock::now() - 10s;
    // x = 100 of 950 across 14.049 to 14.099 MHz is about 14,054,263 Hz, snapped to the 1 kHz step
    // as 14,054,000. With VFO 1 active, frequency_b holds it as well as frequency.
    EXPECT_TRUE(tune_to_scope_x(state, 100.0, 950.0));
    EXPECT_EQ(state.frequency, 14'054'000u);
    EXPECT_EQ(state.frequency_b, 14'054'000u);
    EXPECT_TRUE(acted_just_now());
    // Only one frame is sent: the click goes through the same set-frequency command as other
    // tuning.
    EXPECT_THAT(radio.frames(), ElementsAre(frame("05 00 40 05 14 00")));
}

TEST_F(ScopeControl, RefusalsReachTheStatusLine) {
    // The state reads reports from this channel, which the test feeds directly.
    auto [sender, receiver] = make_channel<RadioReport>();
    state.report_receiver = std::move(receiver);
    sender.send(report::ScopeRefused{ScopeRefusal::StreamOutput});
    EXPECT_TRUE(apply_reports(state));
    EXPECT_EQ(state.status_message, scope_stream_refused_text);
    // The refused stream is remembered as well as shown.
    EXPECT_TRUE(state.scope.stream_refused);
    EXPECT_THAT(state.status_message, ::testing::HasSubstr("« CI-V USB Port » = « Unlink from [REMOTE] »"));
    EXPECT_THAT(state.status_message, ::testing::HasSubstr("« CI-V USB Baud Rate » = « 115200 »"));

    mark_local_change(state); // refusals are news, not settings: never held off
    sender.send(report::ScopeRefused{ScopeRefusal::Span});
    // The span refusal still replaces the status right after a local change.
    EXPECT_TRUE(apply_reports(state));
    EXPECT_EQ(state.status_message, scope_span_refused_text);

    // Asking again clears the refusal; the radio will say it again if it must.
    set_scope_enabled(state, true);
    // stream_refused is cleared as soon as the scope is turned on again, before any new answer.
    EXPECT_FALSE(state.scope.stream_refused);
}

} // namespace
} // namespace korvane::testing
