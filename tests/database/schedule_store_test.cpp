/*
 * Tests the schedule store's text helpers, parse_khz_as_hz and trim_blanks, and then
 * search_schedule and schedule_near against an eibi table. The insert helper writes rows through a
 * separate raw SQLite connection, so every read from the store is checked against contents the
 * test fully controls. The fixture builds a temporary working directory before SetUp calls
 * init_and_load_memories, and its tests insert into eibi after that. The last test skips that
 * setup and expects empty lists rather than errors.
 */
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/database.hpp"
#include "database/schedule_store.hpp"
#include "raw_sqlite.hpp"
#include "support/temp_dir.hpp"

namespace korvane {
namespace {

using testing::RawDatabase;
using testing::TempWorkDir;

// Passing this as the current frequency shows what the store does when a window's ends would
// overflow an unsigned 64-bit value.
constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();
// This is the largest value a SQLite INTEGER holds, 9223372036854775807. Rows near it check that a
// window reaching past it is clamped rather than wrapped.
constexpr std::uint64_t sqlite_integer_max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Every entry built here is on the air all day with the same language and target, so the cases
// differ only by frequency and station.
EibiEntry entry(std::uint64_t frequency, std::string station) {
    return EibiEntry{frequency, std::move(station), "0000-2400", "F", "Eu"};
}

// Rows go in inside one transaction on a connection of their own and are committed before the
// store reads them. Callers keep frequencies at most sqlite_integer_max, so the cast to int64
// keeps each value as it is.
void insert(const std::vector<EibiEntry> &entries) {
    RawDatabase raw;
    raw.exec("BEGIN");
    sqlite3_stmt *statement = nullptr;
    // A fatal assertion here returns from insert only, not from the calling test.
    ASSERT_EQ(sqlite3_prepare_v2(raw.handle(),
                                 "INSERT INTO eibi (frequency, station, time, language, target) VALUES (?1, ?2, ?3, "
                                 "?4, ?5)",
                                 -1, &statement, nullptr),
              SQLITE_OK);
    for (const auto &e : entries) {
        sqlite3_bind_int64(statement, 1, static_cast<std::int64_t>(e.frequency));
        // SQLITE_TRANSIENT makes SQLite copy each string when it is bound.
        sqlite3_bind_text(statement, 2, e.station.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 3, e.time.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 4, e.language.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 5, e.target.c_str(), -1, SQLITE_TRANSIENT);
        // This uses EXPECT rather than ASSERT, so one rejected row is reported and the remaining
        // rows are still inserted.
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
        // The reset lets the same prepared statement run again, and the next iteration rebinds all
        // five parameters.
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    raw.exec("COMMIT");
}

// Reduces results to station names, in the order returned, so the expectations read as short
// lists.
std::vector<std::string> stations(const std::vector<EibiEntry> &entries) {
    std::vector<std::string> names;
    for (const auto &e : entries)
        names.push_back(e.station);
    return names;
}

// dir_ is constructed with the fixture, before SetUp runs, so init_and_load_memories works inside
// the temporary directory.
class ScheduleStore : public ::testing::Test {
  protected:
    void SetUp() override { init_and_load_memories(); }
    TempWorkDir dir_;
};

// Text is read as kilohertz and returned in hertz. "7.5" gives 7500, and "1e16" gives 1e19, which
// still fits below 2^64. "1e17" would be 1e20, so it saturates to u64_max, while negatives and
// underflow clamp to 0. Leading or trailing blanks, units, commas, hex, inf, nan and non-ASCII
// digits all give nullopt.
TEST(ScheduleText, DecimalNumbersReadWholeAsKilohertz) {
    const std::vector<std::pair<const char *, std::optional<std::uint64_t>>> cases{
        {"7350", 7350000},
        {"+7350", 7350000},
        {"1e4", 10000000},
        {"1E+4", 10000000},
        {"7.5", 7500},
        {"7350.5", 7350500},
        {".5", 500},
        {"5.", 5000},
        {"0", 0},
        {"-0", 0},
        {"-5", 0},
        {"1e-400", 0},
        {"-1e400", 0},
        {"1e16", 10000000000000000000u},
        {"1e17", u64_max},
        {"1e400", u64_max},
        {"1e99999999999999999999999", u64_max},
        {"0.00000000000000000000000000000000000000000000000000001e400", u64_max},
        {" 7350", std::nullopt},
        {"7350 ", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {".", std::nullopt},
        {"e4", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"--5", std::nullopt},
        {"7,5", std::nullopt},
        {"7350kHz", std::nullopt},
        {"inf", std::nullopt},
        {"-infinity", std::nullopt},
        {"nan", std::nullopt},
        {"0x1A", std::nullopt},
        {"\xEF\xBC\x97", std::nullopt}, // a full-width digit
    };
    // The quoted text names the failing case.
    for (const auto &[text, hz] : cases)
        EXPECT_EQ(parse_khz_as_hz(text), hz) << '"' << text << '"';
}

TEST(ScheduleText, BlanksAreTrimmedIncludingUnicodeOnes) {
    EXPECT_EQ(trim_blanks(" \t\r\n radio \v\f"), "radio");
    EXPECT_EQ(trim_blanks("\xC2\xA0"
                          "bbc\xE3\x80\x80"),
              "bbc"); // no-break and ideographic spaces
    EXPECT_EQ(trim_blanks("  "), "");
    EXPECT_EQ(trim_blanks(""), "");
    // A byte that is not valid UTF-8 is kept as content, while the space after it is still
    // trimmed.
    EXPECT_EQ(trim_blanks("\xFF "), "\xFF");
    EXPECT_EQ(trim_blanks("a b"), "a b");
}

// On an empty table, blank, numeric and name searches each return an empty list.
TEST_F(ScheduleStore, EmptyTableGivesEmptyLists) {
    EXPECT_TRUE(search_schedule("", 7000000).empty());
    EXPECT_TRUE(search_schedule("7000", 7000000).empty());
    EXPECT_TRUE(search_schedule("radio", 7000000).empty());
    EXPECT_TRUE(schedule_near(7000000).empty());
}

// The expectations fit three readings of the text. A number gives a 10 kHz window either side:
// "7350" spans 7340000 to 7360000 inclusive, so 7339999 and 7360001 fall out. Blank text gives 100
// kHz around the current frequency. Anything else is a LIKE search on the name. Results come back
// in ascending frequency.
TEST_F(ScheduleStore, SearchTextChoosesWindowNumberOrName) {
    insert({
        entry(7339999, "Below"),
        entry(7340000, "Radio Low"),
        entry(7350000, "BBC WORLD SERVICE"),
        entry(7360000, "\xC3\x89"
                       "COLE Radio"),
        entry(7360001, "Above"),
        entry(9990000, "Ten low"),
        entry(10010000, "Ten high"),
        entry(10010001, "Ten above"),
        entry(11000000, "Channel 7350"),
        entry(11000001, "Channel7350"),
        entry(12000000, "100% Musique"),
        entry(12000001, "Rad_o"),
    });
    // Each case holds the search text, the current frequency and the station names expected in
    // result order.
    struct Case {
        const char *text;
        std::uint64_t frequency;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"7350",
         0,
         {"Radio Low", "BBC WORLD SERVICE",
          "\xC3\x89"
          "COLE Radio"}},
        {"1e4", 0, {"Ten low", "Ten high"}},
        {"10000.5", 0, {"Ten high", "Ten above"}},
        // Not a number once a blank leads: a name search that keeps the blank.
        {" 7350", 0, {"Channel 7350"}},
        // Blank text: 100 kHz either side of the current frequency.
        {"",
         7440000,
         {"Radio Low", "BBC WORLD SERVICE",
          "\xC3\x89"
          "COLE Radio",
          "Above"}},
        {" \t ", 7250000, {"Below", "Radio Low", "BBC WORLD SERVICE"}},
        // LIKE folds A to Z only.
        {"bbc world", 0, {"BBC WORLD SERVICE"}},
        {"cole",
         0,
         {"\xC3\x89"
          "COLE Radio"}},
        {"\xC3\xA9"
         "cole",
         0,
         {}},
        {"\xC3\x89"
         "cole",
         0,
         {"\xC3\x89"
          "COLE Radio"}},
        // The user's "%" and "_" are wildcards.
        {"r%o",
         0,
         {"Radio Low",
          "\xC3\x89"
          "COLE Radio",
          "Rad_o"}},
        {"ad_o",
         0,
         {"Radio Low",
          "\xC3\x89"
          "COLE Radio",
          "Rad_o"}},
        {"100%", 0, {"100% Musique"}},
        {"'; DROP TABLE eibi; --", 0, {}},
    };
    // Per the cases, "10000.5" becomes 10000500 Hz with a window of 9990500 to 10010500, so "Ten
    // low" at 9990000 is missed. A blank search at 7440000 spans 7340000 to 7540000.
    for (const auto &c : cases) {
        EXPECT_EQ(stations(search_schedule(c.text, c.frequency)), c.expected) << '"' << c.text << '"';
    }
    // Comparing whole entries confirms that time, language and target come back as stored.
    EXPECT_EQ(search_schedule("bbc", 0), std::vector<EibiEntry>{entry(7350000, "BBC WORLD SERVICE")});
    // The neighbours here sit 10 kHz away, so schedule_near's narrower window holds BBC WORLD
    // SERVICE alone.
    EXPECT_EQ(schedule_near(7350000).size(), 1u);
}

// The schedule_near results here fit a 2 kHz window either side of the frequency.
TEST_F(ScheduleStore, WindowsAreClampedAtBothEndsOfTheRange) {
    insert({entry(0, "Zero"), entry(1500, "Low"), entry(3000, "Edge"), entry(3001, "Out"),
            entry(sqlite_integer_max - 3000, "Top out"), entry(sqlite_integer_max - 1000, "Top")});
    // At 1000 the window is 0 to 3000 once the low end stops at zero, so Edge at 3000 is in and
    // Out at 3001 is not.
    EXPECT_EQ(stations(schedule_near(1000)), (std::vector<std::string>{"Zero", "Low", "Edge"}));
    // At 0 the window is 0 to 2000, which leaves out Edge at 3000.
    EXPECT_EQ(stations(schedule_near(0)), (std::vector<std::string>{"Zero", "Low"}));
    // Blank text at 50000 gives 0 to 150000, with the low end clamped from -50000.
    EXPECT_EQ(stations(search_schedule("", 50000)), (std::vector<std::string>{"Zero", "Low", "Edge", "Out"}));
    // "-3" parses to 0 Hz, so this is a 10 kHz window from 0 to 10000 rather than a name search.
    EXPECT_EQ(stations(search_schedule("-3", 0)), (std::vector<std::string>{"Zero", "Low", "Edge", "Out"}));

    // Above the largest value SQLite can hold there is nothing to find; just below it the window's
    // high end is beyond it and still finds the rows up there.
    EXPECT_EQ(stations(schedule_near(sqlite_integer_max)), (std::vector<std::string>{"Top"}));
    // The low end is max-1500, which holds Top at max-1000 but not Top out at max-3000.
    EXPECT_EQ(stations(schedule_near(sqlite_integer_max + 500)), (std::vector<std::string>{"Top"}));
    // The 100 kHz window starts at max-50000 and so holds both rows near the top.
    EXPECT_EQ(stations(search_schedule("", sqlite_integer_max + 50000)), (std::vector<std::string>{"Top out", "Top"}));
    EXPECT_TRUE(schedule_near(u64_max).empty());
    // Even the low end, u64_max-3000, lies far above any storable frequency.
    EXPECT_TRUE(schedule_near(u64_max - 1000).empty());
    EXPECT_TRUE(search_schedule("", u64_max).empty());
    // "1e30" kHz saturates to u64_max, leaving a window with nothing in it.
    EXPECT_TRUE(search_schedule("1e30", 0).empty());
}

// The 200 frequencies run from 6999000 to 7000990 in steps of 10 Hz. That range lies inside the
// 100 kHz window, the 10 kHz window around 7000000 and the 2 kHz window of schedule_near, and
// every name matches "radio".
TEST_F(ScheduleStore, SearchesStopAtFiftyLowestWhileNearHasNoLimit) {
    std::vector<EibiEntry> entries;
    for (std::uint64_t i = 0; i < 200; ++i)
        entries.push_back(entry(7000000 - 1000 + i * 10, "Radio " + std::to_string(i)));
    // Shuffling makes insertion order differ from frequency order, so the store's own ordering is
    // what gets checked. The fixed seed keeps each run the same.
    std::shuffle(entries.begin(), entries.end(), std::mt19937(42));
    insert(entries);
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.frequency < b.frequency; });
    // These are the 50 lowest frequencies, 6999000 to 6999490, which each search is expected to
    // stop at.
    const std::vector<EibiEntry> lowest(entries.begin(), entries.begin() + 50);

