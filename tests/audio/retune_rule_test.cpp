// The one rule for retuning on the panel's own behalf: only on a fresh reading that says the radio does not
// transmit, with nobody holding the transmitter and the radio quiet for a moment.

#include <functional>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "recordings/retune_rule.hpp"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

TEST(RetuneRule, OnlyAFreshQuietReadingWithNoHolderLetsTheRadioBeRetuned) {
    struct Case {
        const char *name;
        std::function<void(AppState &, Clock::time_point asked)> set;
        std::optional<std::string> blocker;
    };
    const auto fresh = [](AppState &s, Clock::time_point asked) { s.transmit_state_read = asked + 5ms; };
    const Case cases[] = {
        {"a fresh reading, quiet", fresh, std::nullopt},
        {"not connected",
         [&](AppState &s, Clock::time_point asked) {
             fresh(s, asked);
             s.connected = false;
         },
         "radio non connectée"},
        {"transmitting",
         [&](AppState &s, Clock::time_point asked) {
             fresh(s, asked);
             (void)s.transmitter.radio_says(true, s.transmitter.last_order(), asked + 5ms);
         },
         "émission en cours"},
        {"the space bar holds it",
         [&](AppState &s, Clock::time_point asked) {
             fresh(s, asked);
             s.space_keyed = true;
         },
         "émission en cours"},
        {"a sharing client holds it",
         [&](AppState &s, Clock::time_point asked) {
             fresh(s, asked);
             (void)s.transmitter.hold(client_holder(7), Clock::now());
         },
         "émission en cours"},
        // A microphone's PTT pressed since the last poll: only a reading taken after the question counts.
        {"the last reading is older than the question",
         [](AppState &s, Clock::time_point asked) { s.transmit_state_read = asked - 1ms; },
         "lecture de l'état d'émission"},
        {"no reading yet", [](AppState &, Clock::time_point) {}, "lecture de l'état d'émission"},
        // The CW keyer between two words: the radio reads as receiving, but was transmitting a moment ago.
        {"heard transmitting a moment ago",
         [&](AppState &s, Clock::time_point asked) {
             fresh(s, asked);
             s.last_seen_transmitting = Clock::now() - transmit_quiet_time / 4;
         },
         "émission à l'instant (manipulateur CW ?)"},
        {"heard transmitting long ago",
         [&](AppState &s, Clock::time_point asked) {
             fresh(s, asked);
             s.last_seen_transmitting = Clock::now() - 2 * transmit_quiet_time;
         },
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppState state;
        state.connected = true;
        const Clock::time_point asked = Clock::now() - 50ms;
        c.set(state, asked);
        EXPECT_EQ(retune_blocker(state, asked), c.blocker);
    }
}

} // namespace
} // namespace korvane::testing
