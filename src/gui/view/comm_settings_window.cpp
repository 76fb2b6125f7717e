#include <algorithm>
#include <array>
#include <string>

#include "app/app_state.hpp"
#include "gui/item_hooks.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panels.hpp"
#include "imgui.h"
#include "imgui_stdlib.h"
#include "radio/connection.hpp"
#include "radio/power.hpp"
#include "radio/reconnection.hpp"
#include "remote/remote_access.hpp"
#include "share/sharing.hpp"

namespace korvane {

namespace {
constexpr std::array<std::uint32_t, 6> kBaudRates{4800, 9600, 19200, 38400, 57600, 115200};

// Other programs (WSJT-X, fldigi, a logbook) reach the radio through the panel, on this machine only.
void draw_sharing_rows(AppState &state) {
    horizontal_separator(10.0f);
    bool enabled = state.rig_server_enabled;
    if (ImGui::Checkbox("Partager la radio (serveur rigctl)", &enabled)) set_rig_server_enabled(state, enabled);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Port TCP :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(150.0f);
    // The port is chosen while the server is off.
    ImGui::BeginDisabled(state.rig_server_enabled);
    int port = state.rig_server_port;
    if (ImGui::InputInt("##rig_server_port", &port, 0, 0) && port >= 1 && port <= 65535)
        state.rig_server_port = static_cast<std::uint16_t>(port);
    ImGui::EndDisabled();
    const std::string status = rig_server_status(state);
    const bool failed = state.rig_share && !state.rig_share->server;
    ImGui::TextColored(failed ? rgb_vec(255, 80, 80) : rgb_vec(160, 160, 160), "%s", status.c_str());
    // A browser (a phone, another computer) is one more way in, beside the sharing server: its own window. The top
    // bar has no room left at the smallest window for one more button.
    if (ImGui::Button("Accès à distance…")) state.show_remote = !state.show_remote;
    ImGui::SameLine();
    ImGui::TextColored(rgb_vec(160, 160, 160), "%s", remote_access_status(state).c_str());
}

// Wide enough for "IC-7300 03001234 — /dev/ttyUSB0" and the like, never narrower than the other rows.
float port_field_width(const AppState &state, const std::string &shown) {
    float text = ImGui::CalcTextSize(shown.c_str()).x;
    for (const PortEntry &entry : state.port_list)
        text = std::max(text, ImGui::CalcTextSize(entry.label.c_str()).x);
    const float frame = ImGui::GetStyle().FramePadding.x * 2.0f + ImGui::GetFrameHeight();
    return std::clamp(text + frame, 150.0f, 420.0f);
}
} // namespace

// One selectable entry per port found, shown by its label; choosing one stores its name (the stable one
// when the system has it) as the port the next connect opens.
void draw_port_list_entries(AppState &state) {
    if (state.port_list.empty()) {
        ImGui::TextUnformatted("Aucun port détecté.");
        return;
    }
    for (std::size_t i = 0; i < state.port_list.size(); ++i) {
        const PortEntry &entry = state.port_list[i];
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(entry.label.c_str(), entry.name == state.port_name)) state.port_name = entry.name;
        ImGui::PopID();
    }
}

void draw_comm_settings_contents(AppState &state) {
    const std::string shown = shown_port(state.port_list, state.port_name);
    const float port_width = port_field_width(state, shown);
    // While the link is up the rows are shown greyed and refuse input.
    ImGui::BeginDisabled(state.connected);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Port Série :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(port_width);
    if (begin_labelled_combo("##port_cb", shown.c_str())) {
        draw_port_list_entries(state);
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (ImGui::Button("Rafraîchir")) refresh_ports(state);

    ImGui::Dummy(ImVec2(0, 5));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Port Manuel :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(port_width);
    ImGui::InputText("##port_manual", &state.port_name);

    ImGui::Dummy(ImVec2(0, 10));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Baud Rate :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(150.0f);
    const std::string baud = std::to_string(state.baud_rate);
    if (begin_labelled_combo("##baud_cb", baud.c_str())) {
        for (const std::uint32_t rate : kBaudRates) {
            const std::string label = std::to_string(rate);
            if (ImGui::Selectable(label.c_str(), rate == state.baud_rate)) state.baud_rate = rate;
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();

    // Taken into account at once: the next loss (or the present wait) follows it.
    ImGui::Dummy(ImVec2(0, 5));
    ImGui::Checkbox("Reconnexion automatique (radio éteinte, câble débranché)", &state.reconnect.enabled);
    // Also here for a narrow window, whose top bar may have no room for it while offline.
    if (can_power_on(state) && !radio_away(state)) {
        if (ImGui::Button("Allumer la radio")) power_on(state);
        ImGui::SameLine();
        ImGui::TextColored(rgb_vec(160, 160, 160), "ouvre le port, la réveille (18 01) et se connecte");
    }

    if (state.connected) {
        ImGui::Dummy(ImVec2(0, 10));
        ImGui::TextColored(rgb_vec(255, 150, 0), "Veuillez vous déconnecter pour modifier ces paramètres.");
    }
    draw_sharing_rows(state);
    draw_audio_source_rows(state);
}

} // namespace korvane
