#pragma once
// Headless UI harness: a real ImGui context without a window that runs the frame cycle on an AppState,
// injects pointer and keys, and finds widgets by their label (recorded through ImGui's test-engine hooks).

#include <optional>
#include <string>
#include <vector>

#include "app/utc_time.hpp"
#include "gui/item_hooks.hpp"
#include "imgui.h"

namespace korvane {
struct AppState;
}

namespace korvane::testing {

class UiHarness {
  public:
    explicit UiHarness(ImVec2 display_size = ImVec2(1200, 800));
    ~UiHarness();
    UiHarness(const UiHarness &) = delete;
    UiHarness &operator=(const UiHarness &) = delete;

    // Runs the frame cycle once (or n times) with the current input.
    void frame(AppState &state);
    void frames(AppState &state, int n);
    // Frames from now on see this UTC time instead of the clock's.
    void pin_time(UtcTime now) { time_ = now; }

    // The items of the last frame whose label (the text before any "##" suffix, or the whole label
    // when it starts with "##") equals the text; window, when given, must be part of the window name.
    std::vector<ui_items::Item> find_all(const std::string &label, const std::string &window = "") const;
    std::optional<ui_items::Item> find(const std::string &label, const std::string &window = "") const;
    // The item of the last frame whose whole label, "##" suffix included, is this one (for buttons that
    // show the same text, such as the arrows of two steppers).
    std::optional<ui_items::Item> find_exact(const std::string &full_label) const;
    // Every label drawn in the last frame.
    std::vector<std::string> labels() const;

    void move_mouse(ImVec2 position, AppState &state);
    // Moves to the widget, presses and releases the left button over three frames. False when no
    // widget carries the label.
    bool click(const std::string &label, AppState &state, const std::string &window = "");
    void click_at(ImVec2 position, AppState &state);
    bool click_exact(const std::string &full_label, AppState &state);
    // A key press frame then a release frame (keys are ImGuiKey_ values).
    void tap_key(int key, AppState &state);
    void key_down(int key, bool down);
    void type_text(const char *utf8, AppState &state);
    void wheel(float delta, AppState &state);

    ImGuiIO &io();

  private:
    ImGuiContext *context_ = nullptr;
    std::vector<ui_items::Item> last_items_;
    std::optional<UtcTime> time_;
};

} // namespace korvane::testing
