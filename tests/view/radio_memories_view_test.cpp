// "Mémoires de la radio" and the band buttons' registers in a real ImGui context: the window drawn over a table
// of states (ImGui's own checks catch unbalanced scopes), and clicks that reach the actions: reading, tuning a
// row, the clear confirmation, the write's confirmation, a right click on a band button.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "database/database.hpp"
#include "imgui_internal.h"
#include "memories/radio_channels.hpp"
#include "support/recording_radio.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_harness.hpp"

namespace korvane {
namespace {

using testing::RecordingRadio;
using testing::TempWorkDir;
using testing::UiHarness;

// Exercises the radio memories window and the band buttons' register menu in a real ImGui context,
// checking both what is drawn and what reaches the radio. Fixture loads the memory list inside a
// temporary working directory and opens the window. After the first frame it pins the window at
// the origin at 1100 by 980, so the later frames and clicks all use that layout. Tests write
// AppState directly: hold() puts a record into a slot and setting() builds a tuned setting. They
// then click through UiHarness and read the commands a RecordingRadio collected.
constexpr const char *kWindow = "Mémoires de la radio";

// Builds a setting at the given frequency and mode; the remaining fields are the same for every
// call.
RadioSetting setting(std::uint64_t hz, RadioMode mode) { return {hz, mode, 1, false, ToneType::Off, 885, 885}; }

// Marks a slot as Held and stores the record in it; the slot index is the channel number the
// window shows, so slot 5 is the row M05.
void hold(AppState &state, std::uint8_t channel, ChannelRecord record) {
    state.radio_memories.slots[channel].known = ChannelKnown::Held;
    state.radio_memories.slots[channel].record = std::move(record);
}

struct Fixture {
    TempWorkDir dir;
    UiHarness ui{ImVec2(1400, 1000)};
    AppState state;
    Fixture() {
        state.memory_list = init_and_load_memories();
        state.show_radio_memories = true;
        ui.frame(state);
        // Position and size are set by window name after the first frame has created the window.
        ImGui::SetWindowPos(kWindow, ImVec2(0, 0));
        ImGui::SetWindowSize(kWindow, ImVec2(1100, 980));
        ui.frames(state, 2);
    }
};

TEST(RadioMemoriesWindow, DrawsEveryStateWithoutUnbalancedScopes) {
    struct Case {
        const char *name;
        void (*prepare)(AppState &);
        std::vector<std::string> shown;
    };
    // Each case prepares the state and lists texts that must then appear in the window.
    const Case cases[] = {
        {"fresh, offline", [](AppState &) {}, {"Lire la radio", "M01", "Copier 0 canal dans le panneau"}},
        {"channels read",
         [](AppState &s) {
             // Slots 1 to channel_count are marked Empty, so the slots are indexed from 1.
             for (unsigned n = 1; n <= channel_count; ++n)
                 s.radio_memories.slots[n].known = ChannelKnown::Empty;
             hold(s, 1,
                  ChannelRecord{true, 2, setting(7'100'000, RadioMode::Lsb), setting(7'200'000, RadioMode::Lsb),
                                "SPLIT"});
             hold(s, scan_edge_p1,
                  ChannelRecord{false, 0, setting(14'000'000, RadioMode::Cw), setting(14'000'000, RadioMode::Cw), ""});
             s.radio_memories.slots[4].known = ChannelKnown::Unreadable;
             s.radio_memories.problems = {"M04 : réponse illisible"};
             s.radio_memories.status = "Lecture terminée — 1 anomalie";
             // With one row selected, the copy button's text counts 1 channel.
             s.radio_memories.slots[1].selected = true;
         },
         {"M01", "M04", "Copier 1 canal dans le panneau"}},
        {"a read under way",
         [](AppState &s) {
             s.connected = true;
             s.radio_memories.job = ChannelJob{};
             // 101 steps with step 40 reached and an answer pending keep the read in progress, so
             // the cancel button shows.
             s.radio_memories.job->steps.resize(101);
             s.radio_memories.job->step = 40;
             s.radio_memories.job->waiting = 999; // an answer still to come
         },
         {"Annuler"}},
        {"a plan to confirm",
         [](AppState &s) {
             hold(s, 20,
                  ChannelRecord{false, 0, setting(9'000'000, RadioMode::Am), setting(9'000'000, RadioMode::Am), "OLD"});
             const std::vector<MemoryRecord> memories{
                 {0, "X", "Écoute Réveil", 6'000'000, OperatingMode::Am, false, 1, 0},
                 {0, "X", "B", 6'100'000, OperatingMode::Am, false, 1, 0}};
             // Plans two memories starting at channel 20, which is held, so the preview offers to
             // replace the occupied channel.
             plan_memories_write(s, memories, 20);
         },
         {"Écrire dans la radio", "Abandonner", "Lire ces canaux", "Remplacer le canal occupé (en orange)"}},
        {"the form of a split channel",
         [](AppState &s) {
             hold(s, 1,
                  ChannelRecord{true, 2, setting(7'100'000, RadioMode::Lsb), setting(7'200'000, RadioMode::Lsb),
                                "SPLIT"});
             begin_channel_edit(s, 1);
         },
         {"Écrire le canal", "MHz émission"}},
        {"the form of P1", [](AppState &s) { begin_channel_edit(s, scan_edge_p1); }, {"Écrire le canal", "Split"}},
        {"a clear to confirm",
         [](AppState &s) {
             hold(s, 3,
                  ChannelRecord{false, 0, setting(7'000'000, RadioMode::Lsb), setting(7'000'000, RadioMode::Lsb), "X"});
             // A pending clear of channel 3 brings up its confirmation.
             s.radio_memories.clear_request = {3};
         },
         {"Effacer"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.prepare(f.state);
        f.ui.frames(f.state, 3);
        for (const auto &label : c.shown)
            EXPECT_TRUE(f.ui.find(label)) << label;

        f.state.radio_memories.job.reset();
    }
}

TEST(RadioMemoriesWindow, ReadingTuningAndClearingGoThroughTheActions) {
    Fixture f;
    RecordingRadio radio(f.state);
    f.state.scope.settings.enabled = false;
    ASSERT_TRUE(f.ui.click("Lire la radio", f.state));
    auto sent = radio.commands();
    ASSERT_FALSE(sent.empty());
    // Reading starts with channel 1.
    EXPECT_EQ(sent.front(), RadioCommand(cmd::ReadChannel{1}));
    f.state.radio_memories.job.reset();

    hold(f.state, 5,
         ChannelRecord{false, 0, setting(6'070'000, RadioMode::Am), setting(6'070'000, RadioMode::Am), "CFRX"});
    f.ui.frame(f.state);
    // Clicking a held row tunes to it: the frequency and mode come from the record, and
    // SetFrequency is the first command sent.
    ASSERT_TRUE(f.ui.click("M05", f.state));
    EXPECT_EQ(f.state.frequency, 6'070'000u);
    EXPECT_EQ(f.state.mode, OperatingMode::Am);
    sent = radio.commands();
    EXPECT_EQ(sent.front(), RadioCommand(cmd::SetFrequency{6'070'000}));

    // The bin of M05's row (the status line above the table has just grown a line), then the confirmation.
    f.ui.frame(f.state);
    const auto row = f.ui.find("M05", kWindow);
    ASSERT_TRUE(row);
    std::optional<ImVec2> bin;
    // There is one bin per row; the bin whose centre lies within the vertical range of M05's row
    // is the one taken.
    for (const auto &item : f.ui.find_all("🗑", kWindow))
        if (item.rect.GetCenter().y > row->rect.Min.y && item.rect.GetCenter().y < row->rect.Max.y)
            bin = item.rect.GetCenter();
    ASSERT_TRUE(bin);
    f.ui.click_at(*bin, f.state);
    // The bin only records a clear request; nothing is sent until the confirmation below.
    EXPECT_EQ(f.state.radio_memories.clear_request, std::vector<std::uint8_t>{5});
    f.ui.frames(f.state, 2);
    EXPECT_TRUE(radio.commands().empty()) << "nothing is cleared before the confirmation";
    ASSERT_TRUE(f.ui.click("Effacer", f.state));
    sent = radio.commands();
    ASSERT_FALSE(sent.empty());
    // The channel is read again first: it is cleared only if it still holds what the table shows.
    EXPECT_EQ(sent.front(), RadioCommand(cmd::ReadChannel{5}));
    f.state.radio_memories.job.reset();
}

TEST(RadioMemoriesWindow, OccupiedChannelsAreWrittenOnlyOnceTheReplacementIsTicked) {
    Fixture f;
    RecordingRadio radio(f.state);
    f.state.scope.settings.enabled = false;
    for (unsigned n = 1; n <= channel_count; ++n)
        f.state.radio_memories.slots[n].known = ChannelKnown::Empty;
    hold(f.state, 20,
         ChannelRecord{false, 0, setting(9'000'000, RadioMode::Am), setting(9'000'000, RadioMode::Am), "OLD"});
    // One memory planned into channel 20, which holds a record, so the channel counts as occupied.
    plan_memories_write(f.state, {{0, "X", "A", 6'000'000, OperatingMode::Am, false, 1, 0}}, 20);
    f.ui.frames(f.state, 2);
    ASSERT_TRUE(f.ui.click("Écrire dans la radio", f.state));
    // The first write click sends nothing while the replacement box is unticked.
    EXPECT_TRUE(radio.commands().empty());
    ASSERT_TRUE(f.ui.click("Remplacer le canal occupé (en orange)", f.state));
    ASSERT_TRUE(f.ui.click("Écrire dans la radio", f.state));
    const auto sent = radio.commands();
    ASSERT_FALSE(sent.empty());
    // The occupied channel is read again first: it is replaced only if it still holds what the preview showed.
    EXPECT_EQ(sent.front(), RadioCommand(cmd::ReadChannel{20}));
    f.state.radio_memories.job.reset();
}

TEST(RadioMemoriesWindow, OpensFromTheMemoryManager) {
    TempWorkDir dir;
    UiHarness ui(ImVec2(1400, 1000));
    AppState state;
    state.memory_list = init_and_load_memories();
    state.show_memory_manager = true;
    ui.frames(state, 2);
    ASSERT_TRUE(ui.click("📻 Mémoires de la radio…", state));
    EXPECT_TRUE(state.show_radio_memories);
    ui.frames(state, 2);
    EXPECT_TRUE(ui.find("Lire la radio"));
}

TEST(BandButtons, ARightClickReadsTheBandsRegistersAndOneClickRecallsOne) {
    TempWorkDir dir;
    UiHarness ui(ImVec2(1400, 1000));
    AppState state;
    RecordingRadio radio(state);
    ui.frames(state, 2);
    const auto button = ui.find("20m");
    ASSERT_TRUE(button);
    ui.move_mouse(button->rect.GetCenter(), state);
    // A right click: button 1 is held down for one frame and then released.
    ui.io().MouseDown[1] = true;
    ui.frame(state);
    ui.io().MouseDown[1] = false;
    ui.frames(state, 2);
    // The 20m button reads registers 1 to 3 of band 5, in that order.
    EXPECT_EQ(radio.commands(), (std::vector<RadioCommand>{cmd::ReadBandRegister{5, 1}, cmd::ReadBandRegister{5, 2},
                                                           cmd::ReadBandRegister{5, 3}}));
    EXPECT_TRUE(ui.find("1 (dernier) : lecture…"));
    auto &registers = state.radio_memories.registers[5];
    // Index 1 is listed as register 2, so the menu numbers each register one above its index.
    registers[1] = {ChannelKnown::Held, RadioSetting{14'030'000, RadioMode::Cw, 2, false, ToneType::Off, 885, 885}};
    ui.frame(state);
    ASSERT_TRUE(ui.click("2 : 14.030000 CW FIL2", state));
    EXPECT_EQ(state.frequency, 14'030'000u);
    EXPECT_EQ(state.mode, OperatingMode::Cw);
    // The filter comes from the register's setting, here 2.
    EXPECT_EQ(state.filter, 2);
    // The non-amateur buttons have no registers on the radio.
    radio.commands();
    const auto cb = ui.find("CB C19");
    ASSERT_TRUE(cb);
    ui.move_mouse(cb->rect.GetCenter(), state);
    ui.io().MouseDown[1] = true;
    ui.frame(state);
    ui.io().MouseDown[1] = false;
    ui.frames(state, 2);
    // The CB button's right click sends no register reads.
    EXPECT_TRUE(radio.commands().empty());
}

TEST(BandButtons, TheRegisterSwitchIsRemembered) {
    TempWorkDir dir;
    UiHarness ui(ImVec2(1400, 1000));
    AppState state;
    ui.frames(state, 2);
    // In the right-click menu of an amateur band's button.
    const auto band = ui.find("20m");
    ASSERT_TRUE(band);
    ui.move_mouse(band->rect.GetCenter(), state);
    ui.io().MouseDown[1] = true;
    ui.frame(state);
    ui.io().MouseDown[1] = false;
    ui.frames(state, 2);
    ASSERT_TRUE(ui.click("Rappeler le registre 1 de la radio", state));
    // The menu item sets the flag in the state, where it is kept.
    EXPECT_TRUE(state.radio_memories.band_keys_recall_register);
}

} // namespace
} // namespace korvane
