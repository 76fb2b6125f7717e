#include "radio/push_to_talk.hpp"

#include "radio/radio_control.hpp"

namespace korvane {

namespace {
void set_transmit(AppState &state, bool on) {
    mark_local_change(state);
    state.transmitting = on;
    send_command(state, cmd::SetPtt{on});
}
} // namespace

void ptt_toggle(AppState &state) {
    set_transmit(state, !state.transmitting);
    state.redraw->request();
}

void ptt_press(AppState &state) {
    if (!state.transmitting) set_transmit(state, true);
    state.redraw->request();
}

void ptt_release(AppState &state) {
    if (state.transmitting) set_transmit(state, false);
    state.redraw->request();
}

void space_bar_step(AppState &state, const SpaceBar &space, bool widget_has_focus, bool pointer_in_window) {
    const bool accepts_presses = !widget_has_focus && pointer_in_window;
    if (accepts_presses && space.pressed) {
        if (state.tx_lock) {
            ptt_toggle(state);
        } else if (!state.transmitting) {
            ptt_press(state);
            state.space_keyed = true;
        }
    }
    const bool let_go = space.released || !space.down;
    if (state.space_keyed && let_go) {
        // An extra unkey costs nothing; a missing one leaves the transmitter on the air.
        state.space_keyed = false;
        set_transmit(state, false);
        state.redraw->request();
    } else if (accepts_presses && !state.tx_lock && space.released && state.transmitting) {
        ptt_release(state);
    }
}

} // namespace korvane
