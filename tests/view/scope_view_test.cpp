// The scope's area in headless frames: clicks and the wheel tune, the header's controls call their actions,
// the waterfall's texture gets exactly one row per line, the area folds at small heights, and it says
// what is missing (an out-of-range line, a refused stream).

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "gui/view/frame_plan.hpp"
#include "gui/view/scope_colours.hpp"
#include "gui/view/scope_views.hpp"
#include "gui/view/waterfall_rows.hpp"
#include "link/link_harness.hpp"
#include "radio/connection.hpp"
#include "radio/reports.hpp"
#include "radio/scope_control.hpp"
#include "radio/scope_geometry.hpp"
#include "support/recording_radio.hpp"
#include "support/recording_texture.hpp"
#include "support/rendered.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_harness.hpp"

namespace korvane::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::int64_t kLow = 14'050'000;
constexpr std::int64_t kHigh = 14'100'000;

ScopeLine band_line(std::uint8_t noise = 30) {
    ScopeLine line{kLow, kHigh, ScopeMode::Centre, false, {}};
    line.points.fill(noise);
    return line;
}

// A connected record with a waterfall texture recorder, whose scope lines the test sends.
class ScopeView : public ::testing::Test {
  protected:
    explicit ScopeView(ImVec2 display = ImVec2(1200, 800)) : ui(display) {
        auto [sender, receiver] = make_bounded_channel<ScopeLine>(scope_line_queue_capacity);
        lines.emplace(std::move(sender));
        state.scope_line_receiver = std::move(receiver);
        state.last_local_change = Clock::now() - std::chrono::seconds(10);
        ui.frames(state, 2);
    }
    // One line, then the frame that shows it.
    void line_frame(const ScopeLine &line) {
        lines->send(line);
        ui.frame(state);
    }
    ImRect rect_of(const std::string &label) {
        const auto item = ui.find(label);
        EXPECT_TRUE(item) << label;
        return item ? item->rect : ImRect();
    }
    ImVec2 at(const std::string &plot, float fraction, float down = 0.5f) {
        const ImRect r = rect_of(plot);
        return ImVec2(r.Min.x + fraction * r.GetWidth(), r.Min.y + down * r.GetHeight());
    }
    bool says(const std::string &part) const {
        const auto all = ui.labels();
        return std::any_of(all.begin(), all.end(), [&](const auto &l) { return l.find(part) != std::string::npos; });
    }

    TempWorkDir dir;
    RecordingTexture texture;
    AppState state;
    RecordingRadio radio{state};
    std::optional<ScopeLineSender> lines;
    UiHarness ui;
};

TEST_F(ScopeView, AClickOnEitherPlotTunesToTheFrequencyUnderThePointerSnappedToTheStep) {
    line_frame(band_line());
    radio.frames();
    // The plots are 1120 pixels wide across 50 kHz: 44.64 Hz a pixel. The pointer sits on whole pixels.
    struct Case {
        const char *plot;
        float pixel;
        std::uint64_t step;
        std::uint64_t tuned;
        std::string sent;
    };
    const Case cases[] = {
        {"##spectrum", 224, 1000, 14'060'000, frame("05 00 00 06 14 00")},
        {"##waterfall", 560, 1000, 14'075'000, frame("05 00 50 07 14 00")},
        {"##spectrum", 0, 1000, 14'050'000, frame("05 00 00 05 14 00")},
        // The last pixel, 45 Hz under the upper edge, rounds up to it.
        {"##waterfall", 1119, 1000, 14'100'000, frame("05 00 00 10 14 00")},
        {"##waterfall", 373, 10, 14'066'650, frame("05 50 66 06 14 00")},
    };
    for (const auto &c : cases) {
        state.vfo_step = c.step;
        const ImRect plot = rect_of(c.plot);
        ui.click_at(ImVec2(plot.Min.x + c.pixel, plot.GetCenter().y), state);
        EXPECT_EQ(state.frequency, c.tuned) << c.plot << " at " << c.pixel;
        EXPECT_THAT(radio.frames(), ElementsAre(c.sent)) << c.plot << " at " << c.pixel;
    }
    EXPECT_EQ(rect_of("##spectrum").GetWidth(), 1120.0f) << "the cases assume this width";
}

