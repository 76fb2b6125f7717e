// A broadcast band shown whole on the scope: its centre tuned in AM, the span that covers it, and the user's
// own scope mode and span kept aside until the dial leaves the band or the user sets one by hand.

#include <chrono>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/settings_catalogue.hpp"
#include "radio/broadcast_bands.hpp"
#include "radio/scope_control.hpp"
#include "radio/tuning.hpp"
#include "support/recording_radio.hpp"
#include "support/temp_dir.hpp"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An unknown label throws, so a mistyped band fails the test instead of reading a wrong band.
const BroadcastBand &band(std::string_view label) {
    for (const BroadcastBand &b : broadcast_bands)
        if (b.label == label) return b;
    throw std::invalid_argument(std::string(label));
}

// A key missing from the settings yields "?", which never equals an expected value.
std::string saved(const AppState &state, const std::string &key) {
    for (const auto &[k, v] : settings_pairs(state))
        if (k == key) return v;
    return "?";
}

TEST(BroadcastBands, TheNarrowestSpanThatShowsTheWholeBand) {
    struct Case {
        const char *label;
        std::uint64_t centre;
        std::uint32_t half_span;
    };
    // For example, 75m fits within ±50 kHz of 3 950 kHz. 19m needs ±500 kHz around 15 450 kHz.
    const Case cases[] = {{"90m", 3'300'000, 100'000},  {"75m", 3'950'000, 50'000},  {"49m", 6'050'000, 250'000},
                          {"41m", 7'325'000, 250'000},  {"31m", 9'650'000, 250'000}, {"25m", 11'850'000, 250'000},
                          {"19m", 15'450'000, 500'000}, {"13m", 21'650'000, 250'000}};
    for (const Case &c : cases) {
        const BroadcastBand &b = band(c.label);
        EXPECT_EQ(b.centre_hz(), c.centre) << c.label;
        EXPECT_EQ(band_half_span(b), c.half_span) << c.label;
        // The span must reach both band edges: centre minus half-span at or below from_hz, centre
        // plus half-span at or above to_hz.
        EXPECT_LE(c.centre - c.half_span, b.from_hz) << c.label;
        EXPECT_GE(c.centre + c.half_span, b.to_hz) << c.label;
    }
}

class BroadcastBandView : public ::testing::Test {
  protected:
    // The last local change is set ten seconds back, so the fixture starts past the hold-off after
    // a local change.
    BroadcastBandView() { state.last_local_change = Clock::now() - 10s; }
    TempWorkDir dir; // tuning refreshes the station lists, which read memories.db here
    AppState state;
    RecordingRadio radio{state};
};

TEST_F(BroadcastBandView, TunesTheCentreInAmAndShowsTheBandWithoutMakingItsSpanTheUsers) {
    // The user's own span, expected back on leaving the band.
    state.scope.settings.half_span_hz = 25'000;
    show_broadcast_band(state, band("49m"));
    EXPECT_EQ(state.frequency, 6'050'000u);
    EXPECT_EQ(state.mode, OperatingMode::Am);
    EXPECT_EQ(state.scope.settings.half_span_hz, 250'000u);
    EXPECT_EQ(state.scope.settings.mode, ScopeMode::Centre);
    // These four frames, in this order.
    EXPECT_THAT(radio.frames(), ElementsAre(frame("05 00 00 05 06 00"), frame("06 02 01"), frame("1A 06 00 00"),
                                            frame("27 15 00 00 00 25 00 00")));
    EXPECT_EQ(shown_broadcast_band(state)->label, "49m");
    // What is saved is the user's own span.
    EXPECT_EQ(saved(state, "scope_half_span"), "25000");
    // Tuning within the band keeps it shown.
    set_frequency(state, 6'180'000);
    follow_broadcast_band(state);
    EXPECT_TRUE(shown_broadcast_band(state));
    // This drains the frames, so the check below sees only what leaving the band sends.
    radio.frames();
    // Leaving the band brings the user's span back, on the radio too.
    set_frequency(state, 7'100'000);
    // 7 100 kHz lies outside 49m, so the band view ends and 25 000 is restored.
    follow_broadcast_band(state);
    EXPECT_FALSE(shown_broadcast_band(state));
    EXPECT_EQ(state.scope.settings.half_span_hz, 25'000u);
    EXPECT_THAT(radio.frames(), ElementsAre(frame("05 00 00 10 07 00"), frame("27 15 00 00 50 02 00 00")));
}

TEST_F(BroadcastBandView, FromFixedModeAndFromBandToBandTheUsersOwnAreKept) {
    // The user's mode is Fixed. Showing a band has to switch to Centre, which adds a frame.
    set_scope_mode(state, ScopeMode::Fixed);
    state.scope.settings.half_span_hz = 10'000;
    radio.frames();
    show_broadcast_band(state, band("31m"));
    EXPECT_THAT(radio.frames(), ElementsAre(frame("05 00 00 65 09 00"), frame("06 02 01"), frame("1A 06 00 00"),
                                            frame("27 14 00 00"), frame("27 15 00 00 00 25 00 00")));
    // Going straight from 31m to 19m must not take 31m's span as the user's own.
    show_broadcast_band(state, band("19m"));
    EXPECT_EQ(state.scope.settings.half_span_hz, 500'000u);
    EXPECT_EQ(saved(state, "scope_mode"), "FIX");
    EXPECT_EQ(saved(state, "scope_half_span"), "10000");
    radio.frames();
    // 14 074 kHz is outside 19m, so both Fixed mode and the 10 kHz half-span return.
    set_frequency(state, 14'074'000);
    follow_broadcast_band(state);
    EXPECT_EQ(state.scope.settings.mode, ScopeMode::Fixed);
    EXPECT_EQ(state.scope.settings.half_span_hz, 10'000u);
    EXPECT_THAT(radio.frames(), ElementsAre(frame("05 00 40 07 14 00"), frame("27 14 00 01")));
}

TEST_F(BroadcastBandView, ASpanOrAModeSetByHandOrByTheRadioBecomesTheUsers) {
    struct Case {
        const char *name;
        void (*act)(AppState &);
        std::string span_saved;
    };
    // Each action ends the band view. The span in force at that moment becomes the user's: 100 000
    // set by hand, 49m's 250 000 kept when the mode is set, or 100 000 read from a 5 950–6 150 kHz
    // line.
    const Case cases[] = {
        {"a span by hand", [](AppState &s) { set_scope_half_span(s, 100'000); }, "100000"},
        {"centre mode by hand", [](AppState &s) { set_scope_mode(s, ScopeMode::Centre); }, "250000"},
        {"the radio's own span",
         [](AppState &s) {
             // The scope line is delivered through a fresh bounded channel, the way the radio's
             // lines arrive.
             auto [sender, receiver] = make_bounded_channel<ScopeLine>(scope_line_queue_capacity);
             s.scope_line_receiver = std::move(receiver);
             s.last_local_change = Clock::now() - 10s; // past the hold-off
             ScopeLine line{5'950'000, 6'150'000, ScopeMode::Centre, false, {}};
             sender.send(line);
             take_scope_lines(s);
         },
         "100000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same user span, with no band view left over from the case
        // before.
        state.scope.settings.half_span_hz = 25'000;
        state.scope.band_view.reset();
        show_broadcast_band(state, band("49m"));
        c.act(state);
        EXPECT_FALSE(state.scope.band_view);
        EXPECT_EQ(saved(state, "scope_half_span"), c.span_saved);
        // Leaving the band changes nothing any more.
        radio.frames();
        set_frequency(state, 7'100'000);
        follow_broadcast_band(state);
        // Only the frequency frame is sent. No span is restored once the band view has ended.
        EXPECT_THAT(radio.frames(), ElementsAre(frame("05 00 00 10 07 00")));
    }
}

} // namespace
} // namespace korvane::testing
