/*
 * Tests save_settings and load_settings over the settings table. A batch is written as one unit: a
 * later pair for a key overrides an earlier one, keys are case-sensitive, and a failure partway
 * leaves the table as before. Loading skips rows whose key or value is not valid text. Without the
 * table, loading gives nothing and saving returns SQLite's error message.
 */
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "database/database.hpp"
#include "database/settings_store.hpp"
#include "raw_sqlite.hpp"
#include "support/temp_dir.hpp"

namespace korvane {
namespace {

using testing::RawDatabase;
using testing::TempWorkDir;
using Map = std::unordered_map<std::string, std::string>;

// In the second batch mode is written as LSB then USB, so USB is kept, and frequency_a is
// replaced. "Mode" is a separate key, which leaves four rows.
TEST(SettingsStore, BatchesAreWrittenWholeAndTheLastValueOfAKeyWins) {
    TempWorkDir dir;
    init_and_load_memories();
    EXPECT_TRUE(load_settings().empty());
    // An empty batch is a success that writes nothing.
    EXPECT_TRUE(save_settings({}));

    ASSERT_TRUE(save_settings({{"frequency_a", "14074000"}, {"theme", "sombre \xE2\x9C\x88\xEF\xB8\x8F"}}));
    ASSERT_TRUE(save_settings({{"mode", "LSB"}, {"mode", "USB"}, {"frequency_a", "7074000"}, {"Mode", "CW"}}));
    EXPECT_EQ(load_settings(), (Map{{"frequency_a", "7074000"},
                                    {"theme", "sombre \xE2\x9C\x88\xEF\xB8\x8F"},
                                    {"mode", "USB"},
                                    {"Mode", "CW"}}));

    RawDatabase raw;
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM settings"), 4);
    // A single frequency_a row shows the second save updated the existing row rather than adding
    // one.
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM settings WHERE key = 'frequency_a'"), 1);

    // Keys and values are data, never SQL.
    ASSERT_TRUE(save_settings({{"x'); DROP TABLE settings; --", "'"}}));
    EXPECT_EQ(load_settings().at("x'); DROP TABLE settings; --"), "'");
}

// The triggers make one row of each batch fail. Earlier rows of the same batch that already went
// in must not survive.
TEST(SettingsStore, BatchFailingPartWayLeavesTheTableAsItWas) {
    TempWorkDir dir;
    init_and_load_memories();
    ASSERT_TRUE(save_settings({{"a", "1"}, {"b", "2"}}));
    {
        // Refuses one key, on insert and on update alike, so the third upsert of the batch fails.
        RawDatabase raw;
        // Each RAISE(ABORT) text becomes the error message save_settings returns.
        raw.exec("CREATE TRIGGER refuse_insert BEFORE INSERT ON settings WHEN NEW.key = 'refused' "
                 "BEGIN SELECT RAISE(ABORT, 'key refused'); END;"
                 "CREATE TRIGGER refuse_update BEFORE UPDATE ON settings WHEN NEW.key = 'b' AND NEW.value = 'bad' "
                 "BEGIN SELECT RAISE(ABORT, 'value refused'); END;");
    }
    const Map before{{"a", "1"}, {"b", "2"}};

    // "a" and "new" come before the refused key, so both writes are expected to be undone.
    const auto inserted = save_settings({{"a", "changed"}, {"new", "x"}, {"refused", "1"}, {"late", "y"}});
    ASSERT_FALSE(inserted);
    EXPECT_EQ(inserted.error().message, "key refused");
    EXPECT_EQ(load_settings(), before);

    // The failure comes on the update path, because "b" already exists from the first save.
    const auto updated = save_settings({{"new", "x"}, {"a", "changed"}, {"b", "bad"}});
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error().message, "value refused");
    EXPECT_EQ(load_settings(), before);

    // The connection is left clean: the next batch goes through.
    EXPECT_TRUE(save_settings({{"a", "3"}}));
    EXPECT_EQ(load_settings(), (Map{{"a", "3"}, {"b", "2"}}));
}

TEST(SettingsStore, RowsThatAreNotTextAreSkippedOnLoad) {
    TempWorkDir dir;
    {
        // A table written by another tool, without the NOT NULL and without type affinity on the value.
        RawDatabase raw;
        // Columns without a declared type keep each value's storage class. Blob, NULL and number
        // values are skipped, as are blob and number keys and a text value holding an invalid
        // UTF-8 byte, while an empty string is valid text.
        raw.exec("CREATE TABLE settings (key PRIMARY KEY, value);"
                 "INSERT INTO settings VALUES ('text', 'ok'), ('empty', ''), ('blob', X'6F6B'), ('null', NULL), "
                 "('number', 5), (X'6B', 'blob key'), (7, 'number key'), ('bad utf8', CAST(X'C3' AS TEXT));");
    }
    EXPECT_EQ(load_settings(), (Map{{"text", "ok"}, {"empty", ""}}));
}

// No init_and_load_memories runs here, so the settings table never exists.
TEST(SettingsStore, MissingTableLoadsNothingAndRefusesToSave) {
    TempWorkDir dir;
    EXPECT_TRUE(load_settings().empty());
    const auto saved = save_settings({{"a", "1"}});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "no such table: settings");
}

} // namespace
} // namespace korvane
