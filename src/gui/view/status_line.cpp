#include "app/app_state.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panels.hpp"
#include "imgui.h"

namespace korvane {

// The latest status text (download progress, link loss, failures) along the bottom of the window.
void draw_status_line(const AppState &state) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, rgb(20, 20, 25));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 4));
    ImGui::BeginChild("##status_line", ImVec2(0, 0), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    ImGui::TextColored(rgb_vec(170, 170, 170), "%s", state.status_message.c_str());
    ImGui::EndChild();
}

} // namespace korvane
