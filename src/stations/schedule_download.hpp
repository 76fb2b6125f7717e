#pragma once
// The schedule download: fetches the EiBi file on a thread of its own and imports it.

#include <string>

#include "app/app_state.hpp"

namespace korvane {

// Starts the schedule download on a detached thread of its own: its status texts arrive through
// state.schedule_status_receiver, each followed by a redraw request. Does nothing once a download was
// started in this run. The address is the EiBi server's unless a test gives its own.
void start_schedule_download(AppState &state);
void start_schedule_download(AppState &state, std::string url);

} // namespace korvane
