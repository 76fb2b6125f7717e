// The VFO column, reception and transmit controls, levels window and meters in headless frames: widgets
// found by label, pointer and keys injected, frames read from a recording command channel.

#include <cfloat>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panels.hpp"
#include "imgui_internal.h"
#include "support/recording_radio.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_harness.hpp"

namespace korvane::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The frames the tests expect when the transmitter keys and unkeys. Clicking RX ACTIF sends kOn,
// and clicking TX ACTIF while the transmitter is held sends kOff.
const std::string kOn = frame("1C 00 01");
const std::string kOff = frame("1C 00 00");

// Members are initialised in declaration order: the temporary directory first, then the state,
// then the recording radio built on that state, then the harness. The constructor's two frames run
// after all four exist.
class Panels : public ::testing::Test {
  protected:
    Panels() {
        state.last_local_change = Clock::now() - std::chrono::seconds(10);
        ui.frames(state, 2);
    }
    // For a missing item it fails the test and returns (-1, -1), so a move that follows lands off
    // the window instead of reading an empty optional.
    ImVec2 centre_of(const std::string &label) {
        const auto item = ui.find(label);
        EXPECT_TRUE(item) << label;
        return item ? item->rect.GetCenter() : ImVec2(-1, -1);
    }
    // The pointer rests over the VFO column (on the knob), without pressing.
    void hover_vfo_column() { ui.move_mouse(centre_of("##knob"), state); }

    TempWorkDir dir;
    AppState state;
    RecordingRadio radio{state};
    UiHarness ui;
};

TEST_F(Panels, EachButtonSendsItsFrames) {
    struct Case {
        const char *label;
        void (*setup)(AppState &);
        std::vector<std::string> sent;
    };
    const auto none = [](AppState &) {};
    const std::vector<Case> cases = {
        {"A / B", none, {frame("07 B0")}},
        {"A = B", none, {frame("07 A0")}},
        {"SPLIT", none, {frame("0F 01")}},
        {"LSB", none, {frame("06 00 01"), frame("1A 06 00 00")}},
        {"FM", [](AppState &s) { s.filter = 2; }, {frame("06 05 02"), frame("1A 06 00 00")}},
        {"USB", none, {frame("06 01 01"), frame("1A 06 00 00")}}, // the active mode is sent again
        {"DATA (D)", none, {frame("1A 06 01 01")}},
        {"FIL3 1.8k", none, {frame("06 01 03"), frame("1A 06 00 00")}},
        {"AMP1", [](AppState &s) { s.preamp = 1; }, {frame("16 02 01")}},
        {"OFF", none, {frame("16 02 00")}},
        {"SLOW", none, {frame("16 12 03")}},
        {"ATT 20dB", none, {frame("11 20")}},
        {"ATT 20dB", [](AppState &s) { s.attenuator = true; }, {frame("11 00")}},
        {"TUNER INT.", none, {frame("1C 01 01")}},
        {"NOISE BLANKER", none, {frame("16 22 01")}},
        {"NOISE REDUCTION", none, {frame("16 40 01")}},
        {"RX ACTIF", none, {kOn}},
        {"TX ACTIF", [](AppState &s) { (void)s.transmitter.hold(operator_holder, Clock::now()); }, {kOff}},
        {"LOCK\nOFF", none, {}},
        {"30m", none, {frame("05 00 00 10 10 00"), frame("06 03 01"), frame("1A 06 00 00")}},
        {"Activer", none, {frame("07 01")}}, // VFO B's button: A is active
    };
    // Each row applies its setup, empties the recording, clicks, and compares only what that click
    // sent. The reset block then returns to VFO A on 14.074 MHz, USB, filter 1, no data mode, with
    // the transmitter released and unlocked, so no row leaks into the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        c.setup(state);
        ui.frames(state, 2);
        radio.frames();
        ASSERT_TRUE(ui.click(c.label, state));
        EXPECT_EQ(radio.frames(), c.sent);
        // Back to a known state for the next row.
        (void)state.transmitter.release_all();
        state.tx_lock = false;
        state.active_vfo = 0;
        state.frequency = state.frequency_a = 14'074'000;
        state.mode = state.mode_a = OperatingMode::Usb;
        state.filter = state.filter_a = 1;
        state.is_data_mode = state.is_data_mode_a = false;
        ui.frames(state, 2);
        radio.frames();
    }
}

