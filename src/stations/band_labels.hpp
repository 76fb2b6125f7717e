#pragma once
// The band under the scope, named: the schedule entries on the air now and the memories within the scope's
// span, where their labels go on the spectrum, who is near the pointer, and tuning to a label.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "app/app_state.hpp"
#include "radio/scope_geometry.hpp"

namespace korvane {

// Once a frame, before anything is drawn. Reads the schedule entries around the newest sweep's edges only when
// those edges leave the window read before, when the schedule was replaced, or (checked once a minute) when
// another connection changed it; sets their on-air flags when the minute turns; then lists this frame's marks
// within the edges and measures the signal at each marked schedule frequency when a new sweep came in.
void follow_band(AppState &state, UtcTime now);

// The schedule was replaced (a download or an import): the next frame reads it again.
void mark_schedule_changed(AppState &state);

// The marks within the edges: schedule entries on the air and memories, by frequency.
std::vector<BandMark> band_marks(const AppState &state, ScopeEdges edges);

// The signal measured at a marked frequency this frame, if it was measured.
std::optional<SignalMeasure> mark_measure(const AppState &state, std::uint64_t hz);

// The mark's text pieces: a schedule entry's station and language, a memory's name.
const EibiEntry *mark_entry(const AppState &state, const BandMark &mark);
const MemoryRecord *mark_memory(const AppState &state, const BandMark &mark);

// A click on a label: a schedule entry tuned in AM (filter and data flag kept), a memory recalled whole.
void tune_to_mark(AppState &state, const BandMark &mark);

// What lies within `reach` Hz of a frequency (the pointer's): schedule entries of the window read, on the
// air or not, and memories; those on the air (and the memories) first, then the nearest first.
struct BandCandidate {
    BandMark mark;
    bool on_air = false; // always true for a memory
};
std::vector<BandCandidate> band_candidates(const AppState &state, double hz, double reach = 2'500.0);

// Where the labels go. Marks on one frequency share a label; the labels are centred on their frequency (held
// within the plot) and stacked in up to `rows` rows, never overlapping each other nor the labels already
// `taken` (placed before, for marks that matter more). Where a label finds no room, it joins its nearest
// neighbour and the two become one label that counts them ("5 stations"), placed in the middle of the
// frequencies it covers; this goes on until every label has room. A last label that finds none is dropped
// (its row is -1): the ticks under the labels still show where its marks are.
struct LabelGroup {
    double x = 0.0;     // the frequency's position across the plot
    float width = 0.0f; // its own label, as drawn
    std::size_t marks = 1;
};
struct PlacedLabel {
    std::size_t first_group = 0; // the groups it stands for: first_group .. first_group + groups - 1
    std::size_t groups = 1;
    std::size_t marks = 1;
    double anchor_x = 0.0; // the frequency it points at (the middle of what it covers)
    float left = 0.0f;
    float width = 0.0f;
    int row = 0;
    bool counted() const { return groups > 1 || marks > 1; }
    bool placed() const { return row >= 0; }
};
// `count_width(n)` is the width of a label counting n marks. Groups are given by ascending x.
std::vector<PlacedLabel> place_labels(std::span<const LabelGroup> groups, float plot_width, int rows,
                                      const std::function<float(std::size_t)> &count_width, float gap = 6.0f,
                                      std::span<const PlacedLabel> taken = {});

} // namespace korvane
