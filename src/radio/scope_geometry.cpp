/*
 * Converts between a scope line's edges, its points, positions across a drawing and frequencies,
 * and builds the filter passband and the labelled frequency scale drawn over it. A click goes
 * through scope_frequency_at and is then snapped to the tuning step. The scale picks a 1-2-5 step,
 * walks its multiples between the edges and labels each one with scale_label. filter_passband
 * sizes its band from filter_width_hz. No function keeps state.
 */
#include "radio/scope_geometry.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace korvane {

double scope_bin_width_hz(ScopeEdges edges) {
    return static_cast<double>(edges.high_hz - edges.low_hz) / static_cast<double>(scope_points);
}

double scope_bin_frequency(ScopeEdges edges, std::size_t bin) {
    return static_cast<double>(edges.low_hz) + static_cast<double>(bin) * scope_bin_width_hz(edges);
}

// Equal or reversed edges would give a zero or negative point width, so they yield nothing rather
// than dividing by it.
std::optional<std::size_t> scope_bin_of(ScopeEdges edges, double hz) {
    if (edges.high_hz <= edges.low_hz) return std::nullopt;
    const double at = (hz - static_cast<double>(edges.low_hz)) / scope_bin_width_hz(edges);
    // The upper edge maps to scope_points, one past the last point, and is refused. Truncation
    // puts a frequency that lies exactly on a point's lower bound into that point.
    if (at < 0.0 || at >= static_cast<double>(scope_points)) return std::nullopt;
    return static_cast<std::size_t>(at);
}

double scope_x_of(ScopeEdges edges, double hz, double width) {
    const auto span = static_cast<double>(edges.high_hz - edges.low_hz);
    // A zero or reversed span places every frequency at 0 instead of dividing by zero.
    if (span <= 0.0) return 0.0;
    return (hz - static_cast<double>(edges.low_hz)) / span * width;
}

double scope_frequency_at(ScopeEdges edges, double x, double width) {
    if (width <= 0.0) return static_cast<double>(edges.low_hz);
    // A click past either end reads as that edge.
    const double along = std::clamp(x, 0.0, width) / width;
    return static_cast<double>(edges.low_hz) + along * static_cast<double>(edges.high_hz - edges.low_hz);
}

std::uint64_t scope_click_frequency(ScopeEdges edges, double x, double width, std::uint64_t step) {
    const double hz = scope_frequency_at(edges, x, width);
    // A step of 0 counts as 1 Hz so the division stays defined. Example: 14 074 380 Hz with a 1
    // kHz step gives 14074.38, which rounds to 14074, so 14 074 000. The clamp comes after
    // rounding, so rounding cannot leave the tuning range.
    const double unit = static_cast<double>(std::max<std::uint64_t>(step, 1));
    const double snapped = std::round(hz / unit) * unit;
    return static_cast<std::uint64_t>(
        std::clamp(snapped, static_cast<double>(kMinFrequency), static_cast<double>(kMaxFrequency)));
}

std::uint32_t filter_width_hz(OperatingMode mode, std::uint8_t filter) {
    static constexpr std::array<std::uint32_t, 3> ssb{3'000, 2'400, 1'800};
    static constexpr std::array<std::uint32_t, 3> cw{1'200, 500, 250};
    static constexpr std::array<std::uint32_t, 3> am{9'000, 6'000, 3'000};
    static constexpr std::array<std::uint32_t, 3> fm{15'000, 10'000, 7'000};
    const std::size_t index = filter >= 1 && filter <= 3 ? filter - 1u : 0u;
    switch (mode) {
    case OperatingMode::Cw: return cw[index];
    case OperatingMode::Am: return am[index];
    case OperatingMode::Fm: return fm[index];
    case OperatingMode::Lsb:
    case OperatingMode::Usb: break;
    }
    // Lsb and Usb, and any mode not listed above, read the SSB table.
    return ssb[index];
}

Passband filter_passband(std::uint64_t tuned_hz, OperatingMode mode, std::uint8_t filter) {
    // Signed values let an LSB band near 0 Hz go below zero instead of wrapping. Example: USB at
    // 14 074 000 with FIL1 covers 14 074 000 to 14 077 000; CW with FIL2 covers 250 Hz on each
    // side.
    const auto tuned = static_cast<std::int64_t>(tuned_hz);
    const auto width = static_cast<std::int64_t>(filter_width_hz(mode, filter));
    switch (mode) {
    case OperatingMode::Usb: return {tuned, tuned + width};
    case OperatingMode::Lsb: return {tuned - width, tuned};
    case OperatingMode::Cw:
    case OperatingMode::Am:
    case OperatingMode::Fm: break;
    }
    return {tuned - width / 2, tuned + width / 2};
}

std::string scale_label(std::int64_t hz, std::int64_t step) {
    // Whole units and just enough decimals for the step, in integers so 14.07 never prints as 14.069999.
    const bool mhz = step >= 1'000;
    const std::int64_t unit = mhz ? 1'000'000 : 1'000;
    int decimals = 0;
    // Counts one decimal for each place the step does not divide. Example: hz 14 074 500 with step
    // 500 uses kHz; 1000 leaves a remainder and 100 does not, so there is one decimal, and the
    // fraction 1500 without its leading 1 gives "5", so "14074.5".
    for (std::int64_t place = unit; step % place != 0; place /= 10)
        ++decimals;
    std::string text = std::to_string(hz / unit);
    if (decimals > 0) {
        // Adding unit makes the number a fixed width, so leading zeros survive. Example: 70 000
        // plus 1 000 000 gives "1070000", which becomes "070000", so 14 070 000 with a 10 kHz step
        // reads "14.07".
        std::string fraction = std::to_string(hz % unit + unit).substr(1); // zero-padded
        text += '.' + fraction.substr(0, static_cast<std::size_t>(decimals));
    }
    return text;
}

std::vector<ScaleTick> scope_scale(ScopeEdges edges, double width, double min_spacing) {
    std::vector<ScaleTick> ticks;
    const std::int64_t span = edges.high_hz - edges.low_hz;
    if (span <= 0 || width <= 0.0) return ticks;
    // The smallest of 10, 20, 50, 100, ... Hz whose marks stay far enough apart.
    std::int64_t step = 10;
    // Steps run 10, 20, 50, 100, 200, 500, and on. Example: a 100 kHz span over 800 px with a
    // minimum of 80 px needs step × 800 / 100 000 ≥ 80, so the step is 10 kHz.
    for (int k = 0; static_cast<double>(step) / static_cast<double>(span) * width < min_spacing; ++k)
        step = (k % 3 == 1) ? step / 2 * 5 : step * 2; // 10, 20, 50, 100, 200, 500, ...
    std::int64_t hz = std::max<std::int64_t>(edges.low_hz, 0);
    // Rounds up to the first multiple of the step at or above the lower edge. The max above keeps
    // hz non-negative, which this integer rounding needs.
    hz = (hz + step - 1) / step * step;
    for (; hz <= edges.high_hz; hz += step)
        ticks.push_back({hz, scope_x_of(edges, static_cast<double>(hz), width), scale_label(hz, step)});
    return ticks;
}

} // namespace korvane
