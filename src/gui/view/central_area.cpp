#include <algorithm>
#include <array>
#include <cmath>

#include "app/app_state.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panels.hpp"
#include "imgui.h"

namespace korvane {

namespace {
constexpr float kCardGap = 10.0f;
constexpr float kSeparatorSpacing = 6.0f;
constexpr float kColumnGap = 10.0f; // either side of a separator: 2 x (10 + 6 + 10) = 52 = 48 + 4

// Cards of a column stand exactly kCardGap apart, whatever the item spacing inside them.
void next_card() { ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + kCardGap); }

void card(float width, void (*contents)(AppState &), AppState &state) {
    begin_card(width);
    if (contents != nullptr) contents(state);
    end_card();
}

void left_column(AppState &state, float width) {
    draw_vfo_column(state, width);
    next_card();
    // The transmit block, outside any card.
    draw_transmit_block(state);
}

void middle_column(AppState &state, float width) {
    card(width, draw_reception_section, state);
    next_card();
    card(width, draw_meter_section, state);
    next_card();
    card(width, draw_levels_button, state);
}

void right_column(AppState &state, float width, UtcTime now, float bottom_limit) {
    card(width, draw_side_panel, state);
    next_card();
    card(width, draw_passband_card, state);
    next_card();
    begin_card(width);
    draw_probable_stations(state, now, bottom_limit - card_frame.margin);
    end_card();
}
} // namespace

// Column width for the width available inside the central frame.
float central_column_width(float available) { return std::max(0.0f, (available - 48.0f - 4.0f) / 3.0f); }

void draw_central_area(AppState &state, UtcTime now) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float w = central_column_width(ImGui::GetContentRegionAvail().x);
    std::array<float, 2> separator_x{};
    const float top = ImGui::GetCursorScreenPos().y;
    const float central_bottom = top + ImGui::GetContentRegionAvail().y;
    float bottom = top;
    for (std::size_t i = 0; i < 3; ++i) {
        if (i > 0) {
            ImGui::SameLine(0, kColumnGap);
            separator_x[i - 1] = ImGui::GetCursorScreenPos().x + kSeparatorSpacing / 2.0f;
            ImGui::Dummy(ImVec2(kSeparatorSpacing, 1));
            ImGui::SameLine(0, kColumnGap);
        }
        ImGui::BeginGroup();
        push_content_right(ImGui::GetCursorScreenPos().x + w);
        if (i == 0)
            left_column(state, w);
        else if (i == 1)
            middle_column(state, w);
        else
            // A long list of probable stations gives way to the scope rather than fold it, down to the
            // bottom of the other two columns.
            right_column(state, w, now, std::max(bottom, central_bottom - kCardGap - scope_wanted_height()));
        pop_content_right();
        ImGui::EndGroup();
        bottom = std::max(bottom, ImGui::GetItemRectMax().y);
    }
    // The separators run the height of the tallest column, known only now.
    ImDrawList *draw = ImGui::GetWindowDrawList();
    for (const float x : separator_x)
        draw->AddLine(ImVec2(x, top), ImVec2(x, bottom), ImGui::GetColorU32(ImGuiCol_Separator));
    // The scope fills what the tallest column leaves, down to the status line.
    ImGui::SetCursorScreenPos(ImVec2(origin.x, bottom + kCardGap));
    draw_scope_panel(state, std::floor(ImGui::GetContentRegionAvail().y));
}

} // namespace korvane
