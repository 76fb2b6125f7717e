#pragma once
// The control rule: every radio control marks the user's action, changes its field at once, then hands
// the matching command to the link worker through send_command.

#include <optional>

#include "app/app_state.hpp"

namespace korvane {

// Queues the command for the radio when the link is up; otherwise does nothing (nothing is kept for
// later: the next connect sends the whole panel). While state.command_ticket is set, the command is
// queued for that request and counted in ticket_commands.
void send_command(AppState &state, RadioCommand command);

// Queues a command of the panel's own whose outcome it waits for (report::CommandsDone): marked with a new
// ticket, which is returned. Nothing when the link is down or its worker has gone.
std::optional<CommandTicket> send_awaited(AppState &state, RadioCommand command);

// Takes the outcome of an awaited command out of state.command_outcomes; nothing until the link reported it.
std::optional<report::CommandOutcome> take_outcome(AppState &state, CommandTicket ticket);

// Records the user's action on a radio control: the radio's reports of settings are held off for a
// moment after it, so they cannot undo what the user just did.
void mark_local_change(AppState &state);

} // namespace korvane
