#pragma once
// Whether a signal stands at a frequency, from the scope's recent sweeps. In each sweep that covers the
// frequency: the peak is the highest of the point that holds it and its neighbour on each side (a carrier
// between two points, or a little off its listed frequency, still counts); the local noise is the lower
// quartile of the points 3 to 18 away on both sides (at least 8 of them): the floor between the signals, as
// long as the neighbouring stations and their sidebands leave a quarter of those points free. The margin is
// the peak over that noise, or over the higher of the two points 2 away if that is less: a carrier stands
// out of its own sidebands, while a neighbour's sideband spread over the frequency stands as high beside
// it. A frequency is heard when, over the last sweeps, at least half of them (and three at least) covered it
// and their margin averages 6 dB or more: one noisy sweep neither makes nor breaks it.

#include <cstddef>
#include <optional>

#include "app/band_state.hpp"
#include "app/scope_state.hpp"

namespace korvane {

inline constexpr double heard_margin_db = 6.0;
// Sweeps the labels judge by (0.7 s at the radio's fast speed), and the survey averages (4 s).
inline constexpr int heard_sweeps = 10;
inline constexpr int survey_sweeps = 60;
inline constexpr int heard_min_sweeps = 3;
inline constexpr std::size_t heard_peak_reach = 1;
inline constexpr std::size_t heard_shoulder = 2;
inline constexpr std::size_t heard_noise_nearest = 3;
inline constexpr std::size_t heard_noise_farthest = 18;
inline constexpr std::size_t heard_noise_minimum = 8;

// One sweep's peak and margin at the frequency, in dB; nothing when the sweep does not cover it (out of range,
// outside its edges, or too near an edge to find its noise).
struct SweepMeasure {
    double level_db;
    double margin_db;
};
std::optional<SweepMeasure> measure_sweep(const ScopeLine &line, double hz);

// The last `sweeps` lines of the history, averaged.
SignalMeasure measure_signal(const ScopeHistory &history, double hz, int sweeps);

// A raw point (0..160, 0.5 dB each) in dB as the spectrum's scale reads it: 160 is 0 dB.
constexpr double point_db(double point) { return point / 2.0 - 80.0; }

} // namespace korvane
