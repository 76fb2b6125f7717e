// The remote access's accounts, sessions and audit on a real memories.db.

#include <gtest/gtest.h>

#include "database/database.hpp"
#include "database/remote_store.hpp"
#include "raw_sqlite.hpp"
#include "support/temp_dir.hpp"

namespace korvane::testing {
namespace {

// Memories are made by hand first, as a database from before remote access would hold them;
// opening it must keep the one memory, add all three remote tables and no account.
TEST(RemoteStore, AnOlderDatabaseGainsTheTablesAndKeepsItsMemories) {
    TempWorkDir dir;
    {
        RawDatabase raw;
        raw.exec("CREATE TABLE memories (id INTEGER PRIMARY KEY AUTOINCREMENT, category TEXT NOT NULL, name TEXT NOT "
                 "NULL, frequency INTEGER NOT NULL, mode TEXT NOT NULL);"
                 "INSERT INTO memories (category, name, frequency, mode) VALUES ('A', 'Balise', 14060000, 'CW');");
    }
    const auto memories = init_and_load_memories();
    ASSERT_EQ(memories.size(), 1u);
    RawDatabase raw;
    EXPECT_EQ(raw.text("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('remote_accounts', 'remote_sessions', "
                       "'remote_audit')"),
              "3");
    EXPECT_EQ(count_remote_accounts().value(), 0);
}

TEST(RemoteStore, NamesAreUniqueAndRightsReadBackAsStored) {
    TempWorkDir dir;
    const auto id = add_remote_account("F4XYZ", "hash", RemoteRights{true, false}, 1000);
    ASSERT_TRUE(id) << id.error().message;
    // A second account under the same name is refused, even with another hash and other rights.
    EXPECT_FALSE(add_remote_account("F4XYZ", "other", RemoteRights{}, 1001));
    const auto found = find_remote_account("F4XYZ").value();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, *id);
    EXPECT_EQ(found->rights, (RemoteRights{true, false}));
    EXPECT_EQ(rights_key(found->rights), "listen,command");
    ASSERT_TRUE(set_remote_rights(*id, RemoteRights{false, true}));
    EXPECT_EQ(find_remote_account(*id).value()->rights, (RemoteRights{false, true}));
    EXPECT_EQ(rights_text(RemoteRights{true, true}), "écouter, commander, émettre");
    // Only "transmit" sets a field here: "listen" and the unknown "bogus" leave the rights at
    // their defaults, giving {false, true}.
    EXPECT_EQ(rights_from_key("listen,transmit,bogus"), (RemoteRights{false, true}));
}

TEST(RemoteStore, OnlyOneFirstAccountIsEverMadeWithTheSetupCode) {
    TempWorkDir dir;
    const auto first = add_first_remote_account("premier", "h1", RemoteRights{true, false}, 10).value();
    ASSERT_TRUE(first);
    // The call succeeds but gives no account, because one already exists; the count stays at one.
    EXPECT_FALSE(add_first_remote_account("second", "h2", RemoteRights{true, false}, 11).value());
    EXPECT_EQ(count_remote_accounts().value(), 1);
}

// Arguments after the id read as now, the failure limit and the lock length: four failures at 100
// count up unlocked, the fifth locks until 100 + 300 = 400 and clears the count.
TEST(RemoteStore, FiveWrongPasswordsLockTheAccountAndTheCountStartsAgain) {
    TempWorkDir dir;
    const auto id = add_remote_account("op", "hash", RemoteRights{}, 0).value();
    for (int i = 1; i <= 4; ++i) {
        const auto account = note_failed_sign_in(id, 100, 5, 300).value();
        EXPECT_EQ(account.failed_count, i);
        EXPECT_EQ(account.locked_until, 0) << "after " << i;
    }
    const auto locked = note_failed_sign_in(id, 100, 5, 300).value();
    EXPECT_EQ(locked.locked_until, 400);
    EXPECT_EQ(locked.failed_count, 0);
    ASSERT_TRUE(note_failed_sign_in(id, 500, 5, 300));
    // The failure at 500, after the lock ended, counts again; a good sign-in then brings the count
    // back to 0.
    ASSERT_TRUE(note_sign_in(id));
    EXPECT_EQ(find_remote_account(id).value()->failed_count, 0);
}

TEST(RemoteStore, SessionsEndWithTheirAgeTheirIdleTimeOrTheirAccount) {
    TempWorkDir dir;
    const auto id = add_remote_account("op", "hash", RemoteRights{}, 0).value();
    // Both times are 1000. At 1040 it has been idle 40 s, within 50; at 1060 idle 60 s ends it.
    ASSERT_TRUE(add_remote_session({"abc", id, 1000, 1000, "192.0.2.1"}));
    struct Case {
        std::int64_t now;
        bool found;
    };
    // Age limit 100 s, idle limit 50 s.
    for (const Case c : {Case{1040, true}, Case{1060, false}}) {
        EXPECT_EQ(find_remote_session("abc", c.now, 100, 50).value().has_value(), c.found) << c.now;
    }
    // Touching at 1080 resets the idle clock, so 1090 is found, but at 1101 the session is 101 s
    // old, past its age limit.
    ASSERT_TRUE(touch_remote_session("abc", 1080));
    EXPECT_TRUE(find_remote_session("abc", 1090, 100, 50).value());
    EXPECT_FALSE(find_remote_session("abc", 1101, 100, 50).value()) << "older than its age limit";
    // Deleting the account takes its session with it, though 1090 was found just before.
    ASSERT_TRUE(delete_remote_account(id));
    EXPECT_FALSE(find_remote_session("abc", 1090, 100, 50).value());
}

TEST(RemoteStore, TheAuditKeepsTheNewestFirst) {
    TempWorkDir dir;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(add_audit_entry({0, i, "op", "127.0.0.1", "commande", "n" + std::to_string(i)}));
    // Entries carry times 0 to 4; asking for three gives the newest, n4 down to n2.
    const auto entries = load_audit_entries(3).value();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].detail, "n4");
    EXPECT_EQ(entries[2].detail, "n2");
}

} // namespace
} // namespace korvane::testing
