// A stop that waits a bounded time: a thread that ends is joined, one held by what it waits for is left to end on
// its own, and the exit can wait for the left ones that complete work.

#include <atomic>
#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "comm/bounded_thread.hpp"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

TEST(BoundedThread, AThreadThatEndsIsJoinedOneThatHangsIsLeftAndAwaitedAtTheExit) {
    BoundedThread quick([] {});
    EXPECT_TRUE(quick.join_within(10s));
    EXPECT_FALSE(quick.started());

    // Held until released, as by a sound card that does not answer.
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> ran_to_the_end{false};
    {
        BoundedThread held(
            [released, &ran_to_the_end] {
                released.wait();
                ran_to_the_end.store(true);
            },
            true);
        EXPECT_FALSE(held.join_within(20ms));
        EXPECT_FALSE(held.started()); // left: nothing more to wait for here
    }
    EXPECT_FALSE(wait_for_left_work(20ms));
    release.set_value();
    EXPECT_TRUE(wait_for_left_work(10s));
    EXPECT_TRUE(ran_to_the_end.load());

    // One that completes nothing worth waiting for is not awaited at the exit.
    std::promise<void> never;
    auto never_set = never.get_future().share();
    {
        BoundedThread hung([never_set] { (void)never_set.wait_for(2s); });
        EXPECT_FALSE(hung.join_within(20ms));
    }
    EXPECT_TRUE(wait_for_left_work(0ms));
}

} // namespace
} // namespace korvane::testing
