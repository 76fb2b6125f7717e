/*
 * Draws hand-made level controls. header_line writes a label with a right-aligned value.
 * slider_track paints a 14-point track and reports the pointer's share while the track is held.
 * level_slider turns that share into a byte level, and scale_slider turns it into an integer over
 * 0..top. meter_bar reserves a bar under its header and hands the lit count to segment_bar, which
 * only paints.
 */
#include "gui/view/level_widgets.hpp"

#include <algorithm>
#include <optional>

#include "gui/view/fonts.hpp"
#include "gui/view/look.hpp"
#include "imgui_internal.h"
#include "radio/meters.hpp"

namespace korvane {

// A header line of label and value text, both bold at size 11.
void header_line(const char *label, const std::string &value, ImU32 value_colour) {
    ScopedFont bold(FontFace::Bold, 11);
    // The right edge is taken before the label is drawn, so the value ends where the content
    // region ends.
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    ImGui::TextColored(rgb_vec(220, 220, 220), "%s", label);
    ImGui::SameLine();
    const float w = ImGui::CalcTextSize(value.c_str()).x;
    // The value goes at right minus its width, but never left of where the label ended, so a long
    // value follows the label rather than covering it.
    ImGui::SetCursorScreenPos(
        ImVec2(std::max(ImGui::GetCursorScreenPos().x, right - w), ImGui::GetCursorScreenPos().y));
    ImGui::PushStyleColor(ImGuiCol_Text, value_colour);
    ImGui::TextUnformatted(value.c_str());
    ImGui::PopStyleColor();
}

namespace {

// The track of the sliders, drawn for a value at `share` (0..1) of it. While it is clicked or dragged, gives
// the pointer's share of it (as level_at takes it: held within 0..1, a track of no width reading 0).
std::optional<float> slider_track(const char *label, float share, ImU32 colour) {
    ImGuiContext &g = *GImGui;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 max(min.x + width, min.y + 14.0f);
    // The invisible button supplies hover and active state; the track itself is painted by hand
    // below.
    ImGui::InvisibleButton("##track", ImVec2(width, 14.0f));
    // Recorded under the row's label so tests find the track by what the user reads.
    IMGUI_TEST_ENGINE_ITEM_INFO(ImGui::GetItemID(), label, g.LastItemData.StatusFlags);
    std::optional<float> pointer;
    // The share is read only while the button is held and the pointer position is known; otherwise
    // the caller gets no value and keeps its level.
    if (ImGui::IsItemActive() && ImGui::IsMousePosValid())
        pointer = static_cast<float>(level_at(ImGui::GetIO().MousePos.x, min.x, width)) / 255.0f;
    const bool lit_outline = ImGui::IsItemHovered() || ImGui::IsItemActive();
    ImDrawList *draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(min, max, rgb(15, 15, 18), 3.0f);
    draw->AddRect(min, max, rgb(45, 45, 50), 3.0f, 0, 1.0f);
    const float x = min.x + share * width;
    if (share > 0.0f) {
        draw->AddRectFilled(min, ImVec2(x, max.y), colour, 3.0f);
        draw->AddRectFilled(min, ImVec2(x, min.y + 4.0f), over_background(96, 96, 96, 30, colour), 1.0f);
    }
    // The knob is 8 points wide around the value's x and may reach at most 2 points past either
    // end of the track.
    const ImVec2 knob_min(std::max(x - 4.0f, min.x - 2.0f), min.y - 2.0f);
    const ImVec2 knob_max(std::min(x + 4.0f, max.x + 2.0f), max.y + 2.0f);
    draw->AddRectFilled(knob_min, knob_max, rgb(180, 180, 185), 2.0f);
    draw->AddRect(knob_min, knob_max, rgb(50, 50, 55), 2.0f, 0, 1.0f);
    draw->AddLine(ImVec2(x, min.y - 1.0f), ImVec2(x, max.y + 1.0f), rgb(30, 30, 35), 1.5f);
    if (lit_outline) draw->AddRect(min, max, rgb(255, 255, 255), 3.0f, 0, 1.0f);
    return pointer;
}

} // namespace

bool level_slider(const char *label, std::uint8_t &level, ImU32 colour) {
    // The label scopes the track's id, so two sliders with the same label would share one button.
    ImGui::PushID(label);
    header_line(label, level_percent_text(level), colour);
    ImGui::Dummy(ImVec2(0, 2));
    bool changed = false;
    if (const auto pointer = slider_track(label, static_cast<float>(level) / 255.0f, colour)) {
        // The rounded level is compared with the old one, so holding the button without moving
        // reports no change.
        const auto at = static_cast<std::uint8_t>(nearest(static_cast<double>(*pointer) * 255.0));
        changed = at != level;
        level = at;
    }
    ImGui::PopID();
    return changed;
}

bool scale_slider(const char *label, int &value, int top, ImU32 colour, const std::string &value_text) {
    ImGui::PushID(label);
    header_line(label, value_text, colour);
    ImGui::Dummy(ImVec2(0, 2));
    // The value is clamped only for drawing; a top of zero or less draws an empty track.
    const float share = top > 0 ? static_cast<float>(std::clamp(value, 0, top)) / static_cast<float>(top) : 0.0f;
    bool changed = false;
    if (const auto pointer = slider_track(label, share, colour)) {
        // For example, a top of 10 and a pointer at 0.46 of the track asks nearest for 4.6.
        const int at = static_cast<int>(nearest(static_cast<double>(*pointer) * top));
        changed = at != value;
        value = at;
    }
    ImGui::PopID();
    return changed;
}

void meter_bar(const char *label, double reading, ImU32 colour, double full_scale, const std::string &value_text) {
    header_line(label, value_text, colour);
    ImGui::Dummy(ImVec2(0, 2));
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 max(min.x + width, min.y + 14.0f);
    // The Dummy reserves the bar's space but has no id, so the label supplies one for the test
    // hooks.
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
    // The bar's width minus a 1.5-point margin at each end and 23 gaps of 1.5 points (34.5), split
    // among 24 segments: a 240-point bar gives segments of 8.4375 points.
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
        // Each segment begins one segment width and one gap after the previous one, after the left
        // margin.
        const float left = min.x + 1.5f + static_cast<float>(i) * (1.5f + segment);
        draw->AddRectFilled(ImVec2(left, min.y + 2.0f), ImVec2(left + segment, max.y - 2.0f), fill, 1.0f);
    }
}

} // namespace korvane
