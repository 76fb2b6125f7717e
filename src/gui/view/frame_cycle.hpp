#pragma once
// The frame cycle: one whole frame of the panel from the record, in a fixed order.

#include "app/utc_time.hpp"
#include "imgui.h"
#include "radio/push_to_talk.hpp"

namespace korvane {
struct AppState;

// Draws one whole frame from the record and turns unused input into push-to-talk and tuning.
// Runs between ImGui::NewFrame() and ImGui::Render(), on the UI thread only.
void run_frame(AppState &state);

// Same, with the clock reading given (tests pin the time).
void run_frame(AppState &state, UtcTime now);

// Hands one press (auto-repeats included) or release of the space bar, as the window system delivered it,
// to the next frame's push-to-talk step. ImGui 1.86 keeps only whether a key is down, so a press and its
// release that arrive between two frames never reach it as a press. Once a window has delivered one, the
// frames take the space bar from these alone (ImGui's own repeats would count twice); headless frames,
// where nothing delivers, read ImGui's key state. UI thread only.
void deliver_space_bar(KeyEdge edge);

// The colour the renderer clears each frame to. Under a software renderer a full-window quad is a large
// part of a frame's cost, so the central area's fill is this clear instead of a drawn background.
ImVec4 background_colour();

} // namespace korvane
