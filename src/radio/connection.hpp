#pragma once
// Port discovery and connection control: lists the serial ports, opens the chosen one, starts and stops
// the link worker and brings the radio in line with the panel when the link comes up. UI thread only.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "app/app_state.hpp"

namespace korvane {

inline constexpr std::string_view open_error_prefix = "Erreur d'ouverture: ";

// The serial ports attached, as the state's port scanner (normally the system) describes them.
tl::expected<std::vector<DescribedPort>, std::string> attached_ports(const AppState &state);

// Replaces port_list with the ports present, each with its stored name and its label; on failure
// port_list stays as it was.
void refresh_ports(AppState &state);

// Opens port_name at baud_rate, starts the link worker and sends the panel's whole state to the radio,
// then, when the scope is on, its settings and the start of its stream.
// When port_name is gone and exactly one IC-7300 is attached, that one is opened instead and the status
// line says so. A failed open is written to the standard error stream and to status_message, naming the
// cause and the remedy for a refused or busy port; the panel stays offline.
void connect_radio(AppState &state);

// Releases the transmitter if it is keyed, tells the worker to end and drops the channel ends. Does not
// wait: the worker writes what is queued, stops the scope's stream (27 11 00) and closes the port on its own.
void disconnect_radio(AppState &state);

// For the program's exit: disconnect_radio, then wait at most `limit` for the worker to write what is
// queued (a transmit release above all) and close the port. True when it did, or when there was no link.
bool end_link_and_wait(AppState &state, std::chrono::milliseconds limit = std::chrono::milliseconds(1000));

} // namespace korvane