    EXPECT_EQ(search_schedule("", 7000000), lowest);
    EXPECT_EQ(search_schedule("7000", 0), lowest);
    EXPECT_EQ(search_schedule("radio", 0), lowest);
    // schedule_near returns all 200 rows in frequency order, with no cap.
    EXPECT_EQ(schedule_near(7000000), entries);
}

// The table is rebuilt with untyped columns, so each value keeps the storage class it was inserted
// with. Rows with a NULL, a blob or a number in a text column are skipped. So are rows with a
// negative, text or real frequency, while empty strings are accepted.
TEST_F(ScheduleStore, UnreadableRowsAreSkipped) {
    {
        // The scope closes this connection before the store reads.
        RawDatabase raw;
        raw.exec("DROP TABLE eibi;"
                 "CREATE TABLE eibi (id INTEGER PRIMARY KEY, frequency, station, time, language, target);"
                 "INSERT INTO eibi (frequency, station, time, language, target) VALUES "
                 "(7000000, 'Good', '0000-2400', 'F', 'Eu'),"
                 "(7000001, NULL, '0000-2400', 'F', 'Eu'),"
                 "(7000002, 'Null time', NULL, 'F', 'Eu'),"
                 "(7000003, 'Blob language', '0000-2400', X'46', 'Eu'),"
                 "(7000004, 'Number target', '0000-2400', 'F', 12),"
                 "(-7000005, 'Negative', '0000-2400', 'F', 'Eu'),"
                 "('7000006', 'Text frequency', '0000-2400', 'F', 'Eu'),"
                 "(7000007.5, 'Real frequency', '0000-2400', 'F', 'Eu'),"
                 "(7000008, 'Also good', '', '', '');");
    }
    const std::vector<EibiEntry> good{entry(7000000, "Good"), EibiEntry{7000008, "Also good", "", "", ""}};
    EXPECT_EQ(schedule_near(7000000), good);
    EXPECT_EQ(search_schedule("", 7000000), good);
    // The name search skips the same rows: "Blob language" contains "o" but is not returned.
    EXPECT_EQ(stations(search_schedule("o", 0)), (std::vector<std::string>{"Good", "Also good"}));
}

// Without the fixture no init_and_load_memories runs, so no eibi table exists, and every query
// gives an empty list rather than failing.
TEST(ScheduleStoreWithoutTable, MissingTableGivesEmptyLists) {
    TempWorkDir dir;
    EXPECT_TRUE(search_schedule("", 7000000).empty());
    EXPECT_TRUE(search_schedule("radio", 0).empty());
    EXPECT_TRUE(schedule_near(7000000).empty());
}

} // namespace
} // namespace korvane
