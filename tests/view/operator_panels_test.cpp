// The operator's controls on screen, in headless frames: the passband card, the RIT card, the filter
// widths, the notch on the spectrum and the window "Réglages CW, VOX & DSP"; frames read from a recording
// command channel, widgets found by label.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "gui/view/panels.hpp"
#include "imgui_internal.h"
#include "radio/control_texts.hpp"
#include "radio/operator_controls.hpp"
#include "radio/scope_control.hpp"
#include "radio/scope_geometry.hpp"
#include "support/recording_radio.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_harness.hpp"

namespace korvane::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives the operator panels through a headless UI harness and checks what reaches the radio
// through a recording channel. The fixture backdates the last local change by ten seconds and
// draws two frames, so the widgets exist and can be found by label before any test acts. Tests
// click, drag or turn the wheel through the harness, then read the captured frames with
// radio.frames(). A call whose result is dropped clears the earlier frames, so the next call holds
// only what the step under test sent. Expected frames come from frame() or from set_frame(), which
// encodes a SetControl command, and of() keeps only one control's frames by matching their leading
// bytes. CwWindow extends the fixture with the operator window open in CW, while OperatorLayout
// builds its own state and harness for each case.
class OperatorPanels : public ::testing::Test {
  protected:
    OperatorPanels() {
        state.last_local_change = Clock::now() - std::chrono::seconds(10);
        ui.frames(state, 2);
    }
    // Looks a widget up by label; a missing label fails the test non-fatally with the label in the
    // message and yields an empty rectangle, so the rest of the test still runs.
    ImRect rect_of(const std::string &label) {
        const auto item = ui.find(label);
        EXPECT_TRUE(item) << label;
        return item ? item->rect : ImRect();
    }
    // Presses at `from`, moves to `to` over a few frames, releases there.
    void drag(ImVec2 from, ImVec2 to) {
        ui.move_mouse(from, state);
        // The button goes down only after the pointer has arrived, so the press lands on the
        // widget under `from`.
        ui.io().MouseDown[0] = true;
        ui.frame(state);
        // Four equal steps: for a move of 40 points each step adds 10, and i = 4 lands exactly on
        // `to`.
        for (int i = 1; i <= 4; ++i)
            ui.move_mouse(ImVec2(from.x + (to.x - from.x) * static_cast<float>(i) / 4.0f,
                                 from.y + (to.y - from.y) * static_cast<float>(i) / 4.0f),
                          state);
        // The release gets its own frame, after the last move.
        ui.io().MouseDown[0] = false;
        ui.frame(state);
    }

    TempWorkDir dir;
    AppState state;
    RecordingRadio radio{state};
    UiHarness ui;
};

// The frame that sets a control to a value.
std::string set_frame(Control control, std::int16_t value) {
    // Each call encodes with its own new LinkMemory, so nothing carries over from one expected
    // frame to the next.
    LinkMemory memory;
    return to_hex(encode_command(cmd::SetControl{control, value}, memory));
}

// Only the frames of one control, in order.
std::vector<std::string> of(const std::vector<std::string> &frames, Control control) {
    // Seventeen characters are six bytes of the spaced hex text (six pairs and five spaces); value
    // 0 only serves to build this prefix, which the matching treats as the same for every value.
    const std::string head = set_frame(control, 0).substr(0, 17); // "FE FE 94 E0 14 07"
    std::vector<std::string> out;
    for (const auto &f : frames)
        if (f.compare(0, head.size(), head) == 0) out.push_back(f);
    return out;
}