TEST_F(ScopeView, ThePointerShowsWhatAClickTunesToAndAHandOnlyWhereAClickTunes) {
    // Before any line a click has nothing to place it by.
    ui.move_mouse(at("##spectrum", 0.2f), state);
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Arrow);
    EXPECT_FALSE(says(" MHz"));
    ui.click_at(at("##spectrum", 0.2f), state);
    EXPECT_EQ(state.frequency, 14'074'000u);

    line_frame(band_line());
    state.vfo_step = 1000;
    ui.move_mouse(at("##spectrum", 0.2f), state);
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
    EXPECT_TRUE(ui.find("14.060.000 MHz"));
    EXPECT_TRUE(state.scope.hovered);
    ui.move_mouse(at("##waterfall", 0.5f), state);
    EXPECT_TRUE(ui.find("14.075.000 MHz"));
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);

    // Over the header, away from its buttons, and over a greyed button: nothing to click.
    const ImRect scope_on = rect_of("SCOPE");
    ui.move_mouse(ImVec2(scope_on.Min.x - 4.0f, scope_on.GetCenter().y), state);
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Arrow);
    EXPECT_FALSE(state.scope.hovered);
    EXPECT_FALSE(says(" MHz"));
    state.scope.settings.mode = ScopeMode::Fixed;
    ui.move_mouse(ui.find_exact("‹##span_narrower")->rect.GetCenter(), state);
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Arrow);
}

TEST_F(ScopeView, TheWheelOverTheScopeTunesByTheStep) {
    line_frame(band_line());
    state.vfo_step = 100;
    radio.frames();
    ui.move_mouse(at("##waterfall", 0.7f), state);
    ui.wheel(1.0f, state);
    EXPECT_EQ(state.frequency, 14'074'100u);
    ui.move_mouse(at("##spectrum", 0.3f), state);
    ui.wheel(-1.0f, state);
    ui.wheel(-1.0f, state);
    EXPECT_EQ(state.frequency, 14'073'900u);
    EXPECT_THAT(radio.frames(),
                ElementsAre(frame("05 00 41 07 14 00"), frame("05 00 40 07 14 00"), frame("05 00 39 07 14 00")));
    // Outside the plots the wheel leaves the frequency alone.
    const ImRect header = rect_of("RAPIDE");
    ui.move_mouse(ImVec2(header.Max.x + 2.0f, header.GetCenter().y), state);
    ui.wheel(1.0f, state);
    EXPECT_EQ(state.frequency, 14'073'900u);
}

