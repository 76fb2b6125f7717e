/*
 * Checks the memory store's add, update, delete and load calls against the SQLite file. Writes
 * must reach the file, and frequencies above the signed 64-bit range must be refused rather than
 * wrapped. Rows are read by SQLite storage class, with unreadable ones dropped, and load order is
 * category bytes, then frequency. RawDatabase inspects rows or plants them directly, so cases can
 * hold values the store's own writers never produce. Each test works in its own TempWorkDir.
 */
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/database.hpp"
#include "database/memory_store.hpp"
#include "raw_sqlite.hpp"
#include "support/temp_dir.hpp"

namespace korvane {
namespace {

using testing::RawDatabase;
using testing::TempWorkDir;

// SQLite integers are signed 64-bit, so this is the largest frequency that can be stored.
constexpr std::uint64_t sqlite_integer_max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Linear lookup by id, returning nullopt when no record has it.
std::optional<MemoryRecord> find(const std::vector<MemoryRecord> &memories, std::int32_t id) {
    for (const auto &memory : memories) {
        if (memory.id == id) return memory;
    }
    return std::nullopt;
}

TEST(MemoryStore, AddUpdateAndDeleteReachTheFile) {
    TempWorkDir dir;
    ASSERT_EQ(init_and_load_memories().size(), 23u);

    // A category with emoji bytes and a name holding a quote, a semicolon and "--" must be stored
    // and read back verbatim.
    ASSERT_TRUE(add_memory("\xF0\x9F\x93\xBB Perso", "Balise 'test'; --", 0, OperatingMode::Fm, true, 3, 2));
    RawDatabase raw;
    // The new row's id is taken as the largest id in the table.
    const auto id = static_cast<std::int32_t>(raw.integer("SELECT MAX(id) FROM memories"));
    const MemoryRecord added{id, "\xF0\x9F\x93\xBB Perso", "Balise 'test'; --", 0, OperatingMode::Fm, true, 3, 2};
    EXPECT_EQ(find(load_memories(), id), added);
    // Shows the stored texts: mode "FM", is_data 1, filter 3, preamp 2.
    EXPECT_EQ(raw.text("SELECT mode || is_data || filter || preamp FROM memories WHERE id = " + std::to_string(id)),
              "FM132");

    ASSERT_TRUE(update_memory(id, "Cat", "Nom", 7074000, OperatingMode::Lsb, false, 1, 0));
    const MemoryRecord updated{id, "Cat", "Nom", 7074000, OperatingMode::Lsb, false, 1, 0};
    EXPECT_EQ(find(load_memories(), id), updated);

    ASSERT_TRUE(delete_memory(id));
    EXPECT_EQ(find(load_memories(), id), std::nullopt);

    // Ids that match nothing: success, no change.
    const auto before = load_memories();
    // An update or delete whose id matches no row, including -1, succeeds and leaves the table
    // unchanged.
    EXPECT_TRUE(update_memory(id, "X", "Y", 1, OperatingMode::Cw, true, 2, 1));
    EXPECT_TRUE(delete_memory(id));
    EXPECT_TRUE(delete_memory(-1));
    EXPECT_EQ(load_memories(), before);
}

TEST(MemoryStore, FrequencyBeyondTheSignedRangeIsRefusedNotWrapped) {
    TempWorkDir dir;
    const auto before = init_and_load_memories();
    const auto first_id = before.front().id;

    // One past INT64_MAX and UINT64_MAX are both refused with a message by add and by update, so
    // neither is stored as a negative number.
    for (const std::uint64_t frequency : {sqlite_integer_max + 1, std::numeric_limits<std::uint64_t>::max()}) {
        const auto added = add_memory("A", "Trop haut", frequency, OperatingMode::Usb, false, 1, 0);
        ASSERT_FALSE(added);
        EXPECT_FALSE(added.error().message.empty());
        EXPECT_FALSE(update_memory(first_id, "A", "Trop haut", frequency, OperatingMode::Usb, false, 1, 0));
    }
    EXPECT_EQ(load_memories(), before);

    ASSERT_TRUE(add_memory("A", "Tout en haut", sqlite_integer_max, OperatingMode::Usb, false, 1, 0));
    const auto after = load_memories();
    ASSERT_EQ(after.size(), before.size() + 1);
    // INT64_MAX itself is accepted. The row comes first because its category "A" sorts before the
    // seed categories' leading bytes.
    EXPECT_EQ(after.front().frequency, sqlite_integer_max);
}

struct RowCase {
    const char *what;
    // The values of one row, as SQL literals: category, name, frequency, mode, is_data, filter, preamp.
    const char *values;
    std::optional<MemoryRecord> expected; // nothing: the row is left out
};

// The rules these cases pin down: frequency must be a non-negative integer, and name and mode must
// be text, with invalid UTF-8 refused. Otherwise the row is left out. Unknown mode text reads as
// Am. A filter or preamp that is not an integer from 0 to 255 takes 1 or 0. is_data is true only
// for integer 1, and 4294967297 reads as false, so the value is not cut to 32 bits.
TEST(MemoryStore, RowsAreReadByStorageClassAndUnreadableOnesAreLeftOut) {
    using enum OperatingMode;
    const std::vector<RowCase> cases{
        {"ordinary row", "'Chat', 7074000, 'FM', 1, 3, 2", MemoryRecord{0, "", "Chat", 7074000, Fm, true, 3, 2}},
        {"filter NULL", "'n', 7000000, 'USB', 0, NULL, 1", MemoryRecord{0, "", "n", 7000000, Usb, false, 1, 1}},
        {"filter 300", "'n', 7000000, 'USB', 0, 300, 1", MemoryRecord{0, "", "n", 7000000, Usb, false, 1, 1}},
        {"filter as text", "'n', 7000000, 'USB', 0, '2', 1", MemoryRecord{0, "", "n", 7000000, Usb, false, 1, 1}},
        {"filter 0 kept", "'n', 7000000, 'USB', 0, 0, 1", MemoryRecord{0, "", "n", 7000000, Usb, false, 0, 1}},
        {"preamp NULL", "'n', 7000000, 'LSB', 0, 2, NULL", MemoryRecord{0, "", "n", 7000000, Lsb, false, 2, 0}},
        {"preamp -1", "'n', 7000000, 'LSB', 0, 2, -1", MemoryRecord{0, "", "n", 7000000, Lsb, false, 2, 0}},
        {"preamp 255 kept", "'n', 7000000, 'LSB', 0, 2, 255", MemoryRecord{0, "", "n", 7000000, Lsb, false, 2, 255}},
        {"preamp real", "'n', 7000000, 'LSB', 0, 2, 1.5", MemoryRecord{0, "", "n", 7000000, Lsb, false, 2, 0}},
        {"is_data 2", "'n', 7000000, 'CW', 2, 1, 0", MemoryRecord{0, "", "n", 7000000, Cw, false, 1, 0}},
        {"is_data NULL", "'n', 7000000, 'CW', NULL, 1, 0", MemoryRecord{0, "", "n", 7000000, Cw, false, 1, 0}},
        {"is_data as text", "'n', 7000000, 'CW', '1', 1, 0", MemoryRecord{0, "", "n", 7000000, Cw, false, 1, 0}},
        {"is_data 2^32+1", "'n', 7000000, 'CW', 4294967297, 1, 0", MemoryRecord{0, "", "n", 7000000, Cw, false, 1, 0}},
        {"mode lower case", "'n', 7000000, 'usb', 0, 1, 0", MemoryRecord{0, "", "n", 7000000, Am, false, 1, 0}},
        {"mode empty", "'n', 7000000, '', 0, 1, 0", MemoryRecord{0, "", "n", 7000000, Am, false, 1, 0}},
        {"mode padded", "'n', 7000000, 'USB ', 0, 1, 0", MemoryRecord{0, "", "n", 7000000, Am, false, 1, 0}},
        {"empty name", "'', 0, 'AM', 0, 1, 0", MemoryRecord{0, "", "", 0, Am, false, 1, 0}},
        {"largest frequency", "'n', 9223372036854775807, 'AM', 0, 1, 0",
         MemoryRecord{0, "", "n", 9223372036854775807u, Am, false, 1, 0}},
        {"frequency -5", "'n', -5, 'USB', 0, 1, 0", std::nullopt},
        {"frequency NULL", "'n', NULL, 'USB', 0, 1, 0", std::nullopt},
        {"frequency as text", "'n', '7000000', 'USB', 0, 1, 0", std::nullopt},
        {"frequency real", "'n', 7000000.5, 'USB', 0, 1, 0", std::nullopt},
        {"name NULL", "NULL, 7000000, 'USB', 0, 1, 0", std::nullopt},
        {"name blob", "X'4142', 7000000, 'USB', 0, 1, 0", std::nullopt},
        {"name a number", "42, 7000000, 'USB', 0, 1, 0", std::nullopt},
        {"name not UTF-8", "CAST(X'FF41' AS TEXT), 7000000, 'USB', 0, 1, 0", std::nullopt},
        {"mode NULL", "'n', 7000000, NULL, 0, 1, 0", std::nullopt},
        {"mode a number", "'n', 7000000, 1, 0, 1, 0", std::nullopt},
    };

    TempWorkDir dir;
    std::vector<MemoryRecord> expected;
    {
        // Columns without type affinity keep every value exactly as written, as a file written by
        // another tool might.
        RawDatabase raw;
        // Columns without type affinity keep each literal's storage class, such as text '2' or
        // real 1.5, as written.
        raw.exec("CREATE TABLE memories (id INTEGER PRIMARY KEY, category, name, frequency, mode, is_data, filter, "
                 "preamp)");
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const auto id = static_cast<std::int32_t>(i + 1);
            // Zero-padded as "case 01" to "case 28", so byte order matches case order and the
            // loaded rows line up with the expected ones.
            const std::string category = "case " + std::string(i < 9 ? "0" : "") + std::to_string(i + 1);
            raw.exec("INSERT INTO memories VALUES (" + std::to_string(id) + ", '" + category + "', " + cases[i].values +
                     ")");
            // Only rows that should load enter the expected list, with the id and category they
            // were given.
            if (cases[i].expected) {
                MemoryRecord memory = *cases[i].expected;
                memory.id = id;
                memory.category = category;
                expected.push_back(memory);
            }
        }
        // Rows that cannot be told apart by anything but their id and category.
        raw.exec("INSERT INTO memories VALUES (3000000000, 'case 99 id too large', 'n', 1, 'AM', 0, 1, 0)");
        raw.exec("INSERT INTO memories VALUES (100, NULL, 'n', 1, 'AM', 0, 1, 0)");
        raw.exec("INSERT INTO memories VALUES (101, X'F09F', 'n', 1, 'AM', 0, 1, 0)");
    }

