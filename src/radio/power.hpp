#pragma once
// Switching the radio on and off from the panel. UI thread only.

#include "app/app_state.hpp"

namespace korvane {

// "Allumer" can act: the panel is offline (by the user's word, or waiting for a silent or switched-off
// radio). Not while connected, waking already, or while the port itself is missing.
bool can_power_on(const AppState &state);
// "Éteindre" can act: the link is up.
bool can_power_off(const AppState &state);

// Wakes the radio: opens the port (taking it over from a worker that probes a silent radio), sends the run
// of FE the radio needs at the port's rate and 18 01, and connects once the radio answers (it takes a few
// seconds). False, the reason in the status line, when the port cannot be opened.
bool power_on(AppState &state);

// Switches the radio off: the transmitter released first if keyed, then 18 00; the panel then waits for
// the radio as for a silent one, and connects again when it is switched on. False when not connected.
bool power_off(AppState &state);

// The radio is on as far as the panel knows: not known off, silent, waking or unplugged.
bool radio_powered(const AppState &state);

} // namespace korvane
