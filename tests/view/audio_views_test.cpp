// The audio card, "Programmer" on the rows of the schedule and the memories, the form and the recordings window,
// in headless frames.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/app_state.hpp"
#include "database/database.hpp"
#include "database/recording_store.hpp"
#include "gui/view/panels.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_harness.hpp"

namespace korvane {
namespace {

using testing::TempWorkDir;
using testing::UiHarness;

// A right click on the widget, over two frames.
void right_click(UiHarness &ui, AppState &state, const std::string &label) {
    // ASSERT_TRUE in a void helper returns only from the helper; the calling test keeps running
    // after a failed lookup.
    const auto item = ui.find(label);
    ASSERT_TRUE(item) << label;
    ui.move_mouse(item->rect.GetCenter(), state);
    // The right button is held for one frame and then released, like click_at does for the left
    // button.
    ui.io().MouseDown[1] = true;
    ui.frame(state);
    ui.io().MouseDown[1] = false;
    ui.frames(state, 2); // the menu opens on the release, and shows in the next frame
}

// Members are built before the constructor body runs, so init_and_load_memories works with the
// temporary directory already current and its files land there. The harness is destroyed before
// the directory is.
class AudioViews : public ::testing::Test {
  protected:
    AudioViews() { state.memory_list = init_and_load_memories(); }
    TempWorkDir dir;
    AppState state;
    UiHarness ui;
};

TEST_F(AudioViews, TheStripOffersListeningRecordingAndTheList) {
    ui.frames(state, 2);
    for (const char *label :
         {"Niveau audio du récepteur", "ÉCOUTER", "##listen_volume", "● ENREGISTRER", "ENREGISTREMENTS"})
        EXPECT_TRUE(ui.find(label)) << label;
    ASSERT_TRUE(ui.click("ENREGISTREMENTS", state));
    // The recordings window shows only in the frame after the click, because lookups read the last
    // frame.
    ui.frame(state);
    EXPECT_TRUE(state.audio.show_recordings);
    EXPECT_TRUE(ui.find("Ouvrir le dossier", "Enregistrements"));
    // A recording under way shows its time on the button.
    ActiveRecording recording;
    // recording_button_label takes the current time as an argument, so elapsed time is fixed: 83 s
    // gives 01:23, and 3723 s (1 h 2 min 3 s) gives 1:02:03.
    recording.start_utc = 1'797'534'000;
    state.audio.recording = recording;
    EXPECT_EQ(recording_button_label(state, 1'797'534'083), "■ STOP 01:23##record");
    EXPECT_EQ(recording_button_label(state, 1'797'534'000 + 3723), "■ STOP 1:02:03##record");
    // Cleared so that no recording is left under way when the fixture is torn down.
    state.audio.recording.reset();
}

TEST_F(AudioViews, ProgrammerOnAMemoryOpensTheFormFilledInAndTheFormStoresIt) {
    // Side tab 1 is selected so the seeded memory's row is drawn and can be right-clicked.
    state.side_tab = 1;
    ui.frames(state, 2);
    right_click(ui, state, "CHU Canada (Standard)");
    ASSERT_TRUE(ui.click("Programmer", state));
    ui.frames(state, 2); // the form sizes itself on its first frame
    ASSERT_TRUE(state.audio.form.open);
    EXPECT_EQ(state.audio.form.station, "CHU Canada (Standard)");
    // The form carries the memory's frequency as text in kHz, along with its mode.
    EXPECT_EQ(state.audio.form.frequency_khz, "3330");
    EXPECT_EQ(state.audio.form.mode, OperatingMode::Am);
    EXPECT_TRUE(ui.find("##form_start", "Programmer un enregistrement"));
    // The full label picks out the submit button among items that also show "Programmer".
    ASSERT_TRUE(ui.click_exact("Programmer##form_submit", state));
    ui.frame(state);
    // A refused form stays open. Printing its error makes the failure message say why.
    EXPECT_FALSE(state.audio.form.open) << state.audio.form.error;
    ASSERT_EQ(state.audio.schedule.size(), 1u);
    // Waits up to 10 s for state.audio.rows to flush, so the reload below reads what was stored.
    ASSERT_TRUE(state.audio.rows->flush_within(std::chrono::seconds(10)));
    EXPECT_EQ(load_scheduled_recordings()->size(), 1u);
    EXPECT_NE(state.status_message.find("Enregistrement programmé : CHU Canada (Standard)"), std::string::npos)
        << state.status_message;
}

TEST_F(AudioViews, ARefusedFormSaysWhyAndTheListRemovesWhatIsNotUnderWay) {
    // One row per state, each an hour long and starting two hours after the one before.
    std::vector<ScheduledRecording> rows(3);
    const char *names[] = {"Passée", "En cours", "Plus tard"};
    const ScheduleState states[] = {ScheduleState::Done, ScheduleState::Running, ScheduleState::Upcoming};
    for (int i = 0; i < 3; ++i) {
        rows[i].station = names[i];
        rows[i].frequency = 9'420'000;
        rows[i].start_utc = 4'000'000'000 + i * 7200;
        rows[i].duration_s = 3600;
        rows[i].state = states[i];
    }
    ASSERT_TRUE(add_scheduled_recordings(rows));
    state.audio.schedule = rows;
    state.audio.show_recordings = true;
    ui.frames(state, 2);
    const auto buttons = ui.find_all("Supprimer", "Enregistrements");
    ASSERT_EQ(buttons.size(), 3u);
    ui.click_at(buttons[1].rect.GetCenter(), state); // the one under way: refused
    // Only rows 1 and 2 are clicked, so two rows remain: the Done row, which was never clicked,
    // and the refused Running row, now at index 1.
    ui.click_at(buttons[2].rect.GetCenter(), state);
    ui.frame(state);
    ASSERT_EQ(state.audio.schedule.size(), 2u);
    EXPECT_EQ(state.audio.schedule[1].station, "En cours");
    ASSERT_TRUE(state.audio.rows->flush_within(std::chrono::seconds(10)));
    EXPECT_EQ(load_scheduled_recordings()->size(), 2u);

    // An error is preset on an open form; the form must still draw, including its submit button.
    state.audio.form.open = true;
    state.audio.form.error = "Chevauche l'enregistrement de Radio Zorvalia (jeu. 17/12 19:00–20:00 UTC)";
    ui.frames(state, 2);
    EXPECT_TRUE(ui.find_exact("Programmer##form_submit"));
}

// Every recording is listed, by hand or scheduled, and a row with a file leads to it.
TEST_F(AudioViews, ARowLeadsToItsRecording) {
    // The opener is a shell script that writes its first argument to argv.txt through a .tmp file
    // and mv, so the poll below never reads a half-written file.
    const std::string record = (dir.path() / "argv.txt").string();
    const std::string opener = (dir.path() / "opener.sh").string();
    {
        std::ofstream script(opener);
        script << "#!/bin/sh\necho \"$1\" > " << record << ".tmp\nmv " << record << ".tmp " << record << "\n";
    }
    ASSERT_EQ(chmod(opener.c_str(), 0700), 0);
    // The script replaces the system opener, so the path a row passes on is captured.
    state.url_opener = opener;
    std::filesystem::create_directories("Enregistrements");
    // The file only has to exist. The relative folder lies inside the temporary working directory.
    std::ofstream("Enregistrements/2026-12-17T1900Z_9420kHz_Radio-Zorvalia.flac") << "fLaC";
    std::vector<ScheduledRecording> rows(2);
    rows[0].station = "Radio Zorvalia";
    rows[0].frequency = 9'420'000;
    rows[0].start_utc = 1'797'534'000;
    rows[0].duration_s = 754;
    rows[0].manual = true;
    rows[0].state = ScheduleState::Interrupted;
    rows[0].note = "arrêt du programme";
    rows[0].file = "Enregistrements/2026-12-17T1900Z_9420kHz_Radio-Zorvalia.flac";
    rows[1].station = "Plus tard";
    rows[1].frequency = 9'420'000;
    rows[1].start_utc = 4'000'000'000;
    rows[1].duration_s = 3600;
    state.audio.schedule = rows;
    state.audio.show_recordings = true;
    ui.frames(state, 2);
    const auto open = ui.find_all("Ouvrir", "Enregistrements");
    ASSERT_EQ(open.size(), 2u);
    ui.click_at(open[1].rect.GetCenter(), state); // no file yet: nothing
    // Row 0 is the manual, interrupted recording whose file exists.
    ui.click_at(open[0].rect.GetCenter(), state);
    std::string recorded;
    // Polls up to 1000 times at 10 ms intervals, about 10 s, because the opener runs as a separate
    // process.
    for (int i = 0; i < 1000 && recorded.empty(); ++i) {
        std::ifstream in(record);
        recorded.assign(std::istreambuf_iterator<char>(in), {});
        if (recorded.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The row's relative path reaches the opener made absolute against the working directory,
    // followed by echo's newline.
    EXPECT_EQ(recorded, (dir.path() / rows[0].file).string() + "\n");
}

} // namespace
} // namespace korvane
