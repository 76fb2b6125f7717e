#include "radio/reconnection.hpp"

#include <utility>

#include "comm/port_rules.hpp"
#include "radio/connection.hpp"
#include "radio/port_scan.hpp"

namespace korvane {

namespace {

using std::chrono::milliseconds;

std::string shown_name(const AppState &state) { return port_in_top_bar(state.port_list, state.reconnect.port); }

// Whole seconds until the next probe, counted from the start of the wait.
long seconds_to_next_probe(const ReconnectState &r, Clock::time_point now, milliseconds interval) {
    const auto elapsed = now - r.since;
    const auto periods = elapsed / interval + 1;
    const auto left = r.since + periods * interval - now;
    return std::max<long>(
        1, static_cast<long>((left + std::chrono::seconds(1) - Clock::duration(1)) / std::chrono::seconds(1)));
}

bool waking_still(const ReconnectState &r, Clock::time_point now) {
    return r.away == RadioAway::Waking && now - r.since < r.timing.probe.wake_limit;
}

// Says the wait's text, unless something else took the status line since the wait last spoke.
void show_wait(AppState &state, Clock::time_point now) {
    std::string text = away_status(state, now);
    if (text.empty() || text == state.status_message) return;
    if (!state.reconnect.last_failure.empty()) return; // a failure to open stays until the next look
    state.status_message = std::move(text);
}

// Tries the watched port again.
void try_port(AppState &state, Clock::time_point now) {
    auto &r = state.reconnect;
    r.next_check = now + r.timing.port_check;
    if (!port_present(r.port)) {
        r.last_failure.clear();
        return;
    }
    const std::string port = r.port;
    const auto failure = connect_radio_or_fail(state, false);
    if (!failure) {
        r.away = RadioAway::Not;
        r.last_failure.clear();
        state.status_message = "Liaison rétablie sur " + port_in_top_bar(state.port_list, port);
        return;
    }
    // The port is back but will not open yet (its permissions are set a moment after it appears, or another
    // program took it): said once, tried again at the next look.
    if (*failure != r.last_failure) state.status_message = *failure + " (nouvel essai en cours)";
    r.last_failure = *failure;
}

} // namespace

bool radio_away(const AppState &state) { return state.reconnect.away != RadioAway::Not; }

std::string_view away_label(RadioAway away) {
    switch (away) {
    case RadioAway::Not: return {};
    case RadioAway::PortAbsent: return "PORT ABSENT";
    case RadioAway::Silent: return "RADIO MUETTE";
    case RadioAway::SwitchedOff: return "RADIO ÉTEINTE";
    case RadioAway::Waking: return "MISE EN MARCHE";
    }
    return {};
}

std::string away_status(const AppState &state, Clock::time_point now) {
    const auto &r = state.reconnect;
    const auto next = [&] { return std::to_string(seconds_to_next_probe(r, now, r.timing.probe.interval)); };
    switch (r.away) {
    case RadioAway::Not: return {};
    case RadioAway::PortAbsent: return "Port absent : en attente de " + shown_name(state);
    case RadioAway::Silent: return "Radio éteinte ou muette : nouvel essai dans " + next() + " s";
    case RadioAway::SwitchedOff: return "Radio éteinte depuis le panneau : nouvel essai dans " + next() + " s";
    case RadioAway::Waking:
        if (waking_still(r, now)) return "Mise en marche de la radio : en attente de sa réponse…";
        return "La radio ne répond pas à la mise en marche : nouvel essai dans " + next() + " s";
    }
    return {};
}

void wait_for_radio(AppState &state, RadioAway why) {
    // Not connected for the controls: they change the record, which the next connection sends whole.
    state.connected = false;
    // The worker unkeys the radio on its way out, and with each probe while it may have keyed it; the holds
    // end with the link, and a reconnection never keys.
    (void)state.transmitter.release_all();
    state.space_keyed = false;
    auto &r = state.reconnect;
    r.away = why;
    r.port = state.port_name;
    r.since = Clock::now();
    r.last_failure.clear();
    state.status_message = away_status(state, r.since);
    if (state.redraw) state.redraw->request();
}

void link_lost(AppState &state, std::string text) {
    disconnect_radio(state);
    state.status_message = std::move(text);
    if (!state.reconnect.enabled) return;
    auto &r = state.reconnect;
    r.away = RadioAway::PortAbsent;
    r.port = state.port_name;
    r.since = Clock::now();
    // A pulled cable's name goes a moment after the read fails: the first look waits for it.
    r.next_check = r.since + r.timing.port_check;
    r.last_failure.clear();
    if (state.redraw) state.redraw->request_after(r.timing.port_check);
}

void radio_presence(AppState &state, report::Presence presence) {
    auto &r = state.reconnect;
    if (presence == report::Presence::Silent) {
        // Switched off or woken from the panel: the wait is already the right one.
        if (r.away == RadioAway::SwitchedOff || r.away == RadioAway::Waking) return;
        if (!r.enabled) {
            disconnect_radio(state);
            state.status_message = std::string(cat_link_lost_text);
            return;
        }
        wait_for_radio(state, RadioAway::Silent);
        return;
    }
    // The worker has let the port go: everything a new connection does happens again.
    const std::string port = r.port.empty() ? state.port_name : r.port;
    r.away = RadioAway::Not;
    if (const auto failure = connect_radio_or_fail(state, false)) {
        // Taken by another program in between: watched for as a missing port is.
        r.away = RadioAway::PortAbsent;
        r.port = port;
        r.since = Clock::now();
        r.next_check = r.since + r.timing.port_check;
        r.last_failure = *failure;
        state.status_message = *failure + " (nouvel essai en cours)";
        return;
    }
    state.status_message = "La radio répond : liaison rétablie sur " + port_in_top_bar(state.port_list, port);
}

void reconnection_step(AppState &state, Clock::time_point now) {
    auto &r = state.reconnect;
    if (r.away == RadioAway::Not) return;
    // Another port chosen, or reconnecting switched off (a wait the user asked for, after "Éteindre" or
    // "Allumer", goes on): the wait ends as a disconnect does.
    const bool asked_for = r.away == RadioAway::SwitchedOff || r.away == RadioAway::Waking;
    if (state.port_name != r.port || (!r.enabled && !asked_for)) {
        disconnect_radio(state);
        state.status_message = "Reprise automatique arrêtée";
        return;
    }
    if (r.away == RadioAway::PortAbsent) {
        if (now >= r.next_check) try_port(state, now);
        if (r.away == RadioAway::Not) return;
        show_wait(state, now);
        if (state.redraw)
            state.redraw->request_after(std::chrono::duration_cast<milliseconds>(r.next_check - now) + milliseconds(1));
        return;
    }
    show_wait(state, now);
    // The countdown moves once a second; the worker probes on its own.
    if (state.redraw && !waking_still(r, now)) {
        const auto into_second = (now - r.since) % std::chrono::seconds(1);
        state.redraw->request_after(std::chrono::duration_cast<milliseconds>(std::chrono::seconds(1) - into_second) +
                                    milliseconds(1));
    } else if (state.redraw) {
        state.redraw->request_after(
            std::chrono::duration_cast<milliseconds>(r.since + r.timing.probe.wake_limit - now) + milliseconds(1));
    }
}

} // namespace korvane
