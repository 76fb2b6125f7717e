/*
 * Keeps the displayed VFO values (frequency, mode, filter, data mode) and the stored copies for
 * VFO A and B in step, and sends the matching radio commands. Most actions write both the
 * displayed value and the active VFO's copy, which active_vfo selects, then mark the user's action
 * so the report hold-off starts, then send. Tuning goes through set_frequency, which clamps the
 * value, skips an unchanged one and refreshes the station lists. Knob drags, the wheel and keys
 * become whole steps of vfo_step through tune_steps. Text helpers format the eight-digit display
 * and find the digit a step highlights.
 */
#include "radio/tuning.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>

#include "radio/radio_control.hpp"
#include "radio/station_lists.hpp"

namespace korvane {

namespace {

// One step size and its label. kLadder must stay in ascending order, since step_coarser and
// step_finer move by index.
struct Rung {
    std::uint64_t hz;
    const char *text;
};
constexpr std::array<Rung, 7> kLadder{{{1, "1 Hz"},
                                       {10, "10 Hz"},
                                       {100, "100 Hz"},
                                       {1'000, "1 kHz"},
                                       {10'000, "10 kHz"},
                                       {100'000, "100 kHz"},
                                       {1'000'000, "1 MHz"}}};

// Any nonzero active_vfo counts as VFO B.
bool vfo_b_active(const AppState &state) { return state.active_vfo != 0; }

// Copies the stored values of one VFO into the displayed ones.
void show_vfo(AppState &state, bool vfo_b) {
    // Sends nothing and leaves the stored values as they are; callers send their own command.
    state.frequency = vfo_b ? state.frequency_b : state.frequency_a;
    state.mode = vfo_b ? state.mode_b : state.mode_a;
    state.filter = vfo_b ? state.filter_b : state.filter_a;
    state.is_data_mode = vfo_b ? state.is_data_mode_b : state.is_data_mode_a;
}

void store_mode(AppState &state, OperatingMode mode) {
    // Sends nothing, so callers follow it with send_mode_and_data.
    state.mode = mode;
    (vfo_b_active(state) ? state.mode_b : state.mode_a) = mode;
}

void send_mode_and_data(AppState &state) {
    // The mode command carries the current filter, so a mode change and a filter change both go
    // out through it. The data flag follows as a separate command.
    send_command(state, cmd::SetMode{state.mode, state.filter});
    send_command(state, cmd::SetDataMode{state.is_data_mode});
}

} // namespace

void set_frequency(AppState &state, std::int64_t hz) {
    constexpr auto lo = static_cast<std::int64_t>(kMinFrequency);
    constexpr auto hi = static_cast<std::int64_t>(kMaxFrequency);
    // A signed input lets tune_steps pass a target below zero, which lands on kMinFrequency.
    const auto clamped = static_cast<std::uint64_t>(hz <= lo ? lo : (hz > hi ? hi : hz));
    // An unchanged result returns before marking, sending or refreshing, so repeated steps against
    // a limit send nothing.
    if (clamped == state.frequency) return;
    state.frequency = clamped;
    (vfo_b_active(state) ? state.frequency_b : state.frequency_a) = clamped;
    mark_local_change(state);
    send_command(state, cmd::SetFrequency{clamped});
    refresh_station_lists(state);
}

void send_frequency(AppState &state, std::uint64_t hz) {
    const std::uint64_t clamped = std::clamp(hz, kMinFrequency, kMaxFrequency);
    // Unlike set_frequency, it marks and sends even when the value is unchanged; only the
    // station-list refresh is skipped in that case.
    const bool changed = clamped != state.frequency;
    state.frequency = clamped;
    (vfo_b_active(state) ? state.frequency_b : state.frequency_a) = clamped;
    mark_local_change(state);
    send_command(state, cmd::SetFrequency{clamped});
    if (changed) refresh_station_lists(state);
}

void send_mode(AppState &state, OperatingMode mode, std::uint8_t filter, bool is_data) {
    mark_local_change(state);
    store_mode(state, mode);
    state.filter = filter;
    (vfo_b_active(state) ? state.filter_b : state.filter_a) = filter;
    state.is_data_mode = is_data;
    (vfo_b_active(state) ? state.is_data_mode_b : state.is_data_mode_a) = is_data;
    send_mode_and_data(state);
}

void set_split(AppState &state, bool on) {
    mark_local_change(state);
    state.split_active = on;
    send_command(state, cmd::SetSplit{on});
}

void tune_steps(AppState &state, std::int64_t n) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    // A step above the int64 maximum is held there so the cast stays in range.
    const std::int64_t step =
        state.vfo_step > static_cast<std::uint64_t>(max) ? max : static_cast<std::int64_t>(state.vfo_step);
    std::int64_t delta = 0;
    // Computes frequency + n × step, saturating at the int64 limits, and leaves the range clamp to
    // set_frequency. Example: 14 074 000 with a 1 kHz step and n = -3 targets 14 071 000. A
    // product that overflows becomes min or max, which set_frequency clamps to an edge.
    if (__builtin_mul_overflow(n, step, &delta)) delta = n < 0 ? min : max;
    const std::int64_t base =
        state.frequency > static_cast<std::uint64_t>(max) ? max : static_cast<std::int64_t>(state.frequency);
    std::int64_t target = 0;
    if (__builtin_add_overflow(base, delta, &target)) target = delta < 0 ? min : max;
    set_frequency(state, target);
}

void step_coarser(AppState &state, std::uint64_t from) {
    // Compares with `from`, not the live step, so after one move the loop cannot match again and
    // climb further. The top rung, and any step not on the ladder, stay as they are.
    for (std::size_t i = 0; i + 1 < kLadder.size(); ++i)
        if (kLadder[i].hz == from) state.vfo_step = kLadder[i + 1].hz;
}

void step_finer(AppState &state, std::uint64_t from) {
    for (std::size_t i = 1; i < kLadder.size(); ++i)
        if (kLadder[i].hz == from) state.vfo_step = kLadder[i - 1].hz;
}

const char *step_text(std::uint64_t step) {
    for (const Rung &rung : kLadder)
        if (rung.hz == step) return rung.text;
    // Any step not on the ladder reads as Custom.
    return "Custom";
}

void set_frequency_and_mode(AppState &state, std::uint64_t hz, OperatingMode mode) {
    // A value above the int64 maximum is held there, so set_frequency clamps it to kMaxFrequency.
    const auto signed_hz = hz > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                               ? std::numeric_limits<std::int64_t>::max()
                               : static_cast<std::int64_t>(hz);
    set_frequency(state, signed_hz);
    store_mode(state, mode);
    // Marked again because set_frequency skips its mark when the frequency is unchanged, while the
    // mode still goes out.
    mark_local_change(state);
    send_mode_and_data(state);
    refresh_station_lists(state);
}

namespace {

void put_on_vfo(AppState &state, std::uint64_t hz, OperatingMode mode, bool is_data, std::uint8_t filter) {
    // Writes all four values without clamping hz or comparing them with the old ones. It then
    // sends frequency, mode with filter, and data mode, in that order. It does not refresh the
    // station lists, so callers do that.
    const bool vfo_b = vfo_b_active(state);
    (vfo_b ? state.frequency_b : state.frequency_a) = hz;
    (vfo_b ? state.mode_b : state.mode_a) = mode;
    (vfo_b ? state.filter_b : state.filter_a) = filter;
    (vfo_b ? state.is_data_mode_b : state.is_data_mode_a) = is_data;
    state.frequency = hz;
    state.mode = mode;
    state.is_data_mode = is_data;
    state.filter = filter;
    mark_local_change(state);
    send_command(state, cmd::SetFrequency{hz});
    send_command(state, cmd::SetMode{mode, filter});
    send_command(state, cmd::SetDataMode{is_data});
}

} // namespace

void recall_memory(AppState &state, std::uint64_t hz, OperatingMode mode, bool is_data, std::uint8_t filter,
                   std::uint8_t preamp) {
    // The preamp stored with the memory is sent after the VFO commands.
    state.preamp = preamp;
    put_on_vfo(state, hz, mode, is_data, filter);
    send_command(state, cmd::SetPreamp{preamp});
    refresh_station_lists(state);
}

void recall_vfo_setting(AppState &state, std::uint64_t hz, OperatingMode mode, bool is_data, std::uint8_t filter) {
    put_on_vfo(state, hz, mode, is_data, filter);
    refresh_station_lists(state);
}

void select_mode(AppState &state, OperatingMode mode) {
    mark_local_change(state);
    // Keeps the current filter and data flag, which go out again with the new mode.
    store_mode(state, mode);
    send_mode_and_data(state);
}

void toggle_data_mode(AppState &state) {
    mark_local_change(state);
    state.is_data_mode = !state.is_data_mode;
    (vfo_b_active(state) ? state.is_data_mode_b : state.is_data_mode_a) = state.is_data_mode;
    // Only the data-mode command is sent; the mode command is not repeated.
    send_command(state, cmd::SetDataMode{state.is_data_mode});
}

void select_filter(AppState &state, std::uint8_t filter) {
    mark_local_change(state);
    state.filter = filter;
    (vfo_b_active(state) ? state.filter_b : state.filter_a) = filter;
    // A filter reaches the radio only inside the mode command, so the mode and data pair is sent
    // again.
    send_mode_and_data(state);
}

void set_unselected_frequency(AppState &state, std::uint64_t hz) {
    const std::uint64_t clamped = std::clamp(hz, kMinFrequency, kMaxFrequency);
    mark_local_change(state);
    (vfo_b_active(state) ? state.frequency_a : state.frequency_b) = clamped;
    send_command(state, cmd::SetUnselectedFrequency{clamped});
}

void set_unselected_mode(AppState &state, OperatingMode mode, bool is_data, std::uint8_t filter) {
    mark_local_change(state);
    // True when A is active, so the writes go to B.
    const bool other_b = !vfo_b_active(state);
    (other_b ? state.mode_b : state.mode_a) = mode;
    (other_b ? state.is_data_mode_b : state.is_data_mode_a) = is_data;
    (other_b ? state.filter_b : state.filter_a) = filter;
    send_command(state, cmd::SetUnselectedMode{mode, is_data, filter});
}

void select_vfo(AppState &state, bool vfo_b) {
    mark_local_change(state);
    state.active_vfo = vfo_b ? 1 : 0;
    // Loads the chosen VFO's stored values into the display before sending, so the panel shows
    // them at once.
    show_vfo(state, vfo_b);
    send_command(state, cmd::SelectVfo{vfo_b});
}

void swap_vfos(AppState &state) {
    mark_local_change(state);
    // Locally, only the active marker flips and the display loads the other VFO's stored values.
    // frequency_a and frequency_b keep their values.
    const bool vfo_b = !vfo_b_active(state);
    state.active_vfo = vfo_b ? 1 : 0;
    show_vfo(state, vfo_b);
    send_command(state, cmd::SwapVfo{});
}

void equalize_vfos(AppState &state) {
    mark_local_change(state);
    // Copies the active VFO's four values onto the other VFO. The display already shows the active
    // one, so it needs no change.
    if (vfo_b_active(state)) {
        state.frequency_a = state.frequency_b;
        state.mode_a = state.mode_b;
        state.filter_a = state.filter_b;
        state.is_data_mode_a = state.is_data_mode_b;
    } else {
        state.frequency_b = state.frequency_a;
        state.mode_b = state.mode_a;
        state.filter_b = state.filter_a;
        state.is_data_mode_b = state.is_data_mode_a;
    }
    send_command(state, cmd::EqualizeVfo{});
}

void toggle_split(AppState &state) {
    mark_local_change(state);
    state.split_active = !state.split_active;
    send_command(state, cmd::SetSplit{state.split_active});
}

std::string frequency_digits(std::uint64_t hz) {
    std::string text = std::to_string(hz);
    // Example: 7 074 000 becomes 07074000. Longer values keep all their digits.
    if (text.size() < 8) text.insert(0, 8 - text.size(), '0');
    return text;
}

std::string dotted_frequency(std::uint64_t hz) {
    std::string text = frequency_digits(hz);
    // The later dot goes in first so the earlier insert does not shift its position: 07074000,
    // then 07074.000, then 07.074.000.
    text.insert(5, 1, '.');
    text.insert(2, 1, '.');
    return text;
}

std::uint64_t digit_step(std::size_t index) {
    std::uint64_t step = 1;
    // Digits are counted from the left of the eight-digit display: index 7 gives 1 Hz, index 4
    // gives 1 kHz and index 0 gives 10 MHz. Indexes past 7 give 1.
    for (std::size_t i = index; i < 7; ++i)
        step *= 10;
    return step;
}

std::optional<std::size_t> highlighted_digit(std::uint64_t step) {
    // Rounds to the nearest decade. Example: 500 gives log10 2.7, which rounds to 3, so digit 4,
    // the same as 1 kHz. Steps whose decade rounds above 7 have no digit.
    const double decade = std::round(std::log10(static_cast<double>(step)));
    // log10(0) is minus infinity: a step of 0 marks the last digit.
    const std::size_t r = decade > 0.0 ? static_cast<std::size_t>(decade) : 0;
    if (r > 7) return std::nullopt;
    return 7 - r;
}

void knob_drag(AppState &state, float dx, float dy) {
    // Motion counts as dx − dy. The drawn angle moves with every pixel, while the rest accumulates
    // and is spent in whole 5-pixel steps, keeping the remainder. Example: a rest of 12 gives 2
    // steps and leaves 2; a rest of -7 gives -1 and leaves -2.
    const float d = dx - dy;
    if (d == 0.0f || std::isnan(d)) return;
    state.knob_angle += 0.05f * d;
    state.knob_drag_rest += d;
    const float steps = std::trunc(state.knob_drag_rest / 5.0f);
    // A rest too large for a step count (or not a number) turns into no step at all.
    constexpr float kLimit = 9.0e18f;
    const std::int64_t n = std::isfinite(steps) && std::fabs(steps) < kLimit ? static_cast<std::int64_t>(steps) : 0;
    if (n == 0) return;
    state.knob_drag_rest -= 5.0f * static_cast<float>(n);
    tune_steps(state, n);
}

void vfo_pointer_step(AppState &state, const VfoKeys &keys, bool widget_has_focus) {
    if (!state.vfo_hovered) return;
    state.redraw->request_after(std::chrono::milliseconds(150));
    // The wheel tunes even when a widget has focus; the arrow keys below are left to the focused
    // widget.
    if (keys.wheel > 0.0f) tune_steps(state, 1);
    if (keys.wheel < 0.0f) tune_steps(state, -1);
    if (widget_has_focus) return;
    const std::uint64_t before = state.vfo_step;
    // Both directions compare against the step from before, so pressing left and right together
    // ends on the finer neighbour of the original step.
    if (keys.left) step_coarser(state, before);
    if (keys.right) step_finer(state, before);
    if (keys.up) tune_steps(state, 1);
    if (keys.down) tune_steps(state, -1);
}

} // namespace korvane