    const auto loaded = load_memories();
    // The size check shows that every row meant to be left out was dropped.
    ASSERT_EQ(loaded.size(), expected.size());
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        EXPECT_EQ(loaded[i], expected[i]) << loaded[i].category;
    }
}

TEST(MemoryStore, OrderIsByCategoryBytesThenFrequency) {
    TempWorkDir dir;
    {
        RawDatabase raw;
        // The table is created up front, so add_memory has somewhere to write, with no seed rows
        // in the way.
        raw.exec("CREATE TABLE memories (id INTEGER PRIMARY KEY AUTOINCREMENT, category TEXT NOT NULL, name TEXT NOT "
                 "NULL, frequency INTEGER NOT NULL, mode TEXT NOT NULL, is_data INTEGER DEFAULT 0, filter INTEGER "
                 "DEFAULT 1, preamp INTEGER DEFAULT 0)");
    }
    // Lower case sorts after upper case and accented letters after both: byte order, not language order.
    for (const auto &[category, frequency] : std::vector<std::pair<std::string, std::uint64_t>>{
             {"b", 2}, {"\xC3\x89t\xC3\xA9", 1}, {"B", 30}, {"B", 4}, {"a", 9}, {"A", 1000000000000}}) {
        ASSERT_TRUE(add_memory(category, "n", frequency, OperatingMode::Am, false, 1, 0));
    }
    std::vector<std::string> order;
    for (const auto &memory : load_memories())
        order.push_back(memory.category + ":" + std::to_string(memory.frequency));
    // "A:1000000000000" comes first despite the largest frequency, because category outranks
    // frequency. "a" and "b" follow every upper-case category, and the accented category comes
    // last.
    EXPECT_EQ(order, (std::vector<std::string>{"A:1000000000000", "B:4", "B:30", "a:9", "b:2", "\xC3\x89t\xC3\xA9:1"}));
}

} // namespace
} // namespace korvane
