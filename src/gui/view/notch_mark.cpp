// The manual notch on the spectrum: a mark where it sits (approximately: the radio gives no scale), which the
// pointer drags to move it.

#include <algorithm>
#include <cmath>

#include "app/app_state.hpp"
#include "gui/view/fonts.hpp"
#include "gui/view/list_rows.hpp"
#include "gui/view/look.hpp"
#include "gui/view/scope_views.hpp"
#include "radio/operator_controls.hpp"
#include "radio/scope_geometry.hpp"

namespace korvane {

namespace {

constexpr ImU32 kNotch = rgb(255, 145, 0);
constexpr float kGrip = 5.0f; // either side of the mark

// Where the mark is across the spectrum, when the notch is on and inside the newest line's edges.
std::optional<float> notch_x(const AppState &state, const ImRect &plot) {
    // No mark when the manual notch is off or the current mode does not offer it.
    if (!state.controls.manual_notch || !control_offered(Control::ManualNotch, state.mode)) return std::nullopt;
    const ScopeLine *line = state.scope.history.latest();
    // An empty history or a line without a positive span gives no scale to place the mark on.
    if (line == nullptr || line->high_hz <= line->low_hz) return std::nullopt;
    // Maps the notch frequency onto the plot's width using the newest line's edges; the result is
    // measured from the plot's left side.
    const double x = scope_x_of(edges_of(*line), static_cast<double>(current_notch_frequency(state)), plot.GetWidth());
    // A notch outside the shown span gets no mark rather than one pinned to an edge.
    if (x < 0.0 || x > plot.GetWidth()) return std::nullopt;
    return plot.Min.x + static_cast<float>(x);
}

} // namespace

// Places a grab strip 2 * kGrip wide around the mark over the full plot height. While it is held,
// the pointer's x is turned back into a frequency and then into the radio's raw notch position.
// Returns true while the strip is hovered or held.
bool notch_mark_pointer(AppState &state, const ImRect &plot) {
    const auto x = notch_x(state, plot);
    if (!x) return false;
    ImGuiContext &g = *GImGui;
    ImGui::SetCursorScreenPos(ImVec2(*x - kGrip, plot.Min.y));
    ImGui::InvisibleButton("##notch_mark", ImVec2(2 * kGrip, plot.GetHeight()));
    IMGUI_TEST_ENGINE_ITEM_INFO(ImGui::GetItemID(), "##notch_mark", g.LastItemData.StatusFlags);
    const bool active = ImGui::IsItemActive();
    if (ImGui::IsItemHovered() || active) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (active && ImGui::IsMousePosValid()) {
        // notch_x already found a non-null latest line in this call.
        const ScopeLine *line = state.scope.history.latest();
        const double hz = scope_frequency_at(edges_of(*line), ImGui::GetIO().MousePos.x - plot.Min.x, plot.GetWidth());
        const std::uint8_t raw = notch_raw_at(state.frequency, state.mode, current_filter_width(state), hz);
        // Comparing first keeps a held but unmoving pointer from sending a command every frame.
        if (raw != state.controls.notch_position) set_control(state, Control::NotchPosition, raw);
    }
    return ImGui::IsItemHovered() || active;
}

void draw_notch_mark(const AppState &state, const ImRect &plot) {
    const auto x = notch_x(state, plot);
    if (!x) return;
    ImDrawList *draw = ImGui::GetWindowDrawList();
    // Rounding and adding 0.5 puts the line on a pixel centre, so it draws sharp.
    const float at = std::round(*x) + 0.5f;
    draw->AddLine(ImVec2(at, plot.Min.y), ImVec2(at, plot.Max.y), kNotch, 2.0f);
    draw->AddTriangleFilled(ImVec2(at - 5.0f, plot.Max.y), ImVec2(at + 5.0f, plot.Max.y), ImVec2(at, plot.Max.y - 7.0f),
                            kNotch);
    ImFont *small = font(FontFace::Bold, 10);
    const char *text = "NOTCH";
    const ImVec2 size = small->CalcTextSizeA(small->FontSize, FLT_MAX, 0.0f, text);
    // The label sits 4 pixels right of the mark, clamped to stay inside the plot, so it shifts
    // left near the right edge.
    const float left = std::clamp(at + 4.0f, plot.Min.x, plot.Max.x - size.x);
    draw->AddText(small, small->FontSize, ImVec2(std::round(left), plot.Max.y - size.y - 8.0f), kNotch, text);
    record_item(text, ImVec2(left, plot.Max.y - size.y - 8.0f), ImVec2(left + size.x, plot.Max.y - 8.0f));
}

} // namespace korvane
