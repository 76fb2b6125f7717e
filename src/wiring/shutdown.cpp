#include "wiring/shutdown.hpp"

#include <chrono>
#include <iostream>

#include "app/settings_catalogue.hpp"
#include "database/settings_store.hpp"
#include "radio/connection.hpp"
#include "radio/push_to_talk.hpp"
#include "recordings/audio_actions.hpp"

namespace korvane {

void save_all_settings(AppState &state) {
    // The unkey is on the wire first, whatever the record believes: the transmit lane goes ahead of
    // everything, and the worker says it again on its way out.
    ptt_unkey(state);
    // The recording's file is completed before the link ends.
    end_audio(state);
    end_link_and_wait(state, std::chrono::milliseconds(1000));
    // A failed save changes nothing in the table; the previous values stay.
    if (auto saved = save_settings(settings_to_save(state)); !saved)
        std::cerr << "Erreur : réglages non enregistrés à la fermeture (" << saved.error().message << ")\n"
                  << std::flush;
    // The recordings' rows and a file still being completed get a last, bounded moment.
    settle_audio(state, std::chrono::milliseconds(2000));
}

} // namespace korvane
