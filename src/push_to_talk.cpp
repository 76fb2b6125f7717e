/*
 * Keys and unkeys the radio through set_transmit, which marks a local change, records the new
 * state and sends it; press and release send nothing when the state already matches.
 */
#include "push_to_talk.hpp"

#include "radio_control.hpp"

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

} // namespace korvane
