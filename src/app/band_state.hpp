#pragma once
// The band under the scope as the record keeps it: the schedule entries around the scope's span (read from
// the database only when the span leaves them, the schedule changes or the minute turns), what is marked on
// the spectrum, the signal measured at each mark, and the band survey window's state. UI thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/utc_time.hpp"
#include "database/records.hpp"
#include "database/survey_records.hpp"

namespace korvane {

// The schedule entries of a window of frequencies wider than the scope's span, so that tuning across the band
// does not read the database at every sweep.
struct BandSchedule {
    std::int64_t low_hz = 0; // the window read; empty while high_hz < low_hz
    std::int64_t high_hz = -1;
    std::optional<std::int64_t> data_version; // the database's count of others' commits when it was read
    bool stale = true;                        // read again at the next frame (the schedule was replaced)
    std::optional<UtcTime> minute;            // the minute the on-air flags stand for
    std::vector<EibiEntry> entries;           // every entry of the window, by frequency
    std::vector<bool> on_air;                 // per entry, at `minute`
    std::uint64_t reads = 0;                  // times the database was read, for the tests and benchmarks
};

// One thing marked on the spectrum: a schedule entry on the air now, or a memory.
struct BandMark {
    std::uint64_t hz = 0;
    bool memory = false;
    std::size_t index = 0; // into BandSchedule::entries, or into the memory list
    bool operator==(const BandMark &) const = default;
};

// The signal at a frequency over the last sweeps (the heard rule, src/stations/heard_rule.hpp).
struct SignalMeasure {
    int sweeps = 0;        // sweeps that covered the frequency
    double level_db = 0.0; // the peak, as the spectrum's scale reads it
    double margin_db = 0.0;
    bool heard = false;
    bool operator==(const SignalMeasure &) const = default;
};

enum class SurveyColumn : std::uint8_t { Frequency, Station, Language, Target, Heard, Level, Margin };

struct SurveyWindow {
    std::optional<BandSurvey> survey; // shown: the one just taken, or a stored one
    std::vector<SurveySummary> past;  // stored surveys, newest first
    std::string csv_path = "releve_bande.csv";
    std::string status; // the outcome of the last action
    SurveyColumn sort_column = SurveyColumn::Frequency;
    bool ascending = true;
};

struct BandState {
    BandSchedule schedule;
    // This frame's marks within the newest sweep's edges, by frequency (schedule entries before memories on one
    // frequency), and the signal at each marked schedule frequency.
    std::vector<BandMark> marks;
    std::vector<std::pair<std::uint64_t, SignalMeasure>> measures; // by frequency
    std::uint64_t measured_lines = 0;                              // the history's total they were taken at
    SurveyWindow survey;
};

} // namespace korvane
