#pragma once
// Records every item ImGui submits (label, rectangle, window) while a test has switched the hooks on
// (ImGuiContext::TestEngineHookItems). Costs nothing in the program, where they stay off.

#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"

namespace korvane::ui_items {

struct Item {
    ImGuiID id = 0;
    std::string label;
    std::string window;
    ImRect rect;
    ImGuiItemStatusFlags flags = 0;
};

// Items recorded since the last clear(), in submission order.
const std::vector<Item> &items();
void clear();
// Where the hooks write.
std::vector<Item> &storage();

} // namespace korvane::ui_items

namespace korvane {
// BeginCombo records no label for its item; this does, so tests can find a drop-down by identifier.
inline bool begin_labelled_combo(const char *label, const char *preview) {
    ImGuiContext &g = *GImGui;
    const ImGuiID id = ImGui::GetID(label);
    const bool open = ImGui::BeginCombo(label, preview);
    IMGUI_TEST_ENGINE_ITEM_INFO(id, label, 0);
    return open;
}
} // namespace korvane
