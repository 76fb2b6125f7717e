// "Réglages CW, VOX & DSP": the operator's controls that are not on the main window, in three tabs: the CW
// keyer with its text line and macros F1..F8, the transmit audio (VOX, monitor, compressor, SSB bandwidth),
// and the receiver's AGC time constant, noise blanker and IP+.

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

#include "app/app_state.hpp"
#include "gui/view/fonts.hpp"
#include "gui/view/level_widgets.hpp"
#include "gui/view/list_rows.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panel_button.hpp"
#include "gui/view/panels.hpp"
#include "imgui_internal.h"
#include "imgui_stdlib.h"
#include "radio/control_texts.hpp"
#include "radio/cw_keyer.hpp"
#include "radio/meters.hpp"
#include "radio/operator_controls.hpp"
#include "radio/push_to_talk.hpp"
#include "radio/radio_control.hpp"

namespace korvane {

namespace {

constexpr ImU32 kBlue = rgb(30, 136, 229); // lighter than the levels window's: the value texts must read
constexpr ImU32 kRed = rgb(183, 28, 28);
constexpr ImU32 kOn = rgb(0, 150, 136);
constexpr ImU32 kChoice = rgb(33, 150, 243);
constexpr ImU32 kHeading = rgb(100, 200, 255);
constexpr ImU32 kNotice = rgb(255, 120, 90);
constexpr ImU32 kDim = rgb(150, 150, 158);
constexpr float kRow = 22.0f;

void gap(float height) { ImGui::Dummy(ImVec2(0, height)); }

void heading(const char *text) {
    ScopedFont bold(FontFace::Bold, 12);
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(kHeading), "%s", text);
    gap(4);
}

// A slider for one control, over its whole scale, with its value written in the radio's units.
void control_slider(AppState &state, const char *label, Control control, ImU32 colour, const std::string &text) {
    int value = control_value(state, control);
    const int top = control_wire(control).max;
    if (scale_slider(label, value, top, colour, text)) set_control(state, control, static_cast<std::int16_t>(value));
    gap(8);
}

// A label then choices, as the reception rows draw them; each greyed where the mode does not offer it.
void choice_row(AppState &state, const char *label, Control control, const std::array<const char *, 3> &names) {
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(96, kRow));
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x, at.y + (kRow - ImGui::GetFontSize()) / 2.0f),
                                        ImGui::GetColorU32(ImGuiCol_Text), label);
    const bool offered = control_offered(control, state.mode);
    const float each = (width - 96.0f - 3 * 4.0f) / 3.0f;
    for (std::size_t i = 0; i < names.size(); ++i) {
        ImGui::SameLine(0, 4);
        const auto value = static_cast<std::int16_t>(i);
        if (offered_panel_button(names[i], offered, control_value(state, control) == value, kChoice, each, kRow))
            set_control(state, control, value);
    }
    gap(8);
}

// On/off buttons in one row, each a control.
struct Switch {
    const char *label;
    Control control;
    ImU32 colour;
};
void switch_row(AppState &state, std::initializer_list<Switch> switches) {
    const float width = ImGui::GetContentRegionAvail().x;
    const auto count = static_cast<float>(switches.size());
    const float each = (width - (count - 1) * 4.0f) / count;
    bool first = true;
    for (const Switch &s : switches) {
        if (!first) ImGui::SameLine(0, 4);
        first = false;
        const bool on = control_value(state, s.control) != 0;
        if (offered_panel_button(s.label, control_offered(s.control, state.mode), on, s.colour, each, kRow))
            set_control(state, s.control, on ? 0 : 1);
    }
    gap(8);
}

// Only what the radio keys gets into the line, upper case.
int cw_character_filter(ImGuiInputTextCallbackData *data) {
    if (data->EventChar > 0x7F || !is_cw_character(static_cast<char>(data->EventChar))) return 1;
    data->EventChar = static_cast<ImWchar>(std::toupper(static_cast<int>(data->EventChar)));
    return 0;
}

// The window shell hands the function keys by their GLFW numbers: F1 is 290.
constexpr int kKeyF1 = 290;

