#pragma once
// The record's copy of the operator's controls, set from a value read from the radio or from the settings, and
// read back on each control's own scale.

#include <cstdint>

#include "app/app_state.hpp"
#include "comm/operator_controls.hpp"

namespace korvane {

// Stores a value read from the radio or chosen by the user. A value off the control's scale (or a width the
// mode does not offer) is ignored. The two notches exclude each other, as on the radio.
void store_control_value(AppState &state, Control control, std::int16_t value);

// The value the panel holds, on the control's own scale: raw levels, choice bytes, the RIT offset in Hz,
// and for the filter width the radio's index of the width of the filter in use.
std::int16_t control_value(const AppState &state, Control control);

} // namespace korvane
