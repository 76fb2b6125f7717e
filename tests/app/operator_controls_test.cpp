// The operator's controls on the record, without a window: the control rule, the mode rules, the PBT and
// RIT actions, the CW line and its macros; the frames each action sends are read from a recording channel.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "database/cw_macro_store.hpp"
#include "radio/cw_keyer.hpp"
#include "radio/operator_controls.hpp"
#include "support/recording_radio.hpp"
#include "support/temp_dir.hpp"

namespace korvane::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using C = Control;
using M = OperatingMode;

// Each test gets a fresh AppState, a RecordingRadio built on it that records the frames each
// action sends, and a temporary work directory; the state starts connected and in USB, as the
// refused break-in and CW-line checks rely on.
class OperatorControlsTest : public ::testing::Test {
  protected:
    TempWorkDir dir;
    AppState state;
    RecordingRadio radio{state};
};

// All 16 controls are checked against all five modes, 80 pairs: a control must be offered in
// exactly the modes its list names, so a mode left out of a list must be refused.
TEST_F(OperatorControlsTest, TheModeDecidesWhatTheRadioTakes) {
    struct Case {
        Control control;
        std::vector<M> offered; // of LSB, USB, AM, CW, FM
    };
    const std::vector<M> all{M::Lsb, M::Usb, M::Am, M::Cw, M::Fm};
    const std::vector<M> not_fm{M::Lsb, M::Usb, M::Am, M::Cw};
    const Case cases[] = {
        {C::PbtInner, not_fm},
        {C::PbtOuter, not_fm},
        {C::FilterWidth, not_fm},
        {C::FilterShape, not_fm},
        {C::AgcTime, not_fm},
        {C::AutoNotch, {M::Lsb, M::Usb, M::Am, M::Fm}},
        {C::ManualNotch, not_fm},
        {C::NotchPosition, not_fm},
        {C::BreakIn, {M::Cw}},
        {C::Vox, {M::Lsb, M::Usb, M::Am, M::Fm}},
        {C::Compressor, {M::Lsb, M::Usb, M::Am, M::Fm}},
        {C::TxBandwidth, {M::Lsb, M::Usb}},
        {C::CwPitch, all},
        {C::KeySpeed, all},
        {C::RitOffset, all},
        {C::VoxGain, all},
    };
    for (const Case &c : cases)
        for (const M mode : all) {
            SCOPED_TRACE(::testing::Message() << control_label(c.control) << " in " << mode_name(mode));
            const bool offered = std::find(c.offered.begin(), c.offered.end(), mode) != c.offered.end();
            EXPECT_EQ(control_offered(c.control, mode), offered);
        }
}

TEST_F(OperatorControlsTest, EachSetFollowsTheControlRule) {
    // Backdating the last local change by ten seconds lets the check below tell whether a refused
    // set restamped it.
    state.last_local_change = Clock::now() - std::chrono::seconds(10);
    EXPECT_TRUE(set_control(state, C::BreakIn, 2) == false); // USB: no break-in
    EXPECT_EQ(state.status_message, "« break-in » n'existe pas en USB sur l'IC-7300.");
    EXPECT_THAT(radio.frames(), IsEmpty());
    EXPECT_LT(std::chrono::seconds(5), Clock::now() - state.last_local_change) << "a refused set marks nothing";

    // 300 is above the scale and is stored as 255; the accepted set also restamps
    // last_local_change, as the next check shows.
    EXPECT_TRUE(set_control(state, C::VoxGain, 300)); // held within the scale
    EXPECT_EQ(state.controls.vox_gain, 255);
    EXPECT_LT(Clock::now() - state.last_local_change, std::chrono::seconds(1));
    EXPECT_TRUE(set_control(state, C::NbDepth, 4));
    EXPECT_TRUE(set_control(state, C::TxBandwidth, 0));
    // Three accepted sets give three frames in call order; frames() returns only what was sent
    // since its previous call, which is why the next check sees only the notch frames.
    EXPECT_THAT(radio.frames(), ElementsAre(frame("14 16 02 55"), frame("1A 05 01 89 04"), frame("16 58 00")));

    // One notch at a time: the other is switched off on the radio first.
    EXPECT_TRUE(set_control(state, C::AutoNotch, 1));
    // Turning manual notch on while auto notch is on sends two frames, auto off and then manual
    // on, and clears auto_notch in the state.
    EXPECT_TRUE(set_control(state, C::ManualNotch, 1));
    EXPECT_FALSE(state.controls.auto_notch);
    EXPECT_TRUE(state.controls.manual_notch);
    EXPECT_THAT(radio.frames(), ElementsAre(frame("16 41 01"), frame("16 41 00"), frame("16 48 01")));

    // Disconnected: the panel keeps the value, nothing is sent.
    state.connected = false;
    // Disconnected, the set still returns true and stores the value, but sends no frame.
    EXPECT_TRUE(set_control(state, C::CwPitch, 200));
    EXPECT_EQ(state.controls.cw_pitch, 200);
    EXPECT_THAT(radio.frames(), IsEmpty());
}

