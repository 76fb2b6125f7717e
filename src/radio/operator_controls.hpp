#pragma once
// The operator's controls as radio controls: each follows the control rule (mark the action, change the
// record, send when connected), the mode decides which the radio takes, and the radio's readings and
// refusals come back through the reports. UI thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "app/control_values.hpp"
#include "radio/passband.hpp"

namespace korvane {

// Whether the IC-7300 takes the control in this mode: no PBT, width, shape or AGC time in FM (fixed filters);
// the auto notch in SSB, AM and FM, the manual notch in SSB, CW and AM; break-in in CW; VOX and the compressor
// in the voice modes; the SSB transmit bandwidth in LSB and USB.
bool control_offered(Control control, OperatingMode mode);

// The control rule for one control: marks the user's action, stores the value and sends it (connected or
// not, the panel keeps it). Turning one notch on turns the other off first. False, and nothing changes, when
// the mode does not offer the control; the status line then says why.
bool set_control(AppState &state, Control control, std::int16_t value);

// The controls the mode offers, as the connect burst pushes them.
std::vector<RadioCommand> operator_controls_synchronisation(const AppState &state);

// The control's name as the status line and the sharing server's errors say it ("PBT intérieur").
std::string_view control_label(Control control);
// "Le transceiver refuse le réglage « notch automatique » en CW."
std::string refusal_text(Control control, OperatingMode mode);
// "« PBT intérieur » n'existe pas en FM sur l'IC-7300."
std::string not_offered_text(Control control, OperatingMode mode);

// The PBT as the user moves it: each snapped to the lattice of the width in use, both sent, only what
// changed. Clear puts both back to the centre (128).
void set_pbt(AppState &state, std::uint8_t inner, std::uint8_t outer);
void clear_pbt(AppState &state);
// The PBT offsets in Hz for the mode and the width in use.
int pbt_inner_hz(const AppState &state);
int pbt_outer_hz(const AppState &state);
// The width of the filter in use, as read from the radio.
std::uint32_t current_filter_width(const AppState &state);
// Where the receiver listens: the tuned frequency, moved by the RIT offset while RIT is on.
std::uint64_t receive_frequency(const AppState &state);
// The passband the receiver hears now: the width in use and the PBT around the receive frequency.
Passband current_passband(const AppState &state);
// Where the manual notch sits now (approximate: see notch_frequency).
std::int64_t current_notch_frequency(const AppState &state);

// Steps the width of the filter in use one index up or down the mode's table; nothing in FM.
void step_filter_width(AppState &state, int direction);

// FAST, MID, SLOW (1..3): the AGC speed, under the control rule. Its time constant is the radio's for that
// speed and mode, read in the next poll.
void set_agc_speed(AppState &state, std::uint8_t speed);

// RIT and delta TX share one offset, -9999..9999 Hz.
void set_rit_offset(AppState &state, int hz);
void clear_rit_offset(AppState &state);

} // namespace korvane