void cw_tab(AppState &state) {
    const OperatorControls &c = state.controls;
    control_slider(state, "Tonalité CW (pitch)", Control::CwPitch, kBlue,
                   std::to_string(cw_pitch_hz(c.cw_pitch)) + " Hz");
    control_slider(state, "Vitesse du manipulateur", Control::KeySpeed, kBlue,
                   std::to_string(key_speed_wpm(c.key_speed)) + " WPM");
    choice_row(state, "Break-in :", Control::BreakIn, {"OFF##bk_off", "SEMI##bk_semi", "FULL##bk_full"});
    control_slider(state, "Délai du break-in", Control::BreakInDelay, kBlue, break_in_delay_text(c.break_in_delay));
    horizontal_separator(6);
    heading("TEXTE CW");

    CwLine &cw = state.cw;
    const float width = ImGui::GetContentRegionAvail().x;
    const float buttons = 2 * 62.0f + 2 * 4.0f;
    ImGui::SetNextItemWidth(width - buttons);
    // Enter gives the keyboard back, and ImGui hands it to the line again only a frame later: until the line
    // has it again, the space bar stands down as if it had (see the frame cycle), so a space typed right after
    // Enter never keys the radio.
    if (cw.refocus) ImGui::SetKeyboardFocusHere();
    const bool entered = ImGui::InputTextWithHint(
        "##cw_text", "Texte à émettre, puis Entrée", &cw.text,
        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackCharFilter, cw_character_filter);
    const bool line_active = ImGui::IsItemActive();
    if (line_active) cw.refocus = false;
    if (entered) {
        (void)send_cw_line(state);
        cw.refocus = true;
    }
    ImGui::SameLine(0, 4);
    if (panel_button("Envoyer##cw_send", false, kBlue, 62, ImGui::GetFrameHeight())) (void)send_cw_line(state);
    ImGui::SameLine(0, 4);
    if (panel_button("Stop##cw_stop", false, kRed, 62, ImGui::GetFrameHeight())) stop_cw_line(state);
    // Why the text will not go, else what went last.
    const std::optional<std::string> blocker = cw_send_blocker(state);
    if (!cw.notice.empty())
        labelled_text(cw.notice.c_str(), kNotice, FontFace::Regular, 10);
    else if (blocker)
        labelled_text(blocker->c_str(), kNotice, FontFace::Regular, 10);
    else if (c.break_in == 0)
        labelled_text("Break-in OFF : le texte part à la prochaine émission (TX).", kDim, FontFace::Regular, 10);
    else if (!cw.last_sent.empty())
        labelled_text(("Envoyé : " + cw.last_sent).c_str(), kDim, FontFace::Regular, 10);
    else
        labelled_text("F1 à F8 envoient les macros.", kDim, FontFace::Regular, 10);
    gap(6);

    // F1..F8 send the macros while this window is open, unless another text is being typed.
    const bool typing_elsewhere = ImGui::GetIO().WantTextInput && !line_active;
    if (!typing_elsewhere)
        for (std::size_t i = 0; i < cw.macros.size(); ++i)
            if (ImGui::IsKeyPressed(kKeyF1 + static_cast<int>(i), false)) (void)send_cw_macro(state, i);

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Mon indicatif");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110);
    ImGui::InputText("##my_call", &cw.my_call, ImGuiInputTextFlags_CharsUppercase);
    ImGui::SameLine();
    ImGui::Checkbox("Modifier les macros", &cw.editing_macros);
    gap(6);
    if (!cw.editing_macros) {
        // The macros, four to a row.
        const float each = (width - 3 * 4.0f) / 4.0f;
        for (std::size_t i = 0; i < cw.macros.size(); ++i) {
            if (i % 4 != 0) ImGui::SameLine(0, 4);
            const std::string label =
                "F" + std::to_string(i + 1) + " " + cw.macros[i].label + "###macro" + std::to_string(i);
            if (panel_button(label.c_str(), false, 0, each, kRow)) (void)send_cw_macro(state, i);
            if (i % 4 == 3) gap(4);
        }
        return;
    }
    // In their place while editing: each macro's button label and its text ({MYCALL} for the call sign), kept
    // in the database once the field is left.
    for (std::size_t i = 0; i < cw.macros.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        ImGui::AlignTextToFramePadding();
        ImGui::Text("F%zu", i + 1);
        ImGui::SameLine(30);
        ImGui::SetNextItemWidth(70);
        ImGui::InputText("##label", &cw.macros[i].label);
        const bool label_done = ImGui::IsItemDeactivatedAfterEdit();
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-1);
        ImGui::InputText("##text", &cw.macros[i].text, ImGuiInputTextFlags_CharsUppercase);
        const bool text_done = ImGui::IsItemDeactivatedAfterEdit();
        if (label_done || text_done) save_cw_macro_edit(state, i, cw.macros[i].label, cw.macros[i].text);
        ImGui::PopID();
    }
}

