#pragma once
// Reconnecting by itself: after a loss the panel watches for the port that went, or probes the radio
// that fell silent, and connects afresh (the whole panel sent again, never keyed) once it is back, until
// the user disconnects or picks another port. UI thread only.

#include <chrono>
#include <string>
#include <string_view>

#include "app/app_state.hpp"

namespace korvane {

// The link is waiting for the radio or its port (not connected, not offline by the user's word).
bool radio_away(const AppState &state);

// The worker lost the port (or, when it was not probing, the radio): the link ends, the loss is said, and
// with reconnecting on, the port is watched for.
void link_lost(AppState &state, std::string text);

// The worker's news while it keeps the port: the radio fell silent (it probes), or it answered a probe
// (the port is free: connect afresh).
void radio_presence(AppState &state, report::Presence presence);

// Once a frame, before drawing: looks for a missing port when due, keeps the status line's countdown,
// gives up the wait when the user picked another port or turned reconnecting off, and asks for the next
// frame when something falls due. Cheap when nothing waits.
void reconnection_step(AppState &state, Clock::time_point now = Clock::now());

// What the top bar says of the present wait ("RADIO MUETTE", "PORT ABSENT"...); empty when nothing waits.
std::string_view away_label(RadioAway away);

// The status line's text for the present wait; empty when nothing waits.
std::string away_status(const AppState &state, Clock::time_point now);

// Puts the panel in a wait for the radio while the worker keeps the port: not connected for the controls,
// the transmitter counted released.
void wait_for_radio(AppState &state, RadioAway why);

} // namespace korvane
