/*
 * Turns the memories, settings and schedule tables into backup text and back. Exports read a
 * table, start the text with its header, append one LF-ended line per row through the csv_text
 * writers and pass the whole text to write_backup. Imports go through read_backup, which refuses
 * text that is not valid UTF-8, then parse it with the csv_text readers. Memory and schedule
 * imports go through replace_table, which swaps the table's content inside one transaction; the
 * settings import upserts pair by pair with no transaction, so keys the file lacks keep their
 * stored values.
 */
#include "database/csv_files.hpp"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "database/csv_text.hpp"
#include "database/memory_store.hpp"
#include "database/settings_store.hpp"
#include "database/text_file.hpp"
#include "database/utf8_text.hpp"

namespace korvane {

namespace {

StorageResult<> write_backup(const std::string &path, const std::string &text) {
    // Only the message of the file error is kept, so every caller sees a file failure as a plain
    // StorageError.
    if (auto written = replace_file(path, text); !written) return tl::unexpected(StorageError{written.error().message});
    return {};
}

StorageResult<std::string> read_backup(const std::string &path) {
    auto text = read_whole_file(path);
    if (!text) return tl::unexpected(StorageError{std::move(text.error().message)});
    // Refused before parsing, so the text columns only ever receive valid UTF-8, which
    // Statement::column_text also demands when the rows are read back.
    if (!is_valid_utf8(*text)) return tl::unexpected(StorageError{"le fichier n'est pas un texte UTF-8 valide"});
    return std::move(*text);
}

// Empties the table and inserts every row in one transaction: the table ends either as the file says
// or as it was. A delete that fails (a held write lock) or an error that rolls the transaction back
// ends the import, so a failure never passes for a restored backup.
template <typename Row>
StorageResult<> replace_table(std::string_view delete_sql, std::string_view insert_sql, const std::vector<Row> &rows,
                              const std::function<StorageResult<>(Statement &, const Row &)> &bind) {
    auto connection = open_connection();
    if (!connection) return tl::unexpected(std::move(connection.error()));
    // DEFERRED takes no lock until the DELETE. A BEGIN that fails has opened nothing, so it
    // returns without going through abandon.
    if (auto begin = execute(*connection, "BEGIN DEFERRED"); !begin) return begin;
    const auto abandon = [&](StorageError error) -> StorageResult<> {
        // Rolls back only while a transaction is still open: after an error that SQLite already
        // rolled back, autocommit is on again and there is nothing left to undo.
        if (!connection->autocommit()) (void)execute(*connection, "ROLLBACK");
        return tl::unexpected(std::move(error));
    };
    if (auto emptied = execute(*connection, delete_sql); !emptied) return abandon(std::move(emptied.error()));
    {
        auto insert = Statement::prepare(*connection, insert_sql);
        if (!insert) return abandon(std::move(insert.error()));
        for (const Row &row : rows) {
            // Rewinds the statement after the previous row's run and clears its bindings, so no
            // value from the row before can reach this one.
            insert->reset();
            // A row that cannot be stored is skipped; one whose error ended the transaction ends the import.
            auto inserted = bind(*insert, row).and_then([&] { return insert->run(); });
            // While the transaction stays open, a failed bind, such as a frequency above the int64
            // range refused by bind_frequency, costs only that row. Once autocommit is back on,
            // going on would commit the remaining rows one by one onto a table SQLite has
            // restored.
            if (!inserted && connection->autocommit()) return tl::unexpected(std::move(inserted.error()));
        }
    }
    // A COMMIT that fails, for instance on a lock, goes through abandon, which rolls back whatever
    // the transaction still holds, so the table keeps its earlier rows.
    if (auto commit = execute(*connection, "COMMIT"); !commit) return abandon(std::move(commit.error()));
    return {};
}

} // namespace

StorageResult<> export_memories_csv(const std::string &path) {
    auto memories = read_memories();
    // When the table cannot be read, nothing is written and any existing backup file stays as it
    // was.
    if (!memories) return tl::unexpected(std::move(memories.error()));
    // An empty table gives a file holding only the header line.
    std::string text(memories_csv_header);
    text += '\n';
    for (const MemoryRecord &memory : *memories)
        text += memory_csv_line(memory);
    return write_backup(path, text);
}

StorageResult<> import_memories_csv(const std::string &path) {
    auto text = read_backup(path);
    if (!text) return tl::unexpected(std::move(text.error()));
    const auto rows = parse_memories_csv(*text);
    // A file with nothing after its first line gives no rows, and replace_table still runs the
    // DELETE and commits: the memories table ends empty.
    return replace_table<CsvMemoryRow>(
        "DELETE FROM memories",
        "INSERT INTO memories (category, name, frequency, mode, is_data, filter, preamp) VALUES (?1, ?2, ?3, ?4, ?5, "
        "?6, ?7)",
        rows, [](Statement &insert, const CsvMemoryRow &row) {
            // Parameters follow the column order of the INSERT; is_data is bound as the int32 read
            // from the file, so a value other than 0 or 1 is stored as it stands.
            return insert.bind_text(1, row.category)
                .and_then([&] { return insert.bind_text(2, row.name); })
                .and_then([&] { return insert.bind_frequency(3, row.frequency); })
                .and_then([&] { return insert.bind_text(4, row.mode); })
                .and_then([&] { return insert.bind_int64(5, row.is_data); })
                .and_then([&] { return insert.bind_int64(6, row.filter); })
                .and_then([&] { return insert.bind_int64(7, row.preamp); });
        });
}

StorageResult<> export_settings_csv(const std::string &path) {
    auto settings = read_settings();
    if (!settings) return tl::unexpected(std::move(settings.error()));
    // By key, so two backups of the same settings are the same file.
    std::vector<std::pair<std::string, std::string>> pairs(settings->begin(), settings->end());
    std::sort(pairs.begin(), pairs.end());
    std::string text(settings_csv_header);
    text += '\n';
    for (const auto &[key, value] : pairs)
        text += setting_csv_line(key, value);
    return write_backup(path, text);
}

StorageResult<> import_settings_csv(const std::string &path) {
    auto text = read_backup(path);
    if (!text) return tl::unexpected(std::move(text.error()));
    const auto pairs = parse_settings_csv(*text);
    // No pairs (an empty file, or one with only its first line) means success without opening the
    // database at all.
    if (pairs.empty()) return {};
    auto connection = open_connection();
    if (!connection) return tl::unexpected(std::move(connection.error()));
    // On a key already stored only the value is replaced, and a key the file does not name keeps
    // its row.
    auto upsert = Statement::prepare(*connection, "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) "
                                                  "DO UPDATE SET value = excluded.value");
    if (!upsert) return tl::unexpected(std::move(upsert.error()));
    // Each line is committed on its own. A line that cannot be written means the database refuses writes
    // (locked, read-only, full): the lines already written stay, and the failure is reported.
    for (const auto &[key, value] : pairs) {
        upsert->reset();
        auto written = upsert->bind_text(1, key).and_then([&] { return upsert->bind_text(2, value); }).and_then([&] {
            return upsert->run();
        });
        if (!written) return written;
    }
    return {};
}

StorageResult<> export_schedule_csv(const std::string &path) {
    auto connection = open_connection();
    if (!connection) return tl::unexpected(std::move(connection.error()));
    auto query = Statement::prepare(*connection, "SELECT frequency, station, time, language, target FROM eibi");
    if (!query) return tl::unexpected(std::move(query.error()));
    std::string text(schedule_csv_header);
    text += '\n';
    for (;;) {
        auto row = query->step();
        if (!row) return tl::unexpected(std::move(row.error()));
        // False from step means the rows have run out; an error mid-read returns before
        // write_backup, leaving the old file untouched.
        if (!*row) break;
        auto frequency = query->column_uint64(0);
        auto station = query->column_text(1);
        auto time = query->column_text(2);
        auto language = query->column_text(3);
        auto target = query->column_text(4);
        // A row with a negative frequency, a column of another storage type or text that is not
        // valid UTF-8 is left out of the backup instead of failing the export.
        if (!frequency || !station || !time || !language || !target) continue;
        text += schedule_csv_line(
            EibiEntry{*frequency, std::move(*station), std::move(*time), std::move(*language), std::move(*target)});
    }
    return write_backup(path, text);
}

StorageResult<> import_schedule_csv(const std::string &path) {
    auto text = read_backup(path);
    if (!text) return tl::unexpected(std::move(text.error()));
    const auto entries = parse_schedule_csv(*text);
    // As with memories, the eibi table is emptied even when the file gives no entries.
    return replace_table<EibiEntry>(
        "DELETE FROM eibi", "INSERT INTO eibi (frequency, station, time, language, target) VALUES (?1, ?2, ?3, ?4, ?5)",
        entries, [](Statement &insert, const EibiEntry &entry) {
            // bind_frequency refuses a frequency above the int64 range, e.g. 18446744073709551615
            // read from the file; that entry is skipped while the transaction stays open.
            return insert.bind_frequency(1, entry.frequency)
                .and_then([&] { return insert.bind_text(2, entry.station); })
                .and_then([&] { return insert.bind_text(3, entry.time); })
                .and_then([&] { return insert.bind_text(4, entry.language); })
                .and_then([&] { return insert.bind_text(5, entry.target); });
        });
}

} // namespace korvane
