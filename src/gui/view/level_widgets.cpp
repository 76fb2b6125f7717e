#include "gui/view/level_widgets.hpp"

#include <algorithm>

#include "gui/view/fonts.hpp"
#include "gui/view/look.hpp"
#include "imgui_internal.h"
#include "radio/meters.hpp"

namespace korvane {

// A header line of label and value text, both bold at size 11.
void header_line(const char *label, const std::string &value, ImU32 value_colour) {
    ScopedFont bold(FontFace::Bold, 11);
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    ImGui::TextColored(rgb_vec(220, 220, 220), "%s", label);
    ImGui::SameLine();
    const float w = ImGui::CalcTextSize(value.c_str()).x;
    ImGui::SetCursorScreenPos(
        ImVec2(std::max(ImGui::GetCursorScreenPos().x, right - w), ImGui::GetCursorScreenPos().y));
    ImGui::PushStyleColor(ImGuiCol_Text, value_colour);
    ImGui::TextUnformatted(value.c_str());
    ImGui::PopStyleColor();
}

bool level_slider(const char *label, std::uint8_t &level, ImU32 colour) {
    ImGuiContext &g = *GImGui;
    ImGui::PushID(label);
    header_line(label, level_percent_text(level), colour);
    ImGui::Dummy(ImVec2(0, 2));
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 max(min.x + width, min.y + 14.0f);
    ImGui::InvisibleButton("##track", ImVec2(width, 14.0f));
    // Recorded under the row's label so tests find the track by what the user reads.
    IMGUI_TEST_ENGINE_ITEM_INFO(ImGui::GetItemID(), label, g.LastItemData.StatusFlags);
    bool changed = false;
    if (ImGui::IsItemActive() && ImGui::IsMousePosValid()) {
        const std::uint8_t at = level_at(ImGui::GetIO().MousePos.x, min.x, width);
        if (at != level) {
            level = at;
            changed = true;
        }
    }
    const bool lit_outline = ImGui::IsItemHovered() || ImGui::IsItemActive();
    ImDrawList *draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(min, max, rgb(15, 15, 18), 3.0f);
    draw->AddRect(min, max, rgb(45, 45, 50), 3.0f, 0, 1.0f);
    const float x = min.x + static_cast<float>(level) / 255.0f * width;
    if (level > 0) {
        draw->AddRectFilled(min, ImVec2(x, max.y), colour, 3.0f);
        draw->AddRectFilled(min, ImVec2(x, min.y + 4.0f), over_background(96, 96, 96, 30, colour), 1.0f);
    }
    const ImVec2 knob_min(std::max(x - 4.0f, min.x - 2.0f), min.y - 2.0f);
    const ImVec2 knob_max(std::min(x + 4.0f, max.x + 2.0f), max.y + 2.0f);
    draw->AddRectFilled(knob_min, knob_max, rgb(180, 180, 185), 2.0f);
    draw->AddRect(knob_min, knob_max, rgb(50, 50, 55), 2.0f, 0, 1.0f);
    draw->AddLine(ImVec2(x, min.y - 1.0f), ImVec2(x, max.y + 1.0f), rgb(30, 30, 35), 1.5f);
    if (lit_outline) draw->AddRect(min, max, rgb(255, 255, 255), 3.0f, 0, 1.0f);
    ImGui::PopID();
    return changed;
}

void meter_bar(const char *label, double reading, ImU32 colour, double full_scale, const std::string &value_text) {
    header_line(label, value_text, colour);
    ImGui::Dummy(ImVec2(0, 2));
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 max(min.x + width, min.y + 14.0f);
    ImGui::Dummy(ImVec2(width, 14.0f));
    // Not interactive, but recorded under its label so tests see which meters are shown.
    ImGuiContext &g = *GImGui;
    const ImGuiID id = ImGui::GetID(label);
    IMGUI_TEST_ENGINE_ITEM_ADD(ImRect(min, max), id);
    IMGUI_TEST_ENGINE_ITEM_INFO(id, label, 0);
    segment_bar(min, max, lit_segments(reading, full_scale));
}

void segment_bar(ImVec2 min, ImVec2 max, int lit) {
    ImDrawList *draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(min, max, rgb(18, 18, 22), 4.0f);
    draw->AddRect(min, max, rgb(45, 45, 50), 4.0f, 0, 1.0f);
    const float segment = (max.x - min.x - 3.0f - 34.5f) / static_cast<float>(kSegments);
    for (int i = 0; i < kSegments; ++i) {
        const bool on = i < lit;
        ImU32 fill = 0;
        if (i < 14)
            fill = on ? rgb(0, 230, 118) : rgb(10, 45, 25);
        else if (i < 20)
            fill = on ? rgb(255, 215, 0) : rgb(55, 45, 10);
        else
            fill = on ? rgb(255, 40, 40) : rgb(55, 15, 15);
        const float left = min.x + 1.5f + static_cast<float>(i) * (1.5f + segment);
        draw->AddRectFilled(ImVec2(left, min.y + 2.0f), ImVec2(left + segment, max.y - 2.0f), fill, 1.0f);
    }
}

} // namespace korvane
