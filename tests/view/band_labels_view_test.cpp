// The names on the band in headless frames: the schedule's stations on the air and the memories labelled
// above the spectrum, heard or not; a click on a label tunes it; the pointer lists who is near; the labels
// switch off; the survey and the broadcast bands' buttons.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "database/database.hpp"
#include "database/schedule_import.hpp"
#include "radio/scope_geometry.hpp"
#include "support/recording_radio.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_harness.hpp"

namespace korvane::testing {
namespace {

using ::testing::ElementsAre;

// The scope's edges, 200 kHz wide. Every line sent and every position computed in these tests uses
// them.
constexpr std::int64_t kLow = 5'900'000;
constexpr std::int64_t kHigh = 6'100'000;

class BandLabelsView : public ::testing::Test {
  protected:
    // Memories are loaded and the schedule imported first. Then 12 scope lines go through the
    // bounded channel with one frame after each, so every line is taken in before the next is
    // sent.
    BandLabelsView() {
        state.memory_list = init_and_load_memories(); // 5 960, 6 005 and 6 070 kHz among the seeds
        // Five rows. At the pinned 19:10 UTC, every row except Radio Slovakia (06:00–07:00) is on
        // the air, and two rows share 5 950 kHz.
        const std::string body = "5920;1800-2000;;EQA;HCJB Voice of Andes;D;CEu\n"
                                 "5950;0000-2400;;USA;WRMI Radio Miami Int.;E;NAm\n"
                                 "5950;1900-1930;;TWN;Radio Taiwan Int.;D;Eu\n"
                                 "5990;1800-2000;;ROU;Radio Romania Int.;F;Eu\n"
                                 "6005;0600-0700;;SVK;Radio Slovakia Int.;F;Eu\n";
        EXPECT_EQ(import_schedule_text(body), "Succès ! 5 stations enregistrées.");
        auto [sender, receiver] = make_bounded_channel<ScopeLine>(scope_line_queue_capacity);
        lines.emplace(std::move(sender));
        state.scope_line_receiver = std::move(receiver);
        state.last_local_change = Clock::now() - std::chrono::seconds(10);
        // Pinned so that which rows count as on the air does not depend on the clock.
        ui.pin_time(UtcTime{19, 10});
        // Carriers at 5 920 and 5 950 kHz; Radio Romania silent.
        for (int n = 0; n < 12; ++n) {
            // A flat floor of 40 with 90 at the bins for 5 920 and 5 950 kHz. Those two count as
            // heard, while 5 990 kHz stays at the floor and does not.
            ScopeLine line{kLow, kHigh, ScopeMode::Centre, false, {}};
            line.points.fill(40);
            for (const double hz : {5'920'000.0, 5'950'000.0})
                line.points[*scope_bin_of({kLow, kHigh}, hz)] = 90;
            lines->send(line);
            ui.frame(state);
        }
        // radio.frames() returns what was sent since its last call. Calling it here drops the
        // set-up's frames, so each test sees only its own.
        radio.frames();
    }
    // The label whose text starts so.
    std::optional<ui_items::Item> label(const std::string &start) const {
        for (const auto &text : ui.labels())
            if (text.starts_with(start)) return ui.find(text);
        return std::nullopt;
    }

