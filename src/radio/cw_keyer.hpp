#pragma once
// CW keyed by the radio from text, and the keyer's speed: the IC-7300 sends the text itself (CI-V 17), from
// the panel's CW line and its macros, and for other programs' CW macros through the sharing server.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.hpp"

namespace korvane {

// The VFO the radio transmits on (the one not in use while split is on) is in CW. The panel does not know
// CW-R: the radio's reports of it are dropped, so a radio switched to CW-R still shows as what it was.
bool transmits_in_cw(const AppState &state);

// Hands the text (is_cw_character only) to the radio, in pieces it takes, in order; the sender holds the
// transmitter until the text is likely sent. False, sending nothing, while the radio is not connected or
// not transmitting in CW: nothing is kept for later.
bool send_cw_text(AppState &state, std::string_view text, Holder sender = operator_holder);
// Stops the text being keyed, whoever sent it; false while the radio is not connected.
bool stop_cw_text(AppState &state);
// The keyer's speed in words per minute (kMinKeySpeed..kMaxKeySpeed), under the control rule; false while
// the radio is not connected.
bool set_key_speed(AppState &state, unsigned wpm);
// Asks the radio for its keyer's speed; the reply counts in key_speed_readings. False while not connected.
bool read_key_speed(AppState &state);

// A macro's text with its fields filled: {MYCALL} becomes the operator's call sign. Field names are matched
// in any case; an unknown field stays as it is (and is then refused as text the radio cannot key).
std::string expand_cw_macro(std::string_view text, std::string_view my_call);
// The first character of the text the radio cannot key, if any.
std::optional<char> first_unkeyable(std::string_view text);
// What keeps the panel from keying text now, in French, or nothing when it can.
std::optional<std::string> cw_send_blocker(const AppState &state);

// The CW line: keys what was typed and empties the line. When it cannot, the line keeps the text and the
// notice under it says why. True when the text went to the radio.
bool send_cw_line(AppState &state);
// F1..F8 (slot 0..7): keys the macro, filled; the same notices.
bool send_cw_macro(AppState &state, std::size_t slot);
// "Stop": 17 FF.
void stop_cw_line(AppState &state);
// Stores an edited macro in the database and in the record; the status line says when the database refused.
void save_cw_macro_edit(AppState &state, std::size_t slot, std::string label, std::string text);

} // namespace korvane
