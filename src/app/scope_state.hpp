#pragma once
// The scope's part of the application record: its persisted settings, the history of lines the
// waterfall shows, and the automatic floor and ceiling. UI thread only, like the rest of the record.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "comm/scope_protocol.hpp"

namespace korvane {

enum class ScopeColourMap : std::uint8_t { Classic, Grey }; // blue-to-yellow, and black-to-white

// What the user chose. The first six are the radio's own settings (sent under the control rule); the
// colour map and the levels are the panel's alone. Levels are raw points (0..160, 0.5 dB each).
struct ScopeSettings {
    bool enabled = true;
    std::uint32_t half_span_hz = 25'000; // one of scope_half_spans
    ScopeMode mode = ScopeMode::Centre;
    std::int8_t ref_half_db = 0; // scope_ref_min .. scope_ref_max, 0.5 dB each
    ScopeSpeed speed = ScopeSpeed::Fast;
    bool hold = false; // not persisted: a panel that starts frozen would look broken
    ScopeColourMap colour_map = ScopeColourMap::Classic;
    bool auto_levels = true;
    std::uint8_t floor = 20;         // used when auto_levels is off; always below the ceiling
    std::uint8_t ceiling = 120;      // used when auto_levels is off; at most scope_point_max
    bool labels = true;              // the schedule's stations and the memories named on the spectrum
    std::uint8_t sweeps_per_row = 1; // one of waterfall_sweeps_per_row: sweeps a waterfall row combines
    bool operator==(const ScopeSettings &) const = default;
};

// What a waterfall row may combine: one sweep as on the radio's own screen, or more for a longer history.
inline constexpr std::array<std::uint8_t, 3> waterfall_sweeps_per_row{1, 4, 12};
constexpr bool is_waterfall_sweeps_per_row(unsigned n) {
    return std::find(waterfall_sweeps_per_row.begin(), waterfall_sweeps_per_row.end(), n) !=
           waterfall_sweeps_per_row.end();
}

// A broadcast band shown whole: the scope's mode and span are the band's, and the user's own wait here until
// the dial leaves the band (from_hz .. to_hz).
struct BroadcastBandView {
    std::uint64_t from_hz = 0;
    std::uint64_t to_hz = 0;
    ScopeMode user_mode = ScopeMode::Centre;
    std::uint32_t user_half_span_hz = 25'000;
    bool operator==(const BroadcastBandView &) const = default;
};

// The last lines taken, oldest forgotten first. Lines are numbered from 0 in the order they were
// taken, for the life of the program; the number never goes back, so a view that remembers how many it
// has drawn knows exactly which are new (and, when more than `capacity` are new, which are gone).
class ScopeHistory {
  public:
    // At least 60 s at the stream's fastest (19 lines/s): about 600 KB once full.
    static constexpr std::size_t capacity = 1200;

    void push(const ScopeLine &line);
    // Lines taken so far, forgotten ones included.
    std::uint64_t total() const { return total_; }
    // Lines still held: min(total(), capacity).
    std::size_t size() const { return lines_.size(); }
    // Line number n if it is still held (total() - size() <= n < total()), else nullptr.
    const ScopeLine *line(std::uint64_t n) const;
    // The newest line, or nullptr before the first.
    const ScopeLine *latest() const { return total_ == 0 ? nullptr : line(total_ - 1); }

  private:
    std::vector<ScopeLine> lines_; // a ring once full; grows to capacity on the first lines
    std::uint64_t total_ = 0;
};

// The floor and ceiling the waterfall maps its colours between, in raw points.
struct ScopeLevels {
    std::uint8_t floor;
    std::uint8_t ceiling;
    bool operator==(const ScopeLevels &) const = default;
};

// Follows the band: the noise floor slowly, the strongest signal quickly up and slowly down.
struct ScopeAutoLevels {
    float noise = 30.0f;
    float peak = 110.0f;
    bool seeded = false; // the first line sets both at once
};

struct ScopeState {
    ScopeSettings settings;
    ScopeHistory history;
    ScopeAutoLevels auto_levels;
    // The radio refused the stream on this connection (its USB port is not set for it); the status line
    // says what to change, and the view may say it where the waterfall would be.
    bool stream_refused = false;
    // What the last frame drew: the spectrum and the waterfall (not only their folded header), so a new line
    // needs a frame; and whether the pointer was over them, where the wheel tunes instead of scrolling.
    bool shown = false;
    bool hovered = false;
    // While a broadcast band is shown whole; never saved (the user's own mode and span are).
    std::optional<BroadcastBandView> band_view;
};

} // namespace korvane