    TempWorkDir dir;
    AppState state;
    // Declared after state, because its initializer takes state and members are built in
    // declaration order.
    RecordingRadio radio{state};
    // Optional because the sender is only created by make_bounded_channel in the constructor body.
    std::optional<ScopeLineSender> lines;
    UiHarness ui;
};

TEST_F(BandLabelsView, NamesTheStationsOnTheAirHeardOrNotAndTheMemoriesAboveTheTrace) {
    const auto hcjb = ui.find("● HCJB Voice of Andes D");
    ASSERT_TRUE(hcjb) << "heard: a filled dot";
    const auto romania = ui.find("○ Radio Romania Int. F");
    ASSERT_TRUE(romania) << "not heard: a hollow one";
    ASSERT_TRUE(ui.find("2 stations")) << "two on 5 950 kHz share one label";
    ASSERT_TRUE(label("★ The Mighty KBC"));
    ASSERT_TRUE(label("★ Radio Slovaquie"));
    ASSERT_TRUE(label("★ Channel 292"));
    // Its row runs 06:00–07:00, so at 19:10 it gets no label.
    EXPECT_FALSE(label("○ Radio Slovakia")) << "off the air at 19:10";
    // Above the spectrum, at their frequencies.
    const auto spectrum = ui.find("##spectrum");
    ASSERT_TRUE(spectrum);
    // The labels sit above the spectrum's top edge. scope_x_of maps 5 920 kHz across the
    // spectrum's width, and the heard label is centred on that point to within a pixel.
    EXPECT_LE(hcjb->rect.Max.y, spectrum->rect.Min.y);
    const double x = scope_x_of({kLow, kHigh}, 5'920'000.0, spectrum->rect.GetWidth());
    EXPECT_NEAR(hcjb->rect.GetCenter().x, spectrum->rect.Min.x + x, 1.0);
}

TEST_F(BandLabelsView, AClickOnALabelTunesItsStationInAmOrRecallsItsMemory) {
    ASSERT_TRUE(ui.click("● HCJB Voice of Andes D", state));
    EXPECT_EQ(state.frequency, 5'920'000u);
    EXPECT_EQ(state.mode, OperatingMode::Am);
    EXPECT_THAT(radio.frames(), ElementsAre(frame("05 00 00 92 05 00"), frame("06 02 01"), frame("1A 06 00 00")));
    // As the window does after input: a second frame, where the list of probable stations settles.
    ui.frames(state, 2);
    ASSERT_TRUE(ui.click("2 stations", state));
    EXPECT_EQ(state.frequency, 5'950'000u);
    // Switched to USB, so the recall can be seen to restore the memory's own AM.
    state.mode = OperatingMode::Usb;
    ui.frames(state, 2);
    const auto kbc = label("★ The Mighty KBC");
    ASSERT_TRUE(kbc);
    // click_at, because this label is found by its prefix rather than its full text.
    ui.click_at(kbc->rect.GetCenter(), state);
    EXPECT_EQ(state.frequency, 5'960'000u);
    EXPECT_EQ(state.mode, OperatingMode::Am) << "the memory's own mode";
    // Only what followed the previous call: three frames for the 5 950 kHz click, then four for
    // the memory recall.
    EXPECT_THAT(radio.frames(),
                ElementsAre(frame("05 00 00 95 05 00"), frame("06 02 01"), frame("1A 06 00 00"),
                            frame("05 00 00 96 05 00"), frame("06 02 01"), frame("1A 06 00 00"), frame("16 02 00")));
}

TEST_F(BandLabelsView, HoveringListsWhoIsNear) {
    // Over a label: its stations.
    ui.move_mouse(ui.find("2 stations")->rect.GetCenter(), state);
    EXPECT_TRUE(ui.find("WRMI Radio Miami Int."));
    EXPECT_TRUE(ui.find("Radio Taiwan Int."));
    // Over the spectrum, about 1 kHz above them: the frequency a click tunes and what lies within 2.5 kHz.
    const ImRect spectrum = ui.find("##spectrum")->rect;
    // Both stations on 5 950 kHz lie within 2.5 kHz of this point; HCJB, 31 kHz below, does not.
    const double x = scope_x_of({kLow, kHigh}, 5'951'000.0, spectrum.GetWidth());
    ui.move_mouse(ImVec2(spectrum.Min.x + static_cast<float>(x), spectrum.GetCenter().y), state);
    EXPECT_TRUE(label("05.95")) << "the pointer sits on a whole pixel: 5 950.9 kHz";
    EXPECT_TRUE(ui.find("WRMI Radio Miami Int."));
    EXPECT_TRUE(ui.find("Radio Taiwan Int."));
    EXPECT_FALSE(ui.find("HCJB Voice of Andes"));
    // Near a frequency of the schedule off the air: listed too.
    const double off_air = scope_x_of({kLow, kHigh}, 6'004'000.0, spectrum.GetWidth());
    ui.move_mouse(ImVec2(spectrum.Min.x + static_cast<float>(off_air), spectrum.GetCenter().y), state);
    EXPECT_TRUE(ui.find("Radio Slovakia Int."));
    EXPECT_TRUE(ui.find("Radio Slovaquie Internationale"));
}

TEST_F(BandLabelsView, OneSwitchHidesTheLabelsAndGivesTheirRoomBack) {
    // Recorded first, so the checks below can see the spectrum move up without labels and return
    // to the same place with them.
    const float spectrum_top = ui.find("##spectrum")->rect.Min.y;
    ASSERT_TRUE(ui.click("NOMS", state));
    ui.frame(state); // the area is laid out before its header's clicks
    EXPECT_FALSE(state.scope.settings.labels);
    EXPECT_FALSE(ui.find("2 stations"));
    EXPECT_FALSE(ui.find("##band_labels"));
    EXPECT_LT(ui.find("##spectrum")->rect.Min.y, spectrum_top);
    ASSERT_TRUE(ui.click("NOMS", state));
    ui.frame(state);
    EXPECT_TRUE(ui.find("2 stations"));
    EXPECT_EQ(ui.find("##spectrum")->rect.Min.y, spectrum_top);
    EXPECT_THAT(radio.frames(), ElementsAre()) << "the panel's own setting";
}

TEST_F(BandLabelsView, TheSurveyButtonTakesTheSurveyAndOpensItsWindow) {
    ASSERT_TRUE(ui.click("RELEVÉ", state));
    EXPECT_TRUE(state.show_band_survey);
    ASSERT_TRUE(state.band.survey.survey);
    // Four rows: the stations on the air at 19:10, with the two on 5 950 kHz listed separately.
    EXPECT_EQ(state.band.survey.survey->rows.size(), 4u);
    ui.frames(state, 2);
    EXPECT_TRUE(ui.find("Radio Romania Int.", "Relevé de bande"));
    ASSERT_TRUE(ui.click("Enregistrer", state, "Relevé de bande"));
    ui.frame(state);
    ASSERT_EQ(state.band.survey.past.size(), 1u);
    // Three were heard: HCJB and both 5 950 kHz stations had carriers, while Radio Romania stayed
    // at the floor.
    EXPECT_EQ(state.band.survey.past[0].heard, 3);
    // The saved survey is listed by its UTC time text.
    EXPECT_TRUE(ui.find(state.band.survey.past[0].taken_utc + " UTC", "Relevé de bande"));
}

TEST_F(BandLabelsView, ABroadcastBandsButtonShowsTheBandWholeAndLightsWhileItIs) {
    state.side_tab = 2;
    ui.frames(state, 2);
    ASSERT_TRUE(ui.click("49m", state));
    // The 49m button centres the scope on 6 050 kHz with a 250 kHz half span, so 5 800 to 6 300
    // kHz fills the scope.
    EXPECT_EQ(state.frequency, 6'050'000u);
    EXPECT_EQ(state.scope.settings.half_span_hz, 250'000u);
    EXPECT_TRUE(state.scope.band_view);
    // The first three frames repeat the pattern of a tune seen in the clicks above; the fourth
    // follows from the span change.
    EXPECT_THAT(radio.frames(), ElementsAre(frame("05 00 00 05 06 00"), frame("06 02 01"), frame("1A 06 00 00"),
                                            frame("27 15 00 00 00 25 00 00")));
}

} // namespace
} // namespace korvane::testing
