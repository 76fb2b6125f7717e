/*
 * Every way of keying (the TX button, the space bar, other holders and the time limit) asks
 * state.transmitter for a change and gets one Order back, which carry sends to the radio before
 * asking for a redraw. state.space_keyed marks an operator hold that the space bar started, and
 * state.space_timed_out marks one that the limit cut while the key stayed down. The release-all
 * paths clear space_keyed, so a later key release does not act a second time on a hold that has
 * already ended.
 */
#include "radio/push_to_talk.hpp"

#include <algorithm>

#include "radio/radio_control.hpp"

namespace korvane {

void carry_transmit_order(AppState &state, Transmitter::Order order) {
    // An Order of Nothing sends no command at all.
    if (order == Transmitter::Order::Nothing) return;
    // Any order other than Key or Nothing unkeys; last_order() numbers the command.
    send_command(state, cmd::SetPtt{order == Transmitter::Order::Key, state.transmitter.last_order()});
}

namespace {

// The redraw is asked for even when the order is Nothing or the link is down.
void carry(AppState &state, Transmitter::Order order) {
    carry_transmit_order(state, order);
    state.redraw->request();
}

// Names a holder for the status line: a Client with id 3, for example, gives "client de partage n°
// 3".
std::string holder_text(Holder who) {
    switch (who.kind) {
    case HolderKind::Operator: return "opérateur";
    case HolderKind::Client: return "client de partage n° " + std::to_string(who.id);
    case HolderKind::Remote: return "opérateur à distance n° " + std::to_string(who.id);
    }
    return {};
}

} // namespace

void ptt_toggle(AppState &state) {
    // A radio keyed on its own PTT also counts here, so the button then unkeys it instead of
    // taking a hold.
    if (state.transmitter.commanded() || state.transmitter.radio_on_now()) {
        state.space_keyed = false;
        carry(state, state.transmitter.release_all());
    } else {
        ptt_press(state);
    }
}

void ptt_press(AppState &state) { carry(state, state.transmitter.hold(operator_holder, Clock::now())); }

void ptt_release(AppState &state) { carry(state, state.transmitter.release(operator_holder)); }

void ptt_unkey(AppState &state) {
    state.space_keyed = false;
    carry(state, state.transmitter.release_all());
}

void hold_transmitter(AppState &state, Holder who) { carry(state, state.transmitter.hold(who, Clock::now())); }

void release_transmitter(AppState &state, Holder who) { carry(state, state.transmitter.release(who)); }

void transmitter_refused(AppState &state, Holder who) { carry(state, state.transmitter.refused(who)); }

std::optional<std::chrono::seconds> transmit_time_limit(const AppState &state) {
    if (state.tx_time_limit_minutes == 0) return std::nullopt;
    return std::chrono::minutes(state.tx_time_limit_minutes);
}

void transmit_limit_step(AppState &state, Clock::time_point now) {
    const auto limit = transmit_time_limit(state);
    Transmitter::Order order = Transmitter::Order::Nothing;
    const auto ended = state.transmitter.expire(now, limit, order);
    if (!ended.empty()) {
        carry(state, order);
        std::string who;
        for (const Holder &h : ended) {
            if (h.kind == HolderKind::Operator && state.space_keyed) {
                // The key still down does not take the transmitter again by its auto-repeat.
                state.space_keyed = false;
                state.space_timed_out = true;
            }
            // Joins the names: the operator and client 2 give "opérateur, client de partage n° 2".
            who += (who.empty() ? "" : ", ") + holder_text(h);
        }
        state.status_message = "Durée max. d'émission atteinte (" + transmit_limit_text(state.tx_time_limit_minutes) +
                               ") : émission coupée (" + who + ")";
    }
    if (const auto next = state.transmitter.next_expiry(limit)) {
        // Rounded up so the frame does not come early: 2.3 ms left asks for 3 ms. An expiry
        // already due still gets a frame 1 ms later.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
        state.redraw->request_after(std::max(left, std::chrono::milliseconds(1)));
    }
}

void transmit_disagreement_step(AppState &state) {
    const bool disagrees = state.transmitter.radio_disagrees();
    // Said once, when the disagreement starts. Remembering it below leaves the status line to
    // other messages until the disagreement clears and begins again.
    if (disagrees && !state.transmit_disagreement_said) {
        state.status_message = std::string(transmit_not_followed_text);
        state.redraw->request();
    }
    state.transmit_disagreement_said = disagrees;
}

OnAir on_air(const AppState &state) {
    if (state.transmitter.commanded()) return OnAir::Panel;
    if (state.transmitter.keyed_by_radio(Clock::now())) return OnAir::Radio;
    return OnAir::Receiving;
}

bool shows_transmitting(const AppState &state) {
    return state.transmitter.commanded() || state.transmitter.radio_on_now();
}

// Nothing ends here: the redraw brings a frame whose transmit_limit_step measures running holds
// against the new value.
void set_transmit_time_limit(AppState &state, std::uint16_t minutes) {
    state.tx_time_limit_minutes = minutes;
    state.redraw->request();
}

std::string transmit_limit_text(std::uint16_t minutes) {
    if (minutes == 0) return "aucune";
    return std::to_string(minutes) + " min";
}

namespace {

void space_pressed(AppState &state, bool accepts_presses) {
    if (!accepts_presses) return;
    if (state.tx_lock) {
        // The lock flips the operator's own hold; other holders keep theirs.
        if (state.transmitter.held_by(operator_holder))
            ptt_release(state);
        else
            ptt_press(state);
        return;
    }
    // An auto-repeated press of a key already down changes nothing; nor does one after the time limit
    // ended the hold, nor one while the TX button holds the transmitter for the operator already.
    if (state.space_keyed || state.space_timed_out || state.transmitter.held_by(operator_holder)) return;
    ptt_press(state);
    state.space_keyed = true;
}

void space_released(AppState &state, bool accepts_presses) {
    state.space_timed_out = false;
    if (state.space_keyed) {
        state.space_keyed = false;
        ptt_release(state);
    } else if (accepts_presses && !state.tx_lock && state.transmitter.held_by(operator_holder)) {
        ptt_release(state);
    }
}

} // namespace

void space_bar_step(AppState &state, const SpaceBar &space, bool widget_has_focus, bool pointer_in_window) {
    // Releases act even when presses do not count, so a hold the key started ends on its release.
    const bool accepts_presses = !widget_has_focus && pointer_in_window;
    for (const KeyEdge edge : space.edges) {
        if (edge == KeyEdge::Press)
            space_pressed(state, accepts_presses);
        else
            space_released(state, accepts_presses);
    }
    if (!space.down) state.space_timed_out = false;
    // No release edge came, for example because the window lost focus with the key down: the key's
    // hold ends anyway.
    if (state.space_keyed && !space.down) {
        state.space_keyed = false;
        ptt_release(state);
    }
}

} // namespace korvane
