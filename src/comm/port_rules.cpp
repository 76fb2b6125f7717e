/*
 * Turns ports as the system describes them into the name stored and the label shown, and picks the
 * IC-7300 unasked when exactly one is attached. ic7300_identity underlies both the label and the
 * radio test. stored_port_name and port_label make each PortEntry, which shown_port and
 * port_in_top_bar look up by stored name. default_port_name reuses replacement_port with the
 * stored port treated as absent.
 */
#include "comm/port_rules.hpp"

#include <algorithm>
#include <cerrno>

namespace korvane {

namespace {

constexpr std::string_view radio_model = "IC-7300";

// udev writes the serial string into the stable name with spaces as underscores:
// usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_IC-7300_03001234-if00-port0
std::string identity_from_stable_name(std::string_view stable_name) {
    // Only the part after the last slash is searched; a name with no slash is searched whole.
    const auto slash = stable_name.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? stable_name : stable_name.substr(slash + 1);
    const std::string marker = "_" + std::string(radio_model) + "_";
    const auto at = file.find(marker);
    if (at == std::string_view::npos) return {};
    const auto number_start = at + marker.size();
    // In the example above the number runs from the end of the marker to "-if", giving "IC-7300
    // 03001234"; with no "-if", npos carries the number to the end of the name.
    const auto number_end = file.find("-if", number_start);
    const std::string_view number = file.substr(number_start, number_end - number_start);
    // A marker followed at once by "-if" yields no number, so the port is not taken for a radio.
    if (number.empty()) return {};
    return std::string(radio_model) + " " + std::string(number);
}

} // namespace

std::string ic7300_identity(const DescribedPort &port) {
    if (port.serial.starts_with(radio_model)) return port.serial;
    // The stable name is read only when the system gave no serial; another device's nonempty
    // serial gives no identity even if its stable name holds the marker.
    if (port.serial.empty()) return identity_from_stable_name(port.stable_name);
    return {};
}

std::string port_label(const DescribedPort &port) {
    std::string what = ic7300_identity(port);
    // Falls back to the USB product string, then to a generic word.
    if (what.empty()) what = port.product.empty() ? "série" : port.product;
    return what + " — " + port.device;
}

std::string stored_port_name(const DescribedPort &port) {
    return port.stable_name.empty() ? port.device : port.stable_name;
}

std::vector<PortEntry> port_entries(const std::vector<DescribedPort> &ports) {
    std::vector<PortEntry> entries;
    entries.reserve(ports.size());
    for (const auto &port : ports)
        entries.push_back({stored_port_name(port), port_label(port)});
    return entries;
}

std::string default_port_name(const std::vector<DescribedPort> &ports) {
    // Passing false leaves only the exactly-one-radio test; the literal is used only for an empty
    // list.
    if (const auto radio = replacement_port(false, ports)) return radio->name;
    return ports.empty() ? "COM3" : stored_port_name(ports.front());
}

std::optional<PortEntry> replacement_port(bool stored_port_present, const std::vector<DescribedPort> &ports) {
    if (stored_port_present) return std::nullopt;
    // With no radio attached nothing is proposed either.
    const auto is_radio = [](const DescribedPort &port) { return !ic7300_identity(port).empty(); };
    // Two radios: guessing could key the wrong transmitter.
    if (std::count_if(ports.begin(), ports.end(), is_radio) != 1) return std::nullopt;
    // Cannot miss: the count above is exactly one.
    const auto radio = std::find_if(ports.begin(), ports.end(), is_radio);
    return PortEntry{stored_port_name(*radio), port_label(*radio)};
}

std::string shown_port(const std::vector<PortEntry> &entries, const std::string &name) {
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const PortEntry &e) { return e.name == name; });
    // The first entry with that name wins; an unknown name is shown as it is.
    return entry == entries.end() ? name : entry->label;
}

std::string port_in_top_bar(const std::vector<PortEntry> &entries, const std::string &name) {
    // Only names under /dev/serial/by-id/ are looked up; "/dev/ttyUSB0" stays as it is.
    return name.starts_with("/dev/serial/by-id/") ? shown_port(entries, name) : name;
}

std::string replacement_notice(std::string_view missing, const PortEntry &chosen) {
    return "Port " + std::string(missing) + " absent : connexion à " + chosen.label;
}

std::string open_failure_text(int error_number, std::string_view port, std::string_view group, std::string_view holder,
                              std::string_view system_text) {
    const std::string name(port);
    // EACCES and EPERM share the group advice; EBUSY names the holder only when known; any other
    // error keeps the system's own text.
    switch (error_number) {
    case EACCES:
    case EPERM:
        return "Accès refusé à " + name + " : ajoutez votre compte au groupe " + std::string(group) +
               " (sudo usermod -aG " + std::string(group) + " $USER), puis reconnectez-vous";
    case EBUSY:
        return "Port " + name + " déjà utilisé par un autre programme" +
               (holder.empty() ? std::string() : " (" + std::string(holder) + ")") +
               " : fermez-le, ou laissez le port au panneau et donnez la radio aux autres programmes avec "
               "« Partager la radio » (Paramètres de Communication)";
    default: return std::string(system_text);
    }
}

} // namespace korvane
