#pragma once
// The radio that comes and goes: what the panel waits for after losing it, and how often it looks.

#include <chrono>
#include <cstdint>
#include <string>

#include "comm/link_worker.hpp"

namespace korvane {

enum class RadioAway : std::uint8_t {
    Not,         // connected, or offline by the user's word
    PortAbsent,  // the port is gone (cable pulled): its name is watched for
    Silent,      // the port is there, the radio silent (switched off by hand): it is probed
    SwitchedOff, // switched off from the panel: probed, as when silent
    Waking,      // "Allumer" sent the wake-up: probed until it answers
};

struct ReconnectTiming {
    std::chrono::milliseconds port_check{1000}; // how often a missing port is looked for
    ProbeTiming probe{};
};

struct ReconnectState {
    bool enabled = true; // reconnecting by itself after a loss (a setting)
    RadioAway away = RadioAway::Not;
    std::string port;                              // the name watched or probed: choosing another one stops the retries
    std::chrono::steady_clock::time_point since{}; // when the present wait began
    std::chrono::steady_clock::time_point next_check{}; // the next look for a missing port
    std::string last_failure;                           // the last open failure while waiting, said once
    ReconnectTiming timing{};
};

} // namespace korvane