TEST_F(ScopeView, EachHeaderControlCallsItsAction) {
    struct Case {
        const char *label; // the whole label: the steppers' arrows show the same text
        bool (*done)(const ScopeSettings &);
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"SCOPE##scope_on", [](const ScopeSettings &s) { return !s.enabled; }, {frame("27 11 00")}},
        {"SCOPE##scope_on",
         [](const ScopeSettings &s) { return s.enabled; },
         {frame("27 14 00 00"), frame("27 15 00 00 50 02 00 00"), frame("27 19 00 00 00 00"), frame("27 1A 00 00"),
          frame("27 17 00 00"), frame("27 10 01"), frame("27 11 01")}},
        {"FIXE##scope_fixed",
         [](const ScopeSettings &s) { return s.mode == ScopeMode::Fixed; },
         {frame("27 14 00 01")}},
        // The span applies in centre mode only: greyed in fixed mode.
        {"‹##span_narrower", [](const ScopeSettings &s) { return s.half_span_hz == 25'000; }, {}},
        {"CENTRE##scope_centre",
         [](const ScopeSettings &s) { return s.mode == ScopeMode::Centre; },
         {frame("27 14 00 00"), frame("27 15 00 00 50 02 00 00")}},
        {"‹##span_narrower",
         [](const ScopeSettings &s) { return s.half_span_hz == 10'000; },
         {frame("27 15 00 00 00 01 00 00")}},
        {"›##span_wider",
         [](const ScopeSettings &s) { return s.half_span_hz == 25'000; },
         {frame("27 15 00 00 50 02 00 00")}},
        {"‹##ref_down", [](const ScopeSettings &s) { return s.ref_half_db == -1; }, {frame("27 19 00 00 50 01")}},
        {"›##ref_up", [](const ScopeSettings &s) { return s.ref_half_db == 0; }, {frame("27 19 00 00 00 00")}},
        {"MOYEN##scope_mid", [](const ScopeSettings &s) { return s.speed == ScopeSpeed::Mid; }, {frame("27 1A 00 01")}},
        {"LENT##scope_slow",
         [](const ScopeSettings &s) { return s.speed == ScopeSpeed::Slow; },
         {frame("27 1A 00 02")}},
        {"RAPIDE##scope_fast",
         [](const ScopeSettings &s) { return s.speed == ScopeSpeed::Fast; },
         {frame("27 1A 00 00")}},
        {"FIGER##scope_hold", [](const ScopeSettings &s) { return s.hold; }, {frame("27 17 00 01")}},
        {"GRIS##scope_grey", [](const ScopeSettings &s) { return s.colour_map == ScopeColourMap::Grey; }, {}},
        {"COULEUR##scope_classic", [](const ScopeSettings &s) { return s.colour_map == ScopeColourMap::Classic; }, {}},
        {"AUTO##scope_auto_levels", [](const ScopeSettings &s) { return !s.auto_levels; }, {}},
        {"AUTO##scope_auto_levels", [](const ScopeSettings &s) { return s.auto_levels; }, {}},
    };
    radio.frames();
    for (const auto &c : cases) {
        ASSERT_TRUE(ui.click_exact(c.label, state)) << c.label;
        EXPECT_TRUE(c.done(state.scope.settings)) << c.label;
        EXPECT_EQ(radio.frames(), c.sent) << c.label;
    }
}

TEST_F(ScopeView, DraggingALevelHandleSetsTheLevelsByHandFromWhereTheAutomaticOnesStood) {
    for (int i = 0; i < 20; ++i)
        line_frame(band_line(40));
    const ScopeLevels automatic = scope_levels(state.scope);
    const auto ceiling = ui.find_exact("##scope_ceiling");
    ASSERT_TRUE(ceiling);
    const ImRect bar = ceiling->rect;
    // Press on the ceiling's handle and drag it 20 pixels up.
    ui.move_mouse(bar.GetCenter(), state);
    ui.io().MouseDown[0] = true;
    ui.frame(state);
    ui.move_mouse(ImVec2(bar.GetCenter().x, bar.GetCenter().y - 20.0f), state);
    ui.io().MouseDown[0] = false;
    ui.frame(state);
    EXPECT_FALSE(state.scope.settings.auto_levels);
    EXPECT_EQ(state.scope.settings.floor, automatic.floor);
    EXPECT_GT(state.scope.settings.ceiling, automatic.ceiling);
    EXPECT_THAT(radio.frames(), IsEmpty()) << "the levels are the panel's own";
}

TEST_F(ScopeView, EachLineUpdatesExactlyOneRowWhichCombinesTheSweepsChosenAndKeepsAShortSignal) {
    ASSERT_EQ(texture.fills.size(), 1u) << "made once, empty, before any line";
    const int rows = texture.fills.back().height;
    EXPECT_EQ(rows, static_cast<int>(rect_of("##waterfall").GetHeight()));
    EXPECT_EQ(state.scope.settings.sweeps_per_row, 1) << "one sweep a row by default, as on the radio's screen";
    for (const int per_row : {1, 4, 12}) {
        SCOPED_TRACE(per_row);
        const std::string choice = "×" + std::to_string(per_row) + "##sweeps_" + std::to_string(per_row);
        ASSERT_TRUE(ui.click_exact(choice, state));
        EXPECT_EQ(state.scope.settings.sweeps_per_row, per_row);
        const auto fills = texture.fills.size();
        // The next line starts a row: a single-line signal at point 100 in it, then quiet lines. Every update of
        // that row still shows it, and it leaves with the row.
        while (state.scope.history.total() % static_cast<std::uint64_t>(per_row) != 0)
            line_frame(band_line());
        const std::uint64_t first = state.scope.history.total();
        ScopeLine spike = band_line();
        spike.points[100] = 150;
        for (int n = 0; n < 3 * per_row; ++n) {
            const auto updates = texture.rows.size();
            line_frame(n == 0 ? spike : band_line());
            ASSERT_EQ(texture.rows.size(), updates + 1) << "line " << n;
            const auto &update = texture.rows.back();
            const bool spike_row = n < per_row;
            EXPECT_EQ(update.texels[100] != update.texels[99], spike_row) << "line " << n;
            // k lines to a row, the newest row one above the last in the ring, and the drawing starts there.
            const std::uint64_t group = (first + static_cast<std::uint64_t>(n)) / static_cast<std::uint64_t>(per_row);
            EXPECT_EQ(update.row, rows - 1 - static_cast<int>(group % static_cast<std::uint64_t>(rows)))
                << "line " << n;
        }
        EXPECT_EQ(texture.fills.size(), fills) << "the history is never uploaded again";
    }

    // Two lines between frames: two updates.
    const auto updates = texture.rows.size();
    lines->send(band_line());
    lines->send(band_line());
    ui.frame(state);
    EXPECT_EQ(texture.rows.size(), updates + 2);

    // A taller area makes the texture again from the history; then one row per line again.
    const auto fills = texture.fills.size();
    ui.io().DisplaySize = ImVec2(1200, 900);
    ui.frames(state, 2);
    ASSERT_EQ(texture.fills.size(), fills + 1);
    EXPECT_EQ(texture.fills.back().height, static_cast<int>(rect_of("##waterfall").GetHeight()));
    EXPECT_GT(texture.fills.back().height, rows);
    const auto before = texture.rows.size();
    line_frame(band_line());
    EXPECT_EQ(texture.rows.size(), before + 1);
    EXPECT_EQ(texture.fills.size(), fills + 1);
}

// A retune in centre mode, or a new span, moves the band under the rows: the rows drawn before move with
// it, so a trace stays under its own frequency, where a click on it tunes.
TEST(WaterfallRowsAxis, TheRowsAlreadyDrawnMoveWithTheBand) {
    constexpr int rows = 100;
    constexpr std::size_t spike = 100;
    const ScopeEdges before{kLow, kHigh};
    // The spike's point covers these frequencies; where it stands after the move is computed from them.
    const double spike_middle = scope_bin_frequency(before, spike) + scope_bin_width_hz(before) / 2;
    struct Case {
        const char *name;
        std::int64_t low;
        std::int64_t high;
        bool moved;
    };
    const Case cases[] = {
        {"the same edges", kLow, kHigh, false},
        {"up by less than half a point: nothing moves", kLow + 40, kHigh + 40, false},
        {"up by 2 kHz (19 points)", kLow + 2000, kHigh + 2000, true},
        {"down by 2 kHz", kLow - 2000, kHigh - 2000, true},
        {"a span twice as wide", kLow - 25000, kHigh + 25000, true},
        {"a span half as wide", kLow, kLow + 25000, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testing::RecordingTexture texture;
        ScopeState scope;
        WaterfallRows waterfall;
        const ScopeLevels levels{20, 120};
        ScopeLine first = band_line(40);
        first.points[spike] = 150;
        // One whole row of lines with the spike, then a line at the new edges, which starts the next row.
        scope.settings.sweeps_per_row = 4;
        for (int n = 0; n < scope.settings.sweeps_per_row; ++n)
            scope.history.push(first);
        waterfall.follow(scope, levels, rows, texture);
        ASSERT_EQ(texture.fills.size(), 1u);
        ScopeLine after = band_line(40);
        after.low_hz = c.low;
        after.high_hz = c.high;
        scope.history.push(after);
        waterfall.follow(scope, levels, rows, texture);
        EXPECT_EQ(texture.fills.size(), c.moved ? 2u : 1u);
        EXPECT_EQ(texture.rows.size(), c.moved ? 0u : 1u) << "painted whole, or one row";
        if (!c.moved) continue;

        // The spike's row is the one below the newest (drawn at the top), at the spike's frequency.
        const auto &texels = texture.fills.back().texels;
        const int spike_row = (waterfall.top_row() + 1) % rows;
        const ImU32 *row = &texels[static_cast<std::size_t>(spike_row) * 475];
        const ScopeEdges edges{c.low, c.high};
        const auto expected = scope_bin_of(edges, spike_middle);
        ASSERT_TRUE(expected);
        const ImU32 quiet = row[*expected >= 20 ? *expected - 20 : *expected + 20];
        EXPECT_NE(row[*expected], quiet) << "the spike at point " << *expected;
        for (std::size_t i = 0; i < 475; ++i) {
            const bool lit = row[i] != quiet && row[i] != waterfall_empty_colour;
            const bool near = std::abs(static_cast<long>(i) - static_cast<long>(*expected)) <= 1;
            EXPECT_TRUE(!lit || near) << "point " << i << " lit";
        }
        // What the old edges did not cover is empty, not quiet band.
        const double heard_low = static_cast<double>(kLow);
        const double heard_high = static_cast<double>(kHigh);
        for (std::size_t i : {std::size_t{0}, std::size_t{474}}) {
            const double middle = scope_bin_frequency(edges, i) + scope_bin_width_hz(edges) / 2;
            const bool heard = middle >= heard_low && middle < heard_high;
            EXPECT_EQ(row[i] == waterfall_empty_colour, !heard) << "point " << i;
        }
    }
}

TEST_F(ScopeView, TheRowsAlreadyDrawnAreRepaintedOnlyWhenTheUserChangesTheirColours) {
    line_frame(band_line());
    struct Case {
        const char *name;
        void (*change)(AppState &);
        bool repainted;
    };
    const Case cases[] = {
        {"automatic levels follow the band", [](AppState &s) { s.scope.auto_levels.noise += 9.0f; }, false},
        {"grey map", [](AppState &s) { set_scope_colour_map(s, ScopeColourMap::Grey); }, true},
        {"levels by hand", [](AppState &s) { set_scope_auto_levels(s, false); }, true},
        {"a floor by hand", [](AppState &s) { set_scope_floor(s, 50); }, true},
        {"nothing", [](AppState &) {}, false},
    };
    for (const auto &c : cases) {
        const auto fills = texture.fills.size();
        c.change(state);
        ui.frame(state);
        EXPECT_EQ(texture.fills.size() > fills, c.repainted) << c.name;
    }
    // Grey from a floor of 50 (-55 dB) up: the quiet band's rows are black.
    EXPECT_EQ(texture.fills.back().texels[static_cast<std::size_t>((texture.fills.back().height - 1) * 475)],
              colour_map_at(ScopeColourMap::Grey, 0.0f));
}

TEST(ScopeColours, FollowTheAutomaticLevelsIn2dBSteps) {
    struct Case {
        ScopeLevels shown;
        ScopeLevels automatic;
        ScopeLevels kept;
    };
    const Case cases[] = {
        {{30, 110}, {30, 110}, {30, 110}}, {{30, 110}, {33, 107}, {30, 110}}, {{30, 110}, {34, 110}, {34, 110}},
        {{30, 110}, {30, 106}, {30, 106}}, {{30, 110}, {27, 113}, {30, 110}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(steady_levels(c.shown, c.automatic), c.kept)
            << int{c.automatic.floor} << " " << int{c.automatic.ceiling};
    // The maps run from their floor colour to their ceiling colour.
    const ScopePalette grey = scope_palette(ScopeColourMap::Grey, {40, 120});
    EXPECT_EQ(grey[0], rgb(0, 0, 0));
    EXPECT_EQ(grey[40], rgb(0, 0, 0));
    EXPECT_EQ(grey[80], rgb(128, 128, 128));
    EXPECT_EQ(grey[120], rgb(255, 255, 255));
    EXPECT_EQ(grey[160], rgb(255, 255, 255));
    EXPECT_EQ(scope_palette(ScopeColourMap::Classic, {40, 120})[160], colour_map_at(ScopeColourMap::Classic, 1.0f));
}

TEST_F(ScopeView, AnOutOfRangeLineIsEmptyNotTheLineBefore) {
    set_waterfall_sweeps_per_row(state, 4); // the out-of-range line starts a row of its own
    const int per_row = 4;
    for (int n = 0; n < per_row; ++n)
        line_frame(band_line(60));
    // Low in the spectrum, away from the passband and the grid: under the trace.
    const ImVec2 point = at("##spectrum", 0.1f, 0.95f);
    EXPECT_NE(screen_colour(point, 0), kSpectrumBackground);

    ScopeLine gone = band_line();
    gone.out_of_range = true;
    gone.points.fill(0);
    line_frame(gone);
    EXPECT_EQ(screen_colour(point, 0), kSpectrumBackground);
    EXPECT_TRUE(says("Hors plage"));
    // It begins a row of its own, which shows nothing.
    const auto &row = texture.rows.back().texels;
    EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](ImU32 c) { return c == waterfall_empty_colour; }));
    // Back in range, the spectrum shows the band again.
    line_frame(band_line(60));
    EXPECT_NE(screen_colour(point, 0), kSpectrumBackground);
    EXPECT_FALSE(says("Hors plage"));
}

TEST_F(ScopeView, TheAreaSaysWhyItShowsNoBand) {
    struct Case {
        const char *name;
        void (*set)(AppState &);
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"waiting for the stream", [](AppState &) {}, {"En attente des données du scope"}},
        {"offline", [](AppState &s) { s.connected = false; }, {"Connectez le transceiver pour voir la bande."}},
        {"refused",
         [](AppState &s) {
             auto [sender, receiver] = make_channel<RadioReport>();
             s.report_receiver = std::move(receiver);
             sender.send(report::ScopeRefused{ScopeRefusal::StreamOutput});
         },
         {"Le transceiver refuse le flux du scope", "« CI-V USB Port » = « Unlink from [REMOTE] »",
          "« CI-V USB Baud Rate » = « 115200 »"}},
        {"switched off", [](AppState &s) { set_scope_enabled(s, false); }, {"Scope arrêté"}},
    };
    for (const auto &c : cases) {
        c.set(state);
        ui.frame(state);
        for (const auto &text : c.said)
            EXPECT_TRUE(says(text)) << c.name << ": " << text;
    }
    EXPECT_FALSE(says("En attente des données du scope"));
}

// Smaller windows: the area shrinks, then folds to its header; nothing above it moves.
TEST(ScopeArea, FoldsToItsHeaderBelowAUsefulHeightAndDrawsLinesOnlyWhenShown) {
    TempWorkDir dir;
    struct Case {
        ImVec2 display;
        bool shown;
    };
    const Case cases[] = {{{1200, 800}, true}, {{950, 720}, true}, {{950, 660}, false}, {{950, 600}, false}};
    std::optional<float> area_top;
    for (const auto &c : cases) {
        AppState state;
        auto [sender, receiver] = make_bounded_channel<ScopeLine>(scope_line_queue_capacity);
        state.scope_line_receiver = std::move(receiver);
        UiHarness ui(c.display);
        ui.frames(state, 2);
        const auto header = ui.find("SCOPE");
        ASSERT_TRUE(header) << c.display.y;
        EXPECT_EQ(ui.find("##waterfall").has_value(), c.shown) << c.display.y;
        EXPECT_EQ(state.scope.shown, c.shown) << c.display.y;
        // Above the status line, and under the columns wherever its bottom lies.
        const auto area = ui.find("##scope");
        ASSERT_TRUE(area);
        EXPECT_LE(area->rect.Max.y, c.display.y - 24.0f) << c.display.y;
        if (area_top) {
            EXPECT_EQ(area->rect.Min.y, *area_top) << c.display.y;
        }
        area_top = area->rect.Min.y;
        // A line wakes a frame only while the spectrum and the waterfall show.
        sender.send(band_line());
        EXPECT_EQ(frames_for(state, Wake{.reports = true}), c.shown ? 1 : 0) << c.display.y;
        EXPECT_EQ(state.scope.history.total(), 1u);
    }
}

// Over a busy broadcast band the probable stations run to dozens of rows: their list scrolls in less
// height so the spectrum and the waterfall keep their room at the usual window size, beside the schedule tab
// at its full height; a short list keeps
// its own height, and a tall window its usual 280 points.
TEST(ScopeArea, ALongListOfProbableStationsGivesWayToTheScope) {
    TempWorkDir dir;
    struct Case {
        ImVec2 display;
        std::size_t stations;
        float list_height; // 0: shorter than the usual height, longer than three rows
    };
    const Case cases[] = {{{1200, 800}, 40, 0.0f}, {{1200, 800}, 1, 28.0f}, {{1400, 1100}, 40, 280.0f}};
    for (const auto &c : cases) {
        AppState state;
        state.frequency = state.frequency_a = 6'050'000;
        for (std::size_t i = 0; i < c.stations; ++i)
            state.probable_stations.push_back(
                EibiEntry{6'050'000, "Station " + std::to_string(i), "0000-2400", "E", "Eu"});
        UiHarness ui(c.display);
        ui.frames(state, 3);
        const auto list = ui.find("##probable_scroll");
        const auto area = ui.find("##scope");
        ASSERT_TRUE(list && area) << c.display.y << " " << c.stations;
        EXPECT_TRUE(state.scope.shown) << c.display.y << " " << c.stations;
        EXPECT_LT(list->rect.Max.y, area->rect.Min.y);
        const float height = list->rect.GetHeight();
        if (c.list_height > 0.0f) {
            EXPECT_FLOAT_EQ(height, c.list_height) << c.display.y << " " << c.stations;
        } else {
            EXPECT_LT(height, 280.0f);
            EXPECT_GE(height, 3.0f * 28.0f);
        }
    }
}

// On the wire: the panel connected to the virtual radio over a pseudo-terminal, drawn headless. A click
// on the waterfall where the radio's CW beacon shows tunes the radio there with one 05 frame.
TEST(ScopeOnTheWire, AClickOnTheWaterfallTunesTheRadioToTheSignalThere) {
    TempWorkDir dir;
    auto radio = start_radio();
    ASSERT_TRUE(radio);
    RecordingTexture texture;
    AppState state;
    state.port_name = radio->port_path();
    state.last_local_change = Clock::now() - std::chrono::seconds(10);
    connect_radio(state);
    ASSERT_TRUE(state.connected);
    UiHarness ui;
    const auto frames_until = [&](auto condition) {
        return wait_until(
            [&] {
                ui.frame(state);
                return condition();
            },
            std::chrono::milliseconds(4000));
    };
    ASSERT_TRUE(frames_until([&] { return state.scope.history.total() >= 3; }));
    EXPECT_GE(texture.rows.size(), 1u) << "the lines reached the waterfall";

    // The beacon at 14.060 MHz, placed by the newest line's own edges (centred on the filter, not on the
    // carrier), on the pixel that holds it.
    const ScopeEdges edges = edges_of(*state.scope.history.latest());
    const auto waterfall = ui.find("##waterfall");
    ASSERT_TRUE(waterfall);
    const double width = waterfall->rect.GetWidth();
    const float x = std::floor(waterfall->rect.Min.x + static_cast<float>(scope_x_of(edges, 14'060'000.0, width)));
    const auto expected = scope_click_frequency(edges, x - waterfall->rect.Min.x, width, state.vfo_step);
    EXPECT_NEAR(static_cast<double>(expected), 14'060'000.0, scope_bin_width_hz(edges) / 2.0);
    const auto mark = radio->received().size();
    ui.click_at(ImVec2(x, waterfall->rect.GetCenter().y), state);
    EXPECT_EQ(state.frequency, expected);

    Bytes five{0xFE, 0xFE, 0x94, 0xE0, 0x05};
    const auto field = encode_frequency(expected);
    five.insert(five.end(), field.begin(), field.end());
    five.push_back(0xFD);
    ASSERT_TRUE(wait_until([&] { return radio->state().active().frequency == expected; }, 2000ms));
    const auto sent = radio->received_since(mark);
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [&](const auto &r) { return r.bytes == five; }), 1);
    end_link_and_wait(state, 2000ms);
}

} // namespace
} // namespace korvane::testing
