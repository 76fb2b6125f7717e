#pragma once
// What each serial port is called on screen, which of its names is stored, and which port the panel
// takes by itself: rules over ports as the system describes them, without touching the system.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// A port as the system describes it.
struct DescribedPort {
    std::string device;      // "/dev/ttyUSB0"
    std::string stable_name; // "/dev/serial/by-id/usb-…-if00-port0", empty when there is none
    bool usb = false;
    std::string product;      // USB product string, such as "CP2102 USB to UART Bridge Controller"
    std::string serial;       // USB serial number string; the IC-7300 puts "IC-7300 03001234" there
    std::string manufacturer; // USB manufacturer string
};

// One entry of the port list: the name stored and opened, and what the list shows.
struct PortEntry {
    std::string name;
    std::string label;
    bool operator==(const PortEntry &) const = default;
};

// "IC-7300 03001234" for an IC-7300 (from its USB serial string, or its stable name when the system gave
// no USB strings); empty for any other port.
std::string ic7300_identity(const DescribedPort &port);

// "IC-7300 03001234 — /dev/ttyUSB0", "FT232R USB UART — /dev/ttyUSB1", "série — /dev/ttyS0".
std::string port_label(const DescribedPort &port);

// The stable name when there is one, so the radio is found again on another USB socket or after a reboot.
std::string stored_port_name(const DescribedPort &port);

std::vector<PortEntry> port_entries(const std::vector<DescribedPort> &ports);

// The port a first start proposes: the IC-7300 when exactly one is attached, else the first port, else
// "COM3".
std::string default_port_name(const std::vector<DescribedPort> &ports);

// At connect: when the stored port is gone and exactly one IC-7300 is attached, that one.
std::optional<PortEntry> replacement_port(bool stored_port_present, const std::vector<DescribedPort> &ports);

// What the port drop-down shows for the stored name: its entry's label, or the name itself.
std::string shown_port(const std::vector<PortEntry> &entries, const std::string &name);

// What the top bar calls the port: a stable name (long, and saying little at its start) by its label,
// "IC-7300 03001234 — /dev/ttyUSB0", when the list knows it; any other name as it is.
std::string port_in_top_bar(const std::vector<PortEntry> &entries, const std::string &name);

// The status line after an automatic choice.
std::string replacement_notice(std::string_view missing, const PortEntry &chosen);

// Why a port could not be opened and what to do, from the system's error number; `group` owns the device,
// `holder` is the program that has it open (empty when unknown).
std::string open_failure_text(int error_number, std::string_view port, std::string_view group, std::string_view holder,
                              std::string_view system_text);

} // namespace korvane
