#pragma once
// Push-to-talk: the transmit button, the space bar and other programs key the radio through these.
// Each asks for a redraw once it has run, connected or not.

#include <cstdint>
#include <vector>

#include "app/app_state.hpp"

namespace korvane {

// Inverts transmitting and sends it.
void ptt_toggle(AppState &state);
// Keys the radio whatever the record says: a poll answered just before an unkey can arrive after it and
// say the radio still transmits, and a press taken on its word would key nothing.
void ptt_press(AppState &state);
// Unkeys the radio when it is transmitting.
void ptt_release(AppState &state);
// Unkeys the radio whatever the record says (a report may have said it stopped while it still
// transmits): an extra unkey costs nothing, a missing one leaves the transmitter on the air.
void ptt_unkey(AppState &state);

} // namespace korvane

namespace korvane {

// One change of a key.
enum class KeyEdge : std::uint8_t { Press, Release };

// What the space bar did in this frame.
struct SpaceBar {
    std::vector<KeyEdge> edges; // presses (auto-repeated ones included) and releases, in the order they came
    bool down = false;          // is down at the end of the frame
};

// The keyboard push-to-talk step of each frame: each press and release acts, in order, so a quick tap
// whose press and release fall in one frame keys and unkeys (or, with the lock on, flips once). Presses
// count only while no widget has keyboard focus and the pointer is inside the window. A transmitter the
// space bar keyed is unkeyed as soon as the key is released anywhere or is no longer down (the window
// lost focus and with it the key), and that unkey is always sent, even when a report has meanwhile said
// the radio stopped transmitting.
void space_bar_step(AppState &state, const SpaceBar &space, bool widget_has_focus, bool pointer_in_window);

} // namespace korvane
