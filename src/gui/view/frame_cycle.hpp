#pragma once
// The frame cycle: one whole frame of the panel from the record, in a fixed order.

#include "app/utc_time.hpp"
#include "imgui.h"

namespace korvane {
struct AppState;

// Draws one whole frame from the record and turns unused input into push-to-talk and tuning.
// Runs between ImGui::NewFrame() and ImGui::Render(), on the UI thread only.
void run_frame(AppState &state);

// Same, with the clock reading given (tests pin the time).
void run_frame(AppState &state, UtcTime now);

// The colour the renderer clears each frame to. Under a software renderer a full-window quad is a large
// part of a frame's cost, so the central area's fill is this clear instead of a drawn background.
ImVec4 background_colour();

} // namespace korvane
