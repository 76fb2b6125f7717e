#include "radio/radio_control.hpp"

#include <utility>

namespace korvane {

void send_command(AppState &state, RadioCommand command) {
    if (!state.connected || !state.command_sender) return;
    (void)state.command_sender->send(std::move(command)); // a worker that has ended takes nothing
}

void mark_local_change(AppState &state) { state.last_local_change = Clock::now(); }

} // namespace korvane
