/*
 * Reads and writes the user's memory channels, each public call opening its own connection through
 * open_connection and dropping it on return. Both readers run the same ordered SELECT and turn
 * rows into MemoryRecord values through read_memory. read_memories returns the first open, prepare
 * or step failure, while load_memories keeps whatever it read before a failure. add_memory and
 * update_memory share bind_memory, so the column order in both statements has to match its
 * placeholders ?1 to ?7, with update adding the id as ?8.
 */
#include "database/memory_store.hpp"

#include <optional>

#include "database/mode_text.hpp"

namespace korvane {

namespace {

// Gives nothing when any of the first five columns is NULL, a blob or of the wrong storage class,
// and the callers then skip that row; columns 5 to 7 never cause a row to be dropped.
std::optional<MemoryRecord> read_memory(const Statement &row) {
    auto id = row.column_int32(0);
    auto category = row.column_text(1);
    auto name = row.column_text(2);
    auto frequency = row.column_uint64(3);
    auto mode = row.column_text(4);
    if (!id || !category || !name || !frequency || !mode) return std::nullopt;

    MemoryRecord memory;
    memory.id = *id;
    memory.category = std::move(*category);
    memory.name = std::move(*name);
    memory.frequency = *frequency;
    // An unrecognised mode text, such as lower-case "usb", reads as AM instead of costing the row.
    memory.mode = mode_from_text(*mode);
    // Settings the radio cannot take fall back to their defaults instead of losing the memory.
    memory.is_data = row.column_int32(5) == 1;
    // A filter or preamp column the reader cannot use becomes 1 or 0 respectively.
    memory.filter = row.column_uint8(6).value_or(1);
    memory.preamp = row.column_uint8(7).value_or(0);
    return memory;
}

// Binds ?1..?7 in the order of the insert and update statements.
StorageResult<> bind_memory(Statement &statement, std::string_view category, std::string_view name,
                            std::uint64_t frequency, OperatingMode mode, bool is_data, std::uint8_t filter,
                            std::uint8_t preamp) {
    // Stops at the first bind that fails and returns its error, so a frequency above INT64_MAX
    // leaves ?4 to ?7 unbound and the callers never run the statement.
    return statement.bind_text(1, category)
        .and_then([&] { return statement.bind_text(2, name); })
        .and_then([&] { return statement.bind_frequency(3, frequency); })
        .and_then([&] { return statement.bind_text(4, mode_to_text(mode)); })
        .and_then([&] { return statement.bind_int64(5, is_data ? 1 : 0); })
        .and_then([&] { return statement.bind_int64(6, filter); })
        .and_then([&] { return statement.bind_int64(7, preamp); });
}

} // namespace

// Unlike load_memories, a failure anywhere gives the error rather than a partial list, though a
// row read_memory rejects is still skipped silently, so success does not prove every stored row
// came back.
StorageResult<std::vector<MemoryRecord>> read_memories() {
    std::vector<MemoryRecord> memories;
    auto connection = open_connection();
    if (!connection) return tl::unexpected(std::move(connection.error()));
    auto query = Statement::prepare(*connection, "SELECT id, category, name, frequency, mode, is_data, filter, preamp "
                                                 "FROM memories ORDER BY category ASC, frequency ASC");
    if (!query) return tl::unexpected(std::move(query.error()));
    for (;;) {
        auto row = query->step();
        if (!row) return tl::unexpected(std::move(row.error()));
        // The statement has finished, so the list is complete.
        if (!*row) return memories;
        if (auto memory = read_memory(*query)) memories.push_back(std::move(*memory));
    }
}

// An open or prepare failure gives an empty list, which looks the same as an empty table.
std::vector<MemoryRecord> load_memories() {
    std::vector<MemoryRecord> memories;
    auto connection = open_connection();
    if (!connection) return memories;
    auto query = Statement::prepare(*connection, "SELECT id, category, name, frequency, mode, is_data, filter, preamp "
                                                 "FROM memories ORDER BY category ASC, frequency ASC");
    if (!query) return memories;
    // A step that fails part-way keeps what was read so far.
    for (auto row = query->step(); row && *row; row = query->step()) {
        if (auto memory = read_memory(*query)) memories.push_back(std::move(*memory));
    }
    return memories;
}

// No id is bound and none is returned, so a caller that needs the new row's id has to read the
// list again.
StorageResult<> add_memory(std::string_view category, std::string_view name, std::uint64_t frequency,
                           OperatingMode mode, bool is_data, std::uint8_t filter, std::uint8_t preamp) {
    auto connection = open_connection();
    if (!connection) return tl::unexpected(std::move(connection.error()));
    auto insert = Statement::prepare(*connection, "INSERT INTO memories (category, name, frequency, mode, is_data, "
                                                  "filter, preamp) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!insert) return tl::unexpected(std::move(insert.error()));
    // run is reached only when all seven binds succeed.
    return bind_memory(*insert, category, name, frequency, mode, is_data, filter, preamp).and_then([&] {
        return insert->run();
    });
}

StorageResult<> update_memory(std::int32_t id, std::string_view category, std::string_view name,
                              std::uint64_t frequency, OperatingMode mode, bool is_data, std::uint8_t filter,
                              std::uint8_t preamp) {
    auto connection = open_connection();
    if (!connection) return tl::unexpected(std::move(connection.error()));
    auto update = Statement::prepare(*connection, "UPDATE memories SET category = ?1, name = ?2, frequency = ?3, mode "
                                                  "= ?4, is_data = ?5, filter = ?6, preamp = ?7 WHERE id = ?8");
    if (!update) return tl::unexpected(std::move(update.error()));
    // bind_memory fills ?1 to ?7, then the id takes ?8, matching the WHERE clause.
    return bind_memory(*update, category, name, frequency, mode, is_data, filter, preamp)
        .and_then([&] { return update->bind_int64(8, id); })
        .and_then([&] { return update->run(); });
}

StorageResult<> delete_memory(std::int32_t id) {
    auto connection = open_connection();
    if (!connection) return tl::unexpected(std::move(connection.error()));
    auto remove = Statement::prepare(*connection, "DELETE FROM memories WHERE id = ?1");
    if (!remove) return tl::unexpected(std::move(remove.error()));
    // The bind is checked before run, so a failed bind never deletes anything.
    return remove->bind_int64(1, id).and_then([&] { return remove->run(); });
}

} // namespace korvane
