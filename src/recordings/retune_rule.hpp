#pragma once
// The one rule for retuning the radio on the panel's own behalf (a scheduled recording's start, and the way back
// after it): only when the panel knows the radio is not transmitting. Never while anyone holds the transmitter
// (the operator, a sharing client), never on an old reading of its transmit state (a microphone's PTT may have
// keyed it since), and not while the radio has just been heard transmitting (the CW keyer releases between
// elements and words of a text it still sends).

#include <chrono>
#include <optional>
#include <string>

#include "app/app_state.hpp"

namespace korvane {

// How long the radio must have been heard quiet: longer than a word space at the keyer's slowest speed.
inline constexpr auto transmit_quiet_time = std::chrono::milliseconds(2000);

// Nothing when the panel may retune now; else why not yet, in French. `asked_at`: when the retune was asked for;
// only a reading of the transmit state taken after it counts.
std::optional<std::string> retune_blocker(const AppState &state, Clock::time_point asked_at);

} // namespace korvane
