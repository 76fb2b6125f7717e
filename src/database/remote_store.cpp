/*
 * Reads and writes the remote-access accounts, sessions and audit log in memories.db. Each public
 * function opens its own connection through `open_with_tables`, which also creates the three
 * tables when they are missing. Single statements go through `run_statement`, which binds its
 * arguments in order to ?1, ?2 and so on. Account rows are read through one shared column list and
 * decoded by `account_of`. Rights are kept as a comma-separated key that `rights_key` writes and
 * `rights_from_key` reads back. Sign-in failures are counted and locked in SQL, so concurrent
 * attempts each count.
 */
#include "database/remote_store.hpp"

#include <utility>

namespace korvane {

namespace {

// A connection with the tables in place: a database from before the remote access gains them here too.
StorageResult<Connection> open_with_tables() {
    // Called with no path, unlike the recording writer, which is given its database path.
    auto connection = open_connection();
    if (!connection) return connection;
    if (auto made = create_remote_tables(*connection); !made) return tl::unexpected(made.error());
    return connection;
}

// Opens a connection, prepares `sql`, binds the arguments and runs it once; it returns no rows.
template <class... Bind> StorageResult<> run_statement(std::string_view sql, Bind &&...bind) {
    auto connection = open_with_tables();
    if (!connection) return tl::unexpected(std::move(connection.error()));
    auto statement = Statement::prepare(*connection, sql);
    if (!statement) return tl::unexpected(std::move(statement.error()));
    StorageResult<> bound;
    int index = 0;
    // `index` advances even after a failed bind, so each argument keeps its position; only the
    // first failure is kept and returned.
    const auto one = [&](const auto &value) {
        ++index;
        if (!bound) return;
        // Strings, string views and C strings are bound as text; everything else is cast to int64.
        // A `std::string` from `rights_key` is text, and an id is an integer.
        if constexpr (std::is_convertible_v<decltype(value), std::string_view>)
            bound = statement->bind_text(index, value);
        else
            bound = statement->bind_int64(index, static_cast<std::int64_t>(value));
    };
    (one(bind), ...);
    if (!bound) return bound;
    return statement->run();
}

// The trailing space lets a WHERE or ORDER BY clause be appended directly; the column order
// matches the indices read in `account_of`.
constexpr std::string_view account_columns =
    "SELECT id, name, password_hash, rights, failed_count, locked_until, created_utc FROM remote_accounts ";

std::optional<RemoteAccount> account_of(const Statement &row) {
    RemoteAccount account;
    const auto id = row.column_int64(0);
    auto name = row.column_text(1);
    auto hash = row.column_text(2);
    auto rights = row.column_text(3);
    // A row missing any of the first four columns is not an account: `load_remote_accounts` skips
    // it and a lookup reports nothing found.
    if (!id || !name || !hash || !rights) return std::nullopt;
    account.id = *id;
    account.name = std::move(*name);
    account.password_hash = std::move(*hash);
    account.rights = rights_from_key(*rights);
    // The counters and times fall back to 0 when NULL.
    account.failed_count = row.column_int64(4).value_or(0);
    account.locked_until = row.column_int64(5).value_or(0);
    account.created_utc = row.column_int64(6).value_or(0);
    return account;
}

// Binds `key` to ?1 as text or as an integer by its type, then reads only the first row.
template <class Key> StorageResult<std::optional<RemoteAccount>> find_account(std::string_view where, const Key &key) {
    auto connection = open_with_tables();
    if (!connection) return tl::unexpected(std::move(connection.error()));
    auto query = Statement::prepare(*connection, std::string(account_columns) + std::string(where));
    if (!query) return tl::unexpected(std::move(query.error()));
    StorageResult<> bound;
    if constexpr (std::is_convertible_v<Key, std::string_view>)
        bound = query->bind_text(1, key);
    else
        bound = query->bind_int64(1, key);
    if (!bound) return tl::unexpected(std::move(bound.error()));
    auto row = query->step();
    if (!row) return tl::unexpected(std::move(row.error()));
    // No matching row is success with an empty optional, not an error.
    if (!*row) return std::optional<RemoteAccount>{};
    return account_of(*query);
}

} // namespace

std::string rights_key(RemoteRights rights) {
    // The key always begins with "listen": command and transmit give "listen,command,transmit",
    // and neither gives "listen".
    std::string key = "listen";
    if (rights.command) key += ",command";
    if (rights.transmit) key += ",transmit";
    return key;
}

RemoteRights rights_from_key(std::string_view key) {
    RemoteRights rights;
    // Splits on commas and recognises only "command" and "transmit". "listen" and unknown words
    // are ignored, and an empty key gives default `RemoteRights`. For example, "listen,transmit"
    // sets transmit only.
    while (!key.empty()) {
        const auto comma = key.find(',');
        const std::string_view word = key.substr(0, comma);
        if (word == "command") rights.command = true;
        if (word == "transmit") rights.transmit = true;
        if (comma == std::string_view::npos) break;
        key.remove_prefix(comma + 1);
    }
    return rights;
}

std::string rights_text(RemoteRights rights) {
    // The French wording shown to the user, in the same order as `rights_key`.
    std::string text = "écouter";
    if (rights.command) text += ", commander";
    if (rights.transmit) text += ", émettre";
    return text;
}

StorageResult<> create_remote_tables(const Connection &connection) {
    // Stops at the first statement that fails; tables made before it remain.
    for (const std::string_view sql : {remote_accounts_table_sql, remote_sessions_table_sql, remote_audit_table_sql})
        if (auto made = execute(connection, sql); !made) return made;
    return {};
}

StorageResult<std::int64_t> count_remote_accounts() {
    auto connection = open_with_tables();
    if (!connection) return tl::unexpected(std::move(connection.error()));
    auto query = Statement::prepare(*connection, "SELECT COUNT(*) FROM remote_accounts");
    if (!query) return tl::unexpected(std::move(query.error()));
    auto row = query->step();
    if (!row) return tl::unexpected(std::move(row.error()));
    // A query that yields no row counts as 0.
    return *row ? query->column_int64(0).value_or(0) : 0;
}

StorageResult<std::vector<RemoteAccount>> load_remote_accounts() {
    auto connection = open_with_tables();
    if (!connection) return tl::unexpected(std::move(connection.error()));
    // The accounts come back sorted by name.
    auto query = Statement::prepare(*connection, std::string(account_columns) + "ORDER BY name");
    if (!query) return tl::unexpected(std::move(query.error()));
    std::vector<RemoteAccount> accounts;
    for (;;) {
        auto row = query->step();
        if (!row) return tl::unexpected(std::move(row.error()));
        if (!*row) return accounts;
        if (auto account = account_of(*query)) accounts.push_back(std::move(*account));
    }
}

StorageResult<std::optional<RemoteAccount>> find_remote_account(std::string_view name) {
    return find_account("WHERE name = ?1", name);
}

StorageResult<std::optional<RemoteAccount>> find_remote_account(std::int64_t id) {
    return find_account("WHERE id = ?1", id);
}

StorageResult<std::int64_t> add_remote_account(std::string_view name, std::string_view password_hash,
                                               RemoteRights rights, std::int64_t now_utc) {
    auto connection = open_with_tables();
    if (!connection) return tl::unexpected(std::move(connection.error()));
    auto insert = Statement::prepare(*connection, "INSERT INTO remote_accounts (name, password_hash, rights, "
                                                  "created_utc) VALUES (?1, ?2, ?3, ?4)");
    if (!insert) return tl::unexpected(std::move(insert.error()));
    const std::string key = rights_key(rights);
    // Each `and_then` runs only if the step before it succeeded, so the first failing bind or the
    // insert ends the chain with its error.
    auto done = insert->bind_text(1, name)
                    .and_then([&] { return insert->bind_text(2, password_hash); })
                    .and_then([&] { return insert->bind_text(3, key); })
                    .and_then([&] { return insert->bind_int64(4, now_utc); })
                    .and_then([&] { return insert->run(); });
    if (!done) return tl::unexpected(std::move(done.error()));
    // Read on the same connection as the insert, since the last inserted rowid belongs to that
    // connection.
    auto id = Statement::prepare(*connection, "SELECT last_insert_rowid()");
    if (!id) return tl::unexpected(std::move(id.error()));
    auto row = id->step();
    if (!row) return tl::unexpected(std::move(row.error()));
    // Gives 0 if the id column cannot be read.
    return id->column_int64(0).value_or(0);
}

StorageResult<std::optional<std::int64_t>> add_first_remote_account(std::string_view name,
                                                                    std::string_view password_hash, RemoteRights rights,
                                                                    std::int64_t now_utc) {
    auto connection = open_with_tables();
    if (!connection) return tl::unexpected(std::move(connection.error()));
    // IMMEDIATE takes the write lock before the count: a second writer waits until this one is done.
    if (auto begun = execute(*connection, "BEGIN IMMEDIATE"); !begun) return tl::unexpected(begun.error());
    const auto rollback = [&](StorageError error) {
        (void)execute(*connection, "ROLLBACK");
        return tl::unexpected(std::move(error));
    };
    // Starts at 1, and an unreadable count also gives 1, so any doubt means no account is created.
    std::int64_t existing = 1;
    {
        auto count = Statement::prepare(*connection, "SELECT COUNT(*) FROM remote_accounts");
        if (!count) return rollback(count.error());
        auto row = count->step();
        if (!row) return rollback(row.error());
        existing = count->column_int64(0).value_or(1);
    }
    // When an account already exists, the result is success with an empty optional, after the
    // transaction is rolled back; it is not an error.
    if (existing != 0) {
        (void)execute(*connection, "ROLLBACK");
        return std::optional<std::int64_t>{};
    }
    std::int64_t made = 0;
    {
        auto insert = Statement::prepare(*connection, "INSERT INTO remote_accounts (name, password_hash, rights, "
                                                      "created_utc) VALUES (?1, ?2, ?3, ?4)");
        if (!insert) return rollback(insert.error());
        const std::string key = rights_key(rights);
        auto done = insert->bind_text(1, name)
                        .and_then([&] { return insert->bind_text(2, password_hash); })
                        .and_then([&] { return insert->bind_text(3, key); })
                        .and_then([&] { return insert->bind_int64(4, now_utc); })
                        .and_then([&] { return insert->run(); });
        if (!done) return rollback(done.error());
        auto id = Statement::prepare(*connection, "SELECT last_insert_rowid()");
        if (!id) return rollback(id.error());
        if (auto stepped = id->step(); !stepped) return rollback(stepped.error());
        made = id->column_int64(0).value_or(0);
    }
    // A failed commit is followed by a rollback attempt, and its error is returned.
    if (auto committed = execute(*connection, "COMMIT"); !committed) return rollback(committed.error());
    return std::optional<std::int64_t>{made};
}

StorageResult<> set_remote_rights(std::int64_t id, RemoteRights rights) {
    return run_statement("UPDATE remote_accounts SET rights = ?1 WHERE id = ?2", rights_key(rights), id);
}

StorageResult<> set_remote_password(std::int64_t id, std::string_view password_hash) {
    // A new password also clears the failure count and any lock.
    return run_statement("UPDATE remote_accounts SET password_hash = ?1, failed_count = 0, locked_until = 0 WHERE id "
                         "= ?2",
                         password_hash, id);
}

StorageResult<> delete_remote_account(std::int64_t id) {
    // Sessions are removed first, on their own connection; if that fails the account is left as it
    // was.
    if (auto sessions = delete_remote_sessions_of(id); !sessions) return sessions;
    return run_statement("DELETE FROM remote_accounts WHERE id = ?1", id);
}

StorageResult<RemoteAccount> note_failed_sign_in(std::int64_t id, std::int64_t now_utc, int lock_after,
                                                 std::int64_t lock_s) {
    // One statement: two wrong passwords at once both count.
    auto counted = run_statement("UPDATE remote_accounts SET failed_count = failed_count + 1, locked_until = CASE "
                                 "WHEN failed_count + 1 >= ?2 THEN ?3 ELSE locked_until END WHERE id = ?1",
                                 id, lock_after, now_utc + lock_s);
    if (!counted) return tl::unexpected(std::move(counted.error()));
    // A lock starts a new count: the next wrong password after the wait locks again only after five more.
    auto reset = run_statement("UPDATE remote_accounts SET failed_count = 0 WHERE id = ?1 AND failed_count >= ?2", id,
                               lock_after);
    if (!reset) return tl::unexpected(std::move(reset.error()));
    // The account is read again so the caller sees the updated count and lock time.
    auto account = find_remote_account(id);
    if (!account) return tl::unexpected(std::move(account.error()));
    if (!*account) return tl::unexpected(StorageError{"compte introuvable"});
    return std::move(**account);
}

StorageResult<> note_sign_in(std::int64_t id) {
    // Clears the failure count only; a `locked_until` already set is kept.
    return run_statement("UPDATE remote_accounts SET failed_count = 0 WHERE id = ?1", id);
}

StorageResult<> add_remote_session(const RemoteSession &s) {
    return run_statement("INSERT INTO remote_sessions (token_digest, account_id, created_utc, last_seen_utc, address) "
                         "VALUES (?1, ?2, ?3, ?4, ?5)",
                         s.token_digest, s.account_id, s.created_utc, s.last_seen_utc, s.address);
}

StorageResult<std::optional<RemoteSession>> find_remote_session(std::string_view token_digest, std::int64_t now_utc,
                                                                std::int64_t max_age_s, std::int64_t idle_s) {
    auto connection = open_with_tables();
    if (!connection) return tl::unexpected(std::move(connection.error()));
    // A session counts only if it is younger than `max_age_s` and was seen within `idle_s`. With
    // now 10000, max age 3600 and idle 600, it must have been created after 6400 and seen after
    // 9400.
    auto query = Statement::prepare(*connection, "SELECT token_digest, account_id, created_utc, last_seen_utc, address "
                                                 "FROM remote_sessions WHERE token_digest = ?1 AND created_utc > ?2 "
                                                 "AND last_seen_utc > ?3");
    if (!query) return tl::unexpected(std::move(query.error()));
    auto bound = query->bind_text(1, token_digest)
                     .and_then([&] { return query->bind_int64(2, now_utc - max_age_s); })
                     .and_then([&] { return query->bind_int64(3, now_utc - idle_s); });
    if (!bound) return tl::unexpected(std::move(bound.error()));
    auto row = query->step();
    if (!row) return tl::unexpected(std::move(row.error()));
    if (!*row) return std::optional<RemoteSession>{};
    RemoteSession session;
    session.token_digest = query->column_text(0).value_or("");
    session.account_id = query->column_int64(1).value_or(0);
    session.created_utc = query->column_int64(2).value_or(0);
    session.last_seen_utc = query->column_int64(3).value_or(0);
    session.address = query->column_text(4).value_or("");
    return std::optional<RemoteSession>{std::move(session)};
}

StorageResult<> touch_remote_session(std::string_view token_digest, std::int64_t now_utc) {
    // Matching no session is not an error.
    return run_statement("UPDATE remote_sessions SET last_seen_utc = ?2 WHERE token_digest = ?1", token_digest,
                         now_utc);
}

StorageResult<> delete_remote_session(std::string_view token_digest) {
    return run_statement("DELETE FROM remote_sessions WHERE token_digest = ?1", token_digest);
}

StorageResult<> delete_remote_sessions_of(std::int64_t account_id) {
    return run_statement("DELETE FROM remote_sessions WHERE account_id = ?1", account_id);
}

StorageResult<> prune_remote_sessions(std::int64_t now_utc, std::int64_t max_age_s, std::int64_t idle_s) {
    // Uses `<=` on the same cut-offs that `find_remote_session` tests with `>`, so it deletes
    // exactly the sessions a lookup would reject.
    return run_statement("DELETE FROM remote_sessions WHERE created_utc <= ?1 OR last_seen_utc <= ?2",
                         now_utc - max_age_s, now_utc - idle_s);
}

StorageResult<> add_audit_entry(const AuditEntry &e) {
    return run_statement("INSERT INTO remote_audit (time_utc, account, address, event, detail) VALUES (?1, ?2, ?3, ?4, "
                         "?5)",
                         e.time_utc, e.account, e.address, e.event, e.detail);
}

StorageResult<std::vector<AuditEntry>> load_audit_entries(std::size_t limit) {
    auto connection = open_with_tables();
    if (!connection) return tl::unexpected(std::move(connection.error()));
    // Newest first by id, which follows insertion order; a limit of 0 gives an empty list.
    auto query = Statement::prepare(*connection, "SELECT id, time_utc, account, address, event, detail FROM "
                                                 "remote_audit ORDER BY id DESC LIMIT ?1");
    if (!query) return tl::unexpected(std::move(query.error()));
    if (auto bound = query->bind_int64(1, static_cast<std::int64_t>(limit)); !bound)
        return tl::unexpected(std::move(bound.error()));
    std::vector<AuditEntry> entries;
    for (;;) {
        auto row = query->step();
        if (!row) return tl::unexpected(std::move(row.error()));
        if (!*row) return entries;
        AuditEntry e;
        e.id = query->column_int64(0).value_or(0);
        e.time_utc = query->column_int64(1).value_or(0);
        // NULL text columns come back as empty strings.
        e.account = query->column_text(2).value_or("");
        e.address = query->column_text(3).value_or("");
        e.event = query->column_text(4).value_or("");
        e.detail = query->column_text(5).value_or("");
        entries.push_back(std::move(e));
    }
}

} // namespace korvane
