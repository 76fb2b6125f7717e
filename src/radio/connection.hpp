#pragma once
// Port discovery and connection control: lists the serial ports, opens the chosen one, starts and stops
// the link worker and brings the radio in line with the panel when the link comes up. UI thread only.

#include <chrono>
#include <optional>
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

// The same without the port found in the stored one's place, and saying nothing: the failure's text, or
// nothing once connected. For connecting again by itself.
std::optional<std::string> connect_radio_or_fail(AppState &state, bool take_replacement);

// The steps of a connection that waking the radio shares. Fresh channels (the UI's ends stored) and a
// fresh stop flag, the former worker's one raised; the worker's ends are returned.
struct LinkEnds {
    CommandReceiver commands;
    Sender<RadioReport> reports;
    ScopeLineSender lines;
    std::shared_ptr<LinkDone> former; // the link before, which may still hold the port a moment
};
LinkEnds renew_link_ends(AppState &state);
// Opens port_name for the panel alone; the status line's text on failure.
tl::expected<SerialPort, std::string> open_link_port(AppState &state, const std::shared_ptr<LinkDone> &former_link);
// Starts the worker on the port (detached) and counts the link.
tl::expected<void, std::string> start_link_worker(AppState &state, SerialPort port, LinkEnds ends, LinkOptions options);

// Releases the transmitter if it is keyed, tells the worker to end and drops the channel ends. Does not
// wait: the worker writes what is queued, stops the scope's stream (27 11 00) and closes the port on its own.
void disconnect_radio(AppState &state);

// For the program's exit: disconnect_radio, then wait at most `limit` for the worker to write what is
// queued (a transmit release above all) and close the port. True when it did, or when there was no link.
bool end_link_and_wait(AppState &state, std::chrono::milliseconds limit = std::chrono::milliseconds(1000));

} // namespace korvane
