// The sharing rows of the communication settings window, and the frame cycle carrying out what a
// client of the server asks.

#include <memory>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "share/sharing.hpp"
#include "share/tcp_client.hpp"
#include "support/ui_harness.hpp"

namespace korvane::testing {
namespace {

constexpr const char *kShareBox = "Partager la radio (serveur rigctl)";

std::uint16_t unused_port() {
    // Bind to 0 to learn a free port, then give it back for the panel to take.
    auto [sender, receiver] = make_channel<ShareRequest>();
    auto probe = RigServer::start({.port = 0}, {}, std::move(sender), nullptr);
    return probe ? (*probe)->port() : 4532;
}

TEST(SharingRows, TheBoxStartsAndStopsTheServerAndTheFramesServeItsClients) {
    UiHarness ui;
    AppState state;
    state.show_comm_settings = true;
    state.rig_server_port = unused_port();
    ui.frame(state);
    ASSERT_TRUE(ui.find(kShareBox, "Paramètres de Communication"));
    EXPECT_EQ(rig_server_status(state), "Serveur arrêté");

    ASSERT_TRUE(ui.click(kShareBox, state));
    EXPECT_TRUE(state.rig_server_enabled);
    ASSERT_TRUE(state.rig_share && state.rig_share->server);
    EXPECT_EQ(rig_server_status(state),
              "En écoute sur 127.0.0.1:" + std::to_string(state.rig_server_port) + " (0 client)");

    // A client's sets are carried out by the frame cycle; its reads see what the panel shows. Offline, a
    // frequency is kept for the next connect, while keying needs the radio.
    TcpClient client(state.rig_server_port);
    ASSERT_TRUE(client.send("F 7100000\nT 1\nf\nt\n"));
    const std::string expected = "RPRT 0\nRPRT -6\n7100000\n0\n";
    std::string answers;
    for (int i = 0; i < 500 && answers.size() < expected.size(); ++i) {
        ui.frame(state);
        if (auto line = client.read_lines(1, std::chrono::milliseconds(5))) answers += *line;
    }
    EXPECT_EQ(answers, expected);
    EXPECT_EQ(state.frequency, 7'100'000u);
    EXPECT_FALSE(state.transmitter.commanded());

    // Switching the server off closes its connections.
    ASSERT_TRUE(ui.click(kShareBox, state));
    EXPECT_FALSE(state.rig_server_enabled);
    EXPECT_FALSE(state.rig_share);
    EXPECT_TRUE(client.closed_by_server());
}

TEST(SharingRows, ABusyPortIsShownAndNotRetriedEveryFrame) {
    UiHarness ui;
    auto [sender, receiver] = make_channel<ShareRequest>();
    auto holder = RigServer::start({.port = 0}, {}, std::move(sender), nullptr);
    ASSERT_TRUE(holder);
    AppState state;
    state.show_comm_settings = true;
    state.rig_server_port = (*holder)->port();
    state.rig_server_enabled = true; // as read from the settings at start-up
    ui.frames(state, 3);
    ASSERT_TRUE(state.rig_share);
    EXPECT_FALSE(state.rig_share->server);
    EXPECT_EQ(rig_server_status(state).rfind("Erreur: bind", 0), 0u) << rig_server_status(state);
    EXPECT_EQ(state.status_message.rfind("Erreur du serveur rigctl: bind", 0), 0u);
    EXPECT_TRUE(state.rig_server_enabled); // the choice is kept for the next start
}

} // namespace
} // namespace korvane::testing

namespace korvane::testing {
namespace {

TEST(SharingRows, ASettingSwitchedOffElsewhereStopsTheServerAtTheNextFrame) {
    UiHarness ui;
    AppState state;
    state.rig_server_port = unused_port();
    state.rig_server_enabled = true;
    ui.frame(state);
    ASSERT_TRUE(state.rig_share && state.rig_share->server);
    state.rig_server_enabled = false; // as a restored settings file would leave it
    ui.frame(state);
    EXPECT_FALSE(state.rig_share);
}

} // namespace
} // namespace korvane::testing
