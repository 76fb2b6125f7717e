/*
 * Draws the strip along the top of the window. It holds one button for each entry of kToggles, and
 * each button flips a show_ flag of AppState that opens or closes a window. After them come the
 * app version, the link status and the connect button, with vertical rules between the parts.
 */
#include <string>

#include "app/app_state.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panels.hpp"
#include "imgui.h"

namespace korvane {

namespace {
constexpr float kMargin = 8.0f;
constexpr float kSeparatorSpacing = 6.0f;

// Pairs a button label with a pointer to the bool member of AppState that it toggles, so one loop
// can serve every window button.
struct WindowToggle {
    const char *label;
    bool AppState::*flag;
};
constexpr WindowToggle kToggles[] = {
    {"Configuration COM", &AppState::show_comm_settings}, {"Gérer les Mémoires", &AppState::show_memory_manager},
    {"Réglages Gains", &AppState::show_levels},           {"Import/Export CSV", &AppState::show_csv_manager},
    {"Mini-Wiki / Info", &AppState::show_wiki},
};
} // namespace

void draw_top_bar(AppState &state) {
    const float row_height = ImGui::GetFrameHeight();
    ImGui::PushStyleColor(ImGuiCol_ChildBg, rgb(20, 20, 25));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kMargin, kMargin));
    // The strip is exactly one frame-height row tall, with the margin added above and below.
    ImGui::BeginChild("##top_bar", ImVec2(0, row_height + 2 * kMargin), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();

    for (const WindowToggle &toggle : kToggles) {
        if (ImGui::Button(toggle.label)) state.*toggle.flag = !(state.*toggle.flag);
        ImGui::SameLine(0, 0);
        // Zero spacing on both sides means the separator's own width sets the gap between
        // neighbouring items.
        vertical_separator(2 * kSeparatorSpacing, row_height);
        ImGui::SameLine(0, 0);
    }
    const std::string version = "v" + std::string(app_version);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(rgb_vec(96, 96, 96), "%s", version.c_str());
    ImGui::SameLine(0, 0);
    vertical_separator(2 * kSeparatorSpacing, row_height);
    ImGui::SameLine(0, 0);
    // The link status and connect button come last and are given no explicit spacing here.
    draw_link_status(state);
    draw_connect_button(state);
    ImGui::EndChild();
}

} // namespace korvane
