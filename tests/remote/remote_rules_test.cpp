// The panel's rule for the pages' commands, on the record alone: rights, the one seat that commands, the
// operator at the panel first, never the transmitter, nothing when the radio is away.

#include <gtest/gtest.h>

#include "remote/remote_access.hpp"

namespace korvane::testing {
namespace {

// A page as the rules see it: its session, its account's name and its rights.
struct Page {
    std::uint64_t session;
    std::string account;
    RemoteRights rights;
};

// Rights are two flags: the listener has neither, the commanders only the first, the transmitter
// both.
const Page commander{1, "F4AAA", {true, false}};
const Page other_commander{2, "F4BBB", {true, false}};
const Page listener{3, "SWL", {false, false}};
const Page transmitter{4, "F4CCC", {true, true}};

// Sends one command straight into carry_out_remote_request on the record, with page id 1 and no
// claim, so the rules are tested without a server.
RemoteResult ask(AppState &state, const Page &page, RemoteCommand command) {
    return carry_out_remote_request(state, RemoteRequest{RemoteEvent::Command, page.session, 1, page.account,
                                                         page.rights, std::move(command), nullptr});
}

// A record as if the radio were linked: commands are queued on a channel nobody reads.
struct Linked {
    // The receiver is kept as a member so the commands sent can be counted afterwards; connected
    // makes the record look linked to the radio.
    Linked() {
        auto [sender, receiver] = make_command_queue();
        state.command_sender = std::move(sender);
        commands = std::move(receiver);
        state.connected = true;
        state.audio.follow_link = false;
    }
    AppState state;
    CommandReceiver commands;
};

TEST(RemoteRules, AListenOnlyAccountChangesNothingWhateverItSends) {
    Linked linked;
    auto &state = linked.state;
    const auto before = state.frequency;
    const RemoteResult result = ask(state, listener, remote::Tune{7'100'000});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Votre compte n'a que le droit « écouter »");
    EXPECT_EQ(state.frequency, before);
    EXPECT_FALSE(ask(state, listener, remote::TakeControl{}).ok);
    // Zero means no page holds the seat, as the release at the end of the seat test shows.
    EXPECT_EQ(state.remote.seat_session, 0u);
}

TEST(RemoteRules, NoPageKeysTheTransmitterEvenWithTheTransmitRight) {
    Linked linked;
    // Even a page whose account has both flags is refused, and the transmitter is neither
    // commanded nor given a keying order.
    for (const Page &page : {commander, transmitter}) {
        const RemoteResult result = ask(linked.state, page, remote::Key{true});
        EXPECT_FALSE(result.ok) << page.account;
        EXPECT_FALSE(linked.state.transmitter.commanded());
        EXPECT_FALSE(linked.state.transmitter.last_order_keys());
    }
}

TEST(RemoteRules, TheFirstCommanderTakesTheSeatAndTheOthersAreToldWhoHasIt) {
    Linked linked;
    auto &state = linked.state;
    // A first accepted command takes the free seat for its session without any explicit
    // TakeControl.
    ASSERT_TRUE(ask(state, commander, remote::Tune{7'100'000}).ok);
    EXPECT_EQ(state.frequency, 7'100'000u);
    EXPECT_EQ(state.remote.seat_session, commander.session);
    const RemoteResult refused = ask(state, other_commander, remote::SetMode{OperatingMode::Am});
    EXPECT_FALSE(refused.ok);
    // The refusal names the holder's account.
    EXPECT_EQ(refused.message, "F4AAA a la main : attendez qu'il la rende");
    EXPECT_NE(state.mode, OperatingMode::Am);
    // The holder leaves: the seat is free for the next one.
    (void)carry_out_remote_request(state, RemoteRequest{RemoteEvent::SessionLeft, commander.session, 0, "F4AAA",
                                                        commander.rights, std::nullopt, nullptr});
    // Once the holder's session has left the seat is free again, and ReleaseControl afterwards
    // gives it up, back to zero.
    EXPECT_TRUE(ask(state, other_commander, remote::SetMode{OperatingMode::Am}).ok);
    EXPECT_EQ(state.mode, OperatingMode::Am);
    EXPECT_TRUE(ask(state, other_commander, remote::ReleaseControl{}).ok);
    EXPECT_EQ(state.remote.seat_session, 0u);
}

TEST(RemoteRules, TheOperatorAtThePanelTakesTheSeatFromAnyPage) {
    Linked linked;
    auto &state = linked.state;
    ASSERT_TRUE(ask(state, commander, remote::Tune{7'100'000}).ok);
    // The panel taking the seat clears the page's seat session, so no page holds it while the
    // panel does.
    set_panel_holds_seat(state, true);
    EXPECT_EQ(state.remote.seat_session, 0u);
    const RemoteResult refused = ask(state, commander, remote::Tune{7'200'000});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, "L'opérateur du panneau a la main");
    EXPECT_EQ(state.frequency, 7'100'000u);
    // What the panel shows reaches the pages as it is.
    EXPECT_TRUE(remote_snapshot(state).panel_holds_seat);
    set_panel_holds_seat(state, false);
    // Releasing the panel's seat lets the same page command again.
    EXPECT_TRUE(ask(state, commander, remote::Tune{7'200'000}).ok);
}

TEST(RemoteRules, CommandsWaitForNobodyWhileTheRadioIsAway) {
    // A fresh record is not connected, so the command is refused at once rather than queued, and
    // the frequency stays at the record's default of 14,074,000.
    AppState state;
    state.audio.follow_link = false;
    const RemoteResult result = ask(state, commander, remote::SelectBand{2});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Radio absente (DÉCONNECTÉ)");
    EXPECT_EQ(state.frequency, 14'074'000u);
}

TEST(RemoteRules, EachCommandIsThePanelsOwnAction) {
    Linked linked;
    auto &state = linked.state;
    const std::vector<RemoteCommand> commands{remote::SelectBand{2},         remote::SetFilter{3},
                                              remote::SetDataMode{true},     remote::SetPreamp{2},
                                              remote::SetAttenuator{true},   remote::SetAgc{3},
                                              remote::SetNoiseBlanker{true}, remote::SetNoiseReduction{true},
                                              remote::SetAfGain{200},        remote::SetRfGain{100},
                                              remote::SelectVfo{true}};
    for (const auto &command : commands)
        ASSERT_TRUE(ask(state, commander, command).ok) << command_text(command);
    // The per-VFO fields read here are A's, which kept the band and filter set before the switch
    // to B.
    EXPECT_EQ(state.frequency_a, 7'100'000u); // 40m, then VFO B selected
    EXPECT_EQ(state.filter_a, 3);
    EXPECT_TRUE(state.is_data_mode_a);
    EXPECT_EQ(state.preamp, 2);
    EXPECT_TRUE(state.attenuator);
    EXPECT_EQ(state.agc, 3);
    EXPECT_TRUE(state.noise_blanker);
    EXPECT_TRUE(state.noise_reduction);
    EXPECT_EQ(state.af_gain, 200);
    EXPECT_EQ(state.rf_gain, 100);
    EXPECT_EQ(state.active_vfo, 1);
    // Every accepted command must have queued at least one order for the radio, so draining the
    // receiver counts no fewer than were sent.
    std::size_t sent = 0;
    while (linked.commands.try_receive())
        ++sent;
    EXPECT_GE(sent, commands.size());
}

} // namespace
} // namespace korvane::testing
