/*
 * Exercises the SQLite file behind the memories, settings and schedule stores through their public
 * calls, and checks the raw file through RawDatabase where only its contents show the outcome.
 * Each test works in a fresh TempWorkDir, where the file is memories.db. init_and_load_memories
 * creates the schema, sets WAL mode, seeds 23 memories into an empty table, and adds missing
 * columns to an older memories table. The cases cover seed order and ids, the seed's
 * all-or-nothing transaction, migration of a five-column table, a path that cannot be opened, and
 * a write lock held by a second connection.
 */
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/database.hpp"
#include "database/memory_store.hpp"
#include "database/schedule_store.hpp"
#include "database/settings_store.hpp"
#include "raw_sqlite.hpp"
#include "support/temp_dir.hpp"

namespace korvane {
namespace {

using testing::RawDatabase;
using testing::TempWorkDir;

// Category headings written out byte by byte: the emoji and the variation selector of the
// aeroplane must survive exactly, since the memory editor offers the same texts.
const std::string urgence = "\xF0\x9F\x94\xB4 URGENCE & S\xC3\x89"
                            "CURIT\xC3\x89 HF";
const std::string signaux = "\xE2\x8F\xB0 SIGNAUX HORAIRES";
const std::string aviation = "\xE2\x9C\x88\xEF\xB8\x8F AVIATION & VOLMET";
const std::string radiodiffusion = "\xF0\x9F\x93\xBB RADIODIFFUSION (SWL)";

// Seed rows all store is_data false and filter 1, so only the preamp varies between them.
MemoryRecord seed(std::int32_t id, const std::string &category, const std::string &name, std::uint64_t frequency,
                  OperatingMode mode, std::uint8_t preamp) {
    return MemoryRecord{id, category, name, frequency, mode, false, 1, preamp};
}

// The seed list as loaded: by category in byte order (U+23F0, U+2708, U+1F4FB, U+1F534), then by
// frequency; ids are the insertion order.
std::vector<MemoryRecord> expected_seed() {
    using enum OperatingMode;
    // Within each category, rows are ordered by frequency, so ids are not monotonic. For example,
    // id 8 at 3330000 leads the first category, ahead of id 4 at 10000000.
    return {
        seed(8, signaux, "CHU Canada (Standard)", 3330000, Am, 0),
        seed(9, signaux, "RWM Moscou Russie", 4996000, Am, 0),
        seed(5, signaux, "WWV Colorado USA (Alternatif)", 5000000, Am, 0),
        seed(7, signaux,
             "CHU Canada (Heure Fran\xC3\xA7"
             "aise HF)",
             7850000, Am, 0),
        seed(4, signaux, "WWV Colorado USA (Standard)", 10000000, Am, 0),
        seed(10, signaux, "RWM Moscou Russie (DX)", 14996000, Am, 0),
        seed(6, signaux, "WWV Colorado USA (DX)", 15000000, Am, 0),
        seed(15, aviation, "Aviation Civile Vol transatlantique", 3476000, Usb, 0),
        seed(13, aviation, "RAF Militaire Volmet Royaume-Uni", 5450000, Usb, 0),
        seed(11, aviation, "Shannon Volmet Irlande (M\xC3\xA9t\xC3\xA9o Atlantique)", 5505000, Usb, 0),
        seed(14, aviation, "Gander Volmet Canada", 6604000, Usb, 0),
        seed(12, aviation, "Shannon Volmet (DX)", 8957000, Usb, 0),
        seed(17, radiodiffusion, "Radio Caroline UK (Bateau Pirate)", 3985000, Am, 0),
        seed(22, radiodiffusion, "The Mighty KBC (Musique r\xC3\xA9tro/Ondes courtes)", 5960000, Am, 0),
        seed(21, radiodiffusion, "Radio Slovaquie Internationale", 6005000, Am, 0),
        seed(16, radiodiffusion, "Channel 292 Allemagne (Musique/DX)", 6070000, Am, 0),
        seed(23, radiodiffusion, "Voice of America (Grandes ondes/SW)", 9900000, Am, 0),
        seed(18, radiodiffusion, "Radio Taiwan International (FR)", 11995000, Am, 0),
        seed(19, radiodiffusion, "Radio Chine Internationale (Europe)", 13645000, Am, 0),
        seed(20, radiodiffusion, "RFI Afrique (Ondes courtes)", 15300000, Am, 0),
        seed(1, urgence, "D\xC3\xA9tresse Marine (Fr\xC3\xA9q d'appel mondiale)", 2182000, Usb, 1),
        seed(3, urgence, "Secours Inter-Marine National", 4125000, Usb, 1),
        seed(2, urgence, "ASN / GMDSS d'urgence mondiale", 8414500, Usb, 1),
    };
}

// Zeroes the ids so that lists compare on content only, for the reseed where the ids differ.
std::vector<MemoryRecord> without_ids(std::vector<MemoryRecord> memories) {
    for (auto &memory : memories)
        memory.id = 0;
    return memories;
}

TEST(Database, FreshFileGetsSchemaWalAndSeedInCategoryThenFrequencyOrder) {
    TempWorkDir dir;
    EXPECT_EQ(init_and_load_memories(), expected_seed());

    EXPECT_TRUE(std::filesystem::exists(dir.path() / "memories.db"));
    RawDatabase raw;
    EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
    // Lists every schema object apart from SQLite's own, sorted, so any table or index added or
    // lost breaks this line.
    EXPECT_EQ(raw.text("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE name NOT LIKE "
                       "'sqlite%' ORDER BY name)"),
              "cw_macros,eibi,idx_eibi_freq,memories,remote_accounts,remote_audit,remote_sessions,settings");
    EXPECT_EQ(raw.text("SELECT tbl_name FROM sqlite_master WHERE name = 'idx_eibi_freq'"), "eibi");
    // The stored mode texts and flags, not only what loading makes of them.
    EXPECT_EQ(raw.text("SELECT group_concat(mode || is_data || filter || preamp, ',') FROM (SELECT * FROM memories "
                       "ORDER BY id LIMIT 4)"),
              "USB011,USB011,USB011,AM010");

    auto connection = open_connection();
    ASSERT_TRUE(connection);
    for (const char *column : {"id", "category", "name", "frequency", "mode", "is_data", "filter", "preamp"}) {
        EXPECT_TRUE(column_exists(*connection, column)) << column;
    }
    // column_exists matches names exactly, so a case change, a truncation, a trailing space, an
    // unknown name and the empty name all fail.
    for (const char *column : {"Filter", "filte", "filter ", "station", ""}) {
        EXPECT_FALSE(column_exists(*connection, column)) << column;
    }
}

// A second init reads the same rows without seeding again. Once every row is deleted, the next
// init seeds again, and the new rows take ids above 23, so old ids are not reused.
TEST(Database, SecondRunChangesNothingAndAnEmptiedTableIsSeededAgainWithNewIds) {
    TempWorkDir dir;
    const auto first = init_and_load_memories();
    ASSERT_EQ(first.size(), 23u);
    EXPECT_EQ(init_and_load_memories(), first);
    RawDatabase raw;
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM memories"), 23);

    for (const auto &memory : first)
        ASSERT_TRUE(delete_memory(memory.id));
    EXPECT_TRUE(load_memories().empty());

    const auto again = init_and_load_memories();
    EXPECT_EQ(without_ids(again), without_ids(expected_seed()));
    for (const auto &memory : again)
        EXPECT_GT(memory.id, 23) << memory.name;
}

TEST(Database, SeedSkipsARowThatFailsAndIsNeverLeftHalfWritten) {
    TempWorkDir dir;
    init_and_load_memories();
    {
        RawDatabase raw;
        raw.exec("DELETE FROM memories");
        // One seed row is refused; the others still go in.
        raw.exec("CREATE TRIGGER refuse_one BEFORE INSERT ON memories WHEN NEW.name = 'Gander Volmet Canada' "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    EXPECT_EQ(init_and_load_memories().size(), 22u);
    {
        RawDatabase raw;
        raw.exec("DROP TRIGGER refuse_one; DELETE FROM memories");
        // The seed is interrupted at its last row, as by a crash: nothing of it may stay, or the table
        // would never be seeded again.
        raw.exec("CREATE TRIGGER interrupt BEFORE INSERT ON memories WHEN NEW.name = "
                 "'Voice of America (Grandes ondes/SW)' BEGIN SELECT RAISE(ROLLBACK, 'interrupted'); END");
    }
    EXPECT_TRUE(init_and_load_memories().empty());
    {
        RawDatabase raw;
        raw.exec("DROP TRIGGER interrupt");
    }
    EXPECT_EQ(init_and_load_memories().size(), 23u);
}

// The same rollback is triggered at the first, a middle and the last seed row. In each case the
// count must be 0 afterwards, proving no row was inserted on its own once the transaction was
// gone.
TEST(Database, SeedRolledBackPartWayWritesNoneOfTheRemainingRows) {
    // Rolled back at the first, a middle and the last seed row: the rows after it must not be written
    // one by one once the transaction is gone.
    for (const char *name : {"D\xC3\xA9tresse Marine (Fr\xC3\xA9q d'appel mondiale)", "Shannon Volmet (DX)",
                             "Voice of America (Grandes ondes/SW)"}) {
        SCOPED_TRACE(name);
        TempWorkDir dir;
        init_and_load_memories();
        {
            RawDatabase raw;
            raw.exec("DELETE FROM memories");
            // Doubles each single quote to form an SQL literal, since the first name contains an
            // apostrophe.
            std::string literal;
            for (const char *c = name; *c != '\0'; ++c)
                literal += *c == '\'' ? std::string("''") : std::string(1, *c);
            raw.exec("CREATE TRIGGER interrupt BEFORE INSERT ON memories WHEN NEW.name = '" + literal +
                     "' BEGIN SELECT RAISE(ROLLBACK, 'interrupted'); END");
        }
        EXPECT_TRUE(init_and_load_memories().empty());
        RawDatabase raw;
        EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM memories"), 0);
        raw.exec("DROP TRIGGER interrupt");
        EXPECT_EQ(init_and_load_memories().size(), 23u);
    }
}

// A five-column table gains is_data, filter and preamp with 0, 1 and 0. It is not seeded because
// it already has rows, and it loads category first, so id 2 in "A" comes before id 1 in "B".
TEST(Database, OldFiveColumnFileGainsTheNewColumnsAndKeepsItsRowsWithoutSeeding) {
    TempWorkDir dir;
    {
        RawDatabase raw;
        raw.exec("CREATE TABLE memories (id INTEGER PRIMARY KEY AUTOINCREMENT, category TEXT NOT NULL, name TEXT NOT "
                 "NULL, frequency INTEGER NOT NULL, mode TEXT NOT NULL);"
                 "INSERT INTO memories (category, name, frequency, mode) VALUES ('B', 'Deux', 7000000, 'CW');"
                 "INSERT INTO memories (category, name, frequency, mode) VALUES ('A', 'Un', 14200000, 'LSB');");
    }
    const std::vector<MemoryRecord> expected{
        {2, "A", "Un", 14200000, OperatingMode::Lsb, false, 1, 0},
        {1, "B", "Deux", 7000000, OperatingMode::Cw, false, 1, 0},
    };
    EXPECT_EQ(init_and_load_memories(), expected);

    RawDatabase raw;
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM memories"), 2);
    EXPECT_EQ(raw.text("SELECT group_concat(name, ',') FROM pragma_table_info('memories')"),
              "id,category,name,frequency,mode,is_data,filter,preamp");
    EXPECT_EQ(raw.text("SELECT group_concat(is_data || filter || preamp, ',') FROM memories"), "010,010");
    // A second init finds the columns present and changes nothing.
    EXPECT_EQ(init_and_load_memories(), expected);
}

// With a directory at the database path, opening fails with a message. Every reader then returns
// an empty result, and every writer returns an error, add_memory's carrying the same message as
// the open.
TEST(Database, UnusableFileFailsEveryOperationCleanly) {
    TempWorkDir dir;
    // A directory where the database file should be: SQLite cannot open it.
    std::filesystem::create_directory(dir.path() / "memories.db");

    const auto connection = open_connection();
    ASSERT_FALSE(connection);
    EXPECT_FALSE(connection.error().message.empty());

    EXPECT_TRUE(init_and_load_memories().empty());
    EXPECT_TRUE(load_memories().empty());
    EXPECT_TRUE(load_settings().empty());
    EXPECT_TRUE(search_schedule("", 7000000).empty());
    EXPECT_TRUE(search_schedule("radio", 7000000).empty());
    EXPECT_TRUE(schedule_near(7000000).empty());

    const auto added = add_memory("A", "B", 7000000, OperatingMode::Usb, false, 1, 0);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().message, connection.error().message);
    EXPECT_FALSE(update_memory(1, "A", "B", 7000000, OperatingMode::Usb, false, 1, 0));
    EXPECT_FALSE(delete_memory(1));
    EXPECT_FALSE(save_settings({{"a", "b"}}));
}

// While another connection (the schedule import, in the program) holds the write lock, readers see
// the last committed content at once and writers give up with SQLite's text after the busy time-out.
TEST(Database, HeldWriteLockLetsReadersThroughAndFailsWritersAfterTheBusyTimeout) {
    TempWorkDir dir;
    const auto memories = init_and_load_memories();
    ASSERT_TRUE(save_settings({{"frequency", "7100000"}}));
    {
        RawDatabase raw;
        raw.exec("INSERT INTO eibi (frequency, station, time, language, target) VALUES (7100000, 'Committed', "
                 "'0000-2400', 'F', 'Eu')");
    }
    // Captured before the lock is taken, as the committed state the readers must keep seeing.
    const auto settings = load_settings();
    const auto schedule = schedule_near(7100000);
    ASSERT_EQ(schedule.size(), 1u);

    // BEGIN IMMEDIATE takes the write lock and leaves uncommitted changes pending until the
    // ROLLBACK below.
    RawDatabase importer;
    importer.exec("BEGIN IMMEDIATE; DELETE FROM eibi; INSERT INTO eibi (frequency, station, time, language, target) "
                  "VALUES (7100500, 'Pending', '0000-2400', 'E', 'Af')");

    // Under WAL, readers are not blocked by the pending write and see only committed rows, not
    // 'Pending'.
    EXPECT_EQ(load_memories(), memories);
    EXPECT_EQ(load_settings(), settings);
    EXPECT_EQ(schedule_near(7100000), schedule);
    EXPECT_EQ(search_schedule("", 7100000), schedule);

    // Both writers wait out the same 5 s side by side, to keep the suite short.
    const auto started = std::chrono::steady_clock::now();
    // The two writers run on separate threads so their busy waits overlap, instead of adding up.
    auto memory_write = std::async(
        std::launch::async, [] { return add_memory("A", "Nouvelle", 7050000, OperatingMode::Lsb, false, 1, 0); });
    auto settings_write = std::async(std::launch::async, [] {
        return save_settings({{"mode", "CW"}, {"frequency", "3600000"}});
    });
    const auto memory_result = memory_write.get();
    const auto settings_result = settings_write.get();
    const auto waited = std::chrono::steady_clock::now() - started;

    ASSERT_FALSE(memory_result);
    // SQLite's own text for a busy database is passed through unchanged.
    EXPECT_EQ(memory_result.error().message, "database is locked");
    ASSERT_FALSE(settings_result);
    EXPECT_EQ(settings_result.error().message, "database is locked");
    // Only a lower bound: the writers must have waited for the lock rather than failing at once.
    EXPECT_GE(waited, std::chrono::seconds(4));

    // Discarding the importer's changes shows that nothing from the failed writes was stored
    // either.
    importer.exec("ROLLBACK");
    EXPECT_EQ(load_memories(), memories);
    EXPECT_EQ(load_settings(), settings);
    EXPECT_EQ(schedule_near(7100000), schedule);
}

} // namespace
} // namespace korvane
