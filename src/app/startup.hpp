#pragma once
// Start-up loading: ports, memories, settings, station lists and info.txt, before the first frame.

namespace korvane {
struct AppState;

// Fills the record from the machine and the working directory, once, before the first frame.
void run_startup_loading(AppState &state);
} // namespace korvane
