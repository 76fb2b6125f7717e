/*
 * Reads and writes the settings table as key/value text, opening a fresh connection on each call.
 * load_settings and read_settings run the same query: the first returns whatever it managed to
 * read, and the second turns the first failure into an error. save_settings runs one upsert per
 * pair inside a single transaction and rolls it back on any failure.
 */
#include "database/settings_store.hpp"

namespace korvane {

std::unordered_map<std::string, std::string> load_settings() {
    std::unordered_map<std::string, std::string> settings;
    auto connection = open_connection();
    if (!connection) return settings;
    auto query = Statement::prepare(*connection, "SELECT key, value FROM settings");
    if (!query) return settings;
    // A failed step ends the loop just as the last row does, so the map keeps the rows read before
    // the failure.
    for (auto row = query->step(); row && *row; row = query->step()) {
        auto key = query->column_text(0);
        auto value = query->column_text(1);
        if (key && value) settings.insert_or_assign(std::move(*key), std::move(*value));
    }
    return settings;
}

StorageResult<std::unordered_map<std::string, std::string>> read_settings() {
    std::unordered_map<std::string, std::string> settings;
    auto connection = open_connection();
    if (!connection) return tl::unexpected(std::move(connection.error()));
    auto query = Statement::prepare(*connection, "SELECT key, value FROM settings");
    if (!query) return tl::unexpected(std::move(query.error()));
    for (;;) {
        auto row = query->step();
        if (!row) return tl::unexpected(std::move(row.error()));
        if (!*row) return settings;
        auto key = query->column_text(0);
        auto value = query->column_text(1);
        if (key && value) settings.insert_or_assign(std::move(*key), std::move(*value));
    }
}

StorageResult<> save_settings(const std::vector<std::pair<std::string, std::string>> &pairs) {
    auto connection = open_connection();
    if (!connection) return tl::unexpected(std::move(connection.error()));
    // An empty batch still begins and commits a transaction that writes nothing.
    if (auto begin = execute(*connection, "BEGIN DEFERRED"); !begin) return begin;

    // Any failure undoes the whole batch; closing the connection would too, this just says so.
    const auto abandon = [&](StorageError error) -> StorageResult<> {
        (void)execute(*connection, "ROLLBACK");
        return tl::unexpected(std::move(error));
    };
    {
        auto upsert = Statement::prepare(*connection, "INSERT INTO settings (key, value) VALUES (?1, ?2) ON "
                                                      "CONFLICT(key) DO UPDATE SET value = excluded.value");
        if (!upsert) return abandon(std::move(upsert.error()));
        for (const auto &[key, value] : pairs) {
            // The reset lets the one prepared statement run once per pair, and the new binds
            // replace the old ones. With the pairs (a, 1) then (a, 2), the second run takes the ON
            // CONFLICT branch and leaves a at 2.
            upsert->reset();
            auto written =
                upsert->bind_text(1, key).and_then([&] { return upsert->bind_text(2, value); }).and_then([&] {
                    return upsert->run();
                });
            if (!written) {
                // Resetting leaves the statement inactive before ROLLBACK runs on the same
                // connection.
                upsert->reset();
                return abandon(std::move(written.error()));
            }
        }
    }
    // A failed COMMIT may leave the transaction open, or SQLite may already have ended it;
    // autocommit() tells the two apart, and the rollback runs only in the first case.
    if (auto commit = execute(*connection, "COMMIT"); !commit) {
        if (!connection->autocommit()) (void)execute(*connection, "ROLLBACK");
        return commit;
    }
    return {};
}

} // namespace korvane
