/*
 * Runs whole frames through a UI harness on fresh application state and checks what the frame
 * cycle does. It checks the central column width and the UTC clock conversion, and that top-bar
 * buttons and title-bar close buttons toggle their window flags. It checks that channels are
 * drained at the right pace: one status message per frame, but every waiting scope line. It also
 * draws every window over awkward states, where ImGui's own assertions catch unbalanced Begin/End
 * or Push/Pop calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "app/utc_time.hpp"
#include "gui/view/panels.hpp"
#include "imgui_internal.h"
#include "support/temp_dir.hpp"
#include "support/ui_harness.hpp"
#include "wiring/startup.hpp"

namespace korvane {
namespace {

using testing::TempWorkDir;
using testing::UiHarness;

// A record as build_app_state makes it, without the start-up loading (no files, no ports).
std::unique_ptr<AppState> fresh_state() { return std::make_unique<AppState>(); }

// ImGui keeps a closed window in its list, so a found window counts only if it was active in the
// last frame.
ImGuiWindow *shown_window(const char *title) {
    ImGuiWindow *window = ImGui::FindWindowByName(title);
    return window != nullptr && window->WasActive ? window : nullptr;
}

const char *const kWikiTitle = "Mini-Wiki - Guide d'Utilisation v14.53.0";

// Widths too small to hold a column give zero, not a negative width.
TEST(FrameCycle, ColumnsShareTheCentralWidth) {
    EXPECT_FLOAT_EQ(central_column_width(952.0f), 300.0f);
    EXPECT_FLOAT_EQ(central_column_width(1180.0f), 376.0f);
    EXPECT_FLOAT_EQ(central_column_width(10.0f), 0.0f);
}

// Only hours and minutes are kept, so 25 559 s (7 h 5 min 59 s) gives 07:05. Any time before 1970
// gives 00:00.
TEST(FrameCycle, UtcTimeFromTheClock) {
    struct Case {
        std::int64_t seconds;
        UtcTime expected;
    };
    const Case cases[] = {
        {7 * 3600 + 5 * 60 + 59, {7, 5}},
        {0, {0, 0}},
        {-1, {0, 0}}, // a clock before 1970
        {-86'400 * 365, {0, 0}},
        {1'797'465'599, {23, 59}}, // 2026-12-16 23:59:59
        {1'797'379'200, {0, 0}},   // 2026-12-16 00:00:00
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(utc_time_of(c.seconds), c.expected);
    }
}

// The flag changes on the click, but the window appears or disappears only in the frame drawn
// after it, hence the extra ui.frame before each shown_window check.
TEST(FrameCycle, TopBarButtonsToggleTheirWindows) {
    struct Case {
        const char *button;
        bool AppState::*flag;
        const char *title;
    };
    const Case cases[] = {
        {"Configuration COM", &AppState::show_comm_settings, "Paramètres de Communication"},
        {"Gérer les Mémoires", &AppState::show_memory_manager, "Gestionnaire des Mémoires SQL"},
        {"Réglages Gains", &AppState::show_levels, "Réglages Gains & Niveaux"},
        {"Import/Export CSV", &AppState::show_csv_manager, "Importateur / Exportateur CSV"},
        {"Mini-Wiki / Info", &AppState::show_wiki, kWikiTitle},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        UiHarness ui;
        auto state = fresh_state();
        ui.frames(*state, 2);
        // The lookup is limited to the top bar, because another panel may show a button with the
        // same label.
        ASSERT_TRUE(ui.click(c.button, *state, "##top_bar"));
        EXPECT_TRUE((*state).*c.flag);
        ui.frame(*state);
        EXPECT_NE(shown_window(c.title), nullptr);
        ASSERT_TRUE(ui.click(c.button, *state, "##top_bar"));
        EXPECT_FALSE((*state).*c.flag);
        ui.frame(*state);
        EXPECT_EQ(shown_window(c.title), nullptr);
    }
}

TEST(FrameCycle, TitleBarCloseButtonClearsTheFlag) {
    UiHarness ui;
    auto state = fresh_state();
    state->show_levels = true;
    state->show_wiki = true;
    ui.frames(*state, 3);
    ImGuiWindow *levels = shown_window("Réglages Gains & Niveaux");
    ASSERT_NE(levels, nullptr);
    // The close button sits at the right end of the title bar.
    const ImRect title = levels->TitleBarRect();
    // The close button is taken to be one frame padding in from the title bar's right end, then
    // half a font size further left, at the bar's vertical centre.
    const ImVec2 close(title.Max.x - ImGui::GetStyle().FramePadding.x - ImGui::GetFontSize() / 2.0f,
                       title.GetCenter().y);
    ui.click_at(close, *state);
    EXPECT_FALSE(state->show_levels);
    // Closing one window clears only its own flag; the wiki window opened with it stays open.
    EXPECT_TRUE(state->show_wiki);
}

TEST(FrameCycle, LevelsButtonOpensAndClosesTheLevelsWindow) {
    UiHarness ui;
    auto state = fresh_state();
    ui.frames(*state, 2);
    ASSERT_TRUE(ui.click("REGLAGES GAINS & PUISSANCE", *state));
    EXPECT_TRUE(state->show_levels);
    ASSERT_TRUE(ui.click("REGLAGES GAINS & PUISSANCE", *state));
    EXPECT_FALSE(state->show_levels);
}

// Two statuses are queued. Each frame takes one, and a frame with nothing waiting keeps the last
// message.
TEST(FrameCycle, TakesOneScheduleStatusPerFrame) {
    UiHarness ui;
    auto state = fresh_state();
    auto [sender, receiver] = make_channel<std::string>();
    state->schedule_status_receiver = std::move(receiver);
    sender.send("premier");
    sender.send("second");
    ui.frame(*state);
    EXPECT_EQ(state->status_message, "premier");
    ui.frame(*state);
    EXPECT_EQ(state->status_message, "second");
    ui.frame(*state);
    EXPECT_EQ(state->status_message, "second");
}

// All three lines go into the waterfall history within one frame, not one line per frame.
TEST(FrameCycle, TakesEveryWaitingScopeLineInTheReportStep) {
    UiHarness ui;
    auto state = fresh_state();
    auto [sender, receiver] = make_bounded_channel<ScopeLine>(scope_line_queue_capacity);
    state->scope_line_receiver = std::move(receiver);
    for (int i = 0; i < 3; ++i)
        sender.send(ScopeLine{14'049'000, 14'099'000, ScopeMode::Centre, false, {}});
    ui.frame(*state);
    EXPECT_EQ(state->scope.history.total(), 3u) << "each becomes a waterfall row before anything is drawn";
}

// Every window and panel drawn over states a user meets: ImGui asserts on unbalanced Begin/End and
// Push/Pop, so a clean run is the check.
TEST(FrameCycle, DrawsEveryWindowInManyStates) {
    struct Case {
        const char *name;
        void (*setup)(AppState &);
        ImVec2 display;
    };
    const Case cases[] = {
        {"fresh", [](AppState &) {}, ImVec2(1200, 800)},
        {"all windows",
         [](AppState &s) {
             // Every optional window open at once at a normal size.
             s.show_wiki = s.show_comm_settings = s.show_memory_manager = s.show_csv_manager = s.show_levels = true;
         },
         ImVec2(1200, 800)},
        {"connected",
         [](AppState &s) {
             s.connected = true;
             s.show_comm_settings = true;
         },
         ImVec2(950, 600)},
        {"many ports, long texts",
         [](AppState &s) {
             // A thousand ports with long labels fill the port combo well past the window's
             // height.
             for (int i = 0; i < 1000; ++i)
                 s.port_list.push_back({"/dev/ttyUSB" + std::to_string(i), "série — /dev/ttyUSB" + std::to_string(i)});
             s.status_message = std::string(2000, 'x');
             s.wiki_text = std::string(20000, 'w');
             s.show_wiki = s.show_comm_settings = true;
         },
         ImVec2(950, 600)},
        {"empty texts",
         [](AppState &s) {
             // Empty strings in a 200×100 display, smaller than the windows themselves.
             s.port_name.clear();
             s.wiki_text.clear();
             s.status_message.clear();
             s.show_wiki = s.show_comm_settings = true;
         },
         ImVec2(200, 100)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UiHarness ui(c.display);
        auto state = fresh_state();
        c.setup(*state);
        ui.frames(*state, 3);
        // Some labels must be recorded, so the frames really drew something rather than returning
        // early.
        EXPECT_FALSE(ui.labels().empty());
    }
}

} // namespace
} // namespace korvane
