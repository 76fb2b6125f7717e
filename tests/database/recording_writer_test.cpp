// The recordings' rows written off the UI thread: in order, a new row's id given back, a lock waited out rather
// than a write lost, and a table from before recordings by hand were kept brought up to date.

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "database/database.hpp"
#include "database/recording_writer.hpp"
#include "raw_sqlite.hpp"
#include "support/temp_dir.hpp"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

ScheduledRecording row(const std::string &station, std::int64_t id) {
    ScheduledRecording r;
    r.id = id;
    r.station = station;
    r.frequency = 9'420'000;
    r.mode = OperatingMode::Am;
    r.start_utc = 1'797'534'000;
    r.duration_s = 3600;
    return r;
}

std::filesystem::path database() { return std::filesystem::absolute(std::string(database_file_name)); }

TEST(RecordingWriter, NewRowsGetTheirIdsAndLaterWritesUnderTheTemporaryIdReachThem) {
    TempWorkDir dir;
    (void)init_and_load_memories();
    RecordingRowWriter writer(database(), nullptr);
    writer.add({row("Radio Zorvalia", -1), row("Stimme der Weiten", -2)});
    ScheduledRecording running = row("Radio Zorvalia", -1);
    running.state = ScheduleState::Running;
    running.file = "Enregistrements/a.flac";
    writer.update(running);
    writer.remove(-2);
    ASSERT_TRUE(writer.flush_within(10s));
    std::vector<row_event::Added> added;
    while (auto event = writer.events().try_receive())
        if (auto *a = std::get_if<row_event::Added>(&*event)) added.push_back(*a);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].temporary_id, -1);
    EXPECT_EQ(added[1].temporary_id, -2);
    const auto stored = load_scheduled_recordings();
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ(stored->front().id, added[0].id);
    EXPECT_EQ(stored->front().state, ScheduleState::Running);
    EXPECT_EQ(stored->front().file, "Enregistrements/a.flac");
}

// Another program holds memories.db: the writes wait for it, in order, and nothing is lost or reported as failed.
TEST(RecordingWriter, ALockIsWaitedOutAndNothingIsLost) {
    TempWorkDir dir;
    (void)init_and_load_memories();
    RawDatabase holder;
    holder.exec("BEGIN EXCLUSIVE");
    RecordingRowWriter writer(database(), nullptr);
    writer.add({row("Radio Zorvalia", -1)});
    ScheduledRecording done = row("Radio Zorvalia", -1);
    done.state = ScheduleState::Done;
    writer.update(done);
    EXPECT_FALSE(writer.flush_within(300ms));
    EXPECT_GE(writer.waiting(), 1u);
    holder.exec("COMMIT");
    ASSERT_TRUE(writer.flush_within(30s));
    while (auto event = writer.events().try_receive())
        EXPECT_FALSE(std::holds_alternative<row_event::Failed>(*event));
    const auto stored = load_scheduled_recordings();
    ASSERT_TRUE(stored && stored->size() == 1u);
    EXPECT_EQ(stored->front().state, ScheduleState::Done);
}

// A table made before: read as scheduled rows, and given its new column by the first write.
TEST(RecordingWriter, ATableFromBeforeIsReadAndBroughtUpToDate) {
    TempWorkDir dir;
    (void)init_and_load_memories();
    {
        RawDatabase raw;
        raw.exec("CREATE TABLE recordings (id INTEGER PRIMARY KEY AUTOINCREMENT, station TEXT NOT NULL, frequency "
                 "INTEGER NOT NULL, mode TEXT NOT NULL, start_utc INTEGER NOT NULL, duration_s INTEGER NOT NULL, "
                 "state TEXT NOT NULL, note TEXT NOT NULL DEFAULT '', file TEXT NOT NULL DEFAULT '');"
                 "INSERT INTO recordings (station, frequency, mode, start_utc, duration_s, state) VALUES ('Ancienne', "
                 "9420000, 'AM', 1797534000, 3600, 'done');");
    }
    const auto before = load_scheduled_recordings();
    ASSERT_TRUE(before) << before.error().message;
    ASSERT_EQ(before->size(), 1u);
    EXPECT_FALSE(before->front().manual);
    RecordingRowWriter writer(database(), nullptr);
    ScheduledRecording by_hand = row("À la main", -1);
    by_hand.manual = true;
    by_hand.duration_s = 0;
    by_hand.state = ScheduleState::Running;
    writer.add({by_hand});
    ASSERT_TRUE(writer.flush_within(10s));
    const auto after = load_scheduled_recordings();
    ASSERT_TRUE(after);
    ASSERT_EQ(after->size(), 2u);
    EXPECT_EQ(after->at(0).station, "Ancienne");
    EXPECT_FALSE(after->at(0).manual);
    EXPECT_EQ(after->at(1).station, "À la main");
    EXPECT_TRUE(after->at(1).manual);
    EXPECT_EQ(after->at(1).duration_s, 0); // read back while it runs
}

} // namespace
} // namespace korvane::testing
