#pragma once
// Where things sit on the scope: points and frequencies between a line's edges, positions across a width,
// the tuned frequency a click asks for, the filter passband, and the frequency scale. Pure functions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "comm/civ_codec.hpp"
#include "comm/scope_protocol.hpp"

namespace korvane {

// The frequencies a line spans. Always place a line by its own edges, never by the tuned frequency: in
// centre mode the radio may centre the sweep on the filter rather than on the carrier.
struct ScopeEdges {
    std::int64_t low_hz = 0;
    std::int64_t high_hz = 0;
    bool operator==(const ScopeEdges &) const = default;
};
inline ScopeEdges edges_of(const ScopeLine &line) { return {line.low_hz, line.high_hz}; }

// The width one point covers, in Hz.
double scope_bin_width_hz(ScopeEdges edges);
// The lower frequency of point `bin`; bin 475 gives the upper edge.
double scope_bin_frequency(ScopeEdges edges, std::size_t bin);
// The point that covers `hz` (its lower frequency included), or nothing outside the edges.
std::optional<std::size_t> scope_bin_of(ScopeEdges edges, double hz);

// Positions across a drawing `width` wide: 0 is the lower edge, width the upper one.
double scope_x_of(ScopeEdges edges, double hz, double width);
// The frequency at x, which is held within 0 .. width.
double scope_frequency_at(ScopeEdges edges, double x, double width);
// What a click at x tunes to: the frequency there, rounded to the nearest multiple of the tuning step,
// then held within the radio's tuning range.
std::uint64_t scope_click_frequency(ScopeEdges edges, double x, double width, std::uint64_t step);

// The IC-7300's filter width for a mode and FIL1..FIL3 (another filter number reads as FIL1): SSB
// 3.0/2.4/1.8 kHz, CW 1200/500/250 Hz, AM 9/6/3 kHz, FM 15/10/7 kHz.
std::uint32_t filter_width_hz(OperatingMode mode, std::uint8_t filter);

// The frequencies the receiver hears around the tuned one: above it in USB, below it in LSB, centred on
// it in CW, AM and FM.
struct Passband {
    std::int64_t low_hz = 0;
    std::int64_t high_hz = 0;
    bool operator==(const Passband &) const = default;
};
Passband filter_passband(std::uint64_t tuned_hz, OperatingMode mode, std::uint8_t filter);

// One mark of the frequency scale: at a round value, its position across the width, and its label.
// Labels are in MHz ("14.070") when the marks are 1 kHz or more apart, in kHz ("14074.5") otherwise.
struct ScaleTick {
    std::int64_t hz = 0;
    double x = 0.0;
    std::string label;
    bool operator==(const ScaleTick &) const = default;
};
// Marks at multiples of the smallest 1-2-5 step that leaves at least `min_spacing` between neighbours,
// from the lower edge to the upper one; none below 0 Hz.
std::vector<ScaleTick> scope_scale(ScopeEdges edges, double width, double min_spacing = 80.0);
// The label of a mark at `hz` for marks `step` apart.
std::string scale_label(std::int64_t hz, std::int64_t step);

} // namespace korvane
