/*
 * Converts between OperatingMode and its stored text, writing through mode_name and reading by
 * exact match with AM as the fallback.
 */
#include "database/mode_text.hpp"

namespace korvane {

std::string_view mode_to_text(OperatingMode mode) { return mode_name(mode); }

OperatingMode mode_from_text(std::string_view text) {
    if (text == "LSB") return OperatingMode::Lsb;
    if (text == "USB") return OperatingMode::Usb;
    if (text == "CW") return OperatingMode::Cw;
    if (text == "FM") return OperatingMode::Fm;
    return OperatingMode::Am;
}

} // namespace korvane
