// The band survey on a real memories.db: taken from the sweeps, stored, listed, read back, exported as CSV
// and read back; a database that refuses it says so and loses nothing.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "app/app_state.hpp"
#include "database/csv_text.hpp"
#include "database/database.hpp"
#include "database/memory_store.hpp"
#include "database/schedule_import.hpp"
#include "database/survey_store.hpp"
#include "radio/scope_geometry.hpp"
#include "stations/band_labels.hpp"
#include "stations/band_survey.hpp"
#include "stations/heard_rule.hpp"
#include "support/temp_dir.hpp"

namespace korvane::testing {
namespace {

using ::testing::ElementsAre;

// The edges of every sweep the fixture pushes, 5 900 to 6 100 kHz.
constexpr std::int64_t kLow = 5'900'000;
constexpr std::int64_t kHigh = 6'100'000;

// 2025-06-21 19:10:00 UTC.
const auto kEvening = std::chrono::system_clock::time_point(std::chrono::seconds(1'750'533'000));

// CFRX's station name carries double quotes so that CSV quoting is exercised.
class BandSurveyTest : public ::testing::Test {
  protected:
    BandSurveyTest() {
        (void)init_and_load_memories();
        const std::string body = "5920;1800-2000;;EQA;HCJB Voice of Andes;D;CEu\n"
                                 "5950;0000-2400;;USA;WRMI Radio Miami Int.;E;NAm\n"
                                 "5950;1900-1930;;TWN;Radio Taiwan Int.;D;Eu\n"
                                 "6005;0600-0700;;SVK;Radio Slovakia Int.;F;Eu\n"
                                 "6070;0000-2400;;CAN;\"CFRX\" Toronto;E;NAm\n";
        EXPECT_EQ(import_schedule_text(body), "Succès ! 5 stations enregistrées.");
        // Carriers 20 dB over the noise at 5 950 and 6 070 kHz; 5 920 kHz silent.
        for (int n = 0; n < survey_sweeps; ++n) {
            ScopeLine line{kLow, kHigh, ScopeMode::Centre, false, {}};
            line.points.fill(40);
            for (const double hz : {5'950'000.0, 6'070'000.0})
                line.points[*scope_bin_of({kLow, kHigh}, hz)] = 80;
            state.scope.history.push(line);
        }
        // This reads the schedule for the span at 19:10 into state.band, where the survey takes
        // its entries from.
        follow_band(state, UtcTime{19, 10});
    }
    std::vector<std::string> stations() const {
        std::vector<std::string> names;
        for (const SurveyRow &row : state.band.survey.survey->rows)
            names.push_back(row.entry.station);
        return names;
    }

    TempWorkDir dir;
    AppState state;
};

TEST_F(BandSurveyTest, ListsEveryEntryOnTheAirInTheSpanHeardOrNot) {
    // Taking a survey also opens its window.
    take_band_survey(state, kEvening);
    EXPECT_TRUE(state.show_band_survey);
    ASSERT_TRUE(state.band.survey.survey);
    const BandSurvey &survey = *state.band.survey.survey;
    EXPECT_EQ(survey.taken_utc, "2025-06-21 19:10:00");
    EXPECT_EQ(survey.low_hz, kLow);
    EXPECT_EQ(survey.high_hz, kHigh);
    // By frequency, then station.
    EXPECT_THAT(stations(),
                ElementsAre("HCJB Voice of Andes", "Radio Taiwan Int.", "WRMI Radio Miami Int.", "\"CFRX\" Toronto"));
    std::vector<bool> heard;
    for (const SurveyRow &row : survey.rows)
        heard.push_back(row.heard);
    // HCJB at 5 920 kHz has no carrier, so it is listed but not heard.
    EXPECT_THAT(heard, ElementsAre(false, true, true, true));
    EXPECT_DOUBLE_EQ(*survey.rows[1].level_db, point_db(80));
    EXPECT_DOUBLE_EQ(*survey.rows[1].margin_db, 20.0);
    // A silent frequency sits at the floor and has a margin of zero.
    EXPECT_DOUBLE_EQ(*survey.rows[0].margin_db, 0.0);
    EXPECT_EQ(state.band.survey.status, "Relevé du 2025-06-21 19:10:00 UTC : 4 à l'antenne, 3 entendues.");
    EXPECT_FALSE(survey.id) << "not stored until asked";
}

// In each case only the first two rows are compared after sorting by one column, in the direction
// given.
TEST_F(BandSurveyTest, SortsByAnyColumn) {
    take_band_survey(state, kEvening);
    struct Case {
        SurveyColumn column;
        bool ascending;
        std::vector<std::string> first_two;
    };
    const Case cases[] = {
        {SurveyColumn::Station, true, {"\"CFRX\" Toronto", "HCJB Voice of Andes"}},
        {SurveyColumn::Frequency, false, {"\"CFRX\" Toronto", "Radio Taiwan Int."}},
        {SurveyColumn::Heard, true, {"HCJB Voice of Andes", "Radio Taiwan Int."}},
        {SurveyColumn::Margin, true, {"HCJB Voice of Andes", "Radio Taiwan Int."}},
        {SurveyColumn::Language, true, {"HCJB Voice of Andes", "Radio Taiwan Int."}},
        {SurveyColumn::Target, false, {"WRMI Radio Miami Int.", "\"CFRX\" Toronto"}},
    };
    for (const Case &c : cases) {
        sort_band_survey(state, c.column, c.ascending);
        const auto names = stations();
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 2), c.first_two)
            << static_cast<int>(c.column) << (c.ascending ? " ascending" : " descending");
    }
    // A survey taken later is sorted as the window sorts.
    take_band_survey(state, kEvening);
    EXPECT_EQ(stations().front(), "WRMI Radio Miami Int.");
}

TEST_F(BandSurveyTest, StoredListedReadBackAndExportedAsCsv) {
    // The survey is dated 24 hours back, so it is stored as 2025-06-20.
    take_band_survey(state, kEvening - std::chrono::hours(24));
    state.band.survey.survey->rows.back().entry.target = "NAm; Eu"; // a semicolon to quote
    save_band_survey(state);
    ASSERT_TRUE(state.band.survey.survey->id);
    // This copy is taken after saving, so it carries the id assigned by the database.
    const BandSurvey yesterday = *state.band.survey.survey;
    take_band_survey(state, kEvening);
    // Dropping one row gives tonight different counts: 3 listed, 2 heard.
    state.band.survey.survey->rows.pop_back(); // tonight CFRX is not listed
    save_band_survey(state);
    // The second save of the same survey stores nothing new. Only two surveys are listed below.
    save_band_survey(state);
    EXPECT_EQ(state.band.survey.status, "Ce relevé est déjà enregistré.");

    const auto &past = state.band.survey.past;
    ASSERT_EQ(past.size(), 2u);
    EXPECT_EQ(past[0].taken_utc, "2025-06-21 19:10:00") << "newest first";
    EXPECT_EQ(past[0].stations, 3);
    EXPECT_EQ(past[0].heard, 2);
    EXPECT_EQ(past[1].taken_utc, "2025-06-20 19:10:00");
    EXPECT_EQ(past[1].stations, 4);
    EXPECT_EQ(past[1].heard, 3);
    EXPECT_EQ(past[1].low_hz, kLow);
    EXPECT_EQ(past[1].high_hz, kHigh);

    // Last night's, read back whole: levels, margins, texts with quotes and semicolons.
    show_stored_survey(state, past[1].id);
    // The survey is read back equal in every field, including the semicolon target and the quoted
    // name.
    EXPECT_EQ(*state.band.survey.survey, yesterday);
    // A second start sees the same.
    EXPECT_EQ(*load_survey(past[1].id), yesterday);

    state.band.survey.csv_path = (dir.path() / "hier.csv").string();
    export_band_survey(state);
    EXPECT_EQ(state.band.survey.status, "Relevé exporté dans " + state.band.survey.csv_path + ".");
    const std::string text = file_bytes(state.band.survey.csv_path);
    std::vector<std::string> records;
    // The text is split at each newline. A trailing newline ends the last record, so no empty
    // record follows it.
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find('\n', at);
        records.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    // One header line and yesterday's four rows.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0], survey_csv_header);
    // The fourth record is WRMI, in stored order HCJB, Taiwan, WRMI, CFRX. Its fields are the time
    // taken, the span, then the entry, heard flag, level and margin.
    EXPECT_EQ(split_csv_line(records[3]),
              (std::vector<std::string>{"2025-06-20 19:10:00", "5900000", "6100000", "5950000", "WRMI Radio Miami Int.",
                                        "0000-2400", "E", "NAm", "1", "-40.0", "20.0"}));
    // Field 8 is the heard flag. HCJB writes it as 0.
    EXPECT_EQ(split_csv_line(records[1])[8], "0");
    EXPECT_EQ(split_csv_line(records[4])[4], "\"CFRX\" Toronto") << "quoted on the way out, whole on the way in";
    EXPECT_EQ(split_csv_line(records[4])[7], "NAm; Eu");
    EXPECT_EQ(text.back(), '\n');
    // Records end in a bare line feed, never a carriage return.
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST_F(BandSurveyTest, AFileThatCannotBeWrittenSaysSoAndLeavesTheOldOneAsItWas) {
    take_band_survey(state, kEvening);
    const auto path = dir.path() / "releve.csv";
    {
        // A file already in the directory, to show that a failed export writes nothing beside it.
        std::FILE *old = std::fopen(path.c_str(), "w");
        std::fputs("ancien\n", old);
        std::fclose(old);
    }
    // The parent directory does not exist, so the export cannot be created.
    state.band.survey.csv_path = (dir.path() / "absent" / "releve.csv").string();
    export_band_survey(state);
    EXPECT_TRUE(state.band.survey.status.starts_with("Erreur : relevé non exporté (")) << state.band.survey.status;
    // The same error goes to the general status line as well.
    EXPECT_EQ(state.status_message, state.band.survey.status);
    // A directory in the file's place: the rename fails, the directory stays.
    std::filesystem::create_directory(dir.path() / "dossier.csv");
    state.band.survey.csv_path = (dir.path() / "dossier.csv").string();
    export_band_survey(state);
    EXPECT_TRUE(state.band.survey.status.starts_with("Erreur : relevé non exporté (")) << state.band.survey.status;
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "dossier.csv"));
    // After both failures the earlier file still holds exactly its old text.
    EXPECT_EQ(file_bytes(path), "ancien\n");
}

TEST_F(BandSurveyTest, ADatabaseThatCannotBeWrittenSaysSoAndLosesNothing) {
    // One survey stored an hour earlier gives a known count to compare against after the failure.
    take_band_survey(state, kEvening - std::chrono::hours(1));
    save_band_survey(state);
    ASSERT_EQ(state.band.survey.past.size(), 1u);
    take_band_survey(state, kEvening);
    const BandSurvey tonight = *state.band.survey.survey;

    // Another program holds the write lock past the busy time-out.
    sqlite3 *other = nullptr;
    // A second connection to the same database file.
    ASSERT_EQ(sqlite3_open("memories.db", &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once. Holding it open keeps save_band_survey from
    // writing until the rollback.
    ASSERT_EQ(
        sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO settings VALUES ('x', 'y');", nullptr, nullptr, nullptr),
        SQLITE_OK);
    save_band_survey(state);
    // The message of SQLite, "database is locked", is carried into the status.
    EXPECT_EQ(state.band.survey.status,
              "Erreur : relevé non enregistré (database is locked) — il reste affiché, réessayez plus tard");
    EXPECT_EQ(state.status_message, state.band.survey.status);
    EXPECT_EQ(*state.band.survey.survey, tonight) << "still shown, as it was";
    // Rolling back releases the lock, and the insert into settings is undone.
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Nothing half-stored; once the lock is gone it is stored whole.
    auto listed = list_surveys();
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 1u);
    save_band_survey(state);
    ASSERT_EQ(state.band.survey.past.size(), 2u);
    // The newest is tonight's, with all four rows.
    EXPECT_EQ(state.band.survey.past[0].stations, 4);
}

TEST(BandSurveyStore, ADatabaseThatIsNotOneIsLeftAsItWas) {
    TempWorkDir dir;
    {
        // Bytes that do not form an SQLite file, written where memories.db is expected.
        std::FILE *noise = std::fopen("memories.db", "w");
        for (int i = 0; i < 4096; ++i)
            std::fputc(i * 37 % 251, noise);
        std::fclose(noise);
    }
    const std::string before = file_bytes("memories.db");
    const BandSurvey survey{std::nullopt, "2025-06-21 19:10:00", kLow, kHigh, {}};
    const auto stored = store_survey(survey);
    ASSERT_FALSE(stored);
    // SQLite's own message is passed through as the error.
    EXPECT_EQ(stored.error().message, "file is not a database");
    EXPECT_FALSE(list_surveys());
    // Neither the failed store nor the failed list changed a byte of the file.
    EXPECT_EQ(file_bytes("memories.db"), before);
}

TEST(BandSurveyStore, ADatabaseWithoutSurveysListsNoneAndKeepsItsTablesUntilTheFirst) {
    TempWorkDir dir;
    const auto memories = init_and_load_memories();
    const auto listed = list_surveys();
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->empty());
    // The first survey adds its tables; the memories and settings stay as they were.
    const BandSurvey survey{std::nullopt, "2025-06-21 19:10:00", kLow, kHigh, {}};
    ASSERT_TRUE(store_survey(survey));
    // Loading the memories again gives the same list as before the survey tables were added.
    EXPECT_EQ(init_and_load_memories(), memories);
    const auto read = load_survey(1);
    ASSERT_TRUE(read);
    // A survey with no rows is still stored and read back, with id 1.
    EXPECT_TRUE(read->rows.empty());
    // No survey has id 2, so reading it fails.
    EXPECT_FALSE(load_survey(2));
}

TEST_F(BandSurveyTest, WithoutASweepTheWindowSaysWhyAndKeepsWhatItShowed) {
    take_band_survey(state, kEvening);
    const BandSurvey shown = *state.band.survey.survey;
    AppState fresh;
    // A fresh state has no scope line, so no survey is made and the status says why.
    take_band_survey(fresh, kEvening);
    EXPECT_FALSE(fresh.band.survey.survey);
    EXPECT_TRUE(fresh.band.survey.status.starts_with("Aucun balayage du scope")) << fresh.band.survey.status;
    ScopeLine gone{kLow, kHigh, ScopeMode::Fixed, true, {}};
    state.scope.history.push(gone);
    // The out-of-range line leaves the survey shown before untouched and only changes the status.
    take_band_survey(state, kEvening);
    EXPECT_EQ(*state.band.survey.survey, shown);
    EXPECT_TRUE(state.band.survey.status.starts_with("Le scope est hors plage")) << state.band.survey.status;
}

} // namespace
} // namespace korvane::testing
