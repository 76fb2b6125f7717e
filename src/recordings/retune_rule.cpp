#include "recordings/retune_rule.hpp"

namespace korvane {

std::optional<std::string> retune_blocker(const AppState &state, Clock::time_point asked_at) {
    if (!state.connected) return "radio non connectée";
    const auto now = Clock::now();
    if (state.transmitter.may_be_on_air(now) || state.space_keyed) return "émission en cours";
    if (state.last_seen_transmitting != Clock::time_point{} && now - state.last_seen_transmitting < transmit_quiet_time)
        return "émission à l'instant (manipulateur CW ?)";
    // The radio is polled several times a second: a reading newer than the question comes soon.
    if (state.transmit_state_read <= asked_at) return "lecture de l'état d'émission";
    return std::nullopt;
}

} // namespace korvane
