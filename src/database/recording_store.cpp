/*
 * Keeps scheduled and hand-made recordings in the recordings table. Reading never creates the
 * table, while every write goes through open_with_table, which creates it and adds the origin
 * column when missing. Each writer has a form that opens its own connection and a form that takes
 * one, so a caller can run several calls on one connection. kStates links each ScheduleState to
 * its stored key and its French label, and the lookups fall back to the missed state.
 */
#include "database/recording_store.hpp"

#include <array>

#include <sqlite3.h>

#include "database/mode_text.hpp"

namespace korvane {

namespace {

struct StateName {
    ScheduleState state;
    std::string_view key;
    std::string_view text;
};
// Scanned in order by the three lookups below; a state left out of this table writes as "missed"
// and shows as "manqué".
constexpr std::array<StateName, 5> kStates{{{ScheduleState::Upcoming, "upcoming", "à venir"},
                                            {ScheduleState::Running, "running", "en cours"},
                                            {ScheduleState::Done, "done", "fait"},
                                            {ScheduleState::Missed, "missed", "manqué"},
                                            {ScheduleState::Interrupted, "interrupted", "interrompu"}}};

// Values of the origin column; any origin other than exactly "manual" reads as scheduled.
constexpr std::string_view kManual = "manual";
constexpr std::string_view kSchedule = "schedule";

// step's row-ready result is the answer: a row comes back only when a column named exactly origin
// exists.
StorageResult<bool> has_origin_column(const Connection &connection) {
    auto columns = Statement::prepare(connection, "SELECT 1 FROM pragma_table_info('recordings') WHERE name = "
                                                  "'origin'");
    if (!columns) return tl::unexpected(columns.error());
    return columns->step();
}

// A connection with the table in place.
StorageResult<Connection> open_with_table() {
    // Each write connection runs the create and migrate step first, so no insert, update or delete
    // meets a missing table or a missing origin column.
    auto connection = open_connection();
    if (!connection) return connection;
    if (auto made = prepare_recordings_table(*connection); !made) return tl::unexpected(made.error());
    return connection;
}

} // namespace

// Falls back to "missed" for a state absent from kStates.
std::string_view schedule_state_key(ScheduleState state) {
    for (const auto &s : kStates)
        if (s.state == state) return s.key;
    return "missed";
}

// An unknown or empty key gives nothing, which the loader turns into Missed.
std::optional<ScheduleState> schedule_state_from_key(std::string_view key) {
    for (const auto &s : kStates)
        if (s.key == key) return s.state;
    return std::nullopt;
}

std::string_view schedule_state_text(ScheduleState state) {
    for (const auto &s : kStates)
        if (s.state == state) return s.text;
    return "manqué";
}

StorageResult<std::vector<ScheduledRecording>> load_scheduled_recordings() {
    // Reading adds nothing: the table is made by the first recording scheduled.
    auto connection = open_connection();
    if (!connection) return tl::unexpected(connection.error());
    {
        // Checking sqlite_master first lets a missing table answer with an empty list instead of a
        // prepare error.
        auto table = Statement::prepare(*connection, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = "
                                                     "'recordings'");
        if (!table) return tl::unexpected(table.error());
        auto found = table->step();
        if (!found) return tl::unexpected(found.error());
        if (!*found) return std::vector<ScheduledRecording>{};
    }
    // A table from before recordings by hand were kept reads as all scheduled; it is brought up to date by the
    // first write.
    auto origin = has_origin_column(*connection);
    if (!origin) return tl::unexpected(origin.error());
    // Without the origin column the literal 'schedule' fills column 9, so every row of an older
    // table reads as not manual.
    auto query =
        Statement::prepare(*connection, *origin ? "SELECT id, station, frequency, mode, start_utc, duration_s, "
                                                  "state, note, file, origin FROM recordings ORDER BY "
                                                  "start_utc, id"
                                                : "SELECT id, station, frequency, mode, start_utc, duration_s, "
                                                  "state, note, file, 'schedule' FROM recordings ORDER BY "
                                                  "start_utc, id");
    if (!query) return tl::unexpected(query.error());
    std::vector<ScheduledRecording> rows;
    for (;;) {
        auto row = query->step();
        if (!row) return tl::unexpected(row.error());
        if (!*row) break;
        ScheduledRecording r;
        // For example, a row with duration_s 0 is kept only when its origin is 'manual', while one
        // with -5 is always dropped.
        const auto id = query->column_int64(0);
        const auto hz = query->column_uint64(2);
        const auto start = query->column_int64(4);
        const auto duration = query->column_int64(5);
        // A missing or unknown state keeps the row and becomes Missed further down.
        const auto state = schedule_state_from_key(query->column_text(6).value_or(""));
        const bool manual = query->column_text(9).value_or("") == kManual;
        // A row the program did not write as it writes them is left out rather than guessed at.
        if (!id || !hz || !start || !duration || *duration < 0 || (*duration == 0 && !manual)) continue;
        r.id = *id;
        // Station, note and file that are NULL or blobs read as empty, and an unknown mode reads
        // as AM.
        r.station = query->column_text(1).value_or("");
        r.frequency = *hz;
        r.mode = mode_from_text(query->column_text(3).value_or(""));
        r.start_utc = *start;
        r.duration_s = *duration;
        r.state = state.value_or(ScheduleState::Missed);
        r.note = query->column_text(7).value_or("");
        r.file = query->column_text(8).value_or("");
        r.manual = manual;
        rows.push_back(std::move(r));
    }
    return rows;
}

// recordings_table_sql runs on every call, so it has to succeed on a table that already exists;
// recordings_origin_sql runs only while the origin column is absent, which keeps repeat calls from
// running it again.
StorageResult<> prepare_recordings_table(const Connection &connection) {
    if (auto made = execute(connection, recordings_table_sql); !made) return made;
    auto origin = has_origin_column(connection);
    if (!origin) return tl::unexpected(origin.error());
    if (!*origin) return execute(connection, recordings_origin_sql);
    return {};
}

// Ids are written into rows only when the whole batch is stored.
StorageResult<> add_scheduled_recordings(std::vector<ScheduledRecording> &rows) {
    auto connection = open_with_table();
    if (!connection) return tl::unexpected(connection.error());
    return add_scheduled_recordings(*connection, rows);
}

StorageResult<> update_scheduled_recording(const ScheduledRecording &row) {
    auto connection = open_with_table();
    if (!connection) return tl::unexpected(connection.error());
    return update_scheduled_recording(*connection, row);
}

StorageResult<> delete_scheduled_recording(std::int64_t id) {
    auto connection = open_with_table();
    if (!connection) return tl::unexpected(connection.error());
    return delete_scheduled_recording(*connection, id);
}

// Puts every row in one transaction, so either all are stored or none are. BEGIN fails if the
// connection already has a transaction open, so the connection must be in autocommit.
StorageResult<> add_scheduled_recordings(const Connection &connection, std::vector<ScheduledRecording> &rows) {
    if (auto begun = execute(connection, "BEGIN"); !begun) return begun;
    auto insert = Statement::prepare(connection, "INSERT INTO recordings (station, frequency, mode, start_utc, "
                                                 "duration_s, state, note, file, origin) VALUES (?1, ?2, ?3, ?4, ?5, "
                                                 "?6, ?7, ?8, ?9)");
    // The ROLLBACK result is ignored so that the error returned is the one that stopped the batch.
    const auto fail = [&](StorageError error) -> StorageResult<> {
        (void)execute(connection, "ROLLBACK");
        return tl::unexpected(std::move(error));
    };
    if (!insert) return fail(insert.error());
    std::vector<std::int64_t> ids;
    for (const ScheduledRecording &r : rows) {
        // Clears the previous row's bindings, so no value carries over if a bind fails part-way.
        insert->reset();
        auto bound = insert->bind_text(1, r.station)
                         .and_then([&] { return insert->bind_frequency(2, r.frequency); })
                         .and_then([&] { return insert->bind_text(3, mode_to_text(r.mode)); })
                         .and_then([&] { return insert->bind_int64(4, r.start_utc); })
                         .and_then([&] { return insert->bind_int64(5, r.duration_s); })
                         .and_then([&] { return insert->bind_text(6, schedule_state_key(r.state)); })
                         .and_then([&] { return insert->bind_text(7, r.note); })
                         .and_then([&] { return insert->bind_text(8, r.file); })
                         .and_then([&] { return insert->bind_text(9, r.manual ? kManual : kSchedule); })
                         .and_then([&] { return insert->run(); });
        if (!bound) return fail(bound.error());
        // Read right after run on the same connection, this is the id of the row just inserted.
        ids.push_back(sqlite3_last_insert_rowid(connection.handle()));
    }
    if (auto committed = execute(connection, "COMMIT"); !committed) return fail(committed.error());
    // Ids pair with rows by position: three rows stored as 12, 13 and 14 get those ids in that
    // order. A failed COMMIT returns earlier, leaving every row's id unchanged.
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].id = ids[i];
    return {};
}

// Only state, note, file and duration change; station, frequency, mode, start time and origin keep
// their stored values, and an id that matches no row still succeeds.
StorageResult<> update_scheduled_recording(const Connection &connection, const ScheduledRecording &row) {
    auto update = Statement::prepare(connection, "UPDATE recordings SET state = ?1, note = ?2, file = ?3, duration_s "
                                                 "= ?4 WHERE id = ?5");
    if (!update) return tl::unexpected(update.error());
    return update->bind_text(1, schedule_state_key(row.state))
        .and_then([&] { return update->bind_text(2, row.note); })
        .and_then([&] { return update->bind_text(3, row.file); })
        .and_then([&] { return update->bind_int64(4, row.duration_s); })
        .and_then([&] { return update->bind_int64(5, row.id); })
        .and_then([&] { return update->run(); });
}

StorageResult<> delete_scheduled_recording(const Connection &connection, std::int64_t id) {
    auto remove = Statement::prepare(connection, "DELETE FROM recordings WHERE id = ?1");
    if (!remove) return tl::unexpected(remove.error());
    // The delete runs only if the id binds.
    return remove->bind_int64(1, id).and_then([&] { return remove->run(); });
}

} // namespace korvane
