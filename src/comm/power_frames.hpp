#pragma once
// Switching the IC-7300 on over CI-V. A radio switched off sleeps with its USB bridge powered: its CPU
// wakes only after a long enough run of preamble bytes (FE), so "18 01" is sent behind such a run.

#include <cstddef>
#include <cstdint>

#include "comm/civ_codec.hpp"

namespace korvane {

// Icom's guidance for the IC-7300: 150 FE at 115 200 baud, in proportion at lower rates (75 at 57 600,
// 13 at 9 600, 7 at 4 800): about 13 ms of the line. The fewest the radio is sure to wake on.
std::size_t icom_wake_preamble(std::uint32_t baud_rate);

// What the panel sends: a third more than Icom's count (200 at 115 200; Hamlib sends 175), in proportion
// at lower rates, never fewer than 16.
std::size_t wake_preamble_length(std::uint32_t baud_rate);

// The run of wake_preamble_length FE, then 94 E0 18 01 FD.
Bytes power_on_frame(std::uint32_t baud_rate);

} // namespace korvane
