// The operator's controls over the real link, against the virtual radio on a pseudo-terminal: what the
// radio's own front panel changes shows in the panel within a slow cycle, a value the radio refuses is said
// and read back, and the CW line keys text the radio takes.

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "link_harness.hpp"
#include "radio/connection.hpp"
#include "radio/cw_keyer.hpp"
#include "radio/operator_controls.hpp"
#include "radio/reports.hpp"
#include "support/temp_dir.hpp"

namespace korvane::testing {
namespace {

// A panel connected to the virtual radio, the scope off so only the controls' traffic is on the line.
class OperatorLink : public ::testing::Test {
  protected:
    void SetUp() override {
        radio = start_radio();
        ASSERT_TRUE(radio);
        state.port_name = radio->port_path();
        state.scope.settings.enabled = false;
        connect_radio(state);
        ASSERT_TRUE(state.connected);
        // The connect burst is through once the radio has been asked its frequency.
        ASSERT_TRUE(wait_until([&] { return has_received(query_frames().slow_cycle[0]); }, 10s));
    }
    void TearDown() override { end_link_and_wait(state, 2000ms); }

    bool has_received(const Bytes &frame) const {
        for (const auto &r : radio->received())
            if (r.bytes == frame) return true;
        return false;
    }
    // Applies the reports as the frame cycle does, until the condition holds or the time is up.
    template <class Condition> bool panel_shows(Condition condition, std::chrono::milliseconds limit) {
        return wait_until(
            [&] {
                apply_reports(state);
                return condition();
            },
            limit);
    }

    TempWorkDir dir;
    std::unique_ptr<tools::VirtualRadio> radio;
    AppState state;
};

TEST_F(OperatorLink, FrontPanelChangesShowWithinOneSlowCycle) {
    // The radio took the panel's values at connect: the factory ones here.
    EXPECT_EQ(radio->state().levels.at(0x07), 128);
    EXPECT_EQ(radio->state().vox_delay, 2);
    // Then its knobs move: PBT, width of FIL1, manual notch and its position, RIT, break-in delay, VOX delay.
    auto knobs = radio->state();
    knobs.levels[0x07] = 60;
    knobs.levels[0x0D] = 200;
    knobs.width_index[0][0] = 22; // 1800 Hz
    knobs.functions[0x48] = 1;
    knobs.rit_offset = -350;
    knobs.rit = true;
    knobs.levels[0x0F] = 40;
    knobs.vox_delay = 15;
    state.last_local_change = Clock::now() - 10s; // the user is not touching anything
    const auto turned = SteadyClock::now();
    radio->set_state(knobs);
    const auto &c = state.controls;
    ASSERT_TRUE(panel_shows(
        [&] {
            return c.pbt_inner == 60 && c.notch_position == 200 && current_filter_width(state) == 1800 &&
                   c.manual_notch && c.rit_offset == -350 && c.rit && c.break_in_delay == 40 && c.vox_delay == 15;
        },
        15s))
        << +c.pbt_inner << " " << +c.notch_position << " " << current_filter_width(state) << " " << c.manual_notch
        << " " << c.rit_offset << " " << c.rit << " " << +c.break_in_delay << " " << +c.vox_delay;
    // One cycle is 47 queries 150 ms apart; a query already past when the knob turned waits a whole cycle.
    const auto took = SteadyClock::now() - turned;
    EXPECT_LT(took, 47 * 150ms + 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
}

TEST_F(OperatorLink, ARefusedValueIsSaidAndTheRadiosIsShown) {
    // The radio went to FM on its own front panel; the panel still shows USB and offers the PBT.
    auto fm = radio->state();
    fm.vfo[0].mode = 0x05;
    radio->set_state(fm);
    set_control(state, Control::PbtInner, 40);
    EXPECT_EQ(state.controls.pbt_inner, 40);
    // Said with the mode the panel knew then (USB), or FM should a poll have told it meanwhile.
    ASSERT_TRUE(panel_shows(
        [&] { return state.status_message.rfind("Le transceiver refuse le réglage « PBT intérieur » en ", 0) == 0; },
        5s));
    EXPECT_EQ(radio->state().levels.at(0x07), 128) << "nothing changed on the radio";
}

TEST_F(OperatorLink, TheCwLineKeysWhatTheRadioTakesAndStops) {
    state.mode = state.mode_a = OperatingMode::Cw;
    auto cw = radio->state();
    cw.vfo[0].mode = 0x03;
    radio->set_state(cw);
    state.cw.my_call = "F4ABC";
    ASSERT_TRUE(send_cw_macro(state, 0));
    state.cw.text = "5nn tu";
    ASSERT_TRUE(send_cw_line(state));
    // The macro in pieces, then the line, in order. (Stop goes ahead of queued text and drops it, so it
    // waits for all of it here.)
    ASSERT_TRUE(wait_until([&] { return radio->state().keyed_text == "CQ CQ CQ DE F4ABC F4ABC F4ABC K5NN TU"; }, 5s))
        << radio->state().keyed_text;
    stop_cw_line(state);
    ASSERT_TRUE(wait_until([&] { return radio->state().cw_stops == 1; }, 5s));
    // The radio refuses text once it is out of CW: said on the status line.
    cw.vfo[0].mode = 0x01;
    cw.keyed_text.clear();
    radio->set_state(cw);
    ASSERT_TRUE(send_cw_text(state, "TEST"));
    ASSERT_TRUE(panel_shows([&] { return state.status_message == cw_refused_text; }, 5s));
}

} // namespace
} // namespace korvane::testing
