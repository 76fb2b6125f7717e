#pragma once
// The rows the stores read and write: memory channels, schedule entries and CW macros.

#include <cstdint>
#include <string>

#include "comm/civ_codec.hpp"

namespace korvane {

// One memory channel.
struct MemoryRecord {
    std::int32_t id = 0;
    std::string category;
    std::string name;
    std::uint64_t frequency = 0;
    OperatingMode mode = OperatingMode::Am;
    bool is_data = false;
    std::uint8_t filter = 1;
    std::uint8_t preamp = 0;
    bool operator==(const MemoryRecord &) const = default;
};

// One row of the broadcast schedule.
struct EibiEntry {
    std::uint64_t frequency = 0;
    std::string station;
    std::string time;
    std::string language;
    std::string target;
    bool operator==(const EibiEntry &) const = default;
};

// One CW macro (F1..F8): the label on its button and the text it keys, which may hold {MYCALL}.
struct CwMacro {
    std::string label;
    std::string text;
    bool operator==(const CwMacro &) const = default;
};

} // namespace korvane
