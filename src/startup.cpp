#include "startup.hpp"

#include "app_state.hpp"
#include "connection.hpp"
#include "database/database.hpp"
#include "database/schedule_store.hpp"
#include "database/settings_store.hpp"
#include "settings_catalogue.hpp"
#include "wiki_text.hpp"

namespace korvane {

void run_startup_loading(AppState &state) {
    // Ports: a failed enumeration leaves the list empty.
    if (auto ports = list_serial_ports()) state.port_list = std::move(*ports);
    state.port_name = state.port_list.empty() ? "COM3" : state.port_list.front();

    // Creates, migrates and seeds memories.db before anything else reads it.
    state.memory_list = init_and_load_memories();
    apply_settings(state, load_settings());

    // The active VFO's values become the current ones.
    const bool vfo_b = state.active_vfo != 0;
    state.frequency = vfo_b ? state.frequency_b : state.frequency_a;
    state.mode = vfo_b ? state.mode_b : state.mode_a;
    state.filter = vfo_b ? state.filter_b : state.filter_a;
    state.is_data_mode = vfo_b ? state.is_data_mode_b : state.is_data_mode_a;

    state.schedule_results = search_schedule("", state.frequency);
    state.probable_stations = schedule_near(state.frequency);
    load_wiki_at_startup(state);
}

} // namespace korvane
