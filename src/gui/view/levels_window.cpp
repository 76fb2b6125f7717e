#include "app_state.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panel_button.hpp"
#include "gui/view/panels.hpp"
#include "imgui.h"

namespace korvane {

// Opens and closes the levels window.
void draw_levels_button(AppState &state) {
    if (panel_button("REGLAGES GAINS & PUISSANCE", state.show_levels, rgb(13, 71, 161),
                     ImGui::GetContentRegionAvail().x, 26.0f))
        state.show_levels = !state.show_levels;
}

// The gain and level sliders come with the levels panel; the window has no content of its own yet.
bool draw_levels_window_contents(AppState &) { return false; }

} // namespace korvane
