#include "app/app_state.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panels.hpp"
#include "imgui.h"

namespace korvane {

// The latest status text (download progress, link loss, failures) along the bottom of the window.
void draw_status_line(AppState &state) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, rgb(20, 20, 25));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 4));
    ImGui::BeginChild("##status_line", ImVec2(0, 0), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    // The audio strip takes the right end; the text is cut short before it, and shown whole on hover.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float room = ImGui::GetContentRegionAvail().x - audio_strip_width() - 12.0f;
    ImGui::PushClipRect(at, ImVec2(at.x + room, at.y + 24.0f), true);
    ImGui::TextColored(rgb_vec(170, 170, 170), "%s", state.status_message.c_str());
    ImGui::PopClipRect();
    if (ImGui::IsItemHovered() && ImGui::GetItemRectSize().x > room)
        ImGui::SetTooltip("%s", state.status_message.c_str());
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(at.x + room + 12.0f, at.y));
    draw_audio_strip(state);
    ImGui::EndChild();
}

} // namespace korvane
