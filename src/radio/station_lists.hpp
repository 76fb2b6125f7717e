#pragma once
// The two station lists that follow the dial: the side panel's search and the probable stations.

#include "app/app_state.hpp"

namespace korvane {

// Reruns the two schedule lookups for the tuned frequency: the search list (with the search text) and
// the stations probably heard. Both see at once what other connections committed (downloads, imports).
// A name search whose text and table are unchanged keeps its result instead of running again.
void refresh_station_lists(AppState &state);

} // namespace korvane
