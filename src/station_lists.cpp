/*
 * Recomputes both schedule lists from the state's current frequency and search text, replacing
 * whatever they held.
 */
#include "station_lists.hpp"

#include "database/schedule_store.hpp"

namespace korvane {

void refresh_station_lists(AppState &state) {
    state.schedule_results = search_schedule(state.search_text, state.frequency);
    state.probable_stations = schedule_near(state.frequency);
}

} // namespace korvane