// Steps move one position in the radio's width index, not a fixed number of hertz: 500 Hz goes up
// to 600 and then down to 500 and 450, one frame each; filter_widths[1] holds the CW widths of
// FIL1 to FIL3, so only its middle entry changes.
TEST_F(OperatorControlsTest, FilterWidthStepsThroughTheModesTable) {
    state.mode = M::Cw;
    state.filter = 2; // 500 Hz
    step_filter_width(state, +1);
    EXPECT_EQ(current_filter_width(state), 600u);
    step_filter_width(state, -1);
    step_filter_width(state, -1);
    EXPECT_EQ(current_filter_width(state), 450u);
    EXPECT_EQ(state.controls.filter_widths[1], (std::array<std::uint16_t, 3>{1200, 450, 250}));
    EXPECT_THAT(radio.frames(), ElementsAre(frame("1A 03 10"), frame("1A 03 09"), frame("1A 03 08")));
    // The end of the table, and FM's fixed filters, send nothing.
    state.controls.filter_widths[1][1] = 3600;
    step_filter_width(state, +1);
    state.mode = M::Fm;
    step_filter_width(state, -1);
    EXPECT_THAT(radio.frames(), IsEmpty());
}

TEST_F(OperatorControlsTest, PbtMovesOnTheLatticeAndClearSendsTheCentre) {
    state.filter = 2; // USB 2.4 kHz: 49 positions of 50 Hz
    // With outer at the 128 centre, an inner of 200 is stored as 201, the lattice point the radio
    // snaps to, which is 14 steps of 50 Hz, or 700 Hz.
    set_pbt(state, 200, 128);
    EXPECT_EQ(pbt_inner_hz(state), 700);
    EXPECT_EQ(state.controls.pbt_inner, 201) << "sent as the lattice point the radio snaps 200 to";
    // Inner at +700 Hz lifts the low edge to 14 074 700; outer at centre leaves the high edge 2.4
    // kHz above the dial, at 14 076 400.
    EXPECT_EQ(current_passband(state), (Passband{14'074'700, 14'076'400}));
    set_pbt(state, state.controls.pbt_inner, state.controls.pbt_outer); // nothing moved: nothing sent
    clear_pbt(state);
    // set_pbt sent only the inner value, because outer did not move; clear_pbt sends both inner
    // and outer, even though outer was already at centre.
    EXPECT_THAT(radio.frames(), ElementsAre(frame("14 07 02 01"), frame("14 07 01 28"), frame("14 08 01 28")));
    // FM has no PBT: its passband is the fixed filter's, whatever the PBT holds.
    state.mode = M::Fm;
    state.controls.pbt_inner = 0;
    // The 10 kHz FM filter is centred on the dial even with pbt_inner at its lowest raw value, and
    // clear_pbt in FM sends nothing.
    EXPECT_EQ(current_passband(state), (Passband{14'069'000, 14'079'000}));
    clear_pbt(state);
    EXPECT_THAT(radio.frames(), IsEmpty());
}

