#include "radio/push_to_talk.hpp"

#include "radio/radio_control.hpp"

namespace korvane {

namespace {
void set_transmit(AppState &state, bool on) {
    mark_local_change(state);
    state.transmitting = on;
    // Whoever unkeys, the keying of the clients that keyed before is over.
    if (!on) state.keyed_by_clients.clear();
    send_command(state, cmd::SetPtt{on});
}
} // namespace

void ptt_toggle(AppState &state) {
    set_transmit(state, !state.transmitting);
    state.redraw->request();
}

void ptt_press(AppState &state) {
    set_transmit(state, true);
    state.redraw->request();
}

void ptt_release(AppState &state) {
    if (state.transmitting) set_transmit(state, false);
    state.redraw->request();
}

void ptt_unkey(AppState &state) {
    set_transmit(state, false);
    state.redraw->request();
}

namespace {
void unkey_space_keyed(AppState &state) {
    // An extra unkey costs nothing; a missing one leaves the transmitter on the air.
    state.space_keyed = false;
    set_transmit(state, false);
    state.redraw->request();
}

void space_pressed(AppState &state, bool accepts_presses) {
    if (!accepts_presses) return;
    if (state.tx_lock) {
        ptt_toggle(state);
    } else if (!state.transmitting) {
        ptt_press(state);
        state.space_keyed = true;
    }
}

void space_released(AppState &state, bool accepts_presses) {
    if (state.space_keyed)
        unkey_space_keyed(state);
    else if (accepts_presses && !state.tx_lock && state.transmitting)
        ptt_release(state);
}
} // namespace

void space_bar_step(AppState &state, const SpaceBar &space, bool widget_has_focus, bool pointer_in_window) {
    const bool accepts_presses = !widget_has_focus && pointer_in_window;
    for (const KeyEdge edge : space.edges) {
        if (edge == KeyEdge::Press)
            space_pressed(state, accepts_presses);
        else
            space_released(state, accepts_presses);
    }
    if (state.space_keyed && !space.down) unkey_space_keyed(state);
}

} // namespace korvane
