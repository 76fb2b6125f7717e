#pragma once
// The record's copy of the operator's controls, set from a value read from the radio or from the settings.

#include <cstdint>

#include "app/app_state.hpp"
#include "comm/operator_controls.hpp"

namespace korvane {

// Stores a value read from the radio or chosen by the user. A value off the control's scale (or a width the
// mode does not offer) is ignored. The two notches exclude each other, as on the radio.
void store_control_value(AppState &state, Control control, std::int16_t value);

} // namespace korvane
