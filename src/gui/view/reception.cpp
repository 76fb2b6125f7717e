/*
 * Draws the receive-settings panel and the transmit row with Dear ImGui, and turns each click into
 * a state change and a radio command. draw_reception_section lays out three rows of three choices
 * (filter, preamp, AGC) and two rows of on/off switches; all of them are sized by reception_widths
 * from the width still free in the window. draw_transmit_block draws the push-to-talk button with
 * a local TX lock beside it. Handlers run inside the draw pass as soon as panel_button reports a
 * click. Each block pushes 6 px horizontal and 0 px vertical item spacing and pops it at its end,
 * so vertical space comes only from explicit gaps.
 */
#include <algorithm>
#include <string>

#include "app/app_state.hpp"
#include "gui/view/fonts.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panel_button.hpp"
#include "gui/view/panels.hpp"
#include "imgui_internal.h"
#include "radio/control_texts.hpp"
#include "radio/operator_controls.hpp"
#include "radio/passband.hpp"
#include "radio/push_to_talk.hpp"
#include "radio/radio_control.hpp"
#include "radio/tuning.hpp"

namespace korvane {

namespace {
// Every row uses this height, so labels, choice buttons and switches line up.
constexpr float kRowHeight = 22.0f;

// Adds vertical space as an invisible item of the given height; it is needed because vertical item
// spacing is zero in these blocks.
void gap(float height) { ImGui::Dummy(ImVec2(0, height)); }

// A row label centred in its 54 x 22 box.
void row_label(const char *text) {
    // Takes the position before Dummy reserves the box, then draws the text at that position by
    // hand. For example, text 30 px wide starts 12 px in. Rounding keeps the glyphs on whole
    // pixels, and SameLine keeps the row's buttons beside the label.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(54, kRowHeight));
    const ImVec2 size = ImGui::CalcTextSize(text);
    ImGui::GetWindowDrawList()->AddText(
        ImVec2(IM_ROUND(pos.x + (54 - size.x) / 2), IM_ROUND(pos.y + (kRowHeight - size.y) / 2)),
        ImGui::GetColorU32(ImGuiCol_Text), text);
    ImGui::SameLine();
}

// One button of a choice_row: the text it shows, and the value that is compared with the current
// value to light it and then passed to the apply callback.
struct Choice {
    const char *label;
    std::uint8_t value;
};

// A row of three choices; a click, also on the lit one, applies it.
template <class Apply>
void choice_row(const char *label, const Choice (&choices)[3], std::uint8_t current, ImU32 colour, float width,
                Apply apply) {
    row_label(label);
    for (int i = 0; i < 3; ++i) {
        if (i > 0) ImGui::SameLine();
        if (panel_button(choices[i].label, current == choices[i].value, colour, width, kRowHeight))
            apply(choices[i].value);
    }
}

// A switch: the flag is inverted and sent.
template <class Command>
void switch_button(AppState &state, const char *label, bool AppState::*flag, ImU32 colour, float width) {
    // The local change is marked before the flag flips, so the command carries the new value.
    if (panel_button(label, state.*flag, colour, width, kRowHeight)) {
        mark_local_change(state);
        state.*flag = !(state.*flag);
        send_command(state, Command{state.*flag});
    }
}
} // namespace

// Gives the button width for three-choice rows (after the 54 px label and two 6 px gaps) and for
// two-switch rows (one 6 px gap), each less 2 px and never under 10. For w = 300, three = 234/3 -
// 2 = 76 and two = 294/2 - 2 = 145.
ReceptionWidths reception_widths(float w) {
    return {std::max((w - 54.0f - 12.0f) / 3.0f - 2.0f, 10.0f), std::max((w - 6.0f) / 2.0f - 2.0f, 10.0f)};
}

void draw_reception_section(AppState &state) {
    {
        ScopedFont bold(FontFace::Bold, kDefaultFontSize);
        ImGui::TextColored(rgb_vec(100, 200, 255), "%s", "FILTRES & RÉCEPTION");
    }
    gap(8);
    // Widths are taken from the space left each frame, so the rows follow the panel width.
    const ReceptionWidths widths = reception_widths(ImGui::GetContentRegionAvail().x);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 0));
    // Each filter with its width in this mode, as read from the radio: "FIL2 2.4k".
    std::string filter_labels[3];
    // Filters are numbered 1 to 3. The text after ### is the ImGui ID, so a button keeps its
    // identity when its width text changes.
    for (std::uint8_t n = 1; n <= 3; ++n)
        filter_labels[n - 1] = "FIL" + std::to_string(n) + " " +
                               short_width_text(filter_width_in_use(state.mode, n, state.controls.filter_widths)) +
                               "###fil" + std::to_string(n);
    // These pointers borrow the strings in filter_labels, which must stay alive until choice_row
    // below returns.
    const Choice filters[] = {
        {filter_labels[0].c_str(), 1}, {filter_labels[1].c_str(), 2}, {filter_labels[2].c_str(), 3}};
    choice_row("Filtre:", filters, state.filter, rgb(124, 77, 255), widths.three,
               [&](std::uint8_t n) { select_filter(state, n); });
    gap(6);
    constexpr Choice preamps[] = {{"OFF", 0}, {"AMP1", 1}, {"AMP2", 2}};
    choice_row("P.AMP:", preamps, state.preamp, rgb(255, 87, 34), widths.three, [&](std::uint8_t v) {
        mark_local_change(state);
        state.preamp = v;
        send_command(state, cmd::SetPreamp{v});
    });
    gap(6);
    constexpr Choice agcs[] = {{"FAST", 1}, {"MID", 2}, {"SLOW", 3}};
    choice_row("AGC:", agcs, state.agc, rgb(76, 175, 80), widths.three,
               [&](std::uint8_t v) { set_agc_speed(state, v); });
    gap(8);
    horizontal_separator(6);
    gap(8);
    // Each switch flips its own AppState flag through the member pointer and sends its command
    // type with the new value.
    switch_button<cmd::SetNoiseBlanker>(state, "NOISE BLANKER", &AppState::noise_blanker, rgb(0, 150, 136), widths.two);
    ImGui::SameLine();
    switch_button<cmd::SetNoiseReduction>(state, "NOISE REDUCTION", &AppState::noise_reduction, rgb(0, 150, 136),
                                          widths.two);
    gap(6);
    switch_button<cmd::SetAttenuator>(state, "ATT 20dB", &AppState::attenuator, rgb(233, 30, 99), widths.two);
    ImGui::SameLine();
    switch_button<cmd::SetTuner>(state, "TUNER INT.", &AppState::tuner, rgb(255, 193, 7), widths.two);
    ImGui::PopStyleVar();
}