void transmit_tab(AppState &state) {
    const OperatorControls &c = state.controls;
    switch_row(state, {{"VOX##vox", Control::Vox, kOn},
                       {"MONITEUR##monitor", Control::Monitor, kOn},
                       {"COMP##compressor", Control::Compressor, kOn}});
    choice_row(state, "Bande TX SSB :", Control::TxBandwidth, {"WIDE##tbw_wide", "MID##tbw_mid", "NAR##tbw_nar"});
    control_slider(state, "Gain VOX", Control::VoxGain, kBlue, level_percent_text(c.vox_gain));
    control_slider(state, "Anti-VOX", Control::AntiVox, kBlue, level_percent_text(c.anti_vox));
    control_slider(state, "Délai VOX", Control::VoxDelay, kBlue, vox_delay_text(c.vox_delay));
    // The levels of the monitor and the compressor, also in "Réglages Gains & Niveaux".
    if (level_slider("Niveau Moniteur", state.monitor_level, kBlue)) {
        mark_local_change(state);
        send_command(state, cmd::SetMonitorLevel{state.monitor_level});
    }
    gap(8);
    if (level_slider("Niveau Compresseur", state.comp_level, kBlue)) {
        mark_local_change(state);
        send_command(state, cmd::SetCompLevel{state.comp_level});
    }
    gap(8);
    // The panel's own limit on any one hold of the transmitter, whoever keyed it.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Durée max. d'émission");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1);
    if (ImGui::BeginCombo("##tx_time_limit", transmit_limit_text(state.tx_time_limit_minutes).c_str())) {
        for (const std::uint16_t minutes : transmit_limit_choices)
            if (ImGui::Selectable((transmit_limit_text(minutes) + "##limit" + std::to_string(minutes)).c_str(),
                                  minutes == state.tx_time_limit_minutes))
                set_transmit_time_limit(state, minutes);
        ImGui::EndCombo();
    }
    gap(8);
}

void receive_tab(AppState &state) {
    const OperatorControls &c = state.controls;
    // The AGC speeds and the time constant of the one in use (0 turns the AGC off).
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(42, kRow));
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x, at.y + (kRow - ImGui::GetFontSize()) / 2.0f),
                                        ImGui::GetColorU32(ImGuiCol_Text), "AGC :");
    const float each = (width - 42.0f - 3 * 4.0f) / 3.0f;
    constexpr std::array<std::pair<const char *, std::uint8_t>, 3> speeds{
        {{"FAST##op_agc_fast", 1}, {"MID##op_agc_mid", 2}, {"SLOW##op_agc_slow", 3}}};
    for (const auto &[label, value] : speeds) {
        ImGui::SameLine(0, 4);
        if (panel_button(label, state.agc == value, rgb(76, 175, 80), each, kRow)) set_agc_speed(state, value);
    }
    gap(8);
    int time = c.agc_time;
    const bool offered = control_offered(Control::AgcTime, state.mode);
    ImGui::BeginDisabled(!offered);
    if (scale_slider("Constante de temps AGC", time, 13, rgb(76, 175, 80),
                     offered ? agc_time_text(state.mode, c.agc_time) : "fixe en FM") &&
        offered)
        set_control(state, Control::AgcTime, static_cast<std::int16_t>(time));
    ImGui::EndDisabled();
    gap(8);
    horizontal_separator(6);
    if (level_slider("Niveau Noise Blanker (NB)", state.noise_blanker_level, kBlue)) {
        mark_local_change(state);
        send_command(state, cmd::SetNoiseBlankerLevel{state.noise_blanker_level});
    }
    gap(8);
    control_slider(state, "Profondeur NB", Control::NbDepth, kBlue, std::to_string(nb_depth_shown(c.nb_depth)));
    control_slider(state, "Largeur NB", Control::NbWidth, kBlue, std::to_string(nb_width_shown(c.nb_width)));
    switch_row(state, {{"IP+##ip_plus", Control::IpPlus, rgb(255, 87, 34)}});
}

} // namespace

void draw_operator_button(AppState &state) {
    if (panel_button("CW, VOX & DSP", state.show_operator, rgb(13, 71, 161), ImGui::GetContentRegionAvail().x, 22.0f))
        state.show_operator = !state.show_operator;
}

bool draw_operator_window_contents(AppState &state) {
    // Only the CW tab takes the keyboard back after Enter; it keeps asking while it is drawn.
    const bool refocus = std::exchange(state.cw.refocus, false);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    const auto request = std::exchange(state.operator_tab_request, std::nullopt);
    const auto flags = [&](std::uint8_t tab) {
        return request == tab ? ImGuiTabItemFlags_SetSelected : ImGuiTabItemFlags_None;
    };
    if (ImGui::BeginTabBar("##operator_tabs")) {
        if (ImGui::BeginTabItem("CW", nullptr, flags(0))) {
            gap(6);
            state.cw.refocus = refocus;
            cw_tab(state);
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("ÉMISSION", nullptr, flags(1))) {
            gap(6);
            transmit_tab(state);
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("RÉCEPTION", nullptr, flags(2))) {
            gap(6);
            receive_tab(state);
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    gap(8);
    ImGui::PopStyleVar();
    return ImGui::Button("Fermer##operator_close", ImVec2(ImGui::GetContentRegionAvail().x, 0));
}

} // namespace korvane
