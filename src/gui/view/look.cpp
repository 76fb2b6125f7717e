#include "gui/view/look.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "imgui_internal.h"

namespace korvane {

ImU32 over_background(int r, int g, int b, int a, ImU32 background) {
    // ImGui blends with straight alpha, which cannot express these colours; blend them here instead.
    const auto channel = [&](int c, int shift) {
        const int under = static_cast<int>(background >> shift & 0xFF);
        // Rounded as the renderer rounds a blended colour into its 8-bit framebuffer.
        return std::min(255, c + (under * (255 - a) + 127) / 255);
    };
    return rgb(channel(r, 0), channel(g, 8), channel(b, 16));
}

ImVec4 rgb_vec(int r, int g, int b, int a) {
    return ImVec4(static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f,
                  static_cast<float>(a) / 255.0f);
}

void apply_look(ImGuiStyle &style) {
    ImGui::StyleColorsDark(&style);
    // Non-interactive fills: window and popup backgrounds.
    style.Colors[ImGuiCol_WindowBg] = rgb_vec(25, 25, 30);
    style.Colors[ImGuiCol_PopupBg] = rgb_vec(25, 25, 30);
    // Interactive widgets at rest.
    style.Colors[ImGuiCol_FrameBg] = rgb_vec(45, 45, 50);
    style.Colors[ImGuiCol_Button] = rgb_vec(45, 45, 50);
    style.Colors[ImGuiCol_Header] = rgb_vec(45, 45, 50);
    style.WindowRounding = 8.0f;
}

namespace {
struct SavedRight {
    float content_max_x;
    float work_max_x;
};
std::vector<SavedRight> &saved_rights() {
    static std::vector<SavedRight> saved;
    return saved;
}
} // namespace

void push_content_right(float right_x) {
    ImGuiWindow *window = ImGui::GetCurrentWindow();
    saved_rights().push_back({window->ContentRegionRect.Max.x, window->WorkRect.Max.x});
    window->ContentRegionRect.Max.x = right_x;
    window->WorkRect.Max.x = right_x;
}

void pop_content_right() {
    IM_ASSERT(!saved_rights().empty() && "pop_content_right without push");
    ImGuiWindow *window = ImGui::GetCurrentWindow();
    window->ContentRegionRect.Max.x = saved_rights().back().content_max_x;
    window->WorkRect.Max.x = saved_rights().back().work_max_x;
    saved_rights().pop_back();
}

namespace {
struct OpenCard {
    ImDrawListSplitter splitter;
    ImVec2 origin;
    float width;
    FrameStyle style;
    ImVec2 margin;
};
// Each open card lives at a fixed address: a splitter owns the draw buffers of the card's channels, and
// moving one (as a growing vector of splitters would) frees buffers the draw list is still writing into.
std::vector<std::unique_ptr<OpenCard>> &open_cards() {
    static std::vector<std::unique_ptr<OpenCard>> cards;
    return cards;
}
} // namespace

void begin_card(float width, const FrameStyle &style) { begin_card(width, style, ImVec2(style.margin, style.margin)); }

void begin_card(float width, const FrameStyle &style, ImVec2 margin) {
    auto &cards = open_cards();
    cards.push_back(std::make_unique<OpenCard>());
    OpenCard &card = *cards.back();
    card.origin = ImGui::GetCursorScreenPos();
    card.width = width;
    card.style = style;
    card.margin = margin;
    // Content goes on the upper channel; the frame is drawn beneath it once its height is known.
    card.splitter.Split(ImGui::GetWindowDrawList(), 2);
    card.splitter.SetCurrentChannel(ImGui::GetWindowDrawList(), 1);
    ImGui::SetCursorScreenPos(ImVec2(card.origin.x + margin.x, card.origin.y + margin.y));
    ImGui::BeginGroup();
    push_content_right(card.origin.x + width - margin.x);
    ImGui::PushItemWidth(width - 2 * margin.x);
    ImGui::PushTextWrapPos(0.0f);
}

void end_card() {
    auto &cards = open_cards();
    IM_ASSERT(!cards.empty() && "end_card without begin_card");
    OpenCard &card = *cards.back();
    ImGui::PopTextWrapPos();
    ImGui::PopItemWidth();
    pop_content_right();
    ImGui::EndGroup();
    const ImVec2 content_max = ImGui::GetItemRectMax();
    const ImVec2 max(card.origin.x + card.width, std::max(content_max.y, card.origin.y) + card.margin.y);
    ImDrawList *draw = ImGui::GetWindowDrawList();
    card.splitter.SetCurrentChannel(draw, 0);
    draw->AddRectFilled(card.origin, max, card.style.fill, card.style.rounding);
    if (card.style.border_width > 0.0f)
        draw->AddRect(card.origin, max, card.style.border, card.style.rounding, 0, card.style.border_width);
    card.splitter.Merge(draw);
    ImGui::SetCursorScreenPos(card.origin);
    ImGui::Dummy(ImVec2(card.width, max.y - card.origin.y));
    cards.pop_back();
}

void vertical_separator(float spacing, float height) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float x = pos.x + spacing / 2.0f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(x, pos.y), ImVec2(x, pos.y + height),
                                        ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::Dummy(ImVec2(spacing, height));
}

} // namespace korvane

namespace korvane {

void horizontal_separator(float spacing) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float y = pos.y + spacing / 2.0f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + width, y),
                                        ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::Dummy(ImVec2(width, spacing));
}

} // namespace korvane