void draw_transmit_block(AppState &state) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 0));
    // The TX button gets what is left after the 70 px lock button and one 6 px gap.
    const float width = ImGui::GetContentRegionAvail().x - 70.0f - 6.0f;
    // "TX (radio)": the radio transmits on its own PTT; the panel does not fight it.
    const OnAir air = on_air(state);
    const char *label = air == OnAir::Panel   ? "TX ACTIF##transmit"
                        : air == OnAir::Radio ? "TX (radio)##transmit"
                                              : "RX ACTIF##transmit";
    // The button is lit whether the panel or the radio is transmitting, and a click always goes to
    // ptt_toggle.
    if (panel_button(label, air != OnAir::Receiving, rgb(200, 40, 40), width, 32.0f)) ptt_toggle(state);
    ImGui::SameLine();
    // The lock is a local flag only: it is marked as a local change and flipped, and no command is
    // sent from here. The newline splits the text over two lines of the 32 px button.
    if (panel_button(state.tx_lock ? "LOCK\nON##lock" : "LOCK\nOFF##lock", state.tx_lock, rgb(255, 145, 0), 70.0f,
                     32.0f)) {
        mark_local_change(state);
        state.tx_lock = !state.tx_lock;
    }
    ImGui::PopStyleVar();
}

} // namespace korvane
