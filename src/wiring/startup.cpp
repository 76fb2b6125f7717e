#include "wiring/startup.hpp"

#include <chrono>
#include <iostream>

#include "app/app_state.hpp"
#include "app/settings_catalogue.hpp"
#include "app/wiki_text.hpp"
#include "database/cw_macro_store.hpp"
#include "database/database.hpp"
#include "database/schedule_store.hpp"
#include "database/settings_store.hpp"
#include "radio/port_scan.hpp"
#include "recordings/schedule_actions.hpp"

namespace korvane {

namespace {

// The window shows it, and stderr keeps it for a user who started the program from a terminal.
void report_database_problem(AppState &state, std::string line) {
    std::cerr << line << '\n' << std::flush;
    state.status_message = std::move(line);
}

} // namespace

void run_startup_loading(AppState &state) {
    // Ports: a failed enumeration leaves the list empty. The IC-7300, when one is attached, is proposed
    // before the machine's other ports.
    const auto ports = describe_serial_ports();
    if (ports) state.port_list = port_entries(*ports);
    state.port_name = default_port_name(ports ? *ports : std::vector<DescribedPort>{});

    // A database held by another program costs one busy wait, not one per read: the window must appear.
    GiveUpAfterFirstLock locks;
    const auto usable = check_database();
    // A file that is not a database, or a damaged one, is not touched again: no schema, migration or seed goes
    // into it. Otherwise whatever can still be read is shown.
    const bool read_database = usable.has_value() || !is_damaged_file(usable.error());
    // Creates, migrates and seeds memories.db before anything else reads it.
    if (read_database) {
        state.memory_list = init_and_load_memories();
        apply_settings(state, load_settings());
        state.cw.macros = load_cw_macros();
    }

    // The active VFO's values become the current ones.
    const bool vfo_b = state.active_vfo != 0;
    state.frequency = vfo_b ? state.frequency_b : state.frequency_a;
    state.mode = vfo_b ? state.mode_b : state.mode_a;
    state.filter = vfo_b ? state.filter_b : state.filter_a;
    state.is_data_mode = vfo_b ? state.is_data_mode_b : state.is_data_mode_a;

    if (read_database) {
        state.schedule_results = search_schedule("", state.frequency);
        state.probable_stations = schedule_near(state.frequency);
        // Recordings due while the panel was closed are marked missed now, never made late.
        load_recording_schedule(
            state, std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                       .count());
    }
    load_wiki_at_startup(state);

    if (const auto lock = locks.lock_failure()) {
        report_database_problem(state, "Attention : memories.db occupé par un autre programme (" + lock->message +
                                           ") — chargement incomplet, nouvel essai à la prochaine action");
    } else if (!usable) {
        const bool kept = is_damaged_file(usable.error());
        report_database_problem(state, "Erreur : memories.db inutilisable (" + usable.error().message + ") — " +
                                           (kept ? "fichier laissé tel quel, " : "") +
                                           "mémoires et réglages ne seront pas enregistrés");
    }
    if (locks.lock_failure() || !usable) state.settings_not_read = settings_pairs(state);
}

std::unique_ptr<AppState> build_app_state(std::shared_ptr<Redraw> redraw) {
    auto state = std::make_unique<AppState>();
    if (redraw) state->redraw = std::move(redraw);
    state->stop_flag = std::make_shared<std::atomic<bool>>(false);
    state->last_local_change = Clock::now();
    run_startup_loading(*state);
    return state;
}

} // namespace korvane
