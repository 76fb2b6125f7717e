#include "gui/view/list_rows.hpp"

#include <algorithm>
#include <cstdio>

#include "app/app_state.hpp"
#include "gui/view/look.hpp"
#include "imgui_internal.h"

namespace korvane {

namespace {
constexpr float kPenGap = 6.0f;
}

void labelled_text(const char *text, ImU32 colour, FontFace face, float size) {
    ScopedFont font(face, size);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    record_item(text);
}

void record_item(const char *label) { record_item(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

void record_item(const char *label, ImVec2 min, ImVec2 max) {
    // Texts and drawings have no id, and ImGui reports only items that have one to the test hooks.
    ImGuiContext &g = *GImGui;
    if (!g.TestEngineHookItems) return;
    const ImGuiID id = ImGui::GetID(label);
    ImGuiTestEngineHook_ItemAdd(&g, ImRect(min, max), id);
    ImGuiTestEngineHook_ItemInfo(&g, id, label, 0);
}

RowArea row_area(const char *label, ImVec2 size) {
    RowArea row;
    size.x = std::max(size.x, 1.0f);
    row.clicked = ImGui::InvisibleButton(label, size);
    row.hovered = ImGui::IsItemHovered();
    row.min = ImGui::GetItemRectMin();
    row.max = ImGui::GetItemRectMax();
    ImGuiContext &g = *GImGui;
    IMGUI_TEST_ENGINE_ITEM_INFO(g.LastItemData.ID, label, g.LastItemData.StatusFlags);
    return row;
}

namespace {
constexpr float kRowRounding = 4.0f;
ImU32 over(Premultiplied colour, ImU32 under) { return over_background(colour.r, colour.g, colour.b, colour.a, under); }
} // namespace

// Rows always sit on a card; the scroll areas between have no background of their own.
RowPaint::RowPaint(const RowArea &row) : row_(row), inside_(card_frame.fill) {}

void RowPaint::fill(Premultiplied colour) {
    inside_ = over(colour, inside_);
    if (edge_) edge_ = over(colour, *edge_);
    filled_ = true;
}

void RowPaint::hover(Premultiplied colour) {
    fill(colour);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

void RowPaint::outline(Premultiplied colour) { edge_ = over(colour, edge_ ? *edge_ : inside_); }

void RowPaint::draw() const {
    ImDrawList *draw = ImGui::GetWindowDrawList();
    if (filled_) draw->AddRectFilled(row_.min, row_.max, inside_, kRowRounding);
    if (edge_) draw->AddRect(row_.min, row_.max, *edge_, kRowRounding, 0, 1.0f);
}

RowPen::RowPen(const RowArea &row, float left_padding)
    : draw_(ImGui::GetWindowDrawList()), x_(row.min.x + left_padding), middle_((row.min.y + row.max.y) / 2.0f),
      right_(row.max.x) {}

void RowPen::text(std::string_view text, ImU32 colour, FontFace face, float size) {
    ImFont *f = font(face, size);
    const float height = f->FontSize;
    const ImVec2 extent = f->CalcTextSizeA(height, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    // Clipped to the row: a long name never spills onto the button beside it.
    const ImVec4 clip(x_, middle_ - height, right_, middle_ + height);
    draw_->AddText(f, height, ImVec2(x_, middle_ - height / 2.0f), colour, text.data(), text.data() + text.size(), 0.0f,
                   &clip);
    x_ += extent.x + kPenGap;
}

FittedScrollArea::FittedScrollArea(const char *id, float max_height) : id_(id), key_(ImGui::GetID(id)) {
    const float measured = ImGui::GetStateStorage()->GetFloat(key_, max_height);
    used_ = std::clamp(measured, 1.0f, max_height);
    ImGui::BeginChild(id, ImVec2(0, used_), false);
}

void FittedScrollArea::end(AppState &state) {
    // The content's height: from the first item's top to the lowest bottom of any item.
    const ImGuiWindow *window = ImGui::GetCurrentWindow();
    const float content = window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y;
    ImGui::EndChild();
    ended_ = true;
    record_item(id_); // the area as a whole, for the tests that look at its height
    const float previous = ImGui::GetStateStorage()->GetFloat(key_, -1.0f);
    ImGui::GetStateStorage()->SetFloat(key_, content);
    if (previous != content && state.redraw) state.redraw->request();
}

FittedScrollArea::~FittedScrollArea() {
    if (!ended_) ImGui::EndChild();
}

void format_mhz(char (&out)[32], std::uint64_t hz) {
    std::snprintf(out, sizeof out, "%06.3f", static_cast<double>(hz) / 1'000'000.0);
}

} // namespace korvane
