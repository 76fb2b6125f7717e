#pragma once
// The rules of scheduled recordings, without the record: reading the form's texts, the days offered, the
// entry's time span as a default, and overlaps.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/recording_store.hpp"

namespace korvane {

inline constexpr std::int64_t seconds_per_day = 86'400;

// "19:00", "1900" or "9:05" as minutes after 00:00 UTC.
std::optional<int> read_utc_time(std::string_view text);
// A duration in whole minutes, 1 to 1440.
std::optional<int> read_duration_minutes(std::string_view text);
// "9420", "7074.6" (kHz) as Hz, within the radio's tuning range.
std::optional<std::uint64_t> read_khz(std::string_view text);
// "9420" or "7074.6": how the form writes a frequency.
std::string khz_field(std::uint64_t hz);

// A schedule entry's time span ("1900-2000", "2300-0100"): its start in minutes and its length, at least one
// minute; "0000-2400" lasts the whole day.
struct TimeSpan {
    int start_minute = 0;
    int duration_minutes = 60;
};
std::optional<TimeSpan> read_time_span(std::string_view text);

// "01:23" or "1:02:03".
std::string elapsed_text(std::int64_t seconds);

// 00:00 UTC of the day holding `utc`.
std::int64_t day_start(std::int64_t utc);
// "jeu. 17/12".
std::string day_label(std::int64_t day_utc);
// "jeu. 17/12 19:00–20:00 UTC".
std::string when_text(std::int64_t start_utc, std::int64_t duration_s);

// The "Quand" of a row: as when_text for a scheduled one; "jeu. 17/12 19:00 UTC, 12:34" (or ", en cours") for one
// made by hand.
std::string row_when_text(const ScheduledRecording &row);

// The first scheduled row still to come or running that shares some time with [start, start + duration).
std::optional<ScheduledRecording> overlapping(const std::vector<ScheduledRecording> &rows, std::int64_t start,
                                              std::int64_t duration_s);

} // namespace korvane
