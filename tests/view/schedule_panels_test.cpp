/*
 * Tests the side column's bands, memories and schedule tabs and the probable-stations list, all
 * drawn in headless frames. The fixture loads the memories, imports a small schedule and pins the
 * clock to 13:30 UTC. Each test changes AppState, often through tune(), draws frames through
 * UiHarness, then checks labels, item rectangles, screen pixels, the cursor or AppState. The
 * checks cover tab switching, memory highlighting and recall, searches run by Enter or the button,
 * clicks that tune, row fills, scroll-area heights, the info button's opener call and the
 * download's status sequence.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "app/app_state.hpp"
#include "build_paths.hpp"
#include "database/database.hpp"
#include "database/schedule_import.hpp"
#include "gui/view/frame_cycle.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panels.hpp"
#include "imgui_internal.h"
#include "memories/memory_editor.hpp"
#include "radio/station_lists.hpp"
#include "stations/schedule_download.hpp"
#include "support/http_server.hpp"
#include "support/rendered.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_harness.hpp"

namespace korvane {
namespace {

using testing::HttpServer;
using testing::TempWorkDir;
using testing::UiHarness;

// Six stations near 9.65 MHz and one at 11995 kHz. At the pinned 13:30, 9650 (1300-1400) is on the
// air and 9651 (2300-0100, across midnight) is not. 9640 and 9660 are 10 kHz from 9650, so they
// fall outside the ±2 kHz probable list.
const char *const kSchedule = "kHz;Time;Days;ITU;Station;Lng;Target\n"
                              "9640;0000-2400;;F;Radio Bas;F;Eu\n"
                              "9650;1300-1400;;F;Radio Test;F;Eu\n"
                              "9651;2300-0100;;F;Voix Éloignée;F;Eu\n"
                              "9660;0000-2400;;F;Radio Haut;F;Eu\n"
                              "9661;0000-2400;;F;Trop Haut;F;Eu\n"
                              "11995;0000-2400;;TWN;Radio Taiwan International;F;Eu\n";

// Matches by substring because a window's full name holds more than the given id. WasActive skips
// windows not drawn in the last frame, such as a tab's child that is no longer shown. The first
// match wins; nullptr if none.
ImGuiWindow *child_window(const char *id) {
    for (ImGuiWindow *window : GImGui->Windows)
        if (std::string(window->Name).find(id) != std::string::npos && window->WasActive) return window;
    return nullptr;
}

// Index of the first label in the last frame, or -1.
// A label matches as written or by its shown part.
long position_of(const UiHarness &ui, const std::string &label) {
    // Copies the last frame's labels in drawing order, so an index comparison tells which item
    // came first.
    const auto labels = ui.labels();
    const auto it = std::find_if(labels.begin(), labels.end(),
                                 [&](const std::string &l) { return l == label || l.rfind(label + "##", 0) == 0; });
    return it == labels.end() ? -1 : static_cast<long>(it - labels.begin());
}

// Members are built in declaration order, so the temporary working directory exists before
// AppState and UiHarness and outlives them.
class SchedulePanels : public ::testing::Test {
  protected:
    TempWorkDir dir;
    std::unique_ptr<AppState> state = std::make_unique<AppState>();
    UiHarness ui;

    void SetUp() override {
        // Several tests rely on these 23 memories, for example to overflow the 240 px memory list.
        state->memory_list = init_and_load_memories();
        ASSERT_EQ(state->memory_list.size(), 23u);
        // The import returns its status message, which carries the count of rows stored (6 here).
        ASSERT_EQ(import_schedule_text(kSchedule), "Succès ! 6 stations enregistrées.");
        // Hour and minute of the clock that schedules are judged by; the headings show it as "UTC
        // 13:30".
        ui.pin_time({13, 30});
    }
    // Sets both the frequency and VFO A's, then recomputes schedule_results and probable_stations
    // from the new frequency.
    void tune(std::uint64_t hz) {
        state->frequency = state->frequency_a = hz;
        refresh_station_lists(*state);
    }
    // Keeps the entries' order, so comparisons also check how results are sorted.
    std::vector<std::string> stations(const std::vector<EibiEntry> &entries) {
        std::vector<std::string> names;
        for (const auto &e : entries)
            names.push_back(e.station);
        return names;
    }
};

// 14,074,000 Hz lies inside a known band and gets the star; 10,000,000 Hz does not and keeps only
// the trailing space. The clicks then show the tab indexes: bands 0, memories 1, schedule 2.
TEST_F(SchedulePanels, TheBandsTabCarriesAStarInsideAKnownBand) {
    const struct {
        std::uint64_t hz;
        const char *label;
    } cases[] = {{14'074'000, "BANDES ★"}, {10'000'000, "BANDES "}};
    for (const auto &c : cases) {
        tune(c.hz);
        ui.frame(*state);
        EXPECT_TRUE(ui.find(c.label)) << c.hz;
        EXPECT_TRUE(ui.find("MEM."));
        EXPECT_TRUE(ui.find("EIBI"));
    }
    ASSERT_TRUE(ui.click("MEM.", *state));
    EXPECT_EQ(state->side_tab, 1);
    ASSERT_TRUE(ui.click("EIBI", *state));
    EXPECT_EQ(state->side_tab, 2);
    ASSERT_TRUE(ui.click("BANDES ", *state));
    EXPECT_EQ(state->side_tab, 0);
}

// The window is inclusive on both sides: around 14,074,500, both 14,073,500 and 14,075,500
// highlight, while one hertz further out does not.
TEST_F(SchedulePanels, MemoryRowsHighlightWithinOneKilohertz) {
    const struct {
        std::uint64_t tuned;
        bool highlighted;
    } cases[] = {{14'073'500, true}, {14'074'500, true}, {14'075'500, true}, {14'075'501, false}, {14'073'499, false}};
    for (const auto &c : cases)
        EXPECT_EQ(memory_row_highlighted(c.tuned, 14'074'500), c.highlighted) << c.tuned;
}

// The groups are ordered as byte strings, so the leading symbol's encoding sets the order, not the
// words after it.
TEST_F(SchedulePanels, MemoryGroupsComeInByteOrderAndRowsRecall) {
    const std::vector<std::string> groups{"⏰ SIGNAUX HORAIRES", "✈️ AVIATION & VOLMET", "📻 RADIODIFFUSION (SWL)",
                                          "🔴 URGENCE & SÉCURITÉ HF"};
    EXPECT_EQ(memory_categories(state->memory_list), groups);
    state->side_tab = 1;
    ui.frame(*state);
    for (std::size_t i = 1; i < groups.size(); ++i)
        EXPECT_LT(position_of(ui, groups[i - 1]), position_of(ui, groups[i]));
    // The first group's rows follow its heading, in list order (by frequency).
    EXPECT_LT(position_of(ui, groups[0]), position_of(ui, "CHU Canada (Standard)"));

    // Set to a value the memory does not hold, so the recall visibly writes the memory's own
    // filter.
    state->filter = 2;
    ASSERT_TRUE(ui.click("WWV Colorado USA (Standard)", *state));
    EXPECT_EQ(state->frequency, 10'000'000u);
    EXPECT_EQ(state->mode, OperatingMode::Am);
    EXPECT_EQ(state->filter, 1); // recalled with the memory's filter
    EXPECT_EQ(state->side_tab, 1);

    // With no memories the panel shows only its placeholder and no group heading.
    state->memory_list.clear();
    ui.frame(*state);
    EXPECT_TRUE(ui.find("Aucune mémoire."));
    EXPECT_FALSE(ui.find(groups[0]));
}

// Unlike a memory recall, a schedule row sets only the frequency and AM. The filter 3 and data
// mode set here must survive the click.
TEST_F(SchedulePanels, ScheduleRowsTuneInAmKeepingFilterAndData) {
    state->side_tab = 2;
    state->search_text = "radio";
    state->filter = state->filter_a = 3;
    state->is_data_mode = state->is_data_mode_a = true;
    refresh_station_lists(*state);
    ui.frame(*state);
    ASSERT_TRUE(ui.find("📥 Télécharger"));
    ASSERT_TRUE(ui.click("Radio Test", *state));
    EXPECT_EQ(state->frequency, 9'650'000u);
    EXPECT_EQ(state->mode, OperatingMode::Am);
    EXPECT_EQ(state->filter, 3);
    EXPECT_TRUE(state->is_data_mode);
}

// The row whose full label starts with the text (the same name may be a row of both panels).
std::optional<ui_items::Item> row_labelled(const UiHarness &ui, const std::string &name, const std::string &id) {
    // Requires the name followed by "##" and the panel's id, so "Radio Test##near_sked0" matches
    // id "near_sked" but not the same name's row in the side panel.
    for (const auto &item : ui.find_all(name))
        if (item.label.rfind(name + "##" + id, 0) == 0) return item;
    return std::nullopt;
}

TEST_F(SchedulePanels, RowFillsShowOnTheCardAndOnlyRowsThatReactToHoverShowTheHand) {
    tune(9'650'000); // Radio Test (1300-1400) is on the air at 13:30, Voix Éloignée (2300-0100) is not
    // 500 Hz from the tuned 9,650,000, so it is highlighted in the memory tab and also listed
    // among the nearby memories.
    state->memory_list.push_back(MemoryRecord{99, "Test", "Ma mémoire", 9'650'500, OperatingMode::Am, false, 1, 0});
    struct Case {
        const char *name;
        std::uint8_t side_tab;
        const char *row;
        const char *id;
        bool hovered;
        ImU32 colour; // the card (28, 28, 33) under the fill given premultiplied, as the screen shows it
        bool hand;
    };
    const Case cases[] = {
        {"memory within 1 kHz", 1, "Ma mémoire", "side_mem", false, rgb(38, 74, 44), false},
        {"memory within 1 kHz under the pointer", 1, "Ma mémoire", "side_mem", true, rgb(38, 74, 44), false},
        {"memory under the pointer", 1, "CHU Canada (Standard)", "side_mem", true, rgb(88, 88, 92), true},
        {"schedule entry under the pointer", 2, "Radio Test", "side_sked", true, rgb(88, 88, 92), true},
        {"nearby memory", 0, "Ma mémoire", "near_mem", false, rgb(51, 86, 109), false},
        {"nearby memory under the pointer", 0, "Ma mémoire", "near_mem", true, rgb(101, 136, 160), true},
        {"on the air", 0, "Radio Test", "near_sked", false, rgb(38, 76, 44), false},
        {"on the air under the pointer", 0, "Radio Test", "near_sked", true, rgb(38, 76, 44), false},
        {"off the air", 0, "Voix Éloignée", "near_sked", false, rgb(28, 28, 33), false},
        {"off the air under the pointer", 0, "Voix Éloignée", "near_sked", true, rgb(83, 83, 88), true},
    };
    // Used by screen_colour where nothing was drawn over the window background.
    const ImVec4 clear = background_colour();
    const ImU32 clear_colour = ImGui::ColorConvertFloat4ToU32(clear);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state->side_tab = c.side_tab;
        // Parks the pointer at the corner, away from any row, so the settling frames draw every
        // row unhovered.
        ui.move_mouse(ImVec2(2, 2), *state);
        ui.frames(*state, 2); // the scroll areas settle to their content
        const auto row = row_labelled(ui, c.row, c.id);
        ASSERT_TRUE(row);
        // Near the row's right end, away from its texts.
        const ImVec2 probe(row->rect.Max.x - 6.3f, row->rect.GetCenter().y + 0.41f);
        if (c.hovered) ui.move_mouse(probe, *state);
        ui.frame(*state);
        const ImU32 seen = testing::screen_colour(probe, clear_colour);
        // Compares red, green and blue separately within 1 to allow rounding in the premultiplied
        // blend; alpha is not checked.
        for (const int shift : {0, 8, 16})
            EXPECT_NEAR(static_cast<int>(seen >> shift & 0xFF), static_cast<int>(c.colour >> shift & 0xFF), 1)
                << "channel " << shift / 8;
        // The hand appears only where hovering changes the fill: rows that are highlighted or on
        // the air keep their fill and the arrow.
        EXPECT_EQ(ImGui::GetMouseCursor(), c.hand ? ImGuiMouseCursor_Hand : ImGuiMouseCursor_Arrow);
    }
}

TEST_F(SchedulePanels, EnterOrTheButtonSearchesTypingDoesNot) {
    state->side_tab = 2;
    tune(14'074'000);
    ui.frame(*state);
    // Clicking the input by its hidden id gives it keyboard focus so the typed text reaches
    // search_text.
    ASSERT_TRUE(ui.click("##search_text", *state));
    ui.type_text("9650", *state);
    EXPECT_EQ(state->search_text, "9650");
    EXPECT_TRUE(state->schedule_results.empty()); // typing alone does not search
    // Enter runs the search. For "9650" it yields the rows from 9640 to 9660, but not 9661 or
    // 11995.
    ui.tap_key(ImGuiKey_Enter, *state);
    EXPECT_EQ(stations(state->schedule_results),
              (std::vector<std::string>{"Radio Bas", "Radio Test", "Voix Éloignée", "Radio Haut"}));

    // Assigning the text and drawing a frame does not search again, so the four results from
    // "9650" remain until the button is clicked.
    state->search_text = "RADIO";
    ui.frame(*state);
    EXPECT_EQ(state->schedule_results.size(), 4u);
    ASSERT_TRUE(ui.click("🔍", *state));
    // The name match ignores case: "RADIO" finds the four names containing "Radio", in frequency
    // order.
    EXPECT_EQ(stations(state->schedule_results),
              (std::vector<std::string>{"Radio Bas", "Radio Test", "Radio Haut", "Radio Taiwan International"}));
}

// With a name in search_text, retuning recomputes the probable list but leaves the name results
// unchanged.
TEST_F(SchedulePanels, ANameSearchStaysPutWhileTuning) {
    state->search_text = "Haut";
    tune(9'650'000);
    const auto found = state->schedule_results;
    EXPECT_EQ(stations(found), (std::vector<std::string>{"Radio Haut", "Trop Haut"}));
    tune(7'000'000);
    EXPECT_EQ(state->schedule_results, found);
    EXPECT_TRUE(state->probable_stations.empty());
    // A commit elsewhere is seen at the next lookup.
    ASSERT_EQ(import_schedule_text("7000;0000-2400;;F;Haut Nouveau;F;Eu\n"), "Succès ! 1 stations enregistrées.");
    // The new 7000 kHz row is 1 Hz away from this frequency, so it shows both as a name result and
    // as a probable station.
    tune(7'000'001);
    EXPECT_EQ(stations(state->schedule_results), (std::vector<std::string>{"Haut Nouveau"}));
    EXPECT_EQ(stations(state->probable_stations), (std::vector<std::string>{"Haut Nouveau"}));
}

TEST_F(SchedulePanels, ScrollAreasShrinkToTheirContentUpToTheirLimit) {
    state->side_tab = 1; // 23 memories: more than 240 px
    tune(9'650'000);
    ui.frames(*state, 3);
    ImGuiWindow *side = child_window("##side_scroll");
    ASSERT_NE(side, nullptr);
    // The memory list is capped at 240 px while its content is taller, so it scrolls.
    EXPECT_FLOAT_EQ(side->Size.y, 240.0f);
    EXPECT_GT(side->ContentSize.y, 240.0f);
    // Recorded before scrolling to prove the heading below the list does not move.
    const float column_top = ui.find("STATIONS PROBABLES (UTC 13:30)")->rect.Min.y;
    // Scrolling moves the list, not the rest of the column.
    ui.move_mouse(side->Rect().GetCenter(), *state);
    // A negative wheel scrolls the list down, so Scroll.y becomes positive.
    ui.wheel(-5.0f, *state);
    ui.frames(*state, 2);
    EXPECT_GT(child_window("##side_scroll")->Scroll.y, 0.0f);
    EXPECT_FLOAT_EQ(ui.find("STATIONS PROBABLES (UTC 13:30)")->rect.Min.y, column_top);

    state->side_tab = 2; // no results: only the broadcast bands' two rows, the download and search rows
    state->schedule_results.clear();
    ui.frames(*state, 3);
    // Without results the schedule tab's list shrinks to its few rows instead of keeping the 240
    // px cap.
    EXPECT_LT(child_window("##side_scroll")->Size.y, 140.0f);

    ImGuiWindow *near = child_window("##probable_scroll");
    ASSERT_NE(near, nullptr);
    EXPECT_LT(near->Size.y, 280.0f); // three rows
    // Twenty identical rows overflow the 280 px cap, so the height now depends only on the window
    // size.
    std::vector<EibiEntry> many(20, EibiEntry{9'650'000, "Radio Test", "1300-1400", "F", "Eu"});
    state->probable_stations = many;
    // The full height where the window leaves room below it for the scope (under the passband card); less where
    // it does not.
    ui.io().DisplaySize = ImVec2(1200, 1100);
    ui.frames(*state, 3);
    EXPECT_FLOAT_EQ(child_window("##probable_scroll")->Size.y, 280.0f);
    ui.io().DisplaySize = ImVec2(1200, 800);
    ui.frames(*state, 3);
    EXPECT_LT(child_window("##probable_scroll")->Size.y, 280.0f);
}

TEST_F(SchedulePanels, ProbableStationsFollowTheFrequencyAndTheClock) {
    tune(9'650'000);
    ui.frame(*state);
    // The heading carries the pinned clock, and Radio Test 9650 and Voix Éloignée 9651 are within
    // ±2 kHz.
    EXPECT_TRUE(ui.find("STATIONS PROBABLES (UTC 13:30)"));
    EXPECT_TRUE(ui.find("Radio Test"));    // 9650, on the air at 13:30
    EXPECT_TRUE(ui.find("Voix Éloignée")); // 9651, not on the air
    EXPECT_FALSE(ui.find("Radio Bas"));    // 10 kHz away
    // One info button per schedule row, so two for the two listed stations.
    EXPECT_EQ(ui.find_all("ℹ").size(), 2u);
    ui.pin_time({9, 5});
    ui.frame(*state);
    EXPECT_TRUE(ui.find("STATIONS PROBABLES (UTC 09:05)"));
    // The next minute is asked for.
    auto *redraw = static_cast<CountingRedraw *>(state->redraw.get());
    EXPECT_GT(redraw->delayed_count.load(), 0);
    EXPECT_LE(redraw->last_delay_ms.load(), 60'000);

    // Memories within 2 kHz come first.
    state->memory_list.push_back(MemoryRecord{99, "Test", "Ma mémoire", 9'652'000, OperatingMode::Usb, true, 2, 1});
    ui.frame(*state);
    EXPECT_LT(position_of(ui, "Ma mémoire##near_mem0"), position_of(ui, "Radio Test##near_sked0"));
    ASSERT_TRUE(ui.click("Ma mémoire", *state));
    EXPECT_EQ(state->frequency, 9'652'000u);
    EXPECT_EQ(state->mode, OperatingMode::Usb);
    EXPECT_EQ(state->filter, 2);
    EXPECT_TRUE(state->is_data_mode);
    EXPECT_EQ(state->preamp, 1);
    // After the memory's recall, a schedule row keeps its filter 2 and data mode and changes only
    // the frequency and the mode.
    ASSERT_TRUE(ui.click("Voix Éloignée", *state));
    EXPECT_EQ(state->frequency, 9'651'000u);
    EXPECT_EQ(state->mode, OperatingMode::Am);
    EXPECT_EQ(state->filter, 2);
    EXPECT_TRUE(state->is_data_mode);

    // At 7 MHz nothing lies within ±2 kHz: the placeholder shows and no info button is drawn.
    tune(7'000'000);
    ui.frame(*state);
    EXPECT_TRUE(ui.find("Aucune station à ±2 kHz."));
    EXPECT_FALSE(ui.find("ℹ"));
}

TEST_F(SchedulePanels, TheInfoButtonHandsTheAddressToTheOpenerAsOneArgument) {
    const std::string record = (dir.path() / "argv.txt").string();
    const std::string opener = (dir.path() / "opener.sh").string();
    {
        // Records its argument count, then each argument on a line of its own.
        std::ofstream script(opener);
        // Writes a temporary file and then renames it, so the polling loop below never reads a
        // half-written record.
        script << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > " << record << ".tmp\nmv "
               << record << ".tmp " << record << "\n";
    }
    // Owner read, write and execute, so the opener can run the script.
    ASSERT_EQ(chmod(opener.c_str(), 0700), 0);
    state->url_opener = opener;
    // The name holds quotes, a semicolon, spaces and a hash. The record must show one argument,
    // with the name percent-encoded (spaces as "+") and " 9390 kHz" appended.
    state->probable_stations = {EibiEntry{9'390'000, "\"; rm -rf ~ #", "0000-2400", "F", "Eu"}};
    // Set directly, without refresh_station_lists, so the assigned probable list stays as it is.
    state->frequency = 9'390'000;
    ui.frames(*state, 3); // the scroll areas settle to their content
    ASSERT_TRUE(ui.click("ℹ", *state));
    std::string recorded;
    // The opener runs apart from the click; this polls every 10 ms, up to 1000 times (about 10 s),
    // until the record appears.
    for (int i = 0; i < 1000 && recorded.empty(); ++i) {
        std::ifstream in(record);
        recorded.assign(std::istreambuf_iterator<char>(in), {});
        if (recorded.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(recorded, "1\nhttps://www.google.com/search?q=%22%3B+rm+-rf+~+%23+9390+kHz\n");
}

TEST_F(SchedulePanels, TheDownloadButtonGivesWayToTheBusyIndicator) {
    std::ifstream in(std::string(KORVANE_SOURCE_DIR) + "/tests/fixtures/sked-b25.csv", std::ios::binary);
    // The local server answers the download path with the fixture file's bytes.
    HttpServer server({{"/dx/sked-a26.csv", {200, std::string(std::istreambuf_iterator<char>(in), {})}}});
    state->side_tab = 2;
    ui.frame(*state);
    ASSERT_TRUE(ui.find("📥 Télécharger"));
    start_schedule_download(*state, server.url("/dx/sked-a26.csv"));
    std::vector<std::string> seen;
    // Draws up to 3000 frames, 10 ms apart. It records each new status message, skipping the idle
    // message and repeats, until it has three.
    for (int i = 0; i < 3000 && seen.size() < 3; ++i) {
        ui.frame(*state);
        const std::string &now = state->status_message;
        if (now != "Prêt (memories.db actif)" && (seen.empty() || seen.back() != now)) seen.push_back(now);
        if (seen.size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Téléchargement de la base EiBi (A26)...",
                                              "Importation dans SQLite (Transaction)...",
                                              "Succès ! 10060 stations enregistrées."}));
    // Even after the success message, the button stays replaced by the busy indicator.
    EXPECT_FALSE(ui.find("📥 Télécharger"));
    EXPECT_TRUE(ui.find("##download_busy"));
    // Lists are refreshed by the next search, not by the import.
    state->search_text = "Clube do Par";
    ASSERT_TRUE(ui.click("🔍", *state));
    ASSERT_FALSE(state->schedule_results.empty());
    EXPECT_EQ(state->schedule_results.front().station, "Rádio Clube do Pará");
    // A second start in the same run does nothing.
    start_schedule_download(*state, server.url("/dx/sked-a26.csv"));
    // The server saw only the first download's request.
    EXPECT_EQ(server.requests(), 1);
}

TEST(ProbableStationsClock, TheHeadingShowsTheFramesMinute) {
    // Hour and minute are zero-padded to two digits: {7, 5} gives "07:05".
    EXPECT_EQ(probable_stations_heading({7, 5}), "STATIONS PROBABLES (UTC 07:05)");
}

} // namespace
} // namespace korvane
