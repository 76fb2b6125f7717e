// The bounded channel of the scope's lines: the newest values survive, the oldest make room, and a
// sender on another thread races with nothing.

#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "comm/bounded_channel.hpp"

namespace korvane {
namespace {

TEST(ChannelBounded, TheOldestValuesMakeRoomForTheNewest) {
    auto [sender, receiver] = make_bounded_channel<int>(3);
    for (int value = 1; value <= 5; ++value)
        EXPECT_TRUE(sender.send(value));
    EXPECT_EQ(receiver.dropped(), 2u);
    std::vector<int> taken;
    while (auto value = receiver.try_receive())
        taken.push_back(*value);
    EXPECT_EQ(taken, (std::vector<int>{3, 4, 5}));
}

TEST(ChannelBounded, EitherEndSeesTheOtherGo) {
    {
        auto [sender, receiver] = make_bounded_channel<int>(2);
        { const BoundedReceiver<int> gone(std::move(receiver)); }
        EXPECT_FALSE(sender.send(1)) << "nobody takes it any more";
    }
    {
        auto [sender, receiver] = make_bounded_channel<int>(2);
        {
            const BoundedSender<int> gone(std::move(sender));
            gone.send(1);
        }
        EXPECT_FALSE(receiver.finished()) << "a value is still there";
        EXPECT_EQ(receiver.try_receive(), 1);
        EXPECT_TRUE(receiver.finished());
    }
}

TEST(ChannelBounded, ASenderOnAnotherThreadLosesNothingButTheOldest) {
    constexpr int count = 20'000;
    auto [sender, receiver] = make_bounded_channel<int>(16);
    std::thread producer([s = std::move(sender)] {
        for (int value = 0; value < count; ++value)
            s.send(value);
    });
    std::vector<int> taken;
    while (!receiver.finished())
        if (auto value = receiver.try_receive()) taken.push_back(*value);
    producer.join();
    // In order, none twice, and every value either taken or counted as dropped.
    for (std::size_t i = 1; i < taken.size(); ++i)
        ASSERT_LT(taken[i - 1], taken[i]);
    EXPECT_EQ(taken.size() + receiver.dropped(), static_cast<std::size_t>(count));
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.back(), count - 1) << "the newest value always gets through";
}

} // namespace
} // namespace korvane
