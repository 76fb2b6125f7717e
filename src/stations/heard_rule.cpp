/*
 * Decides whether a signal stands at a frequency. measure_sweep reads one sweep's raw points
 * around the frequency's bin and gives its peak and its margin over the local floor.
 * measure_signal walks the newest sweeps by their absolute number and averages only the sweeps
 * that measure_sweep accepts.
 */
#include "stations/heard_rule.hpp"

#include <algorithm>
#include <array>

#include "radio/scope_geometry.hpp"

namespace korvane {

std::optional<SweepMeasure> measure_sweep(const ScopeLine &line, double hz) {
    if (line.out_of_range) return std::nullopt;
    const ScopeEdges edges = edges_of(line);
    const auto at = scope_bin_of(edges, hz);
    if (!at) return std::nullopt;
    const std::size_t bin = *at;
    // Both ends are clamped, so near an edge the peak window is narrower. For example, bin 0 looks
    // at points 0 and 1 only.
    const std::size_t first = bin >= heard_peak_reach ? bin - heard_peak_reach : 0;
    const std::size_t last = std::min(bin + heard_peak_reach, scope_points - 1);
    std::uint8_t peak = 0;
    for (std::size_t i = first; i <= last; ++i)
        peak = std::max(peak, line.points[i]);
    // A carrier stands out of the points beside it, its own sidebands included; a neighbour's sideband spread
    // over the frequency does not.
    std::uint8_t shoulder = 0;
    if (bin >= heard_shoulder) shoulder = line.points[bin - heard_shoulder];
    if (bin + heard_shoulder < scope_points) shoulder = std::max(shoulder, line.points[bin + heard_shoulder]);
    // The array is sized for both sides of every distance: 2 × 16 = 32 points.
    std::array<std::uint8_t, 2 * (heard_noise_farthest - heard_noise_nearest + 1)> noise{};
    std::size_t count = 0;
    for (std::size_t d = heard_noise_nearest; d <= heard_noise_farthest; ++d) {
        if (bin >= d) noise[count++] = line.points[bin - d];
        if (bin + d < scope_points) noise[count++] = line.points[bin + d];
    }
    // Near an edge, one side is lost. When fewer than the minimum remain, the sweep does not
    // count.
    if (count < heard_noise_minimum) return std::nullopt;
    // The lower quartile: the floor between the signals, as long as a quarter of the neighbourhood is free.
    const auto quartile = noise.begin() + static_cast<std::ptrdiff_t>(count / 4);
    std::nth_element(noise.begin(), quartile, noise.begin() + static_cast<std::ptrdiff_t>(count));
    // Raw points are 0.5 dB apart, hence the halving. A peak of 100 over a floor of 88 gives 6 dB.
    const double over = static_cast<double>(peak) - std::max<double>(*quartile, shoulder);
    return SweepMeasure{point_db(peak), over / 2.0};
}

SignalMeasure measure_signal(const ScopeHistory &history, double hz, int sweeps) {
    SignalMeasure measure;
    const std::uint64_t total = history.total();
    // The last sweeps held, as many as asked at most.
    const std::uint64_t looked =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(sweeps, 1)), history.size());
    double level = 0.0;
    double margin = 0.0;
    // A number the history no longer holds comes back null and is skipped.
    for (std::uint64_t n = total - looked; n < total; ++n) {
        const ScopeLine *line = history.line(n);
        if (line == nullptr) continue;
        if (const auto one = measure_sweep(*line, hz)) {
            ++measure.sweeps;
            level += one->level_db;
            margin += one->margin_db;
        }
    }
    if (measure.sweeps == 0) return measure;
    measure.level_db = level / measure.sweeps;
    measure.margin_db = margin / measure.sweeps;
    // For example, with 60 sweeps looked at, at least 30 must have covered the frequency.
    measure.heard = measure.sweeps >= heard_min_sweeps && 2 * static_cast<std::uint64_t>(measure.sweeps) >= looked &&
                    measure.margin_db >= heard_margin_db;
    return measure;
}

} // namespace korvane
