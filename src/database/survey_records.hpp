#pragma once
// A band survey as it is shown, stored and exported: when it was taken, the scope's edges, and one row per
// schedule entry that was on the air within them, heard or not.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/records.hpp"

namespace korvane {

struct SurveyRow {
    EibiEntry entry;
    bool heard = false;
    // The peak at the entry's frequency and its margin over the local noise, in dB, averaged over the sweeps
    // that covered it; nothing when none did.
    std::optional<double> level_db;
    std::optional<double> margin_db;
    bool operator==(const SurveyRow &) const = default;
};

struct BandSurvey {
    std::optional<std::int64_t> id; // once stored
    std::string taken_utc;          // "2025-12-17 19:13:05"
    std::int64_t low_hz = 0;
    std::int64_t high_hz = 0;
    std::vector<SurveyRow> rows;
    bool operator==(const BandSurvey &) const = default;
};

// One stored survey in the list of past ones.
struct SurveySummary {
    std::int64_t id = 0;
    std::string taken_utc;
    std::int64_t low_hz = 0;
    std::int64_t high_hz = 0;
    int stations = 0;
    int heard = 0;
    bool operator==(const SurveySummary &) const = default;
};

} // namespace korvane