TEST_F(OperatorPanels, DraggingThePbtStripsSendsTheirLevelsAndCentreSendsBoth) {
    // USB, FIL1: a 3 kHz filter, its PBT over +-1500 Hz in 50 Hz steps; the picture spans 6 kHz.
    const ImRect picture = rect_of("##passband");
    // A drag of `moved` points stands for moved * 6000 / width hertz; on a 300-point picture, 40
    // points is 800 Hz.
    const double hz_per_point = 6000.0 / picture.GetWidth();
    const auto expected_raw = [&](float moved) {
        // The hertz are rounded to the nearest whole value before pbt_raw turns them into a level
        // for the 3000 Hz filter in 50 Hz steps.
        return pbt_raw(static_cast<int>(std::lround(moved * hz_per_point)), 3000, 50);
    };
    struct Case {
        const char *name;
        float y; // within the picture, from its top
        // Horizontal drag distance in points; a negative value drags left.
        float moved;
        // Whether the drag must send frames for the inner strip, the outer strip, or both.
        bool inner;
        bool outer;
    };
    // The height picks the strip: 4 points from the top gives inner, 4 from the bottom gives
    // outer, and the middle moves both.
    const Case cases[] = {
        {"inside, the upper strip", 4.0f, 40.0f, true, false},
        {"outside, the lower strip", picture.GetHeight() - 4.0f, -30.0f, false, true},
        {"both, the passband between", picture.GetHeight() / 2.0f, 25.0f, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from cleared PBT, and the redraw plus the dropped capture leave only
        // the drag's frames to check.
        clear_pbt(state);
        ui.frames(state, 2);
        radio.frames();
        const ImVec2 from(picture.GetCenter().x, picture.Min.y + c.y);
        drag(from, ImVec2(from.x + c.moved, from.y));
        const auto frames = radio.frames();
        const auto inner = of(frames, Control::PbtInner);
        const auto outer = of(frames, Control::PbtOuter);
        // A strip that is not hit must send nothing, and a strip that is hit must send at least
        // one frame.
        EXPECT_EQ(inner.empty(), !c.inner);
        EXPECT_EQ(outer.empty(), !c.outer);
        EXPECT_EQ(inner.size() + outer.size(), frames.size()) << "nothing else is sent";
        if (c.inner) {
            // Frames sent during the drag may carry intermediate levels; only the last one must
            // hold the final level.
            EXPECT_EQ(inner.back(), set_frame(Control::PbtInner, expected_raw(c.moved)));
        }
        if (c.outer) {
            EXPECT_EQ(outer.back(), set_frame(Control::PbtOuter, expected_raw(c.moved)));
        }
    }
    // "CENTRE" puts both back to 128.
    ASSERT_TRUE(ui.click_exact("CENTRE##pbt_clear", state));
    // One frame per strip, inner first, then outer.
    EXPECT_THAT(radio.frames(), ElementsAre(frame("14 07 01 28"), frame("14 08 01 28")));
    EXPECT_EQ(state.controls.pbt_inner, 128);
}

TEST_F(OperatorPanels, FmHasNoPbtAndItsButtonsSendNothing) {
    state.mode = state.mode_a = OperatingMode::Fm;
    ui.frames(state, 2);
    EXPECT_TRUE(ui.find_exact("FIL1 15k###fil1")) << "FM's fixed widths beside its filters";
    const ImRect picture = rect_of("##passband");
    // The drag's frames are not read here; they are checked together with the four clicks below,
    // and all of them must be empty.
    drag(picture.GetCenter(), ImVec2(picture.GetCenter().x + 40.0f, picture.GetCenter().y));
    // Each button must still be found and clickable in FM; ASSERT stops at the first one that is
    // missing.
    for (const char *label : {"CENTRE##pbt_clear", "SHARP###filter_shape", "MN##manual_notch", "‹##width_narrower"})
        ASSERT_TRUE(ui.click_exact(label, state)) << label;
    EXPECT_THAT(radio.frames(), IsEmpty());
    // The auto notch works in FM.
    ASSERT_TRUE(ui.click_exact("AN##auto_notch", state));
    EXPECT_THAT(radio.frames(), ElementsAre(frame("16 41 01")));
}

TEST_F(OperatorPanels, WidthShapeAndNotchButtonsSendTheirFrames) {
    struct Case {
        const char *label;
        std::vector<std::string> sent;
    };
    // The cases run in order on one state, so each click sees the effect of the ones before it:
    // the second AN turns the auto notch off again, and the FIL2 click leaves FIL2 selected for
    // the check after the loop.
    const Case cases[] = {
        {"›##width_wider", {frame("1A 03 35")}}, // USB FIL1: 3000 -> 3100 Hz
        {"‹##width_narrower", {frame("1A 03 34")}},
        {"SHARP###filter_shape", {frame("16 56 01")}},
        {"SOFT###filter_shape", {frame("16 56 00")}},
        {"MN##manual_notch", {frame("16 48 01")}},
        {"WIDE###notch_width", {frame("16 57 01")}},
        {"MID###notch_width", {frame("16 57 02")}},
        {"AN##auto_notch", {frame("16 48 00"), frame("16 41 01")}}, // one notch at a time
        {"AN##auto_notch", {frame("16 41 00")}},
        {"FIL2 2.4k###fil2", {frame("06 01 02"), frame("1A 06 00 00")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(ui.click_exact(c.label, state));
        EXPECT_EQ(radio.frames(), c.sent);
        // Two frames between clicks let the panel redraw with the new state before the next label
        // is looked up.
        ui.frames(state, 2);
    }
    ASSERT_TRUE(ui.click_exact("›##width_wider", state)); // FIL2 now: 2.4 -> 2.5 kHz
    // One more frame, so the label shows the new width.
    ui.frame(state);
    EXPECT_TRUE(ui.find_exact("FIL2 2.5k###fil2")) << "the width set shows beside its filter";
}

TEST_F(OperatorPanels, TheNotchMarkDraggedOnTheSpectrumSendsItsPosition) {
    // A bounded channel hands one scope line to the state; the panel picks it up during the frames
    // below.
    auto [sender, receiver] = make_bounded_channel<ScopeLine>(scope_line_queue_capacity);
    state.scope_line_receiver = std::move(receiver);
    // The line spans 14.050 to 14.100 MHz, 50 kHz in all, and every point gets the same value,
    // giving a flat trace.
    ScopeLine line{14'050'000, 14'100'000, ScopeMode::Centre, false, {}};
    line.points.fill(30);
    sender.send(line);
    // The mark is only looked up with the manual notch on.
    state.controls.manual_notch = true;
    ui.frames(state, 3);
    const ImRect spectrum = rect_of("##spectrum");
    const ImRect mark = rect_of("##notch_mark");
    // USB, 3 kHz: the middle of the passband, 14.0755 MHz, at position 128.
    const double expected_x = (14'075'500.0 - 14'050'000.0) / 50'000.0 * spectrum.GetWidth();
    EXPECT_NEAR(mark.GetCenter().x - spectrum.Min.x, expected_x, 1.0);
    EXPECT_TRUE(ui.find("NOTCH"));
    radio.frames();
    const ImVec2 from = mark.GetCenter();
    const ImVec2 to(from.x + 12.0f, from.y);
    drag(from, to);
    const auto frames = radio.frames();
    ASSERT_FALSE(frames.empty());
    // The release point is turned back into hertz over the same span, then notch_raw_at gives the
    // position for that frequency in USB with a 3 kHz filter.
    const double hz = scope_frequency_at({14'050'000, 14'100'000}, to.x - spectrum.Min.x, spectrum.GetWidth());
    // Where the pointer let go, give or take the rounding of a point.
    EXPECT_NEAR(state.controls.notch_position, notch_raw_at(state.frequency, OperatingMode::Usb, 3000, hz), 1);
    // A drag to the right of the centre position, 128, must give a higher value.
    EXPECT_GT(state.controls.notch_position, 128);
    EXPECT_EQ(frames.back(), set_frame(Control::NotchPosition, state.controls.notch_position));
    EXPECT_EQ(of(frames, Control::NotchPosition).size(), frames.size()) << "the drag tunes nothing";
    // The dial stays at 14.074 MHz, because the drag moves only the notch.
    EXPECT_EQ(state.frequency, 14'074'000u);
}

TEST_F(OperatorPanels, RitSwitchesTheWheelAndClear) {
    ASSERT_TRUE(ui.click_exact("RIT##rit", state));
    ASSERT_TRUE(ui.click_exact("ΔTX##delta_tx", state));
    ASSERT_TRUE(ui.click_exact("›##rit_up", state));
    // The wheel acts only while the pointer is over the offset box, so the pointer is moved there
    // and a frame drawn before any wheel step.
    ui.move_mouse(rect_of("##rit_offset").GetCenter(), state);
    ui.frame(state);
    // Offsets step by 10 Hz: +10 from the up button, then 20, 10 and 0 Hz from these three wheel
    // steps, -10 Hz from the next one, and 0 after CLR, with one frame sent for each.
    ui.wheel(1.0f, state);
    ui.wheel(-1.0f, state);
    ui.wheel(-1.0f, state);
    EXPECT_TRUE(state.rit_hovered);
    EXPECT_EQ(state.controls.rit_offset, 0);
    ui.wheel(-1.0f, state);
    EXPECT_TRUE(ui.find("-0.010 kHz")) << "the offset as the box shows it";
    ASSERT_TRUE(ui.click_exact("CLR##rit_clear", state));
    ui.frame(state);
    EXPECT_THAT(radio.frames(), ElementsAre(frame("21 01 01"), frame("21 02 01"), frame("21 00 10 00 00"),
                                            frame("21 00 20 00 00"), frame("21 00 10 00 00"), frame("21 00 00 00 00"),
                                            frame("21 00 10 00 01"), frame("21 00 00 00 00")));
    EXPECT_TRUE(ui.find("RIT ΔTX +0.000")) << "the display says both are on";
    // This button opens the operator window by setting show_operator.
    ASSERT_TRUE(ui.click("CW, VOX & DSP", state));
    EXPECT_TRUE(state.show_operator);
}

class CwWindow : public OperatorPanels {
  protected:
    // Opens the operator window in CW with break-in at 1 and a call sign set, draws three frames
    // and drops what they sent, so every test starts with an empty capture.
    CwWindow() {
        state.show_operator = true;
        state.mode = state.mode_a = OperatingMode::Cw;
        state.controls.break_in = 1;
        state.cw.my_call = "F4ABC";
        ui.frames(state, 3);
        radio.frames();
    }
    static constexpr int kF1 = 290; // as the window shell numbers the function keys
};

TEST_F(CwWindow, TheLineSendsOnEnterAndItsSpacesNeverKey) {
    // Clicking the line must give it the keyboard, which ImGui reports as WantTextInput.
    ASSERT_TRUE(ui.click("##cw_text", state));
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    // A space typed in the line, as the keyboard gives it: the key and its character.
    for (const char *part : {"cq", " ", "test"}) {
        // Only the space part holds the space key down while its character is typed, the way a
        // real keyboard delivers it.
        if (std::string(part) == " ") ui.key_down(ImGuiKey_Space, true);
        ui.type_text(part, state);
        ui.key_down(ImGuiKey_Space, false);
        ui.frame(state);
    }
    EXPECT_EQ(state.cw.text, "CQ TEST") << "upper case, as the radio keys it";
    ui.type_text("é&", state); // nothing the radio cannot key gets in
    EXPECT_EQ(state.cw.text, "CQ TEST");
    // Enter, and the space bar pressed in the very next frame, before ImGui gives the line the keyboard back.
    ui.key_down(ImGuiKey_Enter, true);
    ui.frame(state);
    ui.key_down(ImGuiKey_Enter, false);
    ui.key_down(ImGuiKey_Space, true);
    ui.frame(state);
    // Even in the frame where Enter has just been handled, the space must not key the transmitter.
    EXPECT_FALSE(state.transmitter.commanded());
    ui.key_down(ImGuiKey_Space, false);
    ui.frames(state, 2);
    EXPECT_FALSE(state.transmitter.commanded());
    // The whole line goes out in a single frame.
    EXPECT_THAT(radio.frames(), ElementsAre(frame("17 43 51 20 54 45 53 54")));
    // Once the line is sent it is emptied, and the window reports what was sent.
    EXPECT_TRUE(state.cw.text.empty());
    EXPECT_TRUE(ui.find("Envoyé : CQ TEST"));
    // The line has the keyboard again: a space is a character, not the transmitter.
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    ui.key_down(ImGuiKey_Space, true);
    ui.type_text(" ", state);
    ui.key_down(ImGuiKey_Space, false);
    ui.frame(state);
    EXPECT_FALSE(state.transmitter.commanded());
    EXPECT_THAT(radio.frames(), IsEmpty());
    EXPECT_EQ(state.cw.text, " ");
    ASSERT_TRUE(ui.click_exact("Stop##cw_stop", state));
    // Stop sends its own frame, separate from any text.
    EXPECT_THAT(radio.frames(), ElementsAre(frame("17 FF")));
}

TEST_F(CwWindow, MacrosGoFromTheirButtonsAndFunctionKeysInCwOnly) {
    ASSERT_TRUE(ui.click_exact("F2 QRZ?###macro1", state));
    EXPECT_THAT(radio.frames(), ElementsAre(frame("17 51 52 5A 3F 20 44 45 20 46 34 41 42 43 20 4B")));
    ui.tap_key(kF1 + 5, state); // F6: AGN?
    EXPECT_THAT(radio.frames(), ElementsAre(frame("17 41 47 4E 3F")));
    // Outside CW nothing goes, and the window says why.
    state.mode = state.mode_a = OperatingMode::Usb;
    ui.tap_key(kF1, state);
    // An extra frame, so the explanation gets drawn.
    ui.frame(state);
    EXPECT_THAT(radio.frames(), IsEmpty());
    EXPECT_TRUE(ui.find("Passez en CW pour envoyer du texte (le transceiver n'émet du texte qu'en CW)."));
}

TEST_F(CwWindow, TheKeyerAndTransmitControlsSendTheirFrames) {
    // The break-in choices, then a click three quarters along the pitch's track: 191 = 750 Hz.
    ASSERT_TRUE(ui.click_exact("FULL##bk_full", state));
    const ImRect pitch = rect_of("Tonalité CW (pitch)");
    ui.click_at(ImVec2(pitch.Min.x + 0.75f * pitch.GetWidth(), pitch.GetCenter().y), state);
    // Both frames come in one capture: the break-in choice first, then the pitch.
    EXPECT_THAT(radio.frames(), ElementsAre(frame("16 47 02"), frame("14 09 01 91")));
    EXPECT_EQ(cw_pitch_hz(state.controls.cw_pitch), 750);
    // Requests the second tab (index 1), which the frames drawn next switch to.
    state.operator_tab_request = 1;
    ui.frames(state, 2);
    ASSERT_TRUE(ui.click_exact("MONITEUR##monitor", state));
    ASSERT_TRUE(ui.click_exact("VOX##vox", state));     // none in CW
    ASSERT_TRUE(ui.click_exact("NAR##tbw_nar", state)); // SSB only
    EXPECT_THAT(radio.frames(), ElementsAre(frame("16 45 01")));
    // In LSB the same two buttons now send, followed by the VOX delay.
    state.mode = state.mode_a = OperatingMode::Lsb;
    ui.frames(state, 2);
    ASSERT_TRUE(ui.click_exact("VOX##vox", state));
    ASSERT_TRUE(ui.click_exact("NAR##tbw_nar", state));
    ASSERT_TRUE(ui.click("Délai VOX", state)); // the middle of 0..2.0 s
    EXPECT_THAT(radio.frames(), ElementsAre(frame("16 46 01"), frame("16 58 02"), frame("1A 05 01 91 10")));
    // Third tab, index 2.
    state.operator_tab_request = 2;
    ui.frames(state, 2);
    ASSERT_TRUE(ui.click_exact("IP+##ip_plus", state));
    ASSERT_TRUE(ui.click("Profondeur NB", state));
    EXPECT_THAT(radio.frames(), ElementsAre(frame("16 65 01"), frame("1A 05 01 89 05")));
    // Fermer is looked up inside the window titled Réglages CW, so the close button of this window
    // is the one clicked.
    ASSERT_TRUE(ui.click("Fermer", state, "Réglages CW"));
    EXPECT_FALSE(state.show_operator);
}

// At the smallest window every column still ends above the scope's header, and no control of the new
// cards lies over another.
TEST(OperatorLayout, TheSmallestWindowHoldsTheNewCardsWithoutOverlap) {
    TempWorkDir dir;
    struct Case {
        const char *name;
        // Changes the fresh state before the first frame is drawn.
        void (*setup)(AppState &);
    };
    const Case cases[] = {
        {"fresh", [](AppState &) {}},
        {"CW, manual notch, RIT and delta TX",
         [](AppState &s) {
             s.mode = s.mode_a = OperatingMode::Cw;
             s.controls.manual_notch = true;
             s.controls.rit = s.controls.delta_tx = true;
             s.controls.rit_offset = -9999;
         }},
        {"FM", [](AppState &s) { s.mode = s.mode_a = OperatingMode::Fm; }},
        // Transmitting, the four meters make the middle column taller: the columns still end above the scope.
        {"transmitting", [](AppState &s) { (void)s.transmitter.hold(operator_holder, Clock::now()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppState state;
        c.setup(state);
        // 950 by 600 is the window size this test treats as the smallest.
        UiHarness ui(ImVec2(950, 600));
        ui.frames(state, 3);
        const auto scope = ui.find("##scope");
        ASSERT_TRUE(scope);
        ASSERT_TRUE(ui.find("SCOPE")) << "the scope keeps its header";
        std::vector<ui_items::Item> controls;
        for (const char *label : {"‹##width_narrower",
                                  "›##width_wider",
                                  "##passband",
                                  "CENTRE##pbt_clear",
                                  "SHARP###filter_shape",
                                  "AN##auto_notch",
                                  "MN##manual_notch",
                                  "WIDE###notch_width",
                                  "RIT##rit",
                                  "ΔTX##delta_tx",
                                  "‹##rit_down",
                                  "##rit_offset",
                                  "›##rit_up",
                                  "CLR##rit_clear",
                                  "CW, VOX & DSP",
                                  "FIL1 3k###fil1",
                                  "FIL2 2.4k###fil2",
                                  "FIL3 1.8k###fil3",
                                  "REGLAGES GAINS & PUISSANCE",
                                  "transmit"}) {
            std::string wanted = label;
            // The transmit button's label follows the transmitter, so the wanted label is chosen
            // from commanded().
            if (wanted == "transmit")
                wanted = state.transmitter.commanded() ? "TX ACTIF##transmit" : "RX ACTIF##transmit";
            // CW and FM (cases 1 and 2) show other filter widths, so the FIL labels are skipped
            // there; the cases are told apart by comparing their setup pointers.
            if ((c.setup == cases[1].setup || c.setup == cases[2].setup) && wanted.rfind("FIL", 0) == 0)
                continue; // other widths there
            const auto item = ui.find_exact(wanted);
            ASSERT_TRUE(item) << wanted;
            // Every control must end above the scope's top edge and within the 950-point width.
            EXPECT_LE(item->rect.Max.y, scope->rect.Min.y) << wanted;
            EXPECT_LE(item->rect.Max.x, 950.0f) << wanted;
            controls.push_back(*item);
        }
        // Each pair is checked once: n controls give n(n-1)/2 checks, which is 190 for all 20 and
        // 136 for the 17 left in CW and FM.
        for (std::size_t i = 0; i < controls.size(); ++i)
            for (std::size_t j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(controls[i].rect.Overlaps(controls[j].rect))
                    << controls[i].label << " over " << controls[j].label;
    }
}

} // namespace
} // namespace korvane::testing
