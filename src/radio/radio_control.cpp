/*
 * Hands commands to the link worker through state.command_sender, and only while connected. Plain
 * commands are counted against state.command_ticket when a request is waiting for them. Awaited
 * commands get tickets from state.last_ticket; the reports file their outcomes in
 * state.command_outcomes, and take_outcome removes them from there.
 */
#include "radio/radio_control.hpp"

#include <algorithm>
#include <utility>

namespace korvane {

void send_command(AppState &state, RadioCommand command) {
    if (!state.connected || !state.command_sender) return;
    // A worker that has ended takes nothing; a request waiting for its commands must hear so.
    const bool queued = state.command_sender->send(std::move(command), state.command_ticket);
    if (state.command_ticket == 0) return;
    if (queued)
        ++state.ticket_commands;
    else
        state.ticket_unqueued = true;
}

std::optional<CommandTicket> send_awaited(AppState &state, RadioCommand command) {
    if (!state.connected || !state.command_sender) return std::nullopt;
    // Tickets start at 1, leaving 0 for "no request"; a failed send still uses up a ticket.
    const CommandTicket ticket = ++state.last_ticket;
    if (!state.command_sender->send(std::move(command), ticket)) return std::nullopt;
    return ticket;
}

std::optional<report::CommandOutcome> take_outcome(AppState &state, CommandTicket ticket) {
    auto &outcomes = state.command_outcomes;
    const auto found = std::find_if(outcomes.begin(), outcomes.end(), [&](const auto &o) { return o.first == ticket; });
    if (found == outcomes.end()) return std::nullopt;
    const auto outcome = found->second;
    outcomes.erase(found);
    return outcome;
}

void mark_local_change(AppState &state) { state.last_local_change = Clock::now(); }

} // namespace korvane
