#pragma once
// The operations through which every panel tunes the radio: frequency, steps, modes and the VFOs. Each
// follows the control rule: mark the user's action, change the record at once, then send.

#include <cstdint>

#include "app_state.hpp"

namespace korvane {

// Stores the clamped frequency in the active VFO, sends it and refreshes the station lists; does nothing
// when the clamped value is already tuned.
void set_frequency(AppState &state, std::int64_t hz);
// set_frequency(frequency + n x vfo_step), saturating instead of overflowing.
void tune_steps(AppState &state, std::int64_t n);
// One rung up / down the step ladder from `from`; a step off the ladder or at its end stays.
void step_coarser(AppState &state, std::uint64_t from);
void step_finer(AppState &state, std::uint64_t from);
// Tunes, then puts the mode on the active VFO and sends it with the current filter and data flag.
void set_frequency_and_mode(AppState &state, std::uint64_t hz, OperatingMode mode);
// Puts a stored channel on the active VFO as it is (no clamping) and sends all of it.
void recall_memory(AppState &state, std::uint64_t hz, OperatingMode mode, bool is_data, std::uint8_t filter,
                   std::uint8_t preamp);

// The mode buttons: the mode on the active VFO, sent with the current filter and data flag.
void select_mode(AppState &state, OperatingMode mode);
// "DATA (D)".
void toggle_data_mode(AppState &state);
// "FIL1".."FIL3": the filter on the active VFO, sent with the current mode and data flag.
void select_filter(AppState &state, std::uint8_t filter);

// vfo_b false = A, true = B. None of these refreshes the station lists.
void select_vfo(AppState &state, bool vfo_b);
void swap_vfos(AppState &state);
void equalize_vfos(AppState &state);
void toggle_split(AppState &state);

// The step ladder and its texts ("Custom" off the ladder).
const char *step_text(std::uint64_t step);

} // namespace korvane
