#pragma once
// What happens when the panel starts: the record made, then filled from the machine and the working directory
// (ports, memories, settings, station lists and info.txt) before the first frame.

#include <memory>

#include "app/app_state.hpp"

namespace korvane {

// Fills the record from the machine and the working directory, once, before the first frame.
void run_startup_loading(AppState &state);

// Creates the record with its initial values and runs the start-up loading. The redraw handle is the
// window's (or a counting one when there is no window).
std::unique_ptr<AppState> build_app_state(std::shared_ptr<Redraw> redraw = nullptr);

} // namespace korvane
