// The CW macros' table: defaults for slots never written, edits kept, older files gaining the table.

#include <gtest/gtest.h>

#include "database/cw_macro_store.hpp"
#include "database/memory_store.hpp"
#include "raw_sqlite.hpp"
#include "support/temp_dir.hpp"

namespace korvane::testing {
namespace {

// Before any database file exists, load_cw_macros returns the defaults. Once saved, a slot's texts
// replace its default, a second save to the same slot replaces the first, and empty texts are
// stored as empty rather than falling back. Saving to slot 8 is refused.
TEST(CwMacroStore, SlotsNeverWrittenHoldTheirDefaults) {
    TempWorkDir dir;
    EXPECT_EQ(load_cw_macros(), default_cw_macros()) << "no database yet";
    // Creates the file and its tables before the first save.
    init_and_load_memories();
    ASSERT_TRUE(save_cw_macro(7, "QRL?", "QRL? DE {MYCALL}"));
    ASSERT_TRUE(save_cw_macro(7, "QRL ?", "QRL?")); // the same slot again replaces it
    ASSERT_TRUE(save_cw_macro(0, "", ""));          // an emptied macro stays empty
    CwMacros expected = default_cw_macros();
    expected[7] = {"QRL ?", "QRL?"};
    expected[0] = {"", ""};
    EXPECT_EQ(load_cw_macros(), expected);
    EXPECT_FALSE(save_cw_macro(8, "F9", "TEST"));
}

// A file with only memories and settings gains the macros table on init. Its memory is kept
// unseeded and its setting untouched, and every macro reads as its default until saved.
TEST(CwMacroStore, AnOlderDatabaseGainsTheTableAndKeepsItsRows) {
    TempWorkDir dir;
    {
        // A file written before the macros existed, with a memory and a setting of its own.
        RawDatabase raw;
        raw.exec("CREATE TABLE memories (id INTEGER PRIMARY KEY AUTOINCREMENT, category TEXT NOT NULL, name TEXT NOT "
                 "NULL, frequency INTEGER NOT NULL, mode TEXT NOT NULL, is_data INTEGER DEFAULT 0, filter INTEGER "
                 "DEFAULT 1, preamp INTEGER DEFAULT 0);"
                 "INSERT INTO memories (category, name, frequency, mode) VALUES ('Perso', 'Balise', 14060000, 'CW');"
                 "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                 "INSERT INTO settings VALUES ('af_gain', '77');");
    }
    const auto memories = init_and_load_memories();
    ASSERT_EQ(memories.size(), 1u);
    EXPECT_EQ(memories[0].name, "Balise");
    EXPECT_EQ(load_cw_macros(), default_cw_macros());
    ASSERT_TRUE(save_cw_macro(1, "QRZ", "QRZ?"));
    EXPECT_EQ(load_cw_macros()[1], (CwMacro{"QRZ", "QRZ?"}));
    RawDatabase raw;
    EXPECT_EQ(raw.text("SELECT value FROM settings WHERE key = 'af_gain'"), "77");
}

// Rows with slots 42 and -1, or with a blob in the second column, are skipped, so those slots keep
// their defaults. Only the well-formed slot 2 row takes effect.
TEST(CwMacroStore, RowsThatCannotBeReadKeepTheirSlotsDefault) {
    TempWorkDir dir;
    init_and_load_memories();
    RawDatabase raw;
    raw.exec("INSERT INTO cw_macros VALUES (2, 'X', 'Y'); INSERT INTO cw_macros VALUES (42, 'far', 'away');"
             "INSERT INTO cw_macros VALUES (-1, 'below', 'zero'); INSERT INTO cw_macros VALUES (3, X'41', 'blob');");
    CwMacros expected = default_cw_macros();
    expected[2] = {"X", "Y"};
    EXPECT_EQ(load_cw_macros(), expected);
}

} // namespace
} // namespace korvane::testing
