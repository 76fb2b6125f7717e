#include <algorithm>
#include <string>

#include "app/app_state.hpp"
#include "comm/port_rules.hpp"
#include "gui/view/fonts.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panels.hpp"
#include "imgui_internal.h"
#include "radio/connection.hpp"
#include "radio/power.hpp"
#include "radio/reconnection.hpp"

namespace korvane {

namespace {
constexpr ImU32 kTopBarFill = rgb(20, 20, 25);

// Waiting for the radio or its port: amber, between the green of a link and the red of none.
constexpr ImU32 kAwayDot = rgb(255, 179, 0);
const ImVec4 kAwayText = rgb_vec(255, 193, 7);

void draw_lamp(bool connected, bool away) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float row = ImGui::GetFrameHeight();
    ImGui::Dummy(ImVec2(14, row));
    const ImVec2 centre(origin.x + 7.0f, origin.y + row / 2.0f);
    ImDrawList *draw = ImGui::GetWindowDrawList();
    // Halos are given premultiplied at alpha 40; the lamp always sits on the top bar's fill.
    const ImU32 halo = connected ? over_background(0, 99, 47, 40, kTopBarFill)
                       : away    ? over_background(100, 70, 0, 40, kTopBarFill)
                                 : over_background(98, 19, 17, 40, kTopBarFill);
    const ImU32 dot = connected ? rgb(0, 230, 118) : away ? kAwayDot : rgb(229, 57, 53);
    draw->AddCircleFilled(centre, 6.5f, halo, 24);
    draw->AddCircleFilled(centre, 4.0f, dot, 16);
    draw->AddCircle(centre, 4.0f, rgb(30, 30, 35), 16, 1.0f);
}
} // namespace

namespace {
constexpr const char *kPowerOffTitle = "Éteindre la radio ?";

// "Déconnecter" also ends a wait for the radio: the user's word stops the retries.
bool link_held(const AppState &state) { return state.connected || radio_away(state); }
const char *connect_label(const AppState &state) {
    return link_held(state) ? " Déconnecter " : " Connecter le Transceiver ";
}
// Offline, " Connecter le Transceiver " leaves a narrow window no room for " Allumer " beside the status:
// it is then in the communication settings only. Decided by the status, drawn first in the frame.
bool offline_power_fits = true;

// " Allumer " or " Éteindre ", when either can act.
const char *power_label(const AppState &state) {
    if (can_power_off(state)) return " Éteindre ";
    if (can_power_on(state) && (radio_away(state) || offline_power_fits)) return " Allumer ";
    return nullptr;
}
float button_width(const char *label) {
    return label == nullptr ? 0.0f : ImGui::CalcTextSize(label).x + 2 * ImGui::GetStyle().FramePadding.x;
}
// The buttons at the right end of the bar.
float buttons_width(const AppState &state) {
    const char *power = power_label(state);
    return button_width(connect_label(state)) + (power ? button_width(power) + ImGui::GetStyle().ItemSpacing.x : 0.0f);
}

std::string status_text(const AppState &state, const std::string &port) {
    if (state.connected) return "ONLINE (" + port + " @ " + std::to_string(state.baud_rate) + " bauds)";
    if (radio_away(state)) return std::string(away_label(state.reconnect.away)) + " (" + port + ")";
    return "OFFLINE (Prêt sur " + port + ")";
}

// Asked before 18 00 goes out: a click too many must not switch off a station in use.
void draw_power_off_confirmation(AppState &state) {
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(kPowerOffTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted("La radio sera éteinte (commande 18 00).");
    if (state.transmitter.may_be_on_air(Clock::now()))
        ImGui::TextColored(rgb_vec(255, 150, 0), "L'émission sera coupée d'abord.");
    ImGui::TextColored(rgb_vec(160, 160, 160), "Le panneau la reprendra dès qu'elle sera rallumée.");
    ImGui::Dummy(ImVec2(0, 6));
    if (ImGui::Button("Éteindre", ImVec2(120, 0))) {
        power_off(state);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Annuler", ImVec2(120, 0))) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}
} // namespace

void draw_link_status(AppState &state) {
    const bool away = radio_away(state);
    draw_lamp(state.connected, away);
    ImGui::SameLine(0, 2);
    const std::string port = port_in_top_bar(state.port_list, state.port_name);
    const std::string text = status_text(state, port);
    // A long port name must not run under the buttons: the text ends, with an ellipsis, where they begin.
    const auto buttons_left = [&] {
        return ImGui::GetWindowContentRegionMax().x - buttons_width(state) - ImGui::GetStyle().ItemSpacing.x +
               ImGui::GetWindowPos().x;
    };
    const float text_left = ImGui::GetCursorScreenPos().x;
    offline_power_fits = true;
    float button_left = buttons_left();
    if (!state.connected && !away) {
        ScopedFont measured(FontFace::Bold, kDefaultFontSize);
        offline_power_fits = button_left - text_left >= ImGui::CalcTextSize("OFFLINE").x;
    }
    if (!offline_power_fits) button_left = buttons_left();
    ScopedFont bold(FontFace::Bold, kDefaultFontSize);
    ImGui::AlignTextToFramePadding();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float room = std::max(0.0f, button_left - pos.x);
    // Without room for the port, the state alone ("ONLINE", "RADIO ÉTEINTE"), then its last word ("ÉTEINTE"),
    // whole; the port on hover.
    std::string shown = text;
    if (ImGui::CalcTextSize(shown.c_str()).x > room) shown = text.substr(0, text.find(" ("));
    if (ImGui::CalcTextSize(shown.c_str()).x > room) shown = shown.substr(shown.rfind(' ') + 1);
    const ImVec2 size = ImGui::CalcTextSize(shown.c_str());
    ImGui::Dummy(ImVec2(std::min(size.x, room), size.y));
    if (shown.size() < text.size() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text.c_str());
    const char *begin = shown.c_str();
    const char *end = begin + shown.size();
    ImGui::PushStyleColor(ImGuiCol_Text, state.connected ? rgb_vec(0, 255, 0)
                                         : away          ? kAwayText
                                                         : rgb_vec(220, 220, 220));
    ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), pos, ImVec2(pos.x + room, pos.y + size.y), pos.x + room,
                              pos.x + room, begin, end, &size);
    ImGui::PopStyleColor();
    // Recorded with the whole text and the space it was given, so tests can read both.
    ImGuiContext &g = *GImGui;
    const ImGuiID id = ImGui::GetID("##link_status");
    IMGUI_TEST_ENGINE_ITEM_ADD(ImRect(pos, ImVec2(pos.x + std::min(size.x, room), pos.y + size.y)), id);
    IMGUI_TEST_ENGINE_ITEM_INFO(id, text.c_str(), 0);
}

// At the right end of the bar: the power button, then the connect button.
void draw_connect_button(AppState &state) {
    const char *label = connect_label(state);
    const float right = ImGui::GetWindowContentRegionMax().x;
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), right - buttons_width(state)));
    if (const char *power = power_label(state)) {
        if (ImGui::Button(power)) {
            if (can_power_off(state))
                ImGui::OpenPopup(kPowerOffTitle);
            else
                power_on(state);
        }
        ImGui::SameLine();
    }
    if (ImGui::Button(label)) {
        if (link_held(state))
            disconnect_radio(state);
        else
            connect_radio(state);
    }
    draw_power_off_confirmation(state);
}

} // namespace korvane
