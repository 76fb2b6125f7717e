#include <algorithm>
#include <string>

#include "app/app_state.hpp"
#include "gui/view/fonts.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panels.hpp"
#include "imgui_internal.h"
#include "radio/connection.hpp"
#include "radio/port_rules.hpp"

namespace korvane {

namespace {
constexpr ImU32 kTopBarFill = rgb(20, 20, 25);

void draw_lamp(bool connected) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float row = ImGui::GetFrameHeight();
    ImGui::Dummy(ImVec2(14, row));
    const ImVec2 centre(origin.x + 7.0f, origin.y + row / 2.0f);
    ImDrawList *draw = ImGui::GetWindowDrawList();
    // Halos are given premultiplied at alpha 40; the lamp always sits on the top bar's fill.
    const ImU32 halo =
        connected ? over_background(0, 99, 47, 40, kTopBarFill) : over_background(98, 19, 17, 40, kTopBarFill);
    const ImU32 dot = connected ? rgb(0, 230, 118) : rgb(229, 57, 53);
    draw->AddCircleFilled(centre, 6.5f, halo, 24);
    draw->AddCircleFilled(centre, 4.0f, dot, 16);
    draw->AddCircle(centre, 4.0f, rgb(30, 30, 35), 16, 1.0f);
}
} // namespace

namespace {
const char *connect_label(const AppState &state) {
    return state.connected ? " Déconnecter " : " Connecter le Transceiver ";
}
float connect_width(const AppState &state) {
    return ImGui::CalcTextSize(connect_label(state)).x + 2 * ImGui::GetStyle().FramePadding.x;
}
} // namespace

void draw_link_status(AppState &state) {
    draw_lamp(state.connected);
    ImGui::SameLine(0, 2);
    const std::string port = port_in_top_bar(state.port_list, state.port_name);
    const std::string text = state.connected ? "ONLINE (" + port + " @ " + std::to_string(state.baud_rate) + " bauds)"
                                             : "OFFLINE (Prêt sur " + port + ")";
    // A long port name must not run under the connect button: the text ends, with an ellipsis, where the
    // button begins.
    const float button_left = ImGui::GetWindowContentRegionMax().x - connect_width(state) -
                              ImGui::GetStyle().ItemSpacing.x + ImGui::GetWindowPos().x;
    ScopedFont bold(FontFace::Bold, kDefaultFontSize);
    ImGui::AlignTextToFramePadding();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    const float room = std::max(0.0f, button_left - pos.x);
    ImGui::Dummy(ImVec2(std::min(size.x, room), size.y));
    const char *begin = text.c_str();
    const char *end = begin + text.size();
    ImGui::PushStyleColor(ImGuiCol_Text, state.connected ? rgb_vec(0, 255, 0) : rgb_vec(220, 220, 220));
    ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), pos, ImVec2(pos.x + room, pos.y + size.y), pos.x + room,
                              pos.x + room, begin, end, &size);
    ImGui::PopStyleColor();
    // Recorded with the whole text and the space it was given, so tests can read both.
    ImGuiContext &g = *GImGui;
    const ImGuiID id = ImGui::GetID("##link_status");
    IMGUI_TEST_ENGINE_ITEM_ADD(ImRect(pos, ImVec2(pos.x + std::min(size.x, room), pos.y + size.y)), id);
    IMGUI_TEST_ENGINE_ITEM_INFO(id, text.c_str(), 0);
}

// At the right end of the bar.
void draw_connect_button(AppState &state) {
    const char *label = connect_label(state);
    const float width = connect_width(state);
    const float right = ImGui::GetWindowContentRegionMax().x;
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), right - width));
    if (ImGui::Button(label)) {
        if (state.connected)
            disconnect_radio(state);
        else
            connect_radio(state);
    }
}

} // namespace korvane
