#include "radio/cw_keyer.hpp"

#include "radio/radio_control.hpp"

namespace korvane {

bool transmits_in_cw(const AppState &state) {
    if (!state.split_active) return state.mode == OperatingMode::Cw;
    return (state.active_vfo != 0 ? state.mode_a : state.mode_b) == OperatingMode::Cw;
}

bool send_cw_text(AppState &state, std::string_view text) {
    if (!state.connected || !transmits_in_cw(state)) return false;
    for (std::string &piece : cw_pieces(text))
        send_command(state, cmd::SendCw{std::move(piece)});
    return true;
}

bool stop_cw_text(AppState &state) {
    if (!state.connected) return false;
    send_command(state, cmd::StopCw{});
    return true;
}

bool set_key_speed(AppState &state, unsigned wpm) {
    if (!state.connected) return false;
    mark_local_change(state);
    state.key_speed = key_speed_level(wpm);
    send_command(state, cmd::SetKeySpeed{*state.key_speed});
    return true;
}

bool read_key_speed(AppState &state) {
    if (!state.connected) return false;
    send_command(state, cmd::ReadKeySpeed{});
    return true;
}

} // namespace korvane
