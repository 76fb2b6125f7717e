#pragma once
// What happens when the panel stops: the transmitter released, the recording completed, the link ended, then
// the settings written.

#include "app/app_state.hpp"

namespace korvane {

// The exit hook: ends the link (releasing a keyed transmitter) and writes the settings in one transaction.
// A failed save leaves the table as it was and says why on the standard error stream, the window being gone.
void save_all_settings(AppState &state);

} // namespace korvane
