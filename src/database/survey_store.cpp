/*
 * Saves a band survey as one head row plus one row per entry. The tables are created inside the
 * same transaction as the save, so a failed first save leaves no empty tables behind. list_surveys
 * checks sqlite_master first, so a database without the tables yields an empty list instead of an
 * error. load_survey rebuilds one survey with its rows in stored order. survey_csv_text flattens a
 * survey into semicolon-separated lines, and export_survey_csv passes them to replace_file.
 */
#include "database/survey_store.hpp"

#include <array>
#include <cstdio>
#include <optional>

#include <sqlite3.h>

#include "database/csv_text.hpp"
#include "database/text_file.hpp"

namespace korvane {

namespace {

// These run on every store, and IF NOT EXISTS makes them no-ops once the tables exist.
// AUTOINCREMENT keeps SQLite from handing out an id that a deleted survey once had.
constexpr std::array<std::string_view, 3> survey_schema{
    "CREATE TABLE IF NOT EXISTS band_surveys (id INTEGER PRIMARY KEY AUTOINCREMENT, taken_utc TEXT NOT NULL, "
    "low_hz INTEGER NOT NULL, high_hz INTEGER NOT NULL);",
    "CREATE TABLE IF NOT EXISTS band_survey_entries (survey_id INTEGER NOT NULL REFERENCES band_surveys(id), "
    "frequency INTEGER NOT NULL, station TEXT NOT NULL, time TEXT NOT NULL, language TEXT NOT NULL, target TEXT NOT "
    "NULL, heard INTEGER NOT NULL, level_db REAL, margin_db REAL);",
    "CREATE INDEX IF NOT EXISTS idx_band_survey_entries ON band_survey_entries(survey_id);",
};

constexpr std::string_view insert_survey_sql =
    "INSERT INTO band_surveys (taken_utc, low_hz, high_hz) VALUES (?1, ?2, ?3)";
constexpr std::string_view insert_entry_sql =
    "INSERT INTO band_survey_entries (survey_id, frequency, station, time, language, target, heard, level_db, "
    "margin_db) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
// The LEFT JOIN keeps a survey that has no rows. COUNT skips its NULL survey_id and gives 0, and
// SUM over no values is NULL, which COALESCE turns into 0. For rows with heard 1, 0, 1 the summary
// shows 3 stations and 2 heard.
constexpr std::string_view list_sql =
    "SELECT s.id, s.taken_utc, s.low_hz, s.high_hz, COUNT(e.survey_id), COALESCE(SUM(e.heard = 1), 0) FROM "
    "band_surveys s LEFT JOIN band_survey_entries e ON e.survey_id = s.id GROUP BY s.id ORDER BY s.id DESC";
constexpr std::string_view survey_sql = "SELECT taken_utc, low_hz, high_hz FROM band_surveys WHERE id = ?1";
// Entry rows are inserted one by one in the order of survey.rows, so rowid order returns them in
// that order.
constexpr std::string_view entries_sql =
    "SELECT frequency, station, time, language, target, heard, level_db, margin_db FROM band_survey_entries WHERE "
    "survey_id = ?1 ORDER BY rowid ASC";
// Only band_surveys is looked for, because the entries table is created in the same transaction.
constexpr std::string_view table_count_sql =
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'band_surveys'";

// An absent value is stored as NULL rather than a number, so "not measured" stays distinct from 0
// dB.
StorageResult<> bind_decibels(Statement &statement, int index, std::optional<double> db) {
    const int code =
        db ? sqlite3_bind_double(statement.handle(), index, *db) : sqlite3_bind_null(statement.handle(), index);
    if (code != SQLITE_OK) return tl::unexpected(StorageError{sqlite3_errstr(code)});
    return {};
}

std::optional<double> column_decibels(const Statement &statement, int index) {
    const int type = sqlite3_column_type(statement.handle(), index);
    // NULL, text or blob reads as nothing; an integer is accepted and widened to double.
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return std::nullopt;
    return sqlite3_column_double(statement.handle(), index);
}

StorageResult<bool> tables_exist(const Connection &connection) {
    auto count = Statement::prepare(connection, table_count_sql);
    if (!count) return tl::unexpected(std::move(count.error()));
    auto row = count->step();
    if (!row) return tl::unexpected(std::move(row.error()));
    // A missing row or a NULL count reads as false.
    return *row && count->column_int64(0).value_or(0) > 0;
}

StorageResult<> insert_rows(const Connection &connection, std::int64_t id, const BandSurvey &survey) {
    auto insert = Statement::prepare(connection, insert_entry_sql);
    if (!insert) return tl::unexpected(std::move(insert.error()));
    for (const SurveyRow &row : survey.rows) {
        // Every column is bound again after the reset, so no value carries over from the previous
        // row.
        insert->reset();
        const EibiEntry &e = row.entry;
        auto done = insert->bind_int64(1, id)
                        .and_then([&] { return insert->bind_frequency(2, e.frequency); })
                        .and_then([&] { return insert->bind_text(3, e.station); })
                        .and_then([&] { return insert->bind_text(4, e.time); })
                        .and_then([&] { return insert->bind_text(5, e.language); })
                        .and_then([&] { return insert->bind_text(6, e.target); })
                        .and_then([&] { return insert->bind_int64(7, row.heard ? 1 : 0); })
                        .and_then([&] { return bind_decibels(*insert, 8, row.level_db); })
                        .and_then([&] { return bind_decibels(*insert, 9, row.margin_db); })
                        .and_then([&] { return insert->run(); });
        // The first failing bind or insert stops the loop, and the caller's rollback removes the
        // rows already inserted.
        if (!done) return done;
    }
    return {};
}

std::string decibels_text(std::optional<double> db) {
    if (!db) return "";
    char text[32];
    // One decimal, so 12.34 is written as "12.3".
    std::snprintf(text, sizeof text, "%.1f", *db);
    return text;
}

} // namespace

StorageResult<std::int64_t> store_survey(const BandSurvey &survey) {
    auto connection = open_connection();
    if (!connection) return tl::unexpected(std::move(connection.error()));
    // Everything from here to COMMIT, table creation included, is one transaction.
    if (auto begin = execute(*connection, "BEGIN"); !begin) return tl::unexpected(std::move(begin.error()));
    const auto abandon = [&](StorageError error) -> StorageResult<std::int64_t> {
        // The rollback runs only while a transaction is still open; a failure that SQLite already
        // rolled back leaves autocommit on.
        if (!connection->autocommit()) (void)execute(*connection, "ROLLBACK");
        return tl::unexpected(std::move(error));
    };
    for (const std::string_view sql : survey_schema)
        if (auto made = execute(*connection, sql); !made) return abandon(std::move(made.error()));
    auto insert = Statement::prepare(*connection, insert_survey_sql);
    if (!insert) return abandon(std::move(insert.error()));
    auto inserted = insert->bind_text(1, survey.taken_utc)
                        .and_then([&] { return insert->bind_int64(2, survey.low_hz); })
                        .and_then([&] { return insert->bind_int64(3, survey.high_hz); })
                        .and_then([&] { return insert->run(); });
    if (!inserted) return abandon(std::move(inserted.error()));
    // This is read right after the head row's insert and before insert_rows, whose inserts would
    // change the connection's last rowid.
    const std::int64_t id = sqlite3_last_insert_rowid(connection->handle());
    if (auto rows = insert_rows(*connection, id, survey); !rows) return abandon(std::move(rows.error()));
    // A failed COMMIT also goes through abandon, so a transaction it left open is rolled back.
    if (auto commit = execute(*connection, "COMMIT"); !commit) return abandon(std::move(commit.error()));
    return id;
}

StorageResult<std::vector<SurveySummary>> list_surveys() {
    auto connection = open_connection();
    if (!connection) return tl::unexpected(std::move(connection.error()));
    auto exist = tables_exist(*connection);
    if (!exist) return tl::unexpected(std::move(exist.error()));
    std::vector<SurveySummary> surveys;
    // Before the first survey is stored the tables do not exist and the query would fail, so an
    // empty list is returned instead.
    if (!*exist) return surveys;
    auto list = Statement::prepare(*connection, list_sql);
    if (!list) return tl::unexpected(std::move(list.error()));
    for (;;) {
        auto row = list->step();
        if (!row) return tl::unexpected(std::move(row.error()));
        if (!*row) break;
        auto id = list->column_int64(0);
        auto taken = list->column_text(1);
        auto low = list->column_int64(2);
        auto high = list->column_int64(3);
        // A row with a NULL id, time or edge is left out of the list rather than failing the whole
        // call.
        if (!id || !taken || !low || !high) continue;
        surveys.push_back({*id, std::move(*taken), *low, *high, list->column_int32(4).value_or(0),
                           list->column_int32(5).value_or(0)});
    }
    return surveys;
}

StorageResult<BandSurvey> load_survey(std::int64_t id) {
    auto connection = open_connection();
    if (!connection) return tl::unexpected(std::move(connection.error()));
    auto head = Statement::prepare(*connection, survey_sql);
    if (!head) return tl::unexpected(std::move(head.error()));
    if (auto bound = head->bind_int64(1, id); !bound) return tl::unexpected(std::move(bound.error()));
    auto found = head->step();
    if (!found) return tl::unexpected(std::move(found.error()));
    // When no row matches, all three stay empty and the check below reports the survey as not
    // found.
    auto taken = *found ? head->column_text(0) : std::nullopt;
    auto low = *found ? head->column_int64(1) : std::nullopt;
    auto high = *found ? head->column_int64(2) : std::nullopt;
    if (!taken || !low || !high) return tl::unexpected(StorageError{"relevé introuvable"});
    BandSurvey survey{id, std::move(*taken), *low, *high, {}};
    auto entries = Statement::prepare(*connection, entries_sql);
    if (!entries) return tl::unexpected(std::move(entries.error()));
    if (auto bound = entries->bind_int64(1, id); !bound) return tl::unexpected(std::move(bound.error()));
    for (;;) {
        auto row = entries->step();
        if (!row) return tl::unexpected(std::move(row.error()));
        if (!*row) break;
        auto frequency = entries->column_uint64(0);
        auto station = entries->column_text(1);
        auto time = entries->column_text(2);
        auto language = entries->column_text(3);
        auto target = entries->column_text(4);
        // An entry with a NULL field is skipped; heard is true only for the stored value 1.
        if (!frequency || !station || !time || !language || !target) continue;
        survey.rows.push_back(
            {EibiEntry{*frequency, std::move(*station), std::move(*time), std::move(*language), std::move(*target)},
             entries->column_int64(5).value_or(0) == 1, column_decibels(*entries, 6), column_decibels(*entries, 7)});
    }
    return survey;
}

std::string survey_csv_text(const BandSurvey &survey) {
    std::string text(survey_csv_header);
    text += '\n';
    // The survey's time and edges are joined once and repeated at the start of every line, filling
    // the header's first three columns.
    const std::string head = escape_csv_field(survey.taken_utc) + ';' + std::to_string(survey.low_hz) + ';' +
                             std::to_string(survey.high_hz) + ';';
    for (const SurveyRow &row : survey.rows) {
        const EibiEntry &e = row.entry;
        // Text fields pass through escape_csv_field, while numbers and the 1/0 flag are written as
        // they are. A heard row at 5950000 Hz with level 12.34 and no margin ends in
        // ";5950000;…;1;12.3;" with an empty last field.
        text += head + std::to_string(e.frequency) + ';' + escape_csv_field(e.station) + ';' +
                escape_csv_field(e.time) + ';' + escape_csv_field(e.language) + ';' + escape_csv_field(e.target) + ';' +
                (row.heard ? "1" : "0") + ';' + decibels_text(row.level_db) + ';' + decibels_text(row.margin_db) + '\n';
    }
    return text;
}

StorageResult<> export_survey_csv(const std::string &path, const BandSurvey &survey) {
    // Only the file error's message is carried over; its error number is dropped.
    if (auto written = replace_file(path, survey_csv_text(survey)); !written)
        return tl::unexpected(StorageError{written.error().message});
    return {};
}

} // namespace korvane
