#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/app_state.hpp"
#include "gui/item_hooks.hpp"
#include "gui/view/fonts.hpp"
#include "gui/view/look.hpp"
#include "gui/view/scope_colours.hpp"
#include "gui/view/scope_views.hpp"
#include "gui/view/waterfall_rows.hpp"
#include "gui/view/waterfall_texture.hpp"
#include "radio/scope_control.hpp"

namespace korvane {

namespace {

struct Feed {
    WaterfallTexture *texture = nullptr;
    WaterfallRows rows;
    std::optional<ScopeLevels> shown; // the levels the colours stand at
};

Feed &feed() {
    static Feed f;
    return f;
}

constexpr ImU32 kHandle = rgb(220, 220, 225);
constexpr ImU32 kHandleAuto = rgb(130, 130, 140);
constexpr ImU32 kLabel = rgb(150, 150, 160);
constexpr float kHandleHeight = 12.0f;

float level_y(const ImRect &bar, float level) {
    return bar.Max.y - level / static_cast<float>(scope_point_max) * bar.GetHeight();
}

std::uint8_t level_at(const ImRect &bar, float y) {
    const float level = (bar.Max.y - y) / bar.GetHeight() * static_cast<float>(scope_point_max);
    return static_cast<std::uint8_t>(std::lround(std::clamp(level, 0.0f, static_cast<float>(scope_point_max))));
}

// One handle: a triangle pointing at the bar, its level in dB beside it, and the area that drags it.
// Returns the level the pointer asks for while dragged.
std::optional<std::uint8_t> handle(const char *id, const ImRect &bar, std::uint8_t level, bool manual) {
    ImGuiContext &g = *GImGui;
    ImDrawList *draw = ImGui::GetWindowDrawList();
    const float y = std::round(level_y(bar, level));
    const ImVec2 min(bar.Max.x, y - kHandleHeight / 2.0f);
    ImGui::SetCursorScreenPos(min);
    ImGui::InvisibleButton(id, ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowWidth() - min.x, kHandleHeight));
    IMGUI_TEST_ENGINE_ITEM_INFO(ImGui::GetItemID(), id, g.LastItemData.StatusFlags); // none of its own
    const bool hot = ImGui::IsItemHovered() || ImGui::IsItemActive();
    if (hot) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    const ImU32 colour = hot || manual ? kHandle : kHandleAuto;
    draw->AddTriangleFilled(ImVec2(bar.Max.x + 1.0f, y), ImVec2(bar.Max.x + 7.0f, y - 4.0f),
                            ImVec2(bar.Max.x + 7.0f, y + 4.0f), colour);
    char text[16];
    std::snprintf(text, sizeof text, "%d", level / 2 - 80);
    ImFont *small = font(FontFace::Regular, 10);
    draw->AddText(small, small->FontSize, ImVec2(bar.Max.x + 9.0f, y - small->FontSize / 2.0f), colour, text);
    if (!ImGui::IsItemActive() || !ImGui::IsMousePosValid()) return std::nullopt;
    return level_at(bar, ImGui::GetIO().MousePos.y);
}

// The levels the waterfall and its colour bar are coloured with: manual ones as set, automatic ones held
// steady.
ScopeLevels shown_levels(const ScopeState &scope) {
    const ScopeLevels now = scope_levels(scope);
    std::optional<ScopeLevels> &shown = feed().shown;
    shown = scope.settings.auto_levels && shown ? steady_levels(*shown, now) : now;
    return *shown;
}

} // namespace

void use_waterfall_texture(WaterfallTexture *texture) {
    feed().texture = texture;
    feed().rows.reset();
}

WaterfallTexture *waterfall_texture() { return feed().texture; }

void draw_waterfall(const AppState &state, const ImRect &plot) {
    ImDrawList *draw = ImGui::GetWindowDrawList();
    Feed &f = feed();
    const int height = static_cast<int>(plot.GetHeight());
    if (f.texture == nullptr || height <= 0) {
        draw->AddRectFilled(plot.Min, plot.Max, waterfall_empty_colour);
        return;
    }
    f.rows.follow(state.scope, shown_levels(state.scope), height, *f.texture);
    const ImTextureID id = f.texture->id();
    if (id == nullptr) return;
    // The ring: from the newest row at the top down to the texture's end, then from its start.
    const auto rows = static_cast<float>(f.rows.rows());
    const auto top = static_cast<float>(f.rows.top_row());
    const float split = std::round(plot.Min.y + (rows - top) * plot.GetHeight() / rows);
    draw->AddImage(id, plot.Min, ImVec2(plot.Max.x, split), ImVec2(0.0f, top / rows), ImVec2(1.0f, 1.0f));
    if (top > 0.0f)
        draw->AddImage(id, ImVec2(plot.Min.x, split), plot.Max, ImVec2(0.0f, 0.0f), ImVec2(1.0f, top / rows));
}

void draw_level_bar(AppState &state, const ImRect &bar) {
    ImDrawList *draw = ImGui::GetWindowDrawList();
    const ScopeSettings &settings = state.scope.settings;
    const ScopeLevels levels = shown_levels(state.scope);
    const ScopePalette palette = scope_palette(settings.colour_map, levels);
    // A flat band per pixel row: gradients of vertex colours are rounded differently by a software
    // renderer depending on which way the framebuffer's rows run, and the panel is drawn both ways.
    for (float y = bar.Min.y; y < bar.Max.y; y += 1.0f) {
        const std::uint8_t level = level_at(bar, y + 0.5f);
        draw->AddRectFilled(ImVec2(bar.Min.x, y), ImVec2(bar.Max.x, y + 1.0f), palette[level]);
    }
    draw->AddRect(ImVec2(bar.Min.x - 1.0f, bar.Min.y - 1.0f), ImVec2(bar.Max.x + 1.0f, bar.Max.y + 1.0f),
                  rgb(50, 50, 55));
    const bool manual = !settings.auto_levels;
    // Dragging a handle turns the levels to manual, starting from where the automatic ones stood.
    const auto take_manual = [&] {
        if (!state.scope.settings.auto_levels) return;
        set_scope_floor(state, levels.floor);
        set_scope_ceiling(state, levels.ceiling);
        set_scope_auto_levels(state, false);
    };
    if (const auto floor = handle("##scope_floor", bar, levels.floor, manual)) {
        take_manual();
        set_scope_floor(state, *floor);
    }
    if (const auto ceiling = handle("##scope_ceiling", bar, levels.ceiling, manual)) {
        take_manual();
        set_scope_ceiling(state, *ceiling);
    }
}

} // namespace korvane
