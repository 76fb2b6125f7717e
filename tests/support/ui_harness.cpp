/*
 * Drives a windowless ImGui context through the application's frame cycle and reads back what was
 * drawn. Each input helper sets a field of ImGuiIO and then runs one or more frames. Each frame
 * clears the item list, runs run_frame, renders, and copies the recorded items into last_items_,
 * which every lookup searches. Lookups therefore see only the latest frame, so a widget that
 * appears after a click needs another frame before it can be found. All harnesses share one font
 * atlas built once.
 */
#include "support/ui_harness.hpp"

#include <cstring>

#include "app/app_state.hpp"
#include "gui/view/fonts.hpp"
#include "gui/view/frame_cycle.hpp"

namespace korvane::testing {

namespace {
// Strips the hidden "##" suffix. A label that starts with "##" has no visible text, so it is kept
// whole to stay findable: "Programmer##form_submit" gives "Programmer", and "##spectrum" stays
// "##spectrum".
std::string shown_label(const std::string &label) {
    if (label.rfind("##", 0) == 0) return label;
    const auto hashes = label.find("##");
    return hashes == std::string::npos ? label : label.substr(0, hashes);
}
} // namespace

namespace {
// Building the atlas takes most of a context's set-up; every harness shares one.
ImFontAtlas &shared_atlas() {
    // Allocated and never freed, so it outlives every context that points at it. Requesting the
    // alpha texture builds the atlas here, once.
    static ImFontAtlas *atlas = [] {
        auto *built = new ImFontAtlas();
        load_fonts(*built);
        unsigned char *pixels = nullptr;
        int width = 0;
        int height = 0;
        built->GetTexDataAsAlpha8(&pixels, &width, &height);
        return built;
    }();
    return *atlas;
}
} // namespace

UiHarness::UiHarness(ImVec2 display_size) {
    // The atlas is passed in, so the context does not own it, and destroying the context leaves it
    // for the next harness.
    context_ = ImGui::CreateContext(&shared_atlas());
    ImGui::SetCurrentContext(context_);
    ImGuiIO &io = ImGui::GetIO();
    // No ini file: window positions are neither read nor saved, so every test starts from the same
    // layout.
    io.IniFilename = nullptr;
    io.DisplaySize = display_size;
    io.DeltaTime = 1.0f / 60.0f;
    // Keys are addressed by their ImGuiKey_ value.
    for (int k = 0; k < ImGuiKey_COUNT; ++k)
        io.KeyMap[k] = k;
    io.FontDefault = font(FontFace::Regular, kDefaultFontSize);
    // Turns on the item hooks that fill ui_items, which find and click depend on.
    context_->TestEngineHookItems = true;
}

UiHarness::~UiHarness() { ImGui::DestroyContext(context_); }

ImGuiIO &UiHarness::io() { return ImGui::GetIO(); }

void UiHarness::frame(AppState &state) {
    ImGui::SetCurrentContext(context_);
    ui_items::clear();
    // As the window does: characters new to the atlas join it between frames.
    if (want_glyphs(state)) {
        load_fonts(io());
        unsigned char *pixels = nullptr;
        int width = 0;
        int height = 0;
        io().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    }
    ImGui::NewFrame();
    if (time_)
        run_frame(state, *time_);
    else
        run_frame(state);
    ImGui::Render();
    // Copied after Render, so lookups see the full set of this frame's items.
    last_items_ = ui_items::items();
    // Characters are consumed by the frame that saw them.
    io().InputQueueCharacters.resize(0);
}

void UiHarness::frames(AppState &state, int n) {
    for (int i = 0; i < n; ++i)
        frame(state);
}

std::vector<ui_items::Item> UiHarness::find_all(const std::string &label, const std::string &window) const {
    std::vector<ui_items::Item> found;
    for (const auto &item : last_items_) {
        if (shown_label(item.label) != label) continue;
        // The window filter is a substring match: "Enregistrements" also matches any window whose
        // name contains it.
        if (!window.empty() && item.window.find(window) == std::string::npos) continue;
        found.push_back(item);
    }
    return found;
}

std::optional<ui_items::Item> UiHarness::find(const std::string &label, const std::string &window) const {
    auto found = find_all(label, window);
    if (found.empty()) return std::nullopt;
    // When several items match, the first one recorded in draw order is returned.
    return found.front();
}

std::optional<ui_items::Item> UiHarness::find_exact(const std::string &full_label) const {
    for (const auto &item : last_items_)
        if (item.label == full_label) return item;
    return std::nullopt;
}

bool UiHarness::click_exact(const std::string &full_label, AppState &state) {
    const auto item = find_exact(full_label);
    if (!item) return false;
    click_at(item->rect.GetCenter(), state);
    return true;
}

std::vector<std::string> UiHarness::labels() const {
    std::vector<std::string> all;
    for (const auto &item : last_items_)
        if (!item.label.empty()) all.push_back(item.label);
    return all;
}

void UiHarness::move_mouse(ImVec2 position, AppState &state) {
    io().MousePos = position;
    frame(state);
}

// Three frames: hover so the widget becomes hot, press, then release, since an ImGui button
// reports its click on release over the same item.
void UiHarness::click_at(ImVec2 position, AppState &state) {
    move_mouse(position, state);
    io().MouseDown[0] = true;
    frame(state);
    io().MouseDown[0] = false;
    frame(state);
}

bool UiHarness::click(const std::string &label, AppState &state, const std::string &window) {
    const auto item = find(label, window);
    if (!item) return false;
    click_at(item->rect.GetCenter(), state);
    return true;
}

// Only sets the key state; nothing happens until the next frame reads it.
void UiHarness::key_down(int key, bool down) { io().KeysDown[key] = down; }

void UiHarness::tap_key(int key, AppState &state) {
    key_down(key, true);
    frame(state);
    key_down(key, false);
    frame(state);
}

void UiHarness::type_text(const char *utf8, AppState &state) {
    io().AddInputCharactersUTF8(utf8);
    frame(state);
}

void UiHarness::wheel(float delta, AppState &state) {
    io().MouseWheel = delta;
    frame(state);
    // Reset after the frame, so the scroll is applied only once.
    io().MouseWheel = 0.0f;
}

} // namespace korvane::testing
