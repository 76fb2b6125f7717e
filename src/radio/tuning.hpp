#pragma once
// The operations through which every panel tunes the radio: frequency, steps, modes and the VFOs. Each
// follows the control rule: mark the user's action, change the record at once, then send.

#include <cstdint>
#include <optional>
#include <string>

#include "app/app_state.hpp"

namespace korvane {

// Stores the clamped frequency in the active VFO, sends it and refreshes the station lists; does nothing
// when the clamped value is already tuned.
void set_frequency(AppState &state, std::int64_t hz);
// For another program's explicit request: the value is sent even when the record holds it already, as the
// record may be stale (a radio report held off after a local change, or not read back yet). Clamped to the
// radio's tuning range.
void send_frequency(AppState &state, std::uint64_t hz);
// Mode, filter and data flag of the VFO in use, sent whole.
void send_mode(AppState &state, OperatingMode mode, std::uint8_t filter, bool is_data);
// Split on or off, sent.
void set_split(AppState &state, bool on);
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
// The same without the preamp: what the radio's own channels and band registers hold.
void recall_vfo_setting(AppState &state, std::uint64_t hz, OperatingMode mode, bool is_data, std::uint8_t filter);

// The mode buttons: the mode on the active VFO, sent with the current filter and data flag.
void select_mode(AppState &state, OperatingMode mode);
// "DATA (D)".
void toggle_data_mode(AppState &state);
// "FIL1".."FIL3": the filter on the active VFO, sent with the current mode and data flag.
void select_filter(AppState &state, std::uint8_t filter);

// The VFO that is not active, on which the radio transmits in split: its box shows the change, the
// active VFO and the station lists stay as they are. The frequency is clamped to the tuning range.
void set_unselected_frequency(AppState &state, std::uint64_t hz);
void set_unselected_mode(AppState &state, OperatingMode mode, bool is_data, std::uint8_t filter);

// vfo_b false = A, true = B. None of these refreshes the station lists.
void select_vfo(AppState &state, bool vfo_b);
void swap_vfos(AppState &state);
void equalize_vfos(AppState &state);
void toggle_split(AppState &state);

// The step ladder and its texts ("Custom" off the ladder).
const char *step_text(std::uint64_t step);

// The frequency as the display writes it: at least eight digits, zero-padded (07100000), and with the
// separators of the VFO boxes (07.100.000).
std::string frequency_digits(std::uint64_t hz);
std::string dotted_frequency(std::uint64_t hz);
// The step a click on digit i of the display selects: 10^(7 - i); the last digit is 1 Hz.
std::uint64_t digit_step(std::size_t index);
// The digit that marks the step: the nearest decade of the step; none for steps beyond the display.
std::optional<std::size_t> highlighted_digit(std::uint64_t step);

// One frame of dragging the tuning knob (in points, y downward): every 5 points of rightward or upward
// drag is one tuning step; the rest is kept for the next frame and the next drag.
void knob_drag(AppState &state, float dx, float dy);

// What the pointer and keys did in a frame while the pointer is over the VFO column.
struct VfoKeys {
    float wheel = 0.0f; // raw vertical wheel movement, positive away from the user
    bool left = false;  // pressed in this frame, auto-repeat included
    bool right = false;
    bool up = false;
    bool down = false;
};
// The pointer step of each frame: nothing unless the pointer is over the VFO column; then a redraw in
// 150 ms (the blink), one step per frame of wheel movement, and the arrow keys unless a widget has
// keyboard focus (Left/Right change the step from the value it had before, Up/Down tune with the result).
void vfo_pointer_step(AppState &state, const VfoKeys &keys, bool widget_has_focus);

} // namespace korvane
