#pragma once
// Push-to-talk: the transmit button, the space bar and other programs key the radio through these.
// Each asks for a redraw once it has run, connected or not.

#include "app_state.hpp"

namespace korvane {

// Inverts transmitting and sends it.
void ptt_toggle(AppState &state);
// Keys the radio when it is not transmitting.
void ptt_press(AppState &state);
// Unkeys the radio when it is transmitting.
void ptt_release(AppState &state);

} // namespace korvane
