// The queue between the UI thread and the link worker: the transmitter first, settings in order, a
// client's setting in place of a pending one of the same control when nothing between them depends on it.

#include <string>
#include <vector>

#include <poll.h>

#include <gtest/gtest.h>

#include "comm/command_queue.hpp"

namespace korvane {
namespace {

// Checks the queue that make_command_queue returns as a sender and receiver pair. The table test
// sends each row's commands and compares them with what the receiver yields, after take_all has
// drained it: the commands, their order and the tickets each one answers. Other tests cover the
// tickets of dropped CW text, a depth bound under a flood, the wake descriptor, and what either
// side sees once the other is destroyed. Sent holds what goes into send, and Taken mirrors what
// try_receive yields. PrintTo lets gtest show a Taken as its encoded frame in hex plus its ticket
// count.
struct Sent {
    RadioCommand command;
    CommandTicket ticket = 0; // non-zero: a client's
};

struct Taken {
    RadioCommand command;
    std::vector<CommandTicket> tickets = {};
    bool operator==(const Taken &) const = default;
};

// gtest finds this by argument-dependent lookup. Encoding through a fresh LinkMemory gives one
// readable form for any command, with no printer needed per command type.
void PrintTo(const Taken &taken, std::ostream *out) {
    LinkMemory memory;
    const auto frame = encode_command(taken.command, memory);
    for (const auto byte : frame)
        *out << std::hex << static_cast<int>(byte) << ' ';
    *out << "tickets " << taken.tickets.size();
}

// Loops until try_receive yields nothing, so the result is the whole queue in the order the worker
// would see it. An empty queue gives an empty vector.
std::vector<Taken> take_all(CommandReceiver &receiver) {
    std::vector<Taken> taken;
    while (auto queued = receiver.try_receive())
        taken.push_back({queued->command, queued->tickets});
    return taken;
}

TEST(CommandQueue, OrderAndCoalescingTable) {
    using namespace cmd;
    struct Case {
        const char *name;
        std::vector<Sent> sent;
        std::vector<Taken> taken;
    };
    // Where a client's setting cannot pass something in between, the expected row still lists its
    // ticket on its own command, so a ticket is carried whether or not the command merged.
    const std::vector<Case> cases{
        {"the transmitter's commands go first, in their own order",
         {{SetFrequency{7'000'000}}, {SetAfGain{1}}, {SetPtt{true}}, {SetPtt{false}}, {StopCw{}}},
         {{SetPtt{true}}, {SetPtt{false}}, {StopCw{}}, {SetFrequency{7'000'000}}, {SetAfGain{1}}}},
        {"the panel's settings are all kept",
         {{SetFrequency{1'000'000}}, {SetFrequency{2'000'000}}, {SetFrequency{3'000'000}}},
         {{SetFrequency{1'000'000}}, {SetFrequency{2'000'000}}, {SetFrequency{3'000'000}}}},
        {"a client's setting replaces the pending one of its control, in its place",
         {{SetFrequency{1'000'000}}, {SetAfGain{9}}, {SetFrequency{2'000'000}, 7}},
         {{SetFrequency{2'000'000}, {7}}, {SetAfGain{9}}}},
        {"two clients on one control share the command",
         {{SetRfPower{1}, 3}, {SetRfPower{2}, 4}},
         {{SetRfPower{2}, {3, 4}}}},
        {"a level passes anything but VFO changes, text and reads",
         {{SetAfGain{1}}, {SetPreamp{1}}, {SetFrequency{3'000'000}}, {SetScopeSpan{5'000}}, {SetAfGain{2}, 5}},
         {{SetAfGain{2}, {5}}, {SetPreamp{1}}, {SetFrequency{3'000'000}}, {SetScopeSpan{5'000}}}},
        {"not across a VFO change: the frequency would land on the other VFO",
         {{SetFrequency{1'000'000}}, {SelectVfo{true}}, {SetFrequency{2'000'000}, 1}},
         {{SetFrequency{1'000'000}}, {SelectVfo{true}}, {SetFrequency{2'000'000}, {1}}}},
        {"not across a swap",
         {{SetUnselectedFrequency{1'000'000}}, {SwapVfo{}}, {SetUnselectedFrequency{2'000'000}, 1}},
         {{SetUnselectedFrequency{1'000'000}}, {SwapVfo{}}, {SetUnselectedFrequency{2'000'000}, {1}}}},
        {"not ahead of CW text: the text is keyed where it was asked",
         {{SetFrequency{1'000'000}}, {SendCw{"CQ"}}, {SetFrequency{2'000'000}, 1}},
         {{SetFrequency{1'000'000}}, {SendCw{"CQ"}}, {SetFrequency{2'000'000}, {1}}}},
        {"the mode and the data flag keep their order",
         {{SetMode{OperatingMode::Usb, 1}}, {SetDataMode{true}}, {SetMode{OperatingMode::Lsb, 2}, 1}},
         {{SetMode{OperatingMode::Usb, 1}}, {SetDataMode{true}}, {SetMode{OperatingMode::Lsb, 2}, {1}}}},
        {"tuning passes other tuning and levels",
         {{SetFrequency{1'000'000}},
          {SetUnselectedFrequency{5'000'000}},
          {SetSplit{true}},
          {SetAfGain{3}},
          {SetFrequency{2'000'000}, 2}},
         {{SetFrequency{2'000'000}, {2}}, {SetUnselectedFrequency{5'000'000}}, {SetSplit{true}}, {SetAfGain{3}}}},
        {"a switch does not pass a retune (the radio keeps some per band or mode)",
         {{SetPreamp{1}}, {SetFrequency{1'000'000}}, {SetPreamp{2}, 1}},
         {{SetPreamp{1}}, {SetFrequency{1'000'000}}, {SetPreamp{2}, {1}}}},
        {"scope settings keep their order",
         {{SetScopeSpan{5'000}}, {SetScopeMode{ScopeMode::Centre}}, {SetScopeSpan{10'000}, 1}},
         {{SetScopeSpan{5'000}}, {SetScopeMode{ScopeMode::Centre}}, {SetScopeSpan{10'000}, {1}}}},
        {"a stop of CW drops the text queued before it, not after",
         {{SendCw{"CQ CQ"}, 1}, {SetAfGain{4}}, {SendCw{"DE F4ABC"}, 1}, {StopCw{}, 2}, {SendCw{"TEST"}, 3}},
         {{StopCw{}, {2}}, {SetAfGain{4}}, {SendCw{"TEST"}, {3}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh queue per row keeps pending commands from one case out of the next.
        auto [sender, receiver] = make_command_queue();
        for (const Sent &sent : c.sent)
            ASSERT_TRUE(sender.send(sent.command, sent.ticket));
        EXPECT_EQ(take_all(receiver), c.taken);
    }
}

TEST(CommandQueue, TextAStopDroppedIsReportedByTicket) {
    auto [sender, receiver] = make_command_queue();
    // Two texts sent under ticket 1 and one under ticket 2 are all dropped by the stop. The
    // expected list keeps 1 twice, so take_dropped reports one ticket per dropped command, not one
    // per client. The second call shows that the list is emptied once taken.
    sender.send(cmd::SendCw{"CQ"}, 1);
    sender.send(cmd::SendCw{"CQ"}, 1);
    sender.send(cmd::SendCw{"DE"}, 2);
    sender.send(cmd::StopCw{});
    EXPECT_EQ(receiver.take_dropped(), (std::vector<CommandTicket>{1, 1, 2}));
    EXPECT_TRUE(receiver.take_dropped().empty());
}

TEST(CommandQueue, StaysBoundedByControlsWhateverTheRate) {
    auto [sender, receiver] = make_command_queue(16);
    // A client flooding two controls, the panel's knob turning fast: past the limit the panel's settings
    // coalesce too.
    for (std::uint64_t i = 0; i < 100'000; ++i) {
        // i % 2 alternates between two frequencies. The last pass has i = 99,999, which is odd, so
        // 7,000,001 is the final frequency the front of the queue must hold.
        sender.send(cmd::SetFrequency{7'000'000 + i % 2}, i + 1);
        sender.send(cmd::SetRfPower{static_cast<std::uint8_t>(i)}, i + 1);
        sender.send(cmd::SetAfGain{static_cast<std::uint8_t>(i)});
    }
    // The bound allows one entry above the 16 given to make_command_queue.
    EXPECT_LE(sender.peak_depth(), 17u);
    const auto taken = take_all(receiver);
    ASSERT_FALSE(taken.empty());
    // The last value of each control is what the radio ends with.
    EXPECT_EQ(taken.front().command, RadioCommand{cmd::SetFrequency{7'000'001}});
    // 99,999 cast to uint8 is 99,999 − 390 × 256 = 159, the value of the panel's last AfGain send.
    EXPECT_EQ(taken.back().command, RadioCommand{cmd::SetAfGain{static_cast<std::uint8_t>(99'999)}});
}

TEST(CommandQueue, WakesTheWorkerAndShowsWhenThePanelIsGone) {
    auto [sender, receiver] = make_command_queue();
    const int fd = receiver.wake_fd();
    ASSERT_GE(fd, 0);
    // A zero timeout makes poll report only the current state, without blocking.
    const auto readable = [&] {
        pollfd waiting{fd, POLLIN, 0};
        return ::poll(&waiting, 1, 0) == 1;
    };
    EXPECT_FALSE(readable());
    sender.send(cmd::SetPtt{true});
    EXPECT_TRUE(readable());
    // The descriptor stops being readable after clear_wake even though the PTT command is still
    // queued. take_transmit then still finds it.
    receiver.clear_wake();
    EXPECT_FALSE(readable());
    EXPECT_FALSE(receiver.finished());
    ASSERT_TRUE(receiver.take_transmit());
    { auto gone = std::move(sender); }
    EXPECT_TRUE(readable());
    EXPECT_TRUE(receiver.finished());
}

TEST(CommandQueue, ASendAfterTheWorkerWentFails) {
    auto [sender, receiver] = make_command_queue();
    { auto gone = std::move(receiver); }
    EXPECT_FALSE(sender.send(cmd::SetAfGain{1}));
}

} // namespace
} // namespace korvane
