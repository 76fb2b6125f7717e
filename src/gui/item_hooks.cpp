/*
 * Defines the ImGui item hooks. ItemAdd appends each submitted item to one process-wide vector,
 * and ItemInfo later fills in the label and flags of the matching entry. Tests read the vector
 * through items() and empty it with clear().
 */
#include "gui/item_hooks.hpp"

#include <cstdarg>

namespace korvane::ui_items {
std::vector<Item> &storage() {
    // A function-local static, built on first use by either a hook or a test.
    static std::vector<Item> recorded;
    return recorded;
}

const std::vector<Item> &items() { return storage(); }
void clear() { storage().clear(); }

} // namespace korvane::ui_items

using korvane::ui_items::Item;
using korvane::ui_items::storage;

void ImGuiTestEngineHook_ItemAdd(ImGuiContext *ctx, const ImRect &bb, ImGuiID id) {
    Item item;
    item.id = id;
    item.rect = bb;
    if (ctx->CurrentWindow != nullptr) item.window = ctx->CurrentWindow->Name;
    auto &all = storage();
    all.push_back(std::move(item));
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext *, ImGuiID id, const char *label, ImGuiItemStatusFlags flags) {
    auto &all = storage();
    // The info follows its item closely; search from the end.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        // An info whose id matches no recorded item is dropped.
        if (it->id == id) {
            it->label = label != nullptr ? label : "";
            it->flags = flags;
            return;
        }
    }
}

// Log messages are discarded and no debug label is offered.
void ImGuiTestEngineHook_Log(ImGuiContext *, const char *, ...) {}

const char *ImGuiTestEngine_FindItemDebugLabel(ImGuiContext *, ImGuiID) { return nullptr; }
