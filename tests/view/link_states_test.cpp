// The top bar while the radio comes and goes: what it says in each wait, the power buttons, and the
// confirmation before the radio is switched off.

#include <gtest/gtest.h>

#include <string>

#include "app/app_state.hpp"
#include "comm/command_queue.hpp"
#include "radio/reconnection.hpp"
#include "support/ui_harness.hpp"

namespace korvane {
namespace {

using testing::UiHarness;

TEST(LinkStates, TheTopBarNamesEachWaitAndOffersWhatCanBeDone) {
    struct Case {
        RadioAway away;
        const char *text;
        const char *power; // the power button shown, or nullptr
        const char *link;  // the connect button's face
    };
    const Case cases[] = {
        // At the narrowest the long connect button leaves no room for " Allumer " (see below).
        {RadioAway::Not, "OFFLINE (Prêt sur /dev/ttyUSB0)", nullptr, " Connecter le Transceiver "},
        {RadioAway::PortAbsent, "PORT ABSENT (/dev/ttyUSB0)", nullptr, " Déconnecter "},
        {RadioAway::Silent, "RADIO MUETTE (/dev/ttyUSB0)", " Allumer ", " Déconnecter "},
        {RadioAway::SwitchedOff, "RADIO ÉTEINTE (/dev/ttyUSB0)", " Allumer ", " Déconnecter "},
        {RadioAway::Waking, "MISE EN MARCHE (/dev/ttyUSB0)", nullptr, " Déconnecter "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        UiHarness ui(ImVec2(950, 600));
        AppState state;
        state.port_name = state.reconnect.port = "/dev/ttyUSB0";
        state.reconnect.away = c.away;
        state.reconnect.since = state.reconnect.next_check = Clock::now() + std::chrono::hours(1);
        ui.frames(state, 2);
        const auto status = ui.find(c.text);
        ASSERT_TRUE(status);
        EXPECT_TRUE(ui.find(c.link));
        EXPECT_EQ(ui.find(" Allumer ").has_value(), c.power != nullptr);
        EXPECT_FALSE(ui.find(" Éteindre "));
        if (c.away == RadioAway::Not) continue;
        // Nothing overlaps at the smallest window: the text ends before the buttons.
        const auto button = ui.find(c.link);
        EXPECT_LE(status->rect.Max.x, button->rect.Min.x);
        if (const auto power = ui.find(" Allumer ")) {
            EXPECT_LE(status->rect.Max.x, power->rect.Min.x);
        }
        // "Déconnecter" ends the wait.
        ASSERT_TRUE(ui.click(c.link, state));
        EXPECT_EQ(state.reconnect.away, RadioAway::Not);
        EXPECT_FALSE(state.connected);
    }
}

// Offline, "Allumer" is in the top bar where it fits, and in the communication settings always.
TEST(LinkStates, OfflineThePowerButtonIsInTheTopBarWhereItFitsAndInTheSettings) {
    for (const float width : {950.0f, 1200.0f}) {
        SCOPED_TRACE(width);
        UiHarness ui(ImVec2(width, 800));
        AppState state;
        state.port_name = "/dev/ttyUSB0";
        state.show_comm_settings = true;
        ui.frames(state, 3);
        EXPECT_EQ(ui.find(" Allumer ").has_value(), width > 1000.0f);
        const auto status = ui.find("OFFLINE (Prêt sur /dev/ttyUSB0)");
        ASSERT_TRUE(status);
        EXPECT_GT(status->rect.GetWidth(), 0.0f);
        EXPECT_TRUE(ui.find("Allumer la radio"));
    }
}

TEST(LinkStates, SwitchingOffAsksFirstAndCancelSendsNothing) {
    UiHarness ui;
    AppState state;
    auto [sender, receiver] = make_command_queue();
    state.command_sender = std::move(sender);
    state.connected = true;
    state.port_name = "/dev/ttyUSB0";
    ui.frames(state, 2);
    ASSERT_TRUE(ui.click(" Éteindre ", state));
    ui.frame(state);
    ASSERT_TRUE(ui.find("Annuler"));
    ASSERT_TRUE(ui.click("Annuler", state));
    ui.frame(state);
    EXPECT_FALSE(ui.find("Annuler"));
    EXPECT_TRUE(state.connected);
    EXPECT_FALSE(receiver.try_receive());

    (void)state.transmitter.hold(operator_holder, Clock::now());
    ASSERT_TRUE(ui.click(" Éteindre ", state));
    ui.frame(state);
    ASSERT_TRUE(ui.click("Éteindre", state, "Éteindre la radio"));
    EXPECT_FALSE(state.connected);
    EXPECT_FALSE(state.transmitter.commanded());
    EXPECT_EQ(state.reconnect.away, RadioAway::SwitchedOff);
    auto first = receiver.try_receive();
    auto second = receiver.try_receive();
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(std::holds_alternative<cmd::SetPtt>(first->command));
    EXPECT_FALSE(std::get<cmd::SetPtt>(first->command).transmit);
    EXPECT_EQ(second->command, RadioCommand{cmd::PowerOff{}});
    ui.frame(state);
    EXPECT_TRUE(ui.find("RADIO ÉTEINTE (/dev/ttyUSB0)"));
    EXPECT_TRUE(ui.find(" Allumer "));
}

TEST(LinkStates, TheReconnectCheckboxIsInTheCommunicationSettings) {
    UiHarness ui;
    AppState state;
    state.show_comm_settings = true;
    state.connected = true; // usable whether connected or not
    ui.frames(state, 2);
    const std::string label = "Reconnexion automatique (radio éteinte, câble débranché)";
    ASSERT_TRUE(ui.click(label, state));
    EXPECT_FALSE(state.reconnect.enabled);
    ASSERT_TRUE(ui.click(label, state));
    EXPECT_TRUE(state.reconnect.enabled);
}

} // namespace
} // namespace korvane
