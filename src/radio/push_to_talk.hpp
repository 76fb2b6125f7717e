#pragma once
// The transmitter's actions: every source of keying goes through these, which ask the transmitter's owner
// (state.transmitter) and carry its one order to the radio. Each asks for a redraw once it has run,
// connected or not.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"

namespace korvane {

inline constexpr std::string_view transmit_not_followed_text =
    "Émission commandée, mais la radio reste en réception (mode, bande ou TX interdit ?)";

// Carries an order of the owner to the radio as a numbered SetPtt (nothing while not connected).
void carry_transmit_order(AppState &state, Transmitter::Order order);

// The TX button: while anything holds the transmitter, the operator takes it back (every hold ends and
// the radio is unkeyed); otherwise the operator holds it.
void ptt_toggle(AppState &state);
// The operator holds the transmitter: the key is always sent, whatever the record says.
void ptt_press(AppState &state);
// The operator's own hold ends; the radio is unkeyed when nobody else holds it.
void ptt_release(AppState &state);
// Every hold ends and the radio is unkeyed, whatever the record says: an extra unkey costs nothing, a
// missing one leaves the transmitter on the air.
void ptt_unkey(AppState &state);

// A holder other than the operator (a sharing client, a remote operator) keys, lets go, or is refused.
void hold_transmitter(AppState &state, Holder who);
void release_transmitter(AppState &state, Holder who);
void transmitter_refused(AppState &state, Holder who);

// The limit on one hold ("Durée max. d'émission"); nothing when off.
std::optional<std::chrono::seconds> transmit_time_limit(const AppState &state);
// Frame step: ends the holds that lasted longer than the limit and says so; asks for a frame when the next
// one is due.
void transmit_limit_step(AppState &state, Clock::time_point now = Clock::now());
// Frame step, after the reports: says in the status line when the panel keyed and the radio did not follow.
void transmit_disagreement_step(AppState &state);

// What the transmit block shows.
enum class OnAir : std::uint8_t {
    Receiving,
    Panel, // a holder of ours keys the radio
    Radio, // the radio transmits on its own PTT (microphone, foot switch)
};
OnAir on_air(const AppState &state);
// The transmit meters are read and shown: the panel keys the radio or the radio says it transmits.
bool shows_transmitting(const AppState &state);

// "Durée max. d'émission": a hold that lasts longer ends (0: no limit); holds already running are measured
// against the new limit.
void set_transmit_time_limit(AppState &state, std::uint16_t minutes);
// The choices of the transmit limit, in minutes (0: no limit).
inline constexpr std::uint16_t transmit_limit_choices[] = {0, 1, 2, 3, 5, 10, 15, 20, 30, 60};
std::string transmit_limit_text(std::uint16_t minutes);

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
// whose press and release fall in one frame keys and unkeys (or, with the lock on, flips the operator's
// hold once). Presses count only while no widget has keyboard focus and the pointer is inside the window. A
// hold the space bar started ends as soon as the key is released anywhere or is no longer down (the window
// lost focus and with it the key). A hold ended by the time limit is not taken again by the key's
// auto-repeat: keying again needs a new press.
void space_bar_step(AppState &state, const SpaceBar &space, bool widget_has_focus, bool pointer_in_window);

} // namespace korvane
