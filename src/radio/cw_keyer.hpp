#pragma once
// CW keyed by the radio from text, and the keyer's speed: the IC-7300 sends the text itself (CI-V 17), so
// other programs can send their CW macros through the panel.

#include <string_view>

#include "app/app_state.hpp"

namespace korvane {

// The VFO the radio transmits on (the one not in use while split is on) is in CW. The panel does not know
// CW-R: the radio's reports of it are dropped, so a radio switched to CW-R still shows as what it was.
bool transmits_in_cw(const AppState &state);

// Hands the text (is_cw_character only) to the radio, in pieces it takes, in order. False, sending nothing,
// while the radio is not connected or not transmitting in CW: nothing is kept for later.
bool send_cw_text(AppState &state, std::string_view text);
// Stops the text being keyed; false while the radio is not connected.
bool stop_cw_text(AppState &state);
// The keyer's speed in words per minute (kMinKeySpeed..kMaxKeySpeed), under the control rule; false while
// the radio is not connected (the speed is not sent again at the next connect).
bool set_key_speed(AppState &state, unsigned wpm);
// Asks the radio for its keyer's speed; the reply counts in key_speed_readings. False while not connected.
bool read_key_speed(AppState &state);

} // namespace korvane