TEST_F(OperatorControlsTest, RitOffsetIsHeldWithinTheRadiosRange) {
    // 120 goes out once, the repeat sends nothing, and -20 000 is held at -9999, so three frames
    // appear in all.
    set_rit_offset(state, 120);
    set_rit_offset(state, 120); // unchanged: nothing sent
    set_rit_offset(state, -20'000);
    EXPECT_EQ(state.controls.rit_offset, -9999);
    clear_rit_offset(state);
    EXPECT_EQ(state.controls.rit_offset, 0);
    EXPECT_THAT(radio.frames(), ElementsAre(frame("21 00 20 01 00"), frame("21 00 99 99 01"), frame("21 00 00 00 00")));
}

// ---- The CW line ----

TEST_F(OperatorControlsTest, MacrosFillTheirFields) {
    // {MYCALL} is replaced whatever its case; an unclosed brace and an unknown field such as
    // {NAME} are left as written.
    EXPECT_EQ(expand_cw_macro("CQ DE {MYCALL} {mycall} K", "F4ABC"), "CQ DE F4ABC F4ABC K");
    EXPECT_EQ(expand_cw_macro("{MYCALL", "F4ABC"), "{MYCALL");
    EXPECT_EQ(expand_cw_macro("{NAME} {MYCALL}", "F4ABC"), "{NAME} F4ABC");
    // A field left unexpanded is caught at its '{'; '^' is keyable, so "CQ ^AR" has no unkeyable
    // character.
    EXPECT_EQ(first_unkeyable("{NAME}"), '{');
    EXPECT_EQ(first_unkeyable("CQ ^AR"), std::nullopt);
}

TEST_F(OperatorControlsTest, TheLineKeysInCwOnlyAndSaysWhyOtherwise) {
    state.cw.text = "cq test";
    // Refused in USB: the notice says why, the text is kept and no frame is sent.
    EXPECT_FALSE(send_cw_line(state)); // USB
    EXPECT_EQ(state.cw.notice, "Passez en CW pour envoyer du texte (le transceiver n'émet du texte qu'en CW).");
    EXPECT_EQ(state.cw.text, "cq test") << "the text stays to be sent once in CW";
    EXPECT_THAT(radio.frames(), IsEmpty());

    state.mode = state.mode_a = M::Cw;
    state.cw.text = "CQ CQ CQ DE F4ABC F4ABC F4ABC PSE K";
    EXPECT_TRUE(send_cw_line(state));
    EXPECT_TRUE(state.cw.text.empty());
    EXPECT_TRUE(state.cw.notice.empty());
    EXPECT_EQ(state.cw.last_sent, "CQ CQ CQ DE F4ABC F4ABC F4ABC PSE K");
    // At most 30 characters a frame, in order.
    const auto frames = radio.frames();
    // The 35 characters go out as a first frame of 30, the string below, then a frame of the last
    // 5.
    ASSERT_EQ(frames.size(), 2u);
    const std::string first = "CQ CQ CQ DE F4ABC F4ABC F4ABC ";
    EXPECT_EQ(frames[0], to_hex(build_frame(0x17, std::nullopt, Bytes(first.begin(), first.end()))));
    EXPECT_EQ(frames[1], frame("17 50 53 45 20 4B"));

    state.cw.text = "73 & GL";
    // '&' cannot be keyed, so the line is refused and the notice names that character; a line of
    // spaces counts as nothing to send.
    EXPECT_FALSE(send_cw_line(state));
    EXPECT_EQ(state.cw.notice, "Caractère que le transceiver ne peut pas manipuler : « & ».");
    state.cw.text = "   ";
    EXPECT_FALSE(send_cw_line(state));
    EXPECT_EQ(state.cw.notice, "Rien à envoyer.");

    stop_cw_line(state);
    EXPECT_THAT(radio.frames(), ElementsAre(frame("17 FF")));

    // Disconnected, send and stop each set their own notice and send nothing.
    state.connected = false;
    state.cw.text = "TEST";
    EXPECT_FALSE(send_cw_line(state));
    EXPECT_EQ(state.cw.notice, "Transceiver non connecté : le texte CW n'est pas envoyé.");
    stop_cw_line(state);
    EXPECT_EQ(state.cw.notice, "Transceiver non connecté.");
    EXPECT_THAT(radio.frames(), IsEmpty());
}

TEST_F(OperatorControlsTest, AMacroIsKeyedWithTheCallSignAndStored) {
    state.mode = state.mode_a = M::Cw;
    // Macro 0 uses {MYCALL}, so with no call sign set it is refused and the notice names the
    // setting to fill in.
    EXPECT_FALSE(send_cw_macro(state, 0)); // CQ uses {MYCALL}, and there is none yet
    EXPECT_EQ(state.cw.notice, "Indiquez votre indicatif (« Mon indicatif ») : la macro F1 l'utilise.");
    state.cw.my_call = "F4ABC";
    EXPECT_TRUE(send_cw_macro(state, 0));
    // The expanded text has 31 characters, so it goes out as 30 and then 1, the two frames counted
    // next.
    EXPECT_EQ(state.cw.last_sent, "CQ CQ CQ DE F4ABC F4ABC F4ABC K");
    EXPECT_EQ(radio.frames().size(), 2u);
    EXPECT_TRUE(send_cw_macro(state, 5)); // AGN? needs no call sign
    EXPECT_FALSE(send_cw_macro(state, 8));

    // Edited macros are kept in the database and come back at the next start.
    ASSERT_TRUE(init_and_load_memories().size() > 0);
    save_cw_macro_edit(state, 2, "RST", "TU UR {MYCALL} 599");
    EXPECT_EQ(state.cw.macros[2], (CwMacro{"RST", "TU UR {MYCALL} 599"}));
    // Reading back from the store gives the edited slot 2, while the untouched slot 3 still equals
    // the default.
    EXPECT_EQ(load_cw_macros()[2], (CwMacro{"RST", "TU UR {MYCALL} 599"}));
    EXPECT_EQ(load_cw_macros()[3], default_cw_macros()[3]);
}

} // namespace
} // namespace korvane::testing
