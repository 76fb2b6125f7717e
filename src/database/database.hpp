#pragma once
// memories.db: connections, statements and the memory table's schema, migrations and seed.
//
// No connection outlives the operation that opened it, so the UI thread and the schedule download
// thread never share one; WAL lets readers go on while the download holds the write lock.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "database/records.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace korvane {

inline constexpr std::string_view database_file_name = "memories.db";
inline constexpr int busy_timeout_ms = 5000;

// A failure with the description SQLite (or the file system) gave.
struct StorageError {
    std::string message;
};

template <typename T = void> using StorageResult = tl::expected<T, StorageError>;

// One open connection to memories.db, closed when it goes out of scope. Used by one thread only.
class Connection {
  public:
    explicit Connection(sqlite3 *handle) noexcept : handle_(handle) {}
    Connection(Connection &&other) noexcept;
    Connection &operator=(Connection &&other) noexcept;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    ~Connection();

    sqlite3 *handle() const noexcept { return handle_; }
    // The connection's latest error text.
    StorageError last_error() const;
    // False while a transaction is open.
    bool autocommit() const noexcept;

  private:
    sqlite3 *handle_ = nullptr;
};

// A prepared statement. Columns read only when SQLite holds the expected storage class: a text
// never reads as a number, a number never reads as text, NULL and blobs read as nothing.
class Statement {
  public:
    static StorageResult<Statement> prepare(const Connection &connection, std::string_view sql);

    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement();

    StorageResult<> bind_text(int index, std::string_view value);
    StorageResult<> bind_int64(int index, std::int64_t value);
    // SQLite integers are signed: a frequency above INT64_MAX is refused, never wrapped.
    StorageResult<> bind_frequency(int index, std::uint64_t hz);

    // True when a row is ready, false when the statement has finished.
    StorageResult<bool> step();
    // Steps until the statement finishes, ignoring any rows.
    StorageResult<> run();
    // Ready for another run, bindings cleared.
    void reset() noexcept;

    // Text that is valid UTF-8.
    std::optional<std::string> column_text(int index) const;
    std::optional<std::int64_t> column_int64(int index) const;
    std::optional<std::int32_t> column_int32(int index) const;
    std::optional<std::uint64_t> column_uint64(int index) const;
    std::optional<std::uint8_t> column_uint8(int index) const;

    sqlite3_stmt *handle() const noexcept { return handle_; }

  private:
    Statement(sqlite3 *connection, sqlite3_stmt *handle) noexcept : connection_(connection), handle_(handle) {}
    StorageError error() const;
    StorageResult<> check_bind(int code) const;

    sqlite3 *connection_ = nullptr;
    sqlite3_stmt *handle_ = nullptr;
};

// Opens memories.db in the working directory (created if missing), with the 5 s busy time-out and
// the write-ahead log.
StorageResult<Connection> open_connection();
// The same for memories.db at a path the program made itself (a thread that must not follow the working
// directory).
StorageResult<Connection> open_connection(const std::filesystem::path &file);

// While one lives on a thread: once a statement of that thread has waited out the busy time-out and failed with
// "database is locked", every later statement of the thread gives up at once instead of waiting again. Start-up
// reads run under one so that a database held by another program does not keep the window from appearing.
class GiveUpAfterFirstLock {
  public:
    GiveUpAfterFirstLock();
    ~GiveUpAfterFirstLock();
    GiveUpAfterFirstLock(const GiveUpAfterFirstLock &) = delete;
    GiveUpAfterFirstLock &operator=(const GiveUpAfterFirstLock &) = delete;

    // The first lock failure met on this thread while it lived.
    std::optional<StorageError> lock_failure() const;
};

// Says whether memories.db can serve this run: it opens (created if missing), reads as a database and can be
// written. Nothing is written into a file that is not a database.
StorageResult<> check_database();

// True when the failure says the file is not a database or is damaged: such a file is left for the user.
bool is_damaged_file(const StorageError &error);

// Prepares and runs one statement to its end, ignoring rows.
StorageResult<> execute(const Connection &connection, std::string_view sql);

// True if the memories table has a column of exactly that name.
bool column_exists(const Connection &connection, std::string_view column);

// Creates and migrates the schema, seeds an empty memory table, and returns every memory.
// Never fails: an unusable database gives an empty list.
std::vector<MemoryRecord> init_and_load_memories();

} // namespace korvane
