#pragma once

#include "utc_time.hpp"

namespace korvane {
struct AppState;

// Draws one whole frame from the record and turns unused input into push-to-talk and tuning.
// Runs between ImGui::NewFrame() and ImGui::Render(), on the UI thread only.
void run_frame(AppState &state);

// Same, with the clock reading given (tests pin the time).
void run_frame(AppState &state, UtcTime now);

} // namespace korvane
