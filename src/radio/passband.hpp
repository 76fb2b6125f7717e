#pragma once
// What the receiver hears: the filter widths the radio offers (command 1A 03), the twin PBT in hertz, the
// passband they leave around the tuned frequency, and where the manual notch sits. Pure functions.
//
// Twin PBT: two filters of the same width each shift by their own offset; the receiver hears where they
// overlap. Each PBT moves in steps of the mode's PBT step over +-width/2, on the lattice the radio snaps to:
// P = 2 x floor(width / (2 x step)) + 1 positions, position i at raw floor((i + 0.5) x 256 / P), raw 128 the
// centre (measured on the IC-7610, whose DSP the IC-7300 shares).

#include <cstdint>
#include <optional>

#include "app/filter_widths.hpp"
#include "app/operator_state.hpp"
#include "comm/civ_codec.hpp"
#include "radio/scope_geometry.hpp"

namespace korvane {

// The width of filter 1..3 (another number reads as FIL1) in the mode, from the widths read from the radio;
// FM's fixed 15/10/7 kHz.
std::uint32_t filter_width_in_use(OperatingMode mode, std::uint8_t filter, const FilterWidths &widths);

// The PBT step: 200 Hz in AM, 50 Hz otherwise.
int pbt_step_hz(OperatingMode mode);
// A PBT raw value as an offset in Hz, and the raw value of the lattice position nearest an offset.
int pbt_offset_hz(std::uint8_t raw, std::uint32_t width, int step);
std::uint8_t pbt_raw(int offset_hz, std::uint32_t width, int step);

// The passband with the PBT offsets (higher tones for a positive offset): in USB above the tuned frequency,
// in LSB below it, centred on it in CW, AM and FM. Empty (low = high) when the two filters no longer overlap.
Passband operating_passband(std::uint64_t tuned_hz, OperatingMode mode, std::uint32_t width, int inner_hz,
                            int outer_hz);

// The manual notch's raw position (128 the middle of the passband) as a frequency and back. The radio gives
// no scale; this takes about 20 Hz a step, as peers measured, so the mark is approximate.
inline constexpr int notch_hz_per_step = 20;
std::int64_t notch_frequency(std::uint64_t tuned_hz, OperatingMode mode, std::uint32_t width, std::uint8_t raw);
std::uint8_t notch_raw_at(std::uint64_t tuned_hz, OperatingMode mode, std::uint32_t width, double hz);

} // namespace korvane
