#pragma once
// How a mode is written in memories.db and the CSV files.

#include <string_view>

#include "comm/civ_codec.hpp"

namespace korvane {

// Stored form of a mode: "LSB", "USB", "AM", "CW", "FM".
std::string_view mode_to_text(OperatingMode mode);
// Whole-text, case-sensitive match; any other text reads as AM.
OperatingMode mode_from_text(std::string_view text);

} // namespace korvane
