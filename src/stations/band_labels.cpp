/*
 * Keeps the band scope's marks in step with the spectrum. From the latest scope line it caches the
 * schedule entries around the visible span, flags those on the air at the current UTC minute, and
 * marks the on-air entries and the memories inside the span. Each distinct scheduled frequency
 * among the marks gets a signal measure, redone only when the marks or the scope history change.
 * Marks are looked up again by index and frequency, candidates near a frequency are ranked, and
 * labels are laid out in rows, merging neighbours until all fit.
 */
#include "stations/band_labels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "database/schedule_store.hpp"
#include "radio/tuning.hpp"
#include "stations/heard_rule.hpp"
#include "stations/station_search.hpp"

namespace korvane {

namespace {

// Created on first use and kept in the state, so later calls share one reader.
ScheduleReader &reader_of(AppState &state) {
    if (!state.schedule_reader) state.schedule_reader = std::make_shared<ScheduleReader>();
    return *state.schedule_reader;
}

// A span reaching below 0 Hz clamps to 0 instead of wrapping to a huge unsigned value.
std::uint64_t non_negative(std::int64_t hz) { return hz < 0 ? 0 : static_cast<std::uint64_t>(hz); }

// The first entry at or above hz.
std::size_t first_at_or_above(const std::vector<EibiEntry> &entries, std::uint64_t hz) {
    // Binary search, so entries must ascend by frequency; gives entries.size() when every entry
    // lies below hz.
    const auto at = std::lower_bound(entries.begin(), entries.end(), hz,
                                     [](const EibiEntry &entry, std::uint64_t f) { return entry.frequency < f; });
    return static_cast<std::size_t>(at - entries.begin());
}

// on_air is kept index for index with entries; the minute records when it was computed, so it is
// redone only when the minute turns.
void set_on_air(BandSchedule &schedule, UtcTime now) {
    schedule.on_air.resize(schedule.entries.size());
    for (std::size_t i = 0; i < schedule.entries.size(); ++i)
        schedule.on_air[i] = is_on_air(schedule.entries[i].time, now.hour, now.minute);
    schedule.minute = now;
}

// The entries of the visible span and half a span on each side: tuning across the band reads the database
// again only once the span has moved by half its width.
void read_schedule_around(AppState &state, ScopeEdges edges, UtcTime now) {
    BandSchedule &s = state.band.schedule;
    const bool minute_turned = s.minute != now;
    const auto low = static_cast<std::int64_t>(non_negative(edges.low_hz));
    // A read is forced by mark_schedule_changed (stale) or when the visible span leaves the cached
    // range.
    bool read = s.stale || low < s.low_hz || edges.high_hz > s.high_hz;
    // Once a minute: another connection (a download, another program) may have replaced the schedule.
    if (!read && minute_turned) read = reader_of(state).data_version() != s.data_version;
    if (read) {
        // Example: a visible 7,000,000 to 7,200,000 Hz gives a margin of 100,000 and caches
        // 6,900,000 to 7,300,000; panning rereads only once low drops below 6,900,000 or high
        // passes 7,300,000.
        const std::int64_t margin = (edges.high_hz - edges.low_hz) / 2;
        s.low_hz = std::max<std::int64_t>(low - margin, 0);
        s.high_hz = edges.high_hz + margin;
        ScheduleReader &reader = reader_of(state);
        s.entries = reader.between(non_negative(s.low_hz), non_negative(s.high_hz));
        s.data_version = reader.data_version();
        s.stale = false;
        ++s.reads;
    }
    // Flags are recomputed after a read, since entries changed, and at each new minute.
    if (read || minute_turned) set_on_air(s, now);
}

// Marks come sorted by hz, so equal frequencies are adjacent and one measure each suffices; memory
// marks are not measured. measures thus ascend by hz, which mark_measure's binary search needs.
void measure_marks(AppState &state) {
    BandState &band = state.band;
    std::vector<std::uint64_t> wanted;
    for (const BandMark &mark : band.marks)
        if (!mark.memory && (wanted.empty() || wanted.back() != mark.hz)) wanted.push_back(mark.hz);
    const std::uint64_t total = state.scope.history.total();
    // Skipped when the same frequencies are wanted and the scope history has gained no line since
    // the last measure.
    bool same = wanted.size() == band.measures.size() && band.measured_lines == total;
    for (std::size_t i = 0; same && i < wanted.size(); ++i)
        same = band.measures[i].first == wanted[i];
    if (same) return;
    band.measures.clear();
    for (const std::uint64_t hz : wanted)
        band.measures.emplace_back(hz, measure_signal(state.scope.history, static_cast<double>(hz), heard_sweeps));
    band.measured_lines = total;
}

} // namespace

// The order matters: band_marks reads the schedule just refreshed, and measure_marks reads the
// marks just built.
void follow_band(AppState &state, UtcTime now) {
    BandState &band = state.band;
    const ScopeLine *latest = state.scope.history.latest();
    // With no usable scope line the marks go, but the on-air flags still follow the clock once a
    // schedule has been read.
    if (latest == nullptr || latest->out_of_range || latest->high_hz <= latest->low_hz) {
        band.marks.clear();
        if (band.schedule.minute && *band.schedule.minute != now) set_on_air(band.schedule, now);
        return;
    }
    const ScopeEdges edges = edges_of(*latest);
    read_schedule_around(state, edges, now);
    band.marks = band_marks(state, edges);
    measure_marks(state);
}

// Only flags the cache; the next follow_band rereads the database.
void mark_schedule_changed(AppState &state) { state.band.schedule.stale = true; }

// Only on-air schedule entries are marked, memories always; at equal hz a schedule mark sorts
// before a memory, and stable_sort keeps list order among equals. index points into
// schedule.entries or memory_list according to the memory flag.
std::vector<BandMark> band_marks(const AppState &state, ScopeEdges edges) {
    std::vector<BandMark> marks;
    if (edges.high_hz < 0 || edges.high_hz < edges.low_hz) return marks;
    const std::uint64_t low = non_negative(edges.low_hz);
    const auto high = static_cast<std::uint64_t>(edges.high_hz);
    const BandSchedule &s = state.band.schedule;
    // The i < on_air.size() test leaves out entries whose flag has not been computed.
    for (std::size_t i = first_at_or_above(s.entries, low); i < s.entries.size() && s.entries[i].frequency <= high; ++i)
        if (i < s.on_air.size() && s.on_air[i]) marks.push_back({s.entries[i].frequency, false, i});
    for (std::size_t i = 0; i < state.memory_list.size(); ++i) {
        const std::uint64_t hz = state.memory_list[i].frequency;
        if (hz >= low && hz <= high) marks.push_back({hz, true, i});
    }
    std::stable_sort(marks.begin(), marks.end(), [](const BandMark &a, const BandMark &b) {
        return a.hz != b.hz ? a.hz < b.hz : !a.memory && b.memory;
    });
    return marks;
}

// Relies on measures ascending by hz; nullopt for a frequency that was not measured.
std::optional<SignalMeasure> mark_measure(const AppState &state, std::uint64_t hz) {
    const auto &measures = state.band.measures;
    const auto at = std::lower_bound(measures.begin(), measures.end(), hz,
                                     [](const auto &measure, std::uint64_t f) { return measure.first < f; });
    if (at == measures.end() || at->first != hz) return std::nullopt;
    return at->second;
}

// An index can outlive its list: an out-of-range index or the other kind of mark gives null.
const EibiEntry *mark_entry(const AppState &state, const BandMark &mark) {
    const auto &entries = state.band.schedule.entries;
    return !mark.memory && mark.index < entries.size() ? &entries[mark.index] : nullptr;
}

const MemoryRecord *mark_memory(const AppState &state, const BandMark &mark) {
    return mark.memory && mark.index < state.memory_list.size() ? &state.memory_list[mark.index] : nullptr;
}

// A schedule mark tunes its frequency in AM.
void tune_to_mark(AppState &state, const BandMark &mark) {
    if (!mark.memory) {
        set_frequency_and_mode(state, mark.hz, OperatingMode::Am);
        return;
    }
    const MemoryRecord *memory = mark_memory(state, mark);
    if (memory == nullptr) return;
    // A copy: the recall refreshes lists the record may be part of.
    const MemoryRecord m = *memory;
    recall_memory(state, m.frequency, m.mode, m.is_data, m.filter, m.preamp);
}

// Unlike band_marks, off-air schedule entries are included and memories count as on air. Example:
// hz 7,100,000 with reach 5,000 gathers 7,095,000 to 7,105,000, and an on-air entry 4 kHz away
// ranks before an off-air one 1 kHz away.
std::vector<BandCandidate> band_candidates(const AppState &state, double hz, double reach) {
    std::vector<BandCandidate> found;
    const double low = std::max(hz - reach, 0.0);
    const double high = hz + reach;
    // A window wholly below 0 Hz finds nothing.
    if (high < 0.0) return found;
    const BandSchedule &s = state.band.schedule;
    // low is rounded up so the integer search starts at the first frequency not below it.
    for (std::size_t i = first_at_or_above(s.entries, static_cast<std::uint64_t>(std::ceil(low)));
         i < s.entries.size() && static_cast<double>(s.entries[i].frequency) <= high; ++i)
        found.push_back({{s.entries[i].frequency, false, i}, i < s.on_air.size() && s.on_air[i]});
    for (std::size_t i = 0; i < state.memory_list.size(); ++i) {
        const auto f = static_cast<double>(state.memory_list[i].frequency);
        if (f >= low && f <= high) found.push_back({{state.memory_list[i].frequency, true, i}, true});
    }
    // What is on the air first, then the nearest.
    const auto distance = [&](const BandCandidate &c) { return std::fabs(static_cast<double>(c.mark.hz) - hz); };
    std::stable_sort(found.begin(), found.end(), [&](const BandCandidate &a, const BandCandidate &b) {
        if (a.on_air != b.on_air) return a.on_air;
        if (distance(a) != distance(b)) return distance(a) < distance(b);
        return a.mark.hz != b.mark.hz ? a.mark.hz < b.mark.hz : !a.mark.memory && b.mark.memory;
    });
    return found;
}

// Each group starts as its own cluster. A pass places clusters in order, centring each on its
// anchor and taking the first row where it clears, by gap, both the row's previous label and the
// taken labels. When one fails, it merges with its nearer neighbour and every cluster is placed
// again; each merge removes one cluster, so the loop ends.
std::vector<PlacedLabel> place_labels(std::span<const LabelGroup> groups, float plot_width, int rows,
                                      const std::function<float(std::size_t)> &count_width, float gap,
                                      std::span<const PlacedLabel> taken) {
    std::vector<PlacedLabel> clusters;
    // No rows or no width: nothing is placed.
    if (rows < 1 || plot_width <= 0.0f) return clusters;
    struct Extent {
        double low;
        double high;
    };
    std::vector<Extent> extents;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        clusters.push_back({i, 1, groups[i].marks, groups[i].x, 0.0f, groups[i].width, 0});
        // extents hold the x span of the groups merged into each cluster.
        extents.push_back({groups[i].x, groups[i].x});
    }
    const auto clear_of_taken = [&](int row, float left, float width) {
        return std::none_of(taken.begin(), taken.end(), [&](const PlacedLabel &t) {
            return t.row == row && left < t.left + t.width + gap && t.left < left + width + gap;
        });
    };
    std::vector<float> row_end(static_cast<std::size_t>(rows));
    for (;;) {
        // Rows start empty on each pass, since a merge changes every later position.
        std::fill(row_end.begin(), row_end.end(), -std::numeric_limits<float>::infinity());
        std::optional<std::size_t> failed;
        for (std::size_t i = 0; i < clusters.size() && !failed; ++i) {
            PlacedLabel &c = clusters[i];
            // Kept inside the plot; a label wider than the plot starts at 0.
            c.left = std::max(0.0f, std::min(static_cast<float>(c.anchor_x) - c.width / 2.0f, plot_width - c.width));
            c.row = -1;
            for (int r = 0; r < rows && c.row < 0; ++r)
                if (row_end[static_cast<std::size_t>(r)] + gap <= c.left && clear_of_taken(r, c.left, c.width))
                    c.row = r;
            if (c.row < 0) {
                failed = i;
                continue;
            }
            row_end[static_cast<std::size_t>(c.row)] = c.left + c.width;
        }
        if (!failed) return clusters;
        std::size_t i = *failed;
        // Nothing left to join: the label is dropped.
        if (clusters.size() == 1) return clusters;
        // Join the nearest neighbour.
        const bool right_nearer = i == 0 || (i + 1 < clusters.size() && extents[i + 1].low - extents[i].high <
                                                                            extents[i].low - extents[i - 1].high);
        if (!right_nearer) --i;
        PlacedLabel &into = clusters[i];
        const PlacedLabel &next = clusters[i + 1];
        into.groups += next.groups;
        into.marks += next.marks;
        extents[i].high = extents[i + 1].high;
        // The anchor moves to the middle of the merged span, 115 in that example, and the width is
        // remeasured for the combined mark count.
        into.anchor_x = (extents[i].low + extents[i].high) / 2.0;
        into.width = count_width(into.marks);
        clusters.erase(clusters.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        extents.erase(extents.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
}

} // namespace korvane
