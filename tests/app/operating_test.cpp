// Tuning, push-to-talk and meter arithmetic on the record, without a window: the frames each action
// sends are read from a recording command channel.

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "radio/bands.hpp"
#include "radio/cw_keyer.hpp"
#include "radio/meters.hpp"
#include "radio/push_to_talk.hpp"
#include "radio/reports.hpp"
#include "radio/tuning.hpp"
#include "support/recording_radio.hpp"
#include "support/temp_dir.hpp"

namespace korvane::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A connected record on an empty work directory (the station lookups find nothing).
class Operating : public ::testing::Test {
  protected:
    // Members are built in declaration order: the work directory first, then state, then the
    // recording radio made on that state.
    TempWorkDir dir;
    AppState state;
    RecordingRadio radio{state};
    // A marker the station lookups replace whenever they run.
    void mark_station_lists() { state.probable_stations = {EibiEntry{1, "marker", "", "", ""}}; }
    // The lookups find nothing in the empty work directory, so an emptied list is how a refresh
    // shows.
    bool station_lists_refreshed() const { return state.probable_stations.empty(); }
};

// tune_steps moves by n steps, saturating rather than wrapping, then clamps to 30 kHz .. 74.8 MHz
// and sets both the shown frequency and VFO A; a change sends one frame.
TEST_F(Operating, TuningClampsAtTheRangeEndsAndRepeatsSendNothing) {
    struct Case {
        std::uint64_t start;
        std::uint64_t step;
        std::int64_t n;
        std::uint64_t expected;
    };
    // Worked ends: 30 500 − 1 000 = 29 500 falls under 30 000 and lands on it; 14 MHz + 7 × 10 MHz
    // = 84 MHz clamps to 74.8 MHz; n = 0 from 75 MHz still clamps and still sends its frame.
    const Case cases[] = {
        {30'500, 1'000, -1, 30'000},
        {74'500'000, 1'000'000, 1, 74'800'000},
        {7'100'000, 10, 3, 7'100'030},
        {7'100'000, 500, 1, 7'100'500},      // a custom step from the settings
        {7'100'000, 10'000'000, -1, 30'000}, // below the range lands on its low end
        {14'000'000, 10'000'000, 7, 74'800'000},
        {7'100'000, std::numeric_limits<std::uint64_t>::max(), 1, 74'800'000}, // saturates, then clamps
        {7'100'000, std::numeric_limits<std::uint64_t>::max(), -1, 30'000},
        {7'100'000, std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int64_t>::min(), 30'000},
        {75'000'000, 1, 0, 74'800'000}, // a recalled frequency above the range comes back into it
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        state.frequency = state.frequency_a = c.start;
        state.vfo_step = c.step;
        tune_steps(state, c.n);
        EXPECT_EQ(state.frequency, c.expected);
        EXPECT_EQ(state.frequency_a, c.expected);
        // Each call returns the frames sent since the previous one, which is why the loop drains
        // them at the end.
        const std::vector<std::string> sent = radio.frames();
        EXPECT_EQ(sent.size(), 1u);
        tune_steps(state, c.n);
        // Away from the ends a repeated step moves again and sends, so only the range ends are
        // checked for silence.
        if (c.n != 0 && (c.expected == kMinFrequency || c.expected == kMaxFrequency)) {
            EXPECT_THAT(radio.frames(), IsEmpty()); // a repeated step at a range end changes and sends nothing
        }
        radio.frames();
    }
}

TEST_F(Operating, FrequencyIsSentAsFiveBcdBytesAndRefreshesTheLists) {
    state.frequency = state.frequency_a = 30'500;
    state.vfo_step = 1'000;
    mark_station_lists();
    tune_steps(state, -1);
    // The frequency goes out as five BCD bytes, lowest digits first: 30 000 Hz is 00 00 03 00 00.
    EXPECT_THAT(radio.frames(), ElementsAre(frame("05 00 00 03 00 00")));
    EXPECT_TRUE(station_lists_refreshed());
    mark_station_lists();
    // Already at 30 kHz: nothing changes, so no frame is sent and no lookup replaces the marker.
    tune_steps(state, -1);
    EXPECT_THAT(radio.frames(), IsEmpty());
    EXPECT_FALSE(station_lists_refreshed());
}

TEST_F(Operating, StepLadder) {
    struct Case {
        std::uint64_t from;
        bool coarser;
        std::uint64_t expected;
    };
    // The ladder runs in decades from 1 Hz to 1 MHz, one rung per call and stuck at either end; a
    // step off the ladder, such as 500 Hz or 10 MHz, is left as it is.
    const Case cases[] = {
        {100, true, 1'000},
        {100, false, 10},
        {1'000'000, true, 1'000'000},
        {1, false, 1},
        {1, true, 10},
        {10'000'000, true, 10'000'000},
        {10'000'000, false, 10'000'000},
        {500, true, 500},
        {500, false, 500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from);
        state.vfo_step = c.from;
        const auto before = state.last_local_change;
        if (c.coarser)
            step_coarser(state, c.from);
        else
            step_finer(state, c.from);
        EXPECT_EQ(state.vfo_step, c.expected);
        EXPECT_EQ(state.last_local_change, before); // the step is no radio setting
    }
    // Only ladder values have a name; anything else reads Custom.
    EXPECT_STREQ(step_text(1'000), "1 kHz");
    EXPECT_STREQ(step_text(10'000'000), "Custom");
    EXPECT_STREQ(step_text(500), "Custom");
}

TEST(FrequencyText, DigitsSeparatorsAndTheMarkedDigit) {
    // Frequencies show as at least eight zero-padded digits; digit_step(i) is the step of digit i
    // from the left, 10 MHz at 0 down to 1 Hz at 7.
    EXPECT_EQ(frequency_digits(7'100'000), "07100000");
    EXPECT_EQ(dotted_frequency(7'100'000), "07.100.000");
    EXPECT_EQ(dotted_frequency(30'000), "00.030.000");
    EXPECT_EQ(dotted_frequency(100'000'000), "10.000.0000"); // nine digits: separators after the 2nd and 5th
    EXPECT_EQ(digit_step(7), 1u);
    EXPECT_EQ(digit_step(4), 1'000u);
    EXPECT_EQ(digit_step(0), 10'000'000u);
    struct Case {
        std::uint64_t step;
        std::optional<std::size_t> digit;
    };
    // A step picks the digit to mark: a decade marks its own digit, 500 Hz marks the 1 kHz digit,
    // 0 marks the last, 31 MHz still marks the first, and 40 MHz or more marks none.
    const Case cases[] = {{1'000, 4},
                          {500, 4},
                          {10'000'000, 0},
                          {1, 7},
                          {0, 7},
                          {31'000'000, 0},
                          {40'000'000, std::nullopt},
                          {std::numeric_limits<std::uint64_t>::max(), std::nullopt}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(highlighted_digit(c.step), c.digit);
    }
}

TEST_F(Operating, KnobCarriesItsRemainder) {
    state.frequency = state.frequency_a = 7'100'000;
    state.vfo_step = 100;
    // A drag moves one step every five pixels and keeps the remainder; the knob angle grows 0.05 a
    // pixel, so 12 px gives 0.6.
    knob_drag(state, 12, 0); // two steps, 2 px left over
    EXPECT_EQ(state.frequency, 7'100'200u);
    EXPECT_FLOAT_EQ(state.knob_drag_rest, 2.0f);
    EXPECT_FLOAT_EQ(state.knob_angle, 0.6f);
    knob_drag(state, 3, 0); // a later drag completes one more
    EXPECT_EQ(state.frequency, 7'100'300u);
    EXPECT_FLOAT_EQ(state.knob_drag_rest, 0.0f);
    // Rightward counts up and downward counts down, so 5 px right and 5 px down cancel and leave
    // angle and frequency alone.
    knob_drag(state, 5, 5); // diagonal right and down: nothing
    EXPECT_EQ(state.frequency, 7'100'300u);
    EXPECT_FLOAT_EQ(state.knob_angle, 0.75f);
    knob_drag(state, 0, -4); // upward: toward a step
    knob_drag(state, -1, 0); // back: cancels it
    EXPECT_FLOAT_EQ(state.knob_drag_rest, 3.0f);
    // 3 px left over minus 13 is −10: two steps down from 7 100 300 to 7 100 100, making three
    // tuning frames in all.
    knob_drag(state, -13, 0); // -10 px: two steps down, rest 0
    EXPECT_EQ(state.frequency, 7'100'100u);
    EXPECT_EQ(radio.frames().size(), 3u);
    // A remainder too large for any step count is not applied, and the frequency stays put.
    state.knob_drag_rest = 3.0e30f; // no step count can hold it
    knob_drag(state, 1, 0);
    EXPECT_EQ(state.frequency, 7'100'100u);
}

// vfo_pointer_step acts only while the pointer is over the frequency column: the wheel tunes one
// step up or down whatever its amount, left and right change the step before up and down tune with
// it, and with a text field focused only the wheel counts. Each hovered call asks for one redraw
// after 150 ms.
TEST_F(Operating, PointerStepOnlyOverTheColumn) {
    struct Case {
        const char *name;
        bool hovered;
        bool focus;
        VfoKeys keys;
        std::uint64_t step_before;
        std::uint64_t step_after;
        std::int64_t tuned_by;
    };
    const Case cases[] = {
        {"outside", false, false, {1.0f, true, false, true, false}, 100, 100, 0},
        {"several notches in one frame", true, false, {3.0f}, 100, 100, 100},
        {"wheel toward the user", true, false, {-0.5f}, 100, 100, -100},
        {"focus: wheel still tunes", true, true, {1.0f, true, false, true, false}, 100, 100, 100},
        {"left then up", true, false, {0, true, false, true, false}, 100, 1'000, 1'000},
        {"right then down", true, false, {0, false, true, false, true}, 100, 10, -10},
        {"left and right together", true, false, {0, true, true}, 1, 10, 0},
        {"left and right from 100", true, false, {0, true, true}, 100, 10, 0},
        {"left at 1 MHz", true, false, {0, true}, 1'000'000, 1'000'000, 0},
        {"custom 10 MHz: arrows keep it", true, false, {0, true, true, true}, 10'000'000, 10'000'000, 10'000'000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state.frequency = state.frequency_a = 20'000'000;
        state.vfo_step = c.step_before;
        state.vfo_hovered = c.hovered;
        // The redraw counter lives across cases, so only the difference this call makes is
        // checked.
        auto &redraw = static_cast<CountingRedraw &>(*state.redraw);
        const long delayed = redraw.delayed_count;
        vfo_pointer_step(state, c.keys, c.focus);
        EXPECT_EQ(state.vfo_step, c.step_after);
        EXPECT_EQ(static_cast<std::int64_t>(state.frequency) - 20'000'000, c.tuned_by);
        EXPECT_EQ(redraw.delayed_count - delayed, c.hovered ? 1 : 0);
        if (c.hovered) {
            EXPECT_EQ(redraw.last_delay_ms, 150);
        }
        radio.frames();
    }
}

TEST_F(Operating, VfoButtonsSendTheirFramesAndLeaveTheListsAlone) {
    state.frequency = state.frequency_a = 7'100'000;
    state.frequency_b = 14'200'000;
    state.mode_b = OperatingMode::Cw;
    state.filter_b = 2;
    state.is_data_mode_b = true;
    mark_station_lists();
    // Swapping makes B active and loads its frequency, mode, filter and data flag into what is
    // shown, without exchanging the stored A and B values.
    swap_vfos(state);
    EXPECT_EQ(state.active_vfo, 1);
    EXPECT_EQ(state.frequency, 14'200'000u);
    EXPECT_EQ(state.mode, OperatingMode::Cw);
    EXPECT_EQ(state.filter, 2);
    EXPECT_TRUE(state.is_data_mode);
    EXPECT_EQ(state.frequency_a, 7'100'000u); // stored values are not exchanged
    equalize_vfos(state);                     // B active: B into A
    EXPECT_EQ(state.frequency_a, 14'200'000u);
    EXPECT_EQ(state.mode_a, OperatingMode::Cw);
    EXPECT_EQ(state.filter_a, 2);
    EXPECT_TRUE(state.is_data_mode_a);
    select_vfo(state, false);
    toggle_split(state);
    // One frame per call, in call order: swap, equalize, select A, split; none of them refreshes
    // the station lists.
    EXPECT_THAT(radio.frames(), ElementsAre(frame("07 B0"), frame("07 A0"), frame("07 00"), frame("0F 01")));
    EXPECT_FALSE(station_lists_refreshed());
}

TEST_F(Operating, ModeFilterAndDataOnTheActiveVfo) {
    state.active_vfo = 1;
    state.filter = state.filter_b = 2;
    // With B active, mode, data and filter changes land in B's stored copy and leave A's as it
    // was.
    select_mode(state, OperatingMode::Fm);
    EXPECT_EQ(state.mode_b, OperatingMode::Fm);
    EXPECT_EQ(state.mode_a, OperatingMode::Usb);
    toggle_data_mode(state);
    EXPECT_TRUE(state.is_data_mode_b);
    EXPECT_FALSE(state.is_data_mode_a);
    select_filter(state, 3);
    EXPECT_EQ(state.filter_b, 3);
    EXPECT_EQ(state.filter_a, 1);
    // The mode change sends mode with filter, then the data state; toggling data sends one frame,
    // and a new filter resends mode and data with it.
    EXPECT_THAT(radio.frames(), ElementsAre(frame("06 05 02"), frame("1A 06 00 00"), frame("1A 06 01 02"),
                                            frame("06 05 03"), frame("1A 06 01 03")));
}

TEST_F(Operating, TheUnselectedVfoTakesTheTransmitFrequencyAndModeWithoutSwitching) {
    for (const bool b_active : {false, true}) {
        SCOPED_TRACE(b_active ? "B active" : "A active");
        state.active_vfo = b_active ? 1 : 0;
        state.frequency = state.frequency_a = state.frequency_b = 7'074'000;
        state.mode = state.mode_a = state.mode_b = OperatingMode::Usb;
        state.filter = state.filter_a = state.filter_b = 1;
        state.is_data_mode = state.is_data_mode_a = state.is_data_mode_b = false;
        // Backdated so the time check at the end shows these calls mark a local change.
        state.last_local_change = Clock::now() - std::chrono::seconds(10);
        mark_station_lists();
        set_unselected_frequency(state, 7'076'000);
        set_unselected_mode(state, OperatingMode::Cw, true, 3);
        // A frequency past the range is clamped to 74.8 MHz before it is stored and sent.
        set_unselected_frequency(state, 80'000'000); // beyond the radio's range
        EXPECT_EQ(b_active ? state.frequency_a : state.frequency_b, 74'800'000u);
        EXPECT_EQ(b_active ? state.mode_a : state.mode_b, OperatingMode::Cw);
        EXPECT_EQ(b_active ? state.filter_a : state.filter_b, 3);
        EXPECT_TRUE(b_active ? state.is_data_mode_a : state.is_data_mode_b);
        // The active VFO, what the display shows and the station lists stay.
        EXPECT_EQ(b_active ? state.frequency_b : state.frequency_a, 7'074'000u);
        EXPECT_EQ(state.frequency, 7'074'000u);
        EXPECT_EQ(state.mode, OperatingMode::Usb);
        EXPECT_FALSE(state.is_data_mode);
        EXPECT_EQ(state.active_vfo, b_active ? 1 : 0);
        EXPECT_FALSE(station_lists_refreshed());
        EXPECT_LT(Clock::now() - state.last_local_change, std::chrono::seconds(1));
        // Frequencies use the same five-byte BCD, lowest first: 7 076 000 Hz is 00 60 07 07 00 and
        // 74 800 000 Hz is 00 00 80 74 00.
        EXPECT_THAT(radio.frames(),
                    ElementsAre(frame("25 01 00 60 07 07 00"), frame("26 01 03 01 03"), frame("25 01 00 00 80 74 00")));
    }
}

// The transmit VFO is the active one, or the other one while split is on; CW text goes out only
// when that VFO is in CW and the radio is connected.
TEST_F(Operating, CwTextIsKeyedOnlyConnectedAndOnTheTransmitVfoInCw) {
    struct Case {
        const char *name;
        OperatingMode active_mode;
        OperatingMode other_mode;
        bool split;
        bool keys;
    };
    const std::vector<Case> cases{
        {"CW", OperatingMode::Cw, OperatingMode::Usb, false, true},
        {"USB", OperatingMode::Usb, OperatingMode::Cw, false, false},
        {"split, transmitting on the other VFO in CW", OperatingMode::Usb, OperatingMode::Cw, true, true},
        {"split, the other VFO in LSB", OperatingMode::Cw, OperatingMode::Lsb, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state.mode = state.mode_a = c.active_mode;
        state.mode_b = c.other_mode;
        state.split_active = c.split;
        EXPECT_EQ(transmits_in_cw(state), c.keys);
        EXPECT_EQ(send_cw_text(state, "cq de f4abc"), c.keys);
        // The text goes out uppercased, one ASCII byte a character, spaces included.
        EXPECT_EQ(radio.frames(), c.keys ? std::vector<std::string>{frame("17 43 51 20 44 45 20 46 34 41 42 43")}
                                         : std::vector<std::string>{});
    }
    EXPECT_TRUE(stop_cw_text(state));
    EXPECT_TRUE(set_key_speed(state, 25));
    // A speed of 25 is stored as the radio level 115 and sent as the BCD bytes 01 15.
    EXPECT_EQ(state.controls.key_speed, 115);
    EXPECT_TRUE(read_key_speed(state));
    EXPECT_THAT(radio.frames(), ElementsAre(frame("17 FF"), frame("14 0C 01 15"), frame("14 0C")));
    // Nothing is kept for a radio that is not there.
    state.connected = false;
    state.mode = state.mode_a = OperatingMode::Cw;
    state.split_active = false;
    EXPECT_FALSE(send_cw_text(state, "TEST"));
    EXPECT_FALSE(stop_cw_text(state));
    EXPECT_FALSE(set_key_speed(state, 30));
    EXPECT_FALSE(read_key_speed(state));
    EXPECT_EQ(state.controls.key_speed, 115);
    state.connected = true;
    EXPECT_THAT(radio.frames(), IsEmpty());
}

TEST_F(Operating, BandClicksAndTheSharedEdge) {
    std::vector<std::string> lit;
    for (const Band &band : band_table)
        if (band.contains(3'500'000)) lit.emplace_back(band.label);
    // 3.5 MHz lies in two table entries, so both labels light.
    EXPECT_THAT(lit, ElementsAre("80m", "88m"));
    struct Edge {
        std::uint64_t hz;
        bool known;
    };
    // Edges count as inside: 3 800 000 is known and 3 800 001 is not.
    for (const Edge e :
         {Edge{3'500'000, true}, Edge{3'199'999, false}, Edge{3'800'000, true}, Edge{3'800'001, false},
          Edge{10'000'000, false}, Edge{14'074'000, true}, Edge{27'557'000, true}, Edge{52'000'001, false}}) {
        SCOPED_TRACE(e.hz);
        EXPECT_EQ(in_known_band(e.hz), e.known);
    }
    state.filter = 2;
    state.is_data_mode = true;
    set_frequency_and_mode(state, 10'100'000, OperatingMode::Cw); // "30m"
    // The second call finds the frequency already set and resends only mode with filter and the
    // data state.
    set_frequency_and_mode(state, 10'100'000, OperatingMode::Cw); // again: mode and data only
    EXPECT_THAT(radio.frames(), ElementsAre(frame("05 00 00 10 10 00"), frame("06 03 02"), frame("1A 06 01 02"),
                                            frame("06 03 02"), frame("1A 06 01 02")));
}

TEST_F(Operating, RecallKeepsAnOutOfRangeFrequency) {
    // A recalled memory keeps 75 MHz though it is past the range, sending the frequency and then
    // three frames for mode with filter, data state and the last setting.
    recall_memory(state, 75'000'000, OperatingMode::Am, false, 3, 2);
    EXPECT_EQ(state.frequency, 75'000'000u);
    EXPECT_EQ(dotted_frequency(state.frequency), "75.000.000");
    EXPECT_THAT(radio.frames(),
                ElementsAre(frame("05 00 00 00 75 00"), frame("06 02 03"), frame("1A 06 00 00"), frame("16 02 02")));
    state.vfo_step = 1;
    // The next tune clamps instead of stepping from 75 MHz, so even a 1 Hz step up lands on 74.8
    // MHz.
    tune_steps(state, 1);
    EXPECT_EQ(state.frequency, 74'800'000u);
}

// The space bar, frame by frame: its presses and releases in order, and whether it is held at the end.
struct Frame {
    SpaceBar space;
    // True when a text field has keyboard focus; inside is false once the pointer has left the
    // window.
    bool focus = false;
    bool inside = true;
};
using enum KeyEdge;
const SpaceBar kPress{{Press}, true};
const SpaceBar kHeld{{}, true};
// Auto-repeat arrives as another press edge while the key is down, the same as kPress.
const SpaceBar kRepeat{{Press}, true};
const SpaceBar kRelease{{Release}, false};
// Up with no release edge, as when the window loses focus while the key is held.
const SpaceBar kUp{{}, false};
const SpaceBar kTap{{Press, Release}, false};
const SpaceBar kTwoTaps{{Press, Release, Press, Release}, false};
const SpaceBar kLetGoAndPressAgain{{Release, Press}, true};

// Without the lock, the space bar keys while held; a press counts only with the pointer inside and
// no text field focused, but a release unkeys wherever it happens. With tx_lock each press edge
// flips the transmitter, auto-repeat included, and releases do nothing.
TEST_F(Operating, SpaceBarPushToTalk) {
    const std::string on = frame("1C 00 01");
    const std::string off = frame("1C 00 00");
    struct Case {
        const char *name;
        bool tx_lock;
        std::vector<Frame> frames;
        std::vector<std::string> sent;
        bool transmitting_after;
    };
    const std::vector<Case> cases = {
        {"hold and release", false, {{kPress}, {kHeld}, {kRepeat}, {kRelease}}, {on, off}, false},
        {"press and release in one frame", false, {{kTap}}, {on, off}, false},
        {"released with the pointer outside", false, {{kPress}, {kRelease, false, false}}, {on, off}, false},
        {"released while a text field has focus", false, {{kPress}, {kRelease, true, true}}, {on, off}, false},
        {"window lost focus: the key reads as up",
         false,
         {{kPress}, {kHeld, false, false}, {kUp, false, false}},
         {on, off},
         false},
        {"pointer outside: nothing", false, {{kPress, false, false}, {kRelease, false, false}}, {}, false},
        {"typing a space into a field: nothing", false, {{kPress, true}, {kRelease, true}}, {}, false},
        {"lock: each press flips", true, {{kPress}, {kRelease}, {kPress}, {kRelease}}, {on, off}, false},
        {"lock: auto-repeat flips again", true, {{kPress}, {kRepeat}, {kRepeat}, {kRelease}}, {on, off, on}, true},
        {"lock: release outside keeps it keyed", true, {{kPress}, {kRelease, false, false}}, {on}, true},
        {"lock: a tap within one frame flips", true, {{kTap}}, {on}, true},
        {"lock: two taps within one frame flip twice", true, {{kTwoTaps}}, {on, off}, false},
        {"let go and pressed again within one frame: keyed again",
         false,
         {{kPress}, {kLetGoAndPressAgain}, {kRelease}},
         {on, off, on, off},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared across cases, so transmitter and space state are reset each time.
        state.transmitter = Transmitter{};
        state.space_keyed = false;
        state.tx_lock = c.tx_lock;
        for (const Frame &f : c.frames)
            space_bar_step(state, f.space, f.focus, f.inside);
        EXPECT_EQ(radio.frames(), c.sent);
        EXPECT_EQ(state.transmitter.commanded(), c.transmitting_after);
    }
}

TEST_F(Operating, SpaceReleaseUnkeysAfterAStaleReport) {
    auto [reports, receiver] = make_channel<RadioReport>();
    state.report_receiver = std::move(receiver);
    state.last_local_change = Clock::now() - std::chrono::seconds(10);
    space_bar_step(state, kPress, false, true);
    // A poll answered just before the press arrives after it: it changes nothing of the operator's hold.
    ASSERT_TRUE(reports.send(report::Transmitting{false, state.transmitter.last_order() - 1}));
    apply_reports(state);
    EXPECT_TRUE(state.transmitter.held_by(operator_holder));
    space_bar_step(state, kRelease, false, true);
    EXPECT_THAT(radio.frames(), ElementsAre(frame("1C 00 01"), frame("1C 00 00")));
    EXPECT_FALSE(state.space_keyed);
}

// A sharing client keys again right after an unkey: the poll that still saw the radio transmitting must
// not swallow the press.
TEST_F(Operating, PressKeysEvenAfterAStaleReportSaidTheRadioStillTransmits) {
    auto [reports, receiver] = make_channel<RadioReport>();
    state.report_receiver = std::move(receiver);
    state.last_local_change = Clock::now() - std::chrono::seconds(10);
    ptt_unkey(state);
    // Answered just before the unkey, read after it.
    ASSERT_TRUE(reports.send(report::Transmitting{true, state.transmitter.last_order() - 1}));
    apply_reports(state);
    // The stale report is not taken as the radio being on, so the press is free to key.
    EXPECT_FALSE(state.transmitter.radio_on_now());
    ptt_press(state);
    EXPECT_THAT(radio.frames(), ElementsAre(frame("1C 00 00"), frame("1C 00 01")));
    EXPECT_TRUE(state.transmitter.commanded());
}

TEST_F(Operating, ButtonKeyedTransmitterAndTheSpaceBar) {
    ptt_toggle(state); // the RX/TX button
    space_bar_step(state, kPress, false, true);
    EXPECT_THAT(radio.frames(), ElementsAre(frame("1C 00 01"))); // already transmitting: no second key
    space_bar_step(state, kRelease, false, false);
    EXPECT_TRUE(state.transmitter.commanded()); // the space bar did not key it; released outside, it stays
    space_bar_step(state, kRelease, false, true);
    // A release inside unkeys even though the button keyed it.
    EXPECT_THAT(radio.frames(), ElementsAre(frame("1C 00 00")));
}

// "Durée max. d'émission": a hold that lasts too long ends and says so; the key still held does not take
// the transmitter again by its auto-repeat, a new press does.
TEST_F(Operating, TheTransmitLimitEndsAHoldAndOnlyANewPressKeysAgain) {
    state.tx_time_limit_minutes = 10;
    space_bar_step(state, kPress, false, true);
    // Nine minutes in, under the ten-minute limit, nothing is sent; at ten the transmitter is cut
    // and the status says so.
    transmit_limit_step(state, Clock::now() + std::chrono::minutes(9));
    EXPECT_THAT(radio.frames(), ElementsAre(frame("1C 00 01")));
    transmit_limit_step(state, Clock::now() + std::chrono::minutes(10));
    EXPECT_THAT(radio.frames(), ElementsAre(frame("1C 00 00")));
    EXPECT_EQ(state.status_message, "Durée max. d'émission atteinte (10 min) : émission coupée (opérateur)");
    EXPECT_FALSE(state.transmitter.commanded());
    space_bar_step(state, kRepeat, false, true);
    space_bar_step(state, kRepeat, false, true);
    EXPECT_THAT(radio.frames(), IsEmpty());
    space_bar_step(state, kRelease, false, true);
    EXPECT_THAT(radio.frames(), IsEmpty()) << "nothing held, nothing to release";
    space_bar_step(state, kPress, false, true);
    EXPECT_THAT(radio.frames(), ElementsAre(frame("1C 00 01")));
    // Off: nothing ends.
    set_transmit_time_limit(state, 0);
    // With the limit at 0, nothing is cut even five hours later.
    transmit_limit_step(state, Clock::now() + std::chrono::hours(5));
    EXPECT_THAT(radio.frames(), IsEmpty());
    EXPECT_TRUE(state.transmitter.commanded());
}

// Compression reaches 25 dB at 210 and clamps past it, 99 giving 12 dB; ALC reads 50 % at 60 and
// clamps at 100 %; the level percentage rounds 128 of 255 to 50 %.
TEST(Meters, Texts) {
    struct Case {
        std::string (*text)(std::uint8_t);
        std::uint8_t reading;
        const char *expected;
    };
    // The S-meter points fit 13 raw units an S unit up to S9 at 120, then 2 units a dB, truncated:
    // 121 is still +0 dB and 241 is +60 dB. SWR runs straight from 1.0 at 0 to 3.0 at 120, so 48
    // gives 1.8, and anything higher shows >3.0; power is 100 W at 213, so 100 gives 47 W.
    const Case cases[] = {
        {s_meter_text, 0, "S0"},
        {s_meter_text, 12, "S0"},
        {s_meter_text, 13, "S1"},
        {s_meter_text, 117, "S9"},
        {s_meter_text, 119, "S9"},
        {s_meter_text, 120, "S9 +0dB"},
        {s_meter_text, 121, "S9 +0dB"},
        {s_meter_text, 241, "S9 +60dB"},
        {swr_text, 0, "1.0"},
        {swr_text, 48, "1.8"},
        {swr_text, 120, "3.0"},
        {swr_text, 121, ">3.0"},
        {swr_text, 1, "1.0"},
        {po_text, 213, "100W"},
        {po_text, 255, "100W"},
        {po_text, 100, "47W"},
        {po_text, 0, "0W"},
        {comp_text, 210, "25dB"},
        {comp_text, 255, "25dB"},
        {comp_text, 99, "12dB"},
        {alc_text, 60, "50%"},
        {alc_text, 255, "100%"},
        {level_percent_text, 128, "50 %"},
        {level_percent_text, 255, "100 %"},
        {level_percent_text, 0, "0 %"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.text(c.reading), c.expected);
    }
}

TEST(Meters, SegmentsAndColours) {
    struct Segments {
        double reading;
        double full_scale;
        int lit;
    };
    // 24 segments span the full scale: 241 lights all 24 and 120 half, readings past full scale
    // stay at 24, a zero full scale lights none, and SWR 5 lights one where 2 lights none.
    const Segments segments[] = {
        {241, kSMeterFullScale, 24}, {120, kSMeterFullScale, 12}, {0, kSMeterFullScale, 0}, {255, kSMeterFullScale, 24},
        {213, kPoFullScale, 24},     {5, kSwrFullScale, 1},       {2, kSwrFullScale, 0},    {10, 0, 0}};
    for (const Segments &s : segments) {
        SCOPED_TRACE(s.reading);
        EXPECT_EQ(lit_segments(s.reading, s.full_scale), s.lit);
    }
    struct Colour {
        std::uint8_t reading;
        Rgb colour;
    };
    // The S-meter colour is green at 0, yellow by 121 and red from 241 up.
    const Colour colours[] = {{0, {0, 230, 118}}, {241, {255, 0, 40}}, {255, {255, 0, 40}}, {121, {255, 214, 0}}};
    for (const Colour &c : colours) {
        SCOPED_TRACE(static_cast<int>(c.reading));
        EXPECT_EQ(s_meter_colour(c.reading), c.colour);
    }
}

TEST(Meters, SliderPosition) {
    struct Case {
        float x;
        float left;
        float width;
        std::uint8_t level;
    };
    // The pointer's x maps across left .. left + width to 0 .. 255, rounded and clamped: 100 of
    // 200 is 127.5, giving 128; a zero width gives 0.
    const Case cases[] = {{100, 0, 200, 128}, {0, 0, 200, 0}, {200, 0, 200, 255}, {-50, 0, 200, 0},
                          {900, 0, 200, 255}, {15, 10, 0, 0}, {110, 10, 200, 128}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(level_at(c.x, c.left, c.width), c.level);
    }
}

} // namespace
} // namespace korvane::testing