TEST_F(Panels, ControlsWhileDisconnectedChangeTheDisplayAndSendNothing) {
    state.connected = false;
    // While disconnected each control still changes the state. 40m sets 7.1 MHz and the band's
    // mode, replacing the FM chosen just before.
    for (const char *label : {"RX ACTIF", "ATT 20dB", "FM", "SPLIT", "40m"}) {
        SCOPED_TRACE(label);
        ASSERT_TRUE(ui.click(label, state));
    }
    EXPECT_TRUE(state.transmitter.commanded());
    EXPECT_TRUE(state.attenuator);
    EXPECT_TRUE(state.split_active);
    EXPECT_EQ(state.frequency, 7'100'000u);
    EXPECT_EQ(state.mode, OperatingMode::Lsb); // the band's mode after FM
    EXPECT_TRUE(ui.find("TX ACTIF"));
    EXPECT_THAT(radio.frames(), IsEmpty());
}

TEST_F(Panels, DigitClicksSetTheStep) {
    struct Case {
        int digit;
        std::uint64_t step;
    };
    // Digits are indexed from the left: 7 gives a 1 Hz step, 4 gives 1 kHz and 0 gives 10 MHz, so
    // digit i stands for 10^(7-i) Hz.
    for (const Case c : {Case{7, 1}, Case{4, 1'000}, Case{0, 10'000'000}}) {
        SCOPED_TRACE(c.digit);
        ASSERT_TRUE(ui.click("##digit" + std::to_string(c.digit), state));
        EXPECT_EQ(state.vfo_step, c.step);
    }
    // From the first digit: Up and Down tune by 10 MHz, Left and Right keep the step.
    state.frequency = state.frequency_a = 14'074'000;
    hover_vfo_column();
    ui.tap_key(ImGuiKey_UpArrow, state);
    // 14'074'000 + 10'000'000 = 24'074'000. Two Down presses later take off 20 MHz, leaving
    // 4'074'000.
    EXPECT_EQ(state.frequency, 24'074'000u);
    ui.tap_key(ImGuiKey_LeftArrow, state);
    ui.tap_key(ImGuiKey_RightArrow, state);
    EXPECT_EQ(state.vfo_step, 10'000'000u);
    ui.tap_key(ImGuiKey_DownArrow, state);
    ui.tap_key(ImGuiKey_DownArrow, state);
    EXPECT_EQ(state.frequency, 4'074'000u);
}

TEST_F(Panels, WheelAndArrowsOnlyOverTheColumn) {
    state.vfo_step = 100;
    state.frequency = state.frequency_a = 7'100'000;
    // With the pointer over the levels panel's header, neither the wheel nor the arrow keys tune,
    // and the column does not count as hovered.
    ui.move_mouse(centre_of("REGLAGES GAINS & PUISSANCE"), state);
    ui.wheel(1.0f, state);
    ui.tap_key(ImGuiKey_UpArrow, state);
    EXPECT_EQ(state.frequency, 7'100'000u);
    EXPECT_FALSE(state.vfo_hovered);

    hover_vfo_column();
    EXPECT_TRUE(state.vfo_hovered);
    ui.wheel(3.0f, state); // several notches in one frame: one step
    EXPECT_EQ(state.frequency, 7'100'100u);
    ui.wheel(-1.0f, state);
    ui.wheel(-1.0f, state);
    // Two single notches in separate frames make two steps: 7'100'100 - 200 = 7'099'900.
    EXPECT_EQ(state.frequency, 7'099'900u);
    ui.tap_key(ImGuiKey_LeftArrow, state);
    // Left moves the step one digit up, from 100 to 1'000. Up then adds 1'000: 7'099'900 + 1'000 =
    // 7'100'900.
    EXPECT_EQ(state.vfo_step, 1'000u);
    ui.tap_key(ImGuiKey_UpArrow, state);
    EXPECT_EQ(state.frequency, 7'100'900u);
    // The counting redraw keeps the last delay it was asked for, and a tuning key asks for 150 ms.
    EXPECT_EQ(static_cast<CountingRedraw &>(*state.redraw).last_delay_ms, 150);
}

TEST_F(Panels, WheelOverTheColumnTunesInsteadOfScrolling) {
    UiHarness low(ImVec2(1200, 420)); // the columns are taller than the window: the central area scrolls
    state.vfo_step = 100;
    state.frequency = state.frequency_a = 7'100'000;
    low.frames(state, 2);
    low.move_mouse(low.find("##knob")->rect.GetCenter(), state);
    low.frame(state); // the pointer has rested there for a frame, as any movement gives
    low.wheel(-1.0f, state);
    low.frame(state);
    EXPECT_EQ(state.frequency, 7'099'900u);
    const ImGuiWindow *central = nullptr;
    // The central area itself, not one of the scroll areas nested in it.
    for (const ImGuiWindow *w : GImGui->Windows)
        if (w->ParentWindow != nullptr && std::string(w->ParentWindow->Name) == "##main_window" &&
            std::string(w->Name).find("##central_area") != std::string::npos)
            central = w;
    ASSERT_NE(central, nullptr);
    EXPECT_GT(central->ScrollMax.y, 0.0f);
    // The wheel tuned by one step and left the central area's scroll at zero, although that area
    // can scroll.
    EXPECT_EQ(central->Scroll.y, 0.0f);
    // Elsewhere the wheel scrolls as usual.
    low.move_mouse(low.find("NOISE BLANKER")->rect.GetCenter(), state);
    low.frame(state);
    low.wheel(-1.0f, state);
    low.frame(state);
    EXPECT_GT(central->Scroll.y, 0.0f);
}

TEST_F(Panels, ArrowsWaitWhileATextFieldHasFocusButTheWheelTunes) {
    state.vfo_step = 100;
    state.frequency = state.frequency_a = 7'100'000;
    state.show_comm_settings = true;
    state.connected = false; // the port field takes input only while disconnected
    ui.frames(state, 2);
    // Out of the column's way.
    ImGui::SetWindowPos("Paramètres de Communication", ImVec2(900, 400));
    ui.frames(state, 2);
    ASSERT_TRUE(ui.click("##port_manual", state));
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    hover_vfo_column();
    ASSERT_TRUE(state.vfo_hovered);
    // While the port field has text focus, the arrow keys leave both the frequency and the step
    // alone. The wheel still tunes by one step.
    ui.tap_key(ImGuiKey_UpArrow, state);
    ui.tap_key(ImGuiKey_LeftArrow, state);
    EXPECT_EQ(state.frequency, 7'100'000u);
    EXPECT_EQ(state.vfo_step, 100u);
    ui.wheel(1.0f, state);
    EXPECT_EQ(state.frequency, 7'100'100u);
    // Nor does a space typed into the field key the transmitter.
    ui.tap_key(ImGuiKey_Space, state);
    EXPECT_FALSE(state.transmitter.commanded());
}

TEST_F(Panels, TheKnobAndTheDigitsShowTheHand) {
    for (const char *label : {"##knob", "##digit3"}) {
        ui.move_mouse(centre_of(label), state);
        EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand) << label;
    }
}

TEST_F(Panels, KnobDragTunesEveryFivePoints) {
    state.vfo_step = 1'000;
    state.frequency = state.frequency_a = 7'100'000;
    const ImVec2 c = centre_of("##knob");
    ui.move_mouse(c, state);
    ui.io().MouseDown[0] = true;
    ui.frame(state);
    ui.move_mouse(ImVec2(c.x + 12, c.y), state); // 12 px in one frame: two steps, 2 px kept
    EXPECT_EQ(state.frequency, 7'102'000u);
    // The 2 px kept plus 3 more make 5, giving one step: 7'103'000.
    ui.move_mouse(ImVec2(c.x + 15, c.y), state);
    EXPECT_EQ(state.frequency, 7'103'000u);
    ui.move_mouse(ImVec2(c.x + 20, c.y + 5), state); // diagonal: d = 0
    EXPECT_EQ(state.frequency, 7'103'000u);
    ui.io().MouseDown[0] = false;
    ui.frame(state);
    // Releasing the button clears the remainder, so the next drag starts from zero.
    EXPECT_FLOAT_EQ(state.knob_drag_rest, 0.0f);
    // One frame is sent per move that changed the frequency, not one per step: the 12 px move made
    // two steps but sent a single frame.
    EXPECT_EQ(radio.frames().size(), 2u);
}

TEST_F(Panels, SpaceBarKeysWhileHeldAndUnkeysWhereverItIsReleased) {
    struct Case {
        const char *name;
        void (*between)(UiHarness &, AppState &); // what happens while the key is held
        std::vector<std::string> sent;
    };
    const std::vector<Case> cases = {
        {"released over the window", [](UiHarness &, AppState &) {}, {kOn, kOff}},
        {"released after the pointer left",
         [](UiHarness &h, AppState &s) { h.move_mouse(ImVec2(-FLT_MAX, -FLT_MAX), s); },
         {kOn, kOff}},
        {"window lost focus",
         [](UiHarness &h, AppState &s) {
             h.io().AddFocusEvent(false);
             h.frame(s);
         },
         {kOn, kOff}},
        {"stale report between press and release",
         [](UiHarness &h, AppState &s) {
             auto [reports, receiver] = make_channel<RadioReport>();
             s.report_receiver = std::move(receiver);
             // The report carries an order one below the transmitter's last, so it comes from
             // before the key-down. The frames sent must still be one kOn followed by one kOff.
             reports.send(report::Transmitting{false, s.transmitter.last_order() - 1});
             h.frame(s);
             s.report_receiver.reset();
         },
         {kOn, kOff}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer is placed inside the window before space is pressed, so every case starts
        // from the same place.
        ui.move_mouse(ImVec2(600, 700), state);
        ui.key_down(ImGuiKey_Space, true);
        ui.frames(state, 3);
        EXPECT_TRUE(state.transmitter.commanded());
        c.between(ui, state);
        ui.key_down(ImGuiKey_Space, false);
        ui.frames(state, 2);
        EXPECT_FALSE(state.transmitter.commanded());
        EXPECT_EQ(radio.frames(), c.sent);
    }
}

TEST_F(Panels, TxLockLatchesTheSpaceBar) {
    ASSERT_TRUE(ui.click("LOCK\nOFF", state));
    EXPECT_TRUE(state.tx_lock);
    ui.frame(state); // the click is taken after the button was drawn
    EXPECT_TRUE(ui.find("LOCK\nON"));
    ui.move_mouse(ImVec2(600, 700), state);
    // With the lock on, one tap of space keys the transmitter and the next tap unkeys it, instead
    // of keying only while the key is held.
    ui.tap_key(ImGuiKey_Space, state);
    EXPECT_TRUE(state.transmitter.commanded());
    ui.frame(state);
    EXPECT_TRUE(ui.find("TX ACTIF"));
    ui.tap_key(ImGuiKey_Space, state);
    EXPECT_FALSE(state.transmitter.commanded());
    EXPECT_THAT(radio.frames(), ElementsAre(kOn, kOff));
}

TEST_F(Panels, SliderClicksAndDragsSendOneCommandPerValue) {
    state.show_levels = true;
    ui.frames(state, 3);
    const auto af = ui.find("Volume / AF Gain", "Réglages");
    ASSERT_TRUE(af);
    // A click at the centre sets 128 and sends one frame. Clicking the same spot again sends
    // nothing, because the value does not change.
    ui.click_at(af->rect.GetCenter(), state);
    EXPECT_EQ(state.af_gain, 128);
    EXPECT_THAT(radio.frames(), ElementsAre(frame("14 01 01 28")));
    ui.click_at(af->rect.GetCenter(), state);
    EXPECT_THAT(radio.frames(), IsEmpty());

    const auto power = ui.find("Puissance Émission RF", "Réglages");
    ASSERT_TRUE(power);
    state.rf_power = 128;
    const float y = power->rect.GetCenter().y;
    ui.move_mouse(ImVec2(power->rect.Min.x, y), state);
    ui.io().MouseDown[0] = true;
    // Drags one pixel per frame from the left edge to 20 px past the right edge. The value runs
    // from 0 up to 255 and stays at 255 beyond the edge, and each new value sends exactly one
    // command.
    for (float x = power->rect.Min.x; x <= power->rect.Max.x + 20; x += 1.0f)
        ui.move_mouse(ImVec2(x, y), state);
    ui.io().MouseDown[0] = false;
    ui.frame(state);
    const std::vector<RadioCommand> sent = radio.commands();
    ASSERT_FALSE(sent.empty());
    int previous = -1;
    for (const RadioCommand &command : sent) {
        const auto *level = std::get_if<cmd::SetRfPower>(&command);
        ASSERT_NE(level, nullptr);
        EXPECT_NE(level->level, previous); // one command per distinct value
        previous = level->level;
    }
    EXPECT_EQ(std::get<cmd::SetRfPower>(sent.front()).level, 0);
    EXPECT_EQ(std::get<cmd::SetRfPower>(sent.back()).level, 255);
    EXPECT_EQ(state.rf_power, 255);

    ASSERT_TRUE(ui.click("Fermer", state, "Réglages"));
    EXPECT_FALSE(state.show_levels);
}

TEST_F(Panels, MetersFollowTransmitting) {
    const auto shown = [&] {
        std::vector<std::string> meters;
        for (const char *label : {"Indicateur Signal (S-Meter / RX)", "Puissance Émission (PO)",
                                  "Rapport d'Ondes Stationnaires (SWR)", "Contrôle ALC", "Taux de Compression (COMP)"})
            if (ui.find(label)) meters.emplace_back(label);
        return meters;
    };
    EXPECT_THAT(shown(), ElementsAre("Indicateur Signal (S-Meter / RX)"));
    // Keying the transmitter replaces the S-meter with the four transmit meters, in this order.
    ASSERT_TRUE(ui.click("RX ACTIF", state));
    EXPECT_THAT(shown(), ElementsAre("Puissance Émission (PO)", "Rapport d'Ondes Stationnaires (SWR)", "Contrôle ALC",
                                     "Taux de Compression (COMP)"));
}

TEST_F(Panels, BandButtonsTuneTheirFrequencyAndMode) {
    struct Case {
        const char *label;
        std::uint64_t hz;
        OperatingMode mode;
    };
    const Case cases[] = {{"CB C19", 27'185'000, OperatingMode::Am},
                          {"SSTV", 27'700'000, OperatingMode::Usb},
                          {"11m DX", 27'555'000, OperatingMode::Usb},
                          {"88m", 3'420'000, OperatingMode::Lsb},
                          {"160m", 1'840'000, OperatingMode::Lsb}};
    // With VFO B active, the band buttons tune B and the shared frequency, while VFO A stays on
    // 14.074 MHz.
    state.active_vfo = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(ui.click(c.label, state));
        EXPECT_EQ(state.frequency, c.hz);
        EXPECT_EQ(state.frequency_b, c.hz);
        EXPECT_EQ(state.mode_b, c.mode);
        EXPECT_EQ(state.frequency_a, 14'074'000u);
    }
}

TEST(ReceptionWidths, ThreeAndTwoToARow) {
    struct Case {
        float w;
        float three;
        float two;
    };
    // Exact widths expected from reception_widths. At 20 both widths are held at 10, and at 60 the
    // three-to-a-row width is also held at 10.
    for (const Case c : {Case{216, 48, 103}, Case{60, 10, 25}, Case{20, 10, 10}}) {
        SCOPED_TRACE(c.w);
        EXPECT_FLOAT_EQ(reception_widths(c.w).three, c.three);
        EXPECT_FLOAT_EQ(reception_widths(c.w).two, c.two);
    }
}

TEST(BandWidths, FiveThreeAndTwoToARow) {
    struct Case {
        float w;
        float five;
        float three;
        float two;
    };
    // In these cases no width drops below 10: at 40 the five and three widths are 10, and at 20
    // all three are.
    for (const Case c : {Case{300, 54.2f, 94.5f, 145.5f}, Case{40, 10, 10, 15.5f}, Case{20, 10, 10, 10}}) {
        SCOPED_TRACE(c.w);
        EXPECT_FLOAT_EQ(band_widths(c.w).five, c.five);
        EXPECT_FLOAT_EQ(band_widths(c.w).three, c.three);
        EXPECT_FLOAT_EQ(band_widths(c.w).two, c.two);
    }
}

TEST_F(Panels, LongPortNameStopsBeforeTheConnectButton) {
    state.connected = false;
    state.port_name = "/dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_IC-7300_03001234-if00";
    UiHarness narrow(ImVec2(950, 600));
    narrow.frames(state, 2);
    const auto status = narrow.find("OFFLINE (Prêt sur " + state.port_name + ")");
    const auto button = narrow.find(" Connecter le Transceiver ");
    ASSERT_TRUE(status);
    ASSERT_TRUE(button);
    // The long port name is cut so the status text ends before the connect button's left edge, yet
    // it keeps some width.
    EXPECT_LE(status->rect.Max.x, button->rect.Min.x);
    EXPECT_GT(status->rect.GetWidth(), 0.0f);
}

// Cards inside cards (the VFO boxes sit in the VFO column's card): deep nesting draws every frame and
// keeps each card's draw buffers alive until the card ends.
TEST(Cards, NestDeeply) {
    UiHarness ui;
    AppState state;
    ui.frame(state);
    // After the harness's own frame, a frame is drawn by hand so that the cards can nest 40 deep
    // in a single window.
    ImGui::NewFrame();
    ImGui::Begin("cards");
    constexpr int kDepth = 40;
    for (int i = 0; i < kDepth; ++i) {
        // Each level is 10 px narrower than the one around it, from 600 down to 210 at the
        // deepest.
        begin_card(600.0f - static_cast<float>(i) * 10.0f);
        ImGui::Text("level %d", i);
    }
    for (int i = 0; i < kDepth; ++i)
        end_card();
    const ImDrawList *draw = ImGui::GetWindowDrawList();
    ImGui::End();
    ImGui::Render();
    // Each card's fill, border and text are in the merged list, and its commands cover exactly its indices.
    EXPECT_GT(draw->VtxBuffer.Size, kDepth * 8);
    unsigned indices = 0;
    for (const ImDrawCmd &command : draw->CmdBuffer)
        indices += command.ElemCount;
    // The element counts of all draw commands add up to the size of the index buffer, so no card's
    // indices are dropped or counted twice.
    EXPECT_EQ(indices, static_cast<unsigned>(draw->IdxBuffer.Size));
}

} // namespace
} // namespace korvane::testing
