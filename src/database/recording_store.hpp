#pragma once
// Recordings in memories.db: their own table, made when first needed, so existing files are only added to. One
// row per scheduled occurrence (what to record, when, and what became of it), and one per recording made by hand
// (from its first second, with its file).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comm/civ_codec.hpp"
#include "database/database.hpp"

namespace korvane {

// Interrupted: it began but something other than its end time or the user ended it (the source vanished, the
// disk filled, the program stopped); its file holds what was recorded until then.
enum class ScheduleState : std::uint8_t { Upcoming, Running, Done, Missed, Interrupted };

// As stored: "upcoming", "running", "done", "missed", "interrupted"; as shown: "à venir", "en cours", "fait",
// "manqué", "interrompu".
std::string_view schedule_state_key(ScheduleState state);
std::optional<ScheduleState> schedule_state_from_key(std::string_view key);
std::string_view schedule_state_text(ScheduleState state);

struct ScheduledRecording {
    std::int64_t id = 0;
    std::string station;
    std::uint64_t frequency = 0;
    OperatingMode mode = OperatingMode::Am;
    std::int64_t start_utc = 0; // seconds since 1970
    std::int64_t duration_s = 0;
    ScheduleState state = ScheduleState::Upcoming;
    std::string note; // why it was missed, a late start, where the radio was left
    std::string file; // the recording made, when one was
    // Made by hand: no schedule; its duration is what was recorded (0 while it runs).
    bool manual = false;
    std::int64_t end_utc() const { return start_utc + duration_s; }
    bool operator==(const ScheduledRecording &) const = default;
};

inline constexpr std::string_view recordings_table_sql =
    "CREATE TABLE IF NOT EXISTS recordings (id INTEGER PRIMARY KEY AUTOINCREMENT, station TEXT NOT NULL, frequency "
    "INTEGER NOT NULL, mode TEXT NOT NULL, start_utc INTEGER NOT NULL, duration_s INTEGER NOT NULL, state TEXT NOT "
    "NULL, note TEXT NOT NULL DEFAULT '', file TEXT NOT NULL DEFAULT '', origin TEXT NOT NULL DEFAULT 'schedule');";
// Added to a table made before recordings by hand were kept.
inline constexpr std::string_view recordings_origin_sql =
    "ALTER TABLE recordings ADD COLUMN origin TEXT NOT NULL DEFAULT 'schedule';";

// Every row, by start time.
StorageResult<std::vector<ScheduledRecording>> load_scheduled_recordings();
// Adds the rows in one transaction; their ids are set. Either all are added or none.
StorageResult<> add_scheduled_recordings(std::vector<ScheduledRecording> &rows);
// Writes a row's state, note and file (and the duration of one made by hand).
StorageResult<> update_scheduled_recording(const ScheduledRecording &row);
StorageResult<> delete_scheduled_recording(std::int64_t id);

// The same on a connection of the caller's (the writer thread keeps one), the table made or brought up to date.
StorageResult<> prepare_recordings_table(const Connection &connection);
StorageResult<> add_scheduled_recordings(const Connection &connection, std::vector<ScheduledRecording> &rows);
StorageResult<> update_scheduled_recording(const Connection &connection, const ScheduledRecording &row);
StorageResult<> delete_scheduled_recording(const Connection &connection, std::int64_t id);

} // namespace korvane
