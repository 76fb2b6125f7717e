// The channel between threads: values in order, the wake-up descriptor a waiting worker polls, and
// taking a preferred value out of its place.

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>

#include "comm/channel.hpp"

namespace korvane {
namespace {

bool readable(int fd, int wait_ms) {
    pollfd waiting{fd, POLLIN, 0};
    return ::poll(&waiting, 1, wait_ms) > 0 && (waiting.revents & POLLIN) != 0;
}

TEST(Channel, WakeDescriptorTurnsReadableOnASendOrWhenTheLastSenderGoes) {
    struct Case {
        const char *name;
        bool send;
        bool drop_senders;
        bool readable;
    };
    for (const auto &c : {Case{"nothing happened", false, false, false}, Case{"a value sent", true, false, true},
                          Case{"last sender gone", false, true, true}}) {
        auto [sender, receiver] = make_channel<int>();
        std::optional<Sender<int>> held(std::move(sender));
        const int fd = receiver.wake_fd();
        ASSERT_GE(fd, 0);
        EXPECT_EQ(receiver.wake_fd(), fd) << "one descriptor per channel";
        EXPECT_FALSE(readable(fd, 0)) << c.name;
        if (c.send) held->send(7);
        if (c.drop_senders) held.reset();
        EXPECT_EQ(readable(fd, 0), c.readable) << c.name;
        receiver.clear_wake();
        EXPECT_FALSE(readable(fd, 0)) << c.name << ": cleared";
        if (c.send) {
            EXPECT_EQ(receiver.try_receive(), 7) << c.name << ": the value stays queued";
        }
    }
}

TEST(Channel, ASendFromAnotherThreadWakesAWaitingReceiver) {
    auto [sender, receiver] = make_channel<std::string>();
    const int fd = receiver.wake_fd();
    std::thread producer([s = std::move(sender)] { s.send("réveil"); });
    // A generous bound: the poll ends because of the send, not the bound.
    EXPECT_TRUE(readable(fd, 10'000));
    producer.join();
    EXPECT_EQ(receiver.try_receive(), "réveil");
}

TEST(Channel, ValueSentBeforeTheDescriptorExistedStillWakes) {
    auto [sender, receiver] = make_channel<int>();
    sender.send(1);
    EXPECT_TRUE(readable(receiver.wake_fd(), 0));
}

} // namespace
} // namespace korvane
