// RIT and ΔTX: the two switches and the offset they share, moved by its arrows and the wheel and cleared by
// "CLR"; a row of the passband card.

#include <cmath>
#include <string>

#include "app/app_state.hpp"
#include "gui/view/fonts.hpp"
#include "gui/view/list_rows.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panel_button.hpp"
#include "gui/view/panels.hpp"
#include "imgui_internal.h"
#include "radio/control_texts.hpp"
#include "radio/operator_controls.hpp"

namespace korvane {

namespace {

// Height in pixels of every control in the row: the buttons, the arrows and the offset box.
constexpr float kRow = 20.0f;
constexpr ImU32 kRitOn = rgb(255, 193, 7);
constexpr ImU32 kDeltaTxOn = rgb(229, 57, 53);
// One notch of the wheel, or one click of an arrow.
constexpr int kRitStep = 10;

// Draws the offset centred in a sunken box and turns the wheel over it into offset steps. The text
// is bright while RIT or ΔTX is on.
void offset_box(AppState &state, float width) {
    ImGuiContext &g = *GImGui;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + kRow);
    ImGui::InvisibleButton("##rit_offset", ImVec2(width, kRow));
    const bool hovered = ImGui::IsItemHovered();
    IMGUI_TEST_ENGINE_ITEM_INFO(ImGui::GetItemID(), "##rit_offset", g.LastItemData.StatusFlags);
    // The frame cycle keeps the central area from scrolling while the wheel moves the offset.
    state.rit_hovered = hovered;
    const float wheel = ImGui::GetIO().MouseWheel;
    // Only the wheel's sign counts: a delta of 0.5 or of 3.0 moves the offset by the same single
    // 10 Hz step in that frame.
    if (hovered && wheel != 0.0f)
        set_rit_offset(state, state.controls.rit_offset + (wheel > 0.0f ? kRitStep : -kRitStep));
    const std::string text = rit_offset_text(state.controls.rit_offset);
    record_item(text.c_str(), min, max);
    const bool on = state.controls.rit || state.controls.delta_tx;
    ImDrawList *draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(min, max, rgb(14, 14, 17), 3.0f);
    draw->AddRect(min, max, hovered ? rgb(255, 255, 255) : rgb(45, 45, 50), 3.0f);
    ImFont *f = font(FontFace::MonoBold, 12);
    const ImVec2 size = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, text.c_str());
    draw->AddText(f, f->FontSize,
                  ImVec2(std::round(min.x + (width - size.x) / 2.0f), std::round(min.y + (kRow - size.y) / 2.0f)),
                  on ? rgb(255, 255, 255) : rgb(150, 150, 155), text.c_str());
    if (hovered) ImGui::SetTooltip("Molette : ±%d Hz", kRitStep);
}

} // namespace

// Worked width 300: button = floor((300 − 36 − 20) × 0.16) = 39, and box = 300 − 117 − 36 − 20 =
// 127.
void draw_rit_row(AppState &state) {
    const float width = ImGui::GetContentRegionAvail().x;
    constexpr float kSpacing = 4.0f;
    constexpr float kArrow = 18.0f;
    const float button = std::floor((width - 2 * kArrow - 5 * kSpacing) * 0.16f);
    const float box = width - 3 * button - 2 * kArrow - 5 * kSpacing;
    const OperatorControls &c = state.controls;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kSpacing, 0));
    // The value sent comes from the state read before the call: 0 turns an active switch off, 1
    // turns an idle one on.
    if (panel_button("RIT##rit", c.rit, kRitOn, button, kRow)) set_control(state, Control::Rit, c.rit ? 0 : 1);
    ImGui::SameLine();
    if (panel_button("ΔTX##delta_tx", c.delta_tx, kDeltaTxOn, button, kRow))
        set_control(state, Control::DeltaTx, c.delta_tx ? 0 : 1);
    ImGui::SameLine();
    // A held arrow clicks again on each repeat, moving the offset 10 Hz every time. Repeat is
    // popped right after the up arrow, so the toggles and CLR do not repeat.
    ImGui::PushButtonRepeat(true);
    if (panel_button("‹##rit_down", false, 0, kArrow, kRow)) set_rit_offset(state, c.rit_offset - kRitStep);
    ImGui::SameLine(0, 2);
    // The arrows sit 2 px from the box instead of kSpacing, so each of the two gaps gives its
    // spare 2 px to the box. With width 300 the box gets 131, and the row sums to exactly 300.
    offset_box(state, box + 2 * (kSpacing - 2));
    ImGui::SameLine(0, 2);
    if (panel_button("›##rit_up", false, 0, kArrow, kRow)) set_rit_offset(state, c.rit_offset + kRitStep);
    ImGui::PopButtonRepeat();
    ImGui::SameLine();
    if (panel_button("CLR##rit_clear", false, 0, button, kRow)) clear_rit_offset(state);
    ImGui::PopStyleVar();
}

} // namespace korvane
