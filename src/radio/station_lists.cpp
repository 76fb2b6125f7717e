/*
 * Creates the shared schedule reader on first use, then refills the search results and the
 * probable-station list from it for the current frequency.
 */
#include "radio/station_lists.hpp"

#include "database/schedule_store.hpp"

namespace korvane {

void refresh_station_lists(AppState &state) {
    if (!state.schedule_reader) state.schedule_reader = std::make_shared<ScheduleReader>();
    state.schedule_results = state.schedule_reader->search(state.search_text, state.frequency);
    state.probable_stations = state.schedule_reader->near(state.frequency);
}

} // namespace korvane
