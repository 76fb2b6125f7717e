#include "radio/power.hpp"

#include <iostream>
#include <utility>

#include "radio/connection.hpp"
#include "radio/push_to_talk.hpp"
#include "radio/radio_control.hpp"
#include "radio/reconnection.hpp"

namespace korvane {

bool can_power_on(const AppState &state) {
    const RadioAway away = state.reconnect.away;
    return !state.connected && away != RadioAway::Waking && away != RadioAway::PortAbsent;
}

bool can_power_off(const AppState &state) { return state.connected; }

bool radio_powered(const AppState &state) { return state.connected || state.reconnect.away == RadioAway::Not; }

bool power_on(AppState &state) {
    if (state.connected || state.reconnect.away == RadioAway::Waking) return true;
    if (state.reconnect.away == RadioAway::PortAbsent) {
        state.status_message = "Port absent : impossible d'allumer la radio";
        return false;
    }
    const bool was_waiting = radio_away(state);
    // A worker probing the radio holds the port: it ends, and a new one wakes the radio.
    LinkEnds ends = renew_link_ends(state);
    auto port = open_link_port(state, ends.former);
    if (!port) {
        std::cerr << open_error_prefix << port.error() << '\n' << std::flush;
        if (was_waiting) {
            // The probing worker is gone: the port is watched for instead.
            link_lost(state, port.error());
        } else {
            disconnect_radio(state);
            state.status_message = port.error();
        }
        return false;
    }
    const LinkOptions options{true, state.baud_rate, state.reconnect.timing.probe};
    if (auto started = start_link_worker(state, std::move(*port), std::move(ends), options); !started) {
        disconnect_radio(state);
        state.status_message = started.error();
        return false;
    }
    wait_for_radio(state, RadioAway::Waking);
    return true;
}

bool power_off(AppState &state) {
    if (!can_power_off(state) || !state.command_sender) return false;
    // Never left keyed: the unkey goes ahead of everything on the transmit lane, whatever the record says.
    ptt_unkey(state);
    if (!state.command_sender->send(cmd::PowerOff{})) return false;
    wait_for_radio(state, RadioAway::SwitchedOff);
    return true;
}

} // namespace korvane
