// The panel's exit hook with a live link: the radio is released and the port closed before the
// settings are written.

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/settings_catalogue.hpp"
#include "database/settings_store.hpp"
#include "link_harness.hpp"
#include "radio/connection.hpp"
#include "radio/push_to_talk.hpp"
#include "radio/radio_control.hpp"
#include "support/temp_dir.hpp"
#include "wiring/shutdown.hpp"
#include "wiring/startup.hpp"

namespace korvane::testing {
namespace {

// A panel connected to the virtual radio, which it has keyed.
class ExitPath : public ::testing::Test {
  protected:
    void SetUp() override {
        radio = start_radio();
        ASSERT_TRUE(radio);
        state = build_app_state();
        state->port_name = radio->port_path();
        connect_radio(*state);
        ASSERT_TRUE(state->connected);
        ASSERT_TRUE(wait_until([&] { return radio->state().scope.output; }, 3s));
        ptt_press(*state);
        ASSERT_TRUE(wait_until([&] { return radio->state().transmitting; }, 3s));
    }

    TempWorkDir dir;
    decltype(start_radio()) radio;
    std::unique_ptr<AppState> state;
};

TEST_F(ExitPath, ClosingThePanelWhileTransmittingReleasesTheRadioAndSaves) {

    save_all_settings(*state);
    // Nothing is left to the detached worker: by the time the hook returns the release is on the wire
    // and the port is closed (the radio's thread reads it on its own time).
    ASSERT_TRUE(state->link_done);
    EXPECT_TRUE(state->link_done->is_done());
    EXPECT_TRUE(wait_until([&] { return !radio->state().transmitting; }, 2s));
    EXPECT_FALSE(state->connected);
    const auto settings = load_settings();
    EXPECT_EQ(settings.size(), settings_key_count);
    EXPECT_EQ(settings.at("port_name"), radio->port_path());
}

TEST_F(ExitPath, ClosingThePanelWhileTransmittingAfterALongDragLeavesTheRadioUnkeyed) {

    // A power slider dragged to and fro: far more commands queued than fit into the exit's bound.
    for (int step = 0; step < 150; ++step)
        send_command(*state, cmd::SetRfPower{static_cast<std::uint8_t>(step % 256)});
    save_all_settings(*state);
    EXPECT_FALSE(state->connected);
    // The process may end as soon as the hook returns; the release must already be on the wire then, and
    // so must the end of the scope's stream, which the panel started when it connected. (The worker goes on
    // writing the drag; the radio's thread reads both on its own time.)
    EXPECT_TRUE(wait_until([&] { return !radio->state().transmitting && !radio->state().scope.output; }, 2s));
}

} // namespace
} // namespace korvane::testing
