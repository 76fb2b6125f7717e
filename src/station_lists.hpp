#pragma once

#include "app_state.hpp"

namespace korvane {

// Reruns the two schedule lookups for the tuned frequency: the search list (with the search text) and
// the stations probably heard.
void refresh_station_lists(AppState &state);

} // namespace korvane
