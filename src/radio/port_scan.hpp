#pragma once
// The machine's serial ports as the system describes them (libserialport and /dev/serial/by-id), and
// the few facts about a port's device file that connecting needs. No rules here: see port_rules.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "comm/port_rules.hpp"

namespace korvane {

inline const std::filesystem::path serial_by_id_dir = "/dev/serial/by-id";

// The ports present, in the order the system gives them, each with its USB strings and stable name.
tl::expected<std::vector<DescribedPort>, std::string>
describe_serial_ports(const std::filesystem::path &by_id_dir = serial_by_id_dir);

// Device path → stable name, from the links of a by-id folder (the first name in order for a device
// with several).
std::map<std::string, std::string> stable_port_names(const std::filesystem::path &by_id_dir);

// Something exists under that name (a device, a link that leads to one, a pseudo-terminal).
bool port_present(const std::string &name);

// The name of another process that has the device open, among those this process may look into (all of
// them for root, the user's own otherwise). A program that opened the port without marking it exclusive
// (Hamlib's rigctld, for one) is found only this way. Pseudo-terminals are left out.
std::optional<std::string> port_holder(const std::string &name);

// The group that may open the device, to name in an access-refused message: the device file's own group,
// or "dialout", Debian's group for serial ports, when that cannot be told or is root's.
std::string port_group(const std::string &name);

} // namespace korvane
