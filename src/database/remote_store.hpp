#pragma once
// The remote access's accounts, sessions and audit in memories.db. Passwords are kept only as the hash the
// caller made (Argon2id), sessions only as a digest of their token: nothing read from the file lets anyone in.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/database.hpp"

namespace korvane {

inline constexpr std::string_view remote_accounts_table_sql =
    "CREATE TABLE IF NOT EXISTS remote_accounts (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE, "
    "password_hash TEXT NOT NULL, rights TEXT NOT NULL, failed_count INTEGER NOT NULL DEFAULT 0, locked_until "
    "INTEGER NOT NULL DEFAULT 0, created_utc INTEGER NOT NULL);";
inline constexpr std::string_view remote_sessions_table_sql =
    "CREATE TABLE IF NOT EXISTS remote_sessions (token_digest TEXT PRIMARY KEY, account_id INTEGER NOT NULL, "
    "created_utc INTEGER NOT NULL, last_seen_utc INTEGER NOT NULL, address TEXT NOT NULL DEFAULT '');";
inline constexpr std::string_view remote_audit_table_sql =
    "CREATE TABLE IF NOT EXISTS remote_audit (id INTEGER PRIMARY KEY AUTOINCREMENT, time_utc INTEGER NOT NULL, "
    "account TEXT NOT NULL, address TEXT NOT NULL, event TEXT NOT NULL, detail TEXT NOT NULL DEFAULT '');";

// What an account may do: hear and see (every account), command the receiver, transmit.
struct RemoteRights {
    bool command = false;
    bool transmit = false;
    bool operator==(const RemoteRights &) const = default;
};
// As stored: "listen", "listen,command", "listen,command,transmit" (any order, unknown words ignored).
std::string rights_key(RemoteRights rights);
RemoteRights rights_from_key(std::string_view key);
// As shown: "écouter", "écouter, commander", "écouter, commander, émettre".
std::string rights_text(RemoteRights rights);

struct RemoteAccount {
    std::int64_t id = 0;
    std::string name;
    std::string password_hash;
    RemoteRights rights;
    std::int64_t failed_count = 0;
    std::int64_t locked_until = 0; // seconds since 1970; signing in is refused before then
    std::int64_t created_utc = 0;
};

struct RemoteSession {
    std::string token_digest;
    std::int64_t account_id = 0;
    std::int64_t created_utc = 0;
    std::int64_t last_seen_utc = 0;
    std::string address;
};

struct AuditEntry {
    std::int64_t id = 0;
    std::int64_t time_utc = 0;
    std::string account; // empty when nobody was signed in (a failed sign-in names who was tried)
    std::string address;
    std::string event; // "connexion", "connexion refusée", "commande", …
    std::string detail;
};

// Makes the three tables (start-up does it too; an older file gains them).
StorageResult<> create_remote_tables(const Connection &connection);

StorageResult<std::int64_t> count_remote_accounts();
StorageResult<std::vector<RemoteAccount>> load_remote_accounts();
StorageResult<std::optional<RemoteAccount>> find_remote_account(std::string_view name);
StorageResult<std::optional<RemoteAccount>> find_remote_account(std::int64_t id);
// Adds an account; fails (SQLite's "UNIQUE constraint failed") when the name is taken. Its id is returned.
StorageResult<std::int64_t> add_remote_account(std::string_view name, std::string_view password_hash,
                                               RemoteRights rights, std::int64_t now_utc);
// Adds the first account, in one transaction with the check that there is none: two browsers racing with the
// setup code cannot both make one. Nothing (and no error) when an account already exists.
StorageResult<std::optional<std::int64_t>> add_first_remote_account(std::string_view name,
                                                                    std::string_view password_hash, RemoteRights rights,
                                                                    std::int64_t now_utc);
StorageResult<> set_remote_rights(std::int64_t id, RemoteRights rights);
StorageResult<> set_remote_password(std::int64_t id, std::string_view password_hash);
// Removes the account and its sessions.
StorageResult<> delete_remote_account(std::int64_t id);

// A wrong password: counts it, and from the `lock_after`-th in a row locks the account until now + lock_s.
// The account as it is now.
StorageResult<RemoteAccount> note_failed_sign_in(std::int64_t id, std::int64_t now_utc, int lock_after,
                                                 std::int64_t lock_s);
// A right password: the count starts again.
StorageResult<> note_sign_in(std::int64_t id);

StorageResult<> add_remote_session(const RemoteSession &session);
// The session whose token has this digest, when it is younger than `max_age_s` and was seen within `idle_s`.
StorageResult<std::optional<RemoteSession>> find_remote_session(std::string_view token_digest, std::int64_t now_utc,
                                                                std::int64_t max_age_s, std::int64_t idle_s);
StorageResult<> touch_remote_session(std::string_view token_digest, std::int64_t now_utc);
StorageResult<> delete_remote_session(std::string_view token_digest);
StorageResult<> delete_remote_sessions_of(std::int64_t account_id);
// Forgets sessions past their age or idle limit.
StorageResult<> prune_remote_sessions(std::int64_t now_utc, std::int64_t max_age_s, std::int64_t idle_s);

StorageResult<> add_audit_entry(const AuditEntry &entry);
// The newest `limit` entries, newest first.
StorageResult<std::vector<AuditEntry>> load_audit_entries(std::size_t limit);

} // namespace korvane
