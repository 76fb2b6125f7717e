#include "radio/radio_control.hpp"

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

void mark_local_change(AppState &state) { state.last_local_change = Clock::now(); }

} // namespace korvane
