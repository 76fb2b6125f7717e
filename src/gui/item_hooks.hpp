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
