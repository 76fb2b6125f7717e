#include "database/database.hpp"

#include <array>
#include <limits>
#include <utility>

#include <sqlite3.h>

#include "database/memory_store.hpp"
#include "database/mode_text.hpp"
#include "database/remote_store.hpp"
#include "database/utf8_text.hpp"

namespace korvane {

namespace {

struct SeedMemory {
    std::string_view category;
    std::string_view name;
    std::int64_t frequency;
    OperatingMode mode;
    std::int64_t preamp;
};

constexpr std::string_view urgence = "🔴 URGENCE & SÉCURITÉ HF";
constexpr std::string_view signaux = "⏰ SIGNAUX HORAIRES";
constexpr std::string_view aviation = "✈️ AVIATION & VOLMET";
constexpr std::string_view radiodiffusion = "📻 RADIODIFFUSION (SWL)";

// Written whenever the memory table is found empty; every seed has data off and FIL1.
constexpr std::array<SeedMemory, 23> seed_memories{{
    {urgence, "Détresse Marine (Fréq d'appel mondiale)", 2182000, OperatingMode::Usb, 1},
    {urgence, "ASN / GMDSS d'urgence mondiale", 8414500, OperatingMode::Usb, 1},
    {urgence, "Secours Inter-Marine National", 4125000, OperatingMode::Usb, 1},
    {signaux, "WWV Colorado USA (Standard)", 10000000, OperatingMode::Am, 0},
    {signaux, "WWV Colorado USA (Alternatif)", 5000000, OperatingMode::Am, 0},
    {signaux, "WWV Colorado USA (DX)", 15000000, OperatingMode::Am, 0},
    {signaux, "CHU Canada (Heure Française HF)", 7850000, OperatingMode::Am, 0},
    {signaux, "CHU Canada (Standard)", 3330000, OperatingMode::Am, 0},
    {signaux, "RWM Moscou Russie", 4996000, OperatingMode::Am, 0},
    {signaux, "RWM Moscou Russie (DX)", 14996000, OperatingMode::Am, 0},
    {aviation, "Shannon Volmet Irlande (Météo Atlantique)", 5505000, OperatingMode::Usb, 0},
    {aviation, "Shannon Volmet (DX)", 8957000, OperatingMode::Usb, 0},
    {aviation, "RAF Militaire Volmet Royaume-Uni", 5450000, OperatingMode::Usb, 0},
    {aviation, "Gander Volmet Canada", 6604000, OperatingMode::Usb, 0},
    {aviation, "Aviation Civile Vol transatlantique", 3476000, OperatingMode::Usb, 0},
    {radiodiffusion, "Channel 292 Allemagne (Musique/DX)", 6070000, OperatingMode::Am, 0},
    {radiodiffusion, "Radio Caroline UK (Bateau Pirate)", 3985000, OperatingMode::Am, 0},
    {radiodiffusion, "Radio Taiwan International (FR)", 11995000, OperatingMode::Am, 0},
    {radiodiffusion, "Radio Chine Internationale (Europe)", 13645000, OperatingMode::Am, 0},
    {radiodiffusion, "RFI Afrique (Ondes courtes)", 15300000, OperatingMode::Am, 0},
    {radiodiffusion, "Radio Slovaquie Internationale", 6005000, OperatingMode::Am, 0},
    {radiodiffusion, "The Mighty KBC (Musique rétro/Ondes courtes)", 5960000, OperatingMode::Am, 0},
    {radiodiffusion, "Voice of America (Grandes ondes/SW)", 9900000, OperatingMode::Am, 0},
}};

constexpr std::array<std::string_view, 8> schema_statements{
    "CREATE TABLE IF NOT EXISTS memories (id INTEGER PRIMARY KEY AUTOINCREMENT, category TEXT NOT NULL, name TEXT NOT "
    "NULL, frequency INTEGER NOT NULL, mode TEXT NOT NULL);",
    "CREATE TABLE IF NOT EXISTS eibi (id INTEGER PRIMARY KEY AUTOINCREMENT, frequency INTEGER NOT NULL, station TEXT "
    "NOT NULL, time TEXT NOT NULL, language TEXT NOT NULL, target TEXT NOT NULL);",
    "CREATE INDEX IF NOT EXISTS idx_eibi_freq ON eibi(frequency);",
    "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);",
    // Added later: an older file gains the table, and what it held stays as it was.
    "CREATE TABLE IF NOT EXISTS cw_macros (slot INTEGER PRIMARY KEY, label TEXT NOT NULL, text TEXT NOT NULL);",
    remote_accounts_table_sql,
    remote_sessions_table_sql,
    remote_audit_table_sql,
};

struct Migration {
    std::string_view column;
    std::string_view sql;
};

// Columns that older files lack; existing rows take the column default.
constexpr std::array<Migration, 3> migrations{{
    {"is_data", "ALTER TABLE memories ADD COLUMN is_data INTEGER DEFAULT 0;"},
    {"filter", "ALTER TABLE memories ADD COLUMN filter INTEGER DEFAULT 1;"},
    {"preamp", "ALTER TABLE memories ADD COLUMN preamp INTEGER DEFAULT 0;"},
}};

constexpr std::string_view insert_memory_sql =
    "INSERT INTO memories (category, name, frequency, mode, is_data, filter, preamp) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
    "?7)";

StorageError error_of(sqlite3 *handle) {
    if (handle == nullptr) return StorageError{"out of memory"};
    return StorageError{sqlite3_errmsg(handle)};
}

// Per thread, so the download thread's import keeps its normal busy wait whatever the UI thread meets.
struct LockPatience {
    int scopes = 0;
    std::optional<StorageError> failure;
};
thread_local LockPatience lock_patience;

// Every failed prepare or step passes here: inside a GiveUpAfterFirstLock, a lock failure ends the waiting.
void note_failure(sqlite3 *handle, int code) {
    if (lock_patience.scopes == 0 || (code & 0xFF) != SQLITE_BUSY || handle == nullptr) return;
    if (!lock_patience.failure) lock_patience.failure = error_of(handle);
    (void)sqlite3_busy_timeout(handle, 0);
}

void write_seed(const Connection &connection) {
    auto insert = Statement::prepare(connection, insert_memory_sql);
    if (!insert) return;
    // All rows in one transaction: the table is seeded only while it is empty, so a seed cut short by a
    // crash would never be completed.
    const bool in_transaction = execute(connection, "BEGIN").has_value();
    for (const SeedMemory &seed : seed_memories) {
        // An error that rolled the transaction back leaves it to the next start: going on here would
        // write the remaining rows one by one, the partial seed the transaction is there to prevent.
        if (in_transaction && connection.autocommit()) return;
        // Each row on its own: a failed insert is skipped and the next one is still written.
        insert->reset();
        const bool bound = insert->bind_text(1, seed.category) && insert->bind_text(2, seed.name) &&
                           insert->bind_int64(3, seed.frequency) && insert->bind_text(4, mode_to_text(seed.mode)) &&
                           insert->bind_int64(5, 0) && insert->bind_int64(6, 1) && insert->bind_int64(7, seed.preamp);
        if (bound) (void)insert->run();
    }
    if (in_transaction && !execute(connection, "COMMIT")) (void)execute(connection, "ROLLBACK");
}

} // namespace

Connection::Connection(Connection &&other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Connection &Connection::operator=(Connection &&other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) sqlite3_close_v2(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

Connection::~Connection() {
    // close_v2: an unfinished statement delays the close instead of leaking the connection.
    if (handle_ != nullptr) sqlite3_close_v2(handle_);
}

StorageError Connection::last_error() const { return error_of(handle_); }

bool Connection::autocommit() const noexcept { return handle_ == nullptr || sqlite3_get_autocommit(handle_) != 0; }

StorageResult<Statement> Statement::prepare(const Connection &connection, std::string_view sql) {
    if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return tl::unexpected(StorageError{"string or blob too big"});
    sqlite3_stmt *handle = nullptr;
    const int code =
        sqlite3_prepare_v2(connection.handle(), sql.data(), static_cast<int>(sql.size()), &handle, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(handle);
        note_failure(connection.handle(), code);
        return tl::unexpected(connection.last_error());
    }
    if (handle == nullptr) return tl::unexpected(StorageError{"not an SQL statement"});
    return Statement(connection.handle(), handle);
}

Statement::Statement(Statement &&other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)), handle_(std::exchange(other.handle_, nullptr)) {}

Statement &Statement::operator=(Statement &&other) noexcept {
    if (this != &other) {
        sqlite3_finalize(handle_);
        connection_ = std::exchange(other.connection_, nullptr);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(handle_); }

StorageError Statement::error() const { return error_of(connection_); }

StorageResult<> Statement::check_bind(int code) const {
    if (code == SQLITE_OK) return {};
    return tl::unexpected(StorageError{sqlite3_errstr(code)});
}

StorageResult<> Statement::bind_text(int index, std::string_view value) {
    return check_bind(sqlite3_bind_text64(handle_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

StorageResult<> Statement::bind_int64(int index, std::int64_t value) {
    return check_bind(sqlite3_bind_int64(handle_, index, value));
}

StorageResult<> Statement::bind_frequency(int index, std::uint64_t hz) {
    if (hz > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return tl::unexpected(
            StorageError{"frequency " + std::to_string(hz) + " Hz is too large for an SQLite integer"});
    }
    return bind_int64(index, static_cast<std::int64_t>(hz));
}

StorageResult<bool> Statement::step() {
    const int code = sqlite3_step(handle_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    note_failure(connection_, code);
    return tl::unexpected(error());
}

StorageResult<> Statement::run() {
    for (;;) {
        auto row = step();
        if (!row) return tl::unexpected(std::move(row.error()));
        if (!*row) return {};
    }
}

void Statement::reset() noexcept {
    sqlite3_reset(handle_);
    sqlite3_clear_bindings(handle_);
}

std::optional<std::string> Statement::column_text(int index) const {
    if (sqlite3_column_type(handle_, index) != SQLITE_TEXT) return std::nullopt;
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(handle_, index));
    const int length = sqlite3_column_bytes(handle_, index);
    if (bytes == nullptr) return std::nullopt; // out of memory
    std::string text(bytes, static_cast<std::size_t>(length));
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
}

std::optional<std::int64_t> Statement::column_int64(int index) const {
    if (sqlite3_column_type(handle_, index) != SQLITE_INTEGER) return std::nullopt;
    return sqlite3_column_int64(handle_, index);
}

std::optional<std::int32_t> Statement::column_int32(int index) const {
    const auto value = column_int64(index);
    if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*value);
}

std::optional<std::uint64_t> Statement::column_uint64(int index) const {
    const auto value = column_int64(index);
    if (!value || *value < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*value);
}

std::optional<std::uint8_t> Statement::column_uint8(int index) const {
    const auto value = column_int64(index);
    if (!value || *value < 0 || *value > std::numeric_limits<std::uint8_t>::max()) return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

StorageResult<Connection> open_connection() { return open_connection(std::filesystem::path(database_file_name)); }

StorageResult<Connection> open_connection(const std::filesystem::path &file) {
    sqlite3 *handle = nullptr;
    // The file name is the program's own; the connection never crosses threads, so SQLite's own mutex is not
    // needed.
    const int code = sqlite3_open_v2(file.c_str(), &handle,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    Connection connection(handle);
    if (code != SQLITE_OK) return tl::unexpected(connection.last_error());
    (void)sqlite3_busy_timeout(handle, lock_patience.scopes > 0 && lock_patience.failure ? 0 : busy_timeout_ms);
    // Stepped once: the row it returns (the journal mode now in force) and any error are of no use.
    if (auto wal = Statement::prepare(connection, "PRAGMA journal_mode = WAL;")) (void)wal->step();
    // It waited out the whole time-out on another program's lock: that was this operation's wait, and its
    // statements give up at once instead of waiting as long again.
    if ((sqlite3_errcode(handle) & 0xFF) == SQLITE_BUSY) (void)sqlite3_busy_timeout(handle, 0);
    return connection;
}

GiveUpAfterFirstLock::GiveUpAfterFirstLock() { ++lock_patience.scopes; }

GiveUpAfterFirstLock::~GiveUpAfterFirstLock() {
    if (--lock_patience.scopes == 0) lock_patience.failure.reset();
}

std::optional<StorageError> GiveUpAfterFirstLock::lock_failure() const { return lock_patience.failure; }

StorageResult<> check_database() {
    auto connection = open_connection();
    if (!connection) return tl::unexpected(std::move(connection.error()));
    // Reading the schema is what finds a file that is not a database, a damaged one, or one that cannot be read.
    if (auto read = execute(*connection, "SELECT COUNT(*) FROM sqlite_master"); !read) return read;
    // Opened read-only (a file without write permission): reads work, every write would fail.
    if (sqlite3_db_readonly(connection->handle(), "main") == 1)
        return tl::unexpected(StorageError{sqlite3_errstr(SQLITE_READONLY)});
    // The write-ahead log could not be set up, for instance in a directory without write permission. A file
    // system that cannot hold the log keeps its old journal without an error, and that is fine.
    auto journal = Statement::prepare(*connection, "PRAGMA journal_mode");
    if (!journal) return tl::unexpected(std::move(journal.error()));
    auto row = journal->step();
    if (!row) return tl::unexpected(std::move(row.error()));
    if (*row && journal->column_text(0) == "wal") return {};
    journal = Statement::prepare(*connection, "PRAGMA journal_mode = WAL;");
    if (!journal) return tl::unexpected(std::move(journal.error()));
    if (auto wal = journal->run(); !wal) return wal;
    return {};
}

bool is_damaged_file(const StorageError &error) {
    return error.message == sqlite3_errstr(SQLITE_NOTADB) || error.message == sqlite3_errstr(SQLITE_CORRUPT);
}

StorageResult<> execute(const Connection &connection, std::string_view sql) {
    auto statement = Statement::prepare(connection, sql);
    if (!statement) return tl::unexpected(std::move(statement.error()));
    return statement->run();
}

bool column_exists(const Connection &connection, std::string_view column) {
    auto table_info = Statement::prepare(connection, "PRAGMA table_info(memories)");
    if (!table_info) return false;
    for (;;) {
        const auto row = table_info->step();
        if (!row || !*row) return false;
        if (table_info->column_text(1) == column) return true;
    }
}

std::vector<MemoryRecord> init_and_load_memories() {
    {
        auto connection = open_connection();
        if (!connection) return {};
        // Each statement is independent: one that fails does not stop the others.
        for (std::string_view sql : schema_statements)
            (void)execute(*connection, sql);
        for (const Migration &migration : migrations) {
            if (!column_exists(*connection, migration.column)) (void)execute(*connection, migration.sql);
        }

        std::int64_t count = 0;
        {
            auto count_query = Statement::prepare(*connection, "SELECT COUNT(*) FROM memories");
            if (!count_query) return {};
            const auto row = count_query->step();
            // A count that cannot be taken (a lock, a damaged file) is no sign of an empty table: seed nothing.
            if (!row) return {};
            if (*row) count = count_query->column_int64(0).value_or(0);
        }
        if (count == 0) write_seed(*connection);
    }
    return load_memories();
}

} // namespace korvane
