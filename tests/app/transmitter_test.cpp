// The transmitter's owner on its own: holders, the one order the radio needs, the radio's word told apart
// from what the panel commanded, the time limit and CW held by its sender.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/transmitter.hpp"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using Order = Transmitter::Order;
using Clock = Transmitter::Clock;

const Holder kOperator = operator_holder;
const Holder kClientA = client_holder(1);
const Holder kClientB = client_holder(2);

// One step of a table case: who does what, and the order expected.
struct Step {
    enum What { Hold, Release, Refused, ReleaseAll, ReleaseClients } what;
    Holder who;
    Order expected;
};

struct HoldCase {
    const char *name;
    std::vector<Step> steps;
    bool commanded_after;
};

TEST(Transmitter, EachHolderEndsOnlyItsOwnHoldAndTheLastOneUnkeys) {
    const HoldCase cases[] = {
        {"a press keys, its release unkeys",
         {{Step::Hold, kOperator, Order::Key}, {Step::Release, kOperator, Order::Unkey}},
         false},
        {"a key always goes out, even to a radio already keyed",
         {{Step::Hold, kClientA, Order::Key}, {Step::Hold, kClientB, Order::Key}, {Step::Hold, kClientA, Order::Key}},
         true},
        {"one client's T 0 leaves another's keying alone",
         {{Step::Hold, kClientA, Order::Key},
          {Step::Hold, kClientB, Order::Key},
          {Step::Release, kClientB, Order::Nothing}},
         true},
        {"the last of two clients to let go unkeys",
         {{Step::Hold, kClientA, Order::Key},
          {Step::Hold, kClientB, Order::Key},
          {Step::Release, kClientA, Order::Nothing},
          {Step::Release, kClientB, Order::Unkey}},
         false},
        {"a client that held nothing lets go of nothing",
         {{Step::Hold, kOperator, Order::Key}, {Step::Release, kClientA, Order::Nothing}},
         true},
        {"a release of nothing sends nothing", {{Step::Release, kClientA, Order::Nothing}}, false},
        {"a refused key leaves no hold",
         {{Step::Hold, kClientA, Order::Key}, {Step::Refused, kClientA, Order::Unkey}},
         false},
        {"a refused key beside the operator's keying leaves the operator keyed",
         {{Step::Hold, kOperator, Order::Key},
          {Step::Hold, kClientA, Order::Key},
          {Step::Refused, kClientA, Order::Nothing}},
         true},
        {"taking the transmitter back ends every hold",
         {{Step::Hold, kClientA, Order::Key}, {Step::Hold, kClientB, Order::Key}, {Step::ReleaseAll, {}, Order::Unkey}},
         false},
        {"a way out unkeys whatever was believed", {{Step::ReleaseAll, {}, Order::Unkey}}, false},
        {"the sharing server stopped ends its clients' holds only",
         {{Step::Hold, kOperator, Order::Key},
          {Step::Hold, kClientA, Order::Key},
          {Step::ReleaseClients, {}, Order::Nothing}},
         true},
        {"the sharing server stopped with only clients keying unkeys",
         {{Step::Hold, kClientA, Order::Key}, {Step::ReleaseClients, {}, Order::Unkey}},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Transmitter tx;
        const auto now = Clock::now();
        std::uint32_t orders = tx.last_order();
        for (const Step &step : c.steps) {
            Order got = Order::Nothing;
            switch (step.what) {
            case Step::Hold: got = tx.hold(step.who, now); break;
            case Step::Release: got = tx.release(step.who); break;
            case Step::Refused: got = tx.refused(step.who); break;
            case Step::ReleaseAll: got = tx.release_all(); break;
            case Step::ReleaseClients: got = tx.release_kind(HolderKind::Client); break;
            }
            EXPECT_EQ(got, step.expected);
            // Every order is numbered; nothing else changes the number.
            if (got != Order::Nothing) ++orders;
            EXPECT_EQ(tx.last_order(), orders);
        }
        EXPECT_EQ(tx.commanded(), c.commanded_after);
    }
}

TEST(Transmitter, OnlyAnAnswerToAPollWrittenAfterTheLastOrderCounts) {
    Transmitter tx;
    const auto t0 = Clock::now();
    (void)tx.hold(kClientA, t0);
    const std::uint32_t key = tx.last_order();
    ASSERT_TRUE(tx.radio_says(true, key, t0 + 10ms));
    (void)tx.release(kClientA);
    // A poll written before the unkey, answered after it: "transmitting". It neither hides the unkey nor
    // shows the radio keyed by its own PTT.
    EXPECT_FALSE(tx.radio_says(true, key, t0 + 20ms));
    EXPECT_FALSE(tx.keyed_by_radio(t0 + 30ms));
    EXPECT_FALSE(tx.radio_on_now());
    // Still on the air as far as anyone may assume until the radio has answered since the unkey.
    EXPECT_TRUE(tx.may_be_on_air(t0 + 30ms));
    // Unsolicited answers count for nothing.
    EXPECT_FALSE(tx.radio_says(false, std::nullopt, t0 + 40ms));
    ASSERT_TRUE(tx.radio_says(false, tx.last_order(), t0 + 50ms));
    EXPECT_FALSE(tx.may_be_on_air(t0 + 60ms));
    EXPECT_EQ(tx.radio_polled_at(), t0 + 50ms);

    // A stale "not transmitting" after a key changes nothing of the hold.
    (void)tx.hold(kClientA, t0 + 100ms);
    EXPECT_FALSE(tx.radio_says(false, tx.last_order() - 1, t0 + 110ms));
    EXPECT_TRUE(tx.held_by(kClientA));
    EXPECT_TRUE(tx.commanded());
}

TEST(Transmitter, TheRadioKeyedByItsOwnPttIsShownAndNotFought) {
    Transmitter tx;
    const auto t0 = Clock::now();
    ASSERT_TRUE(tx.radio_says(true, tx.last_order(), t0));
    EXPECT_TRUE(tx.keyed_by_radio(t0));
    EXPECT_FALSE(tx.commanded());
    // A client that held nothing lets go: nothing is sent that would fight the microphone's PTT.
    EXPECT_EQ(tx.release(kClientA), Order::Nothing);
}

TEST(Transmitter, TheRadioNotFollowingAKeyIsSaidAfterAFewFreshPolls) {
    Transmitter tx;
    const auto t0 = Clock::now();
    (void)tx.hold(kOperator, t0);
    const auto seq = tx.last_order();
    // Too soon after the key to count: the relay takes its time.
    ASSERT_TRUE(tx.radio_says(false, seq, t0 + 50ms));
    ASSERT_TRUE(tx.radio_says(false, seq, t0 + 130ms));
    EXPECT_FALSE(tx.radio_disagrees());
    for (int i = 0; i < Transmitter::disagreeing_polls; ++i)
        ASSERT_TRUE(tx.radio_says(false, seq, t0 + 400ms + i * 80ms));
    EXPECT_TRUE(tx.radio_disagrees());
    ASSERT_TRUE(tx.radio_says(true, seq, t0 + 700ms));
    EXPECT_FALSE(tx.radio_disagrees());
}

TEST(Transmitter, AHoldLongerThanTheLimitEndsAndOnlyThatOne) {
    Transmitter tx;
    const auto t0 = Clock::now();
    const std::optional<std::chrono::seconds> limit = 600s;
    (void)tx.hold(kClientA, t0);
    (void)tx.hold(kOperator, t0 + 300s);
    // Holding again does not restart a hold's time.
    (void)tx.hold(kClientA, t0 + 400s);
    EXPECT_EQ(tx.next_expiry(limit), t0 + 600s);
    Order order = Order::Nothing;
    EXPECT_TRUE(tx.expire(t0 + 599s, limit, order).empty());
    EXPECT_EQ(tx.expire(t0 + 600s, limit, order), (std::vector<Holder>{kClientA}));
    EXPECT_EQ(order, Order::Nothing); // the operator still holds
    EXPECT_EQ(tx.next_expiry(limit), t0 + 900s);
    EXPECT_EQ(tx.expire(t0 + 900s, limit, order), (std::vector<Holder>{kOperator}));
    EXPECT_EQ(order, Order::Unkey);
    // Without a limit nothing ends.
    (void)tx.hold(kClientB, t0);
    EXPECT_TRUE(tx.expire(t0 + 10'000s, std::nullopt, order).empty());
    EXPECT_FALSE(tx.next_expiry(std::nullopt));
}

TEST(Transmitter, CwBelongsToItsSenderWhileItMayBeSending) {
    Transmitter tx;
    const auto t0 = Clock::now();
    // "PARIS " is 50 dit units: 2.4 s at 25 WPM.
    EXPECT_EQ(cw_duration("PARIS ", 25), 2400ms);
    EXPECT_EQ(cw_duration("^SK", 20), cw_duration("SK", 20) - 120ms); // no letter gap inside a joined sign
    tx.cw_sent(kClientA, "CQ CQ", 20, t0);
    const auto a_done = t0 + cw_duration("CQ CQ", 20) + Transmitter::cw_tail;
    EXPECT_TRUE(tx.cw_may_be_sending(kClientA, a_done - 1ms));
    EXPECT_FALSE(tx.cw_may_be_sending(kClientA, a_done));
    EXPECT_FALSE(tx.cw_may_be_sending(kOperator, t0));
    // The operator's text is keyed after what was queued before it.
    tx.cw_sent(kOperator, "TEST", 20, t0);
    EXPECT_TRUE(tx.cw_may_be_sending(kOperator, a_done));
    EXPECT_TRUE(tx.cw_sending_by(HolderKind::Operator, a_done));
    EXPECT_FALSE(tx.cw_sending_by(HolderKind::Client, a_done));
    // An hour later, the client's old text holds nothing.
    EXPECT_FALSE(tx.cw_sending(t0 + 1h));
    tx.cw_sent(kClientA, "TEST", 20, t0 + 2h);
    tx.cw_stopped();
    EXPECT_FALSE(tx.cw_sending(t0 + 2h));
}

TEST(Transmitter, ANewLinkStartsWithNobodyHoldingAndAnUnkey) {
    Transmitter tx;
    const auto t0 = Clock::now();
    (void)tx.hold(kClientA, t0);
    ASSERT_TRUE(tx.radio_says(true, tx.last_order(), t0));
    tx.cw_sent(kOperator, "CQ", 20, t0);
    const auto before = tx.last_order();
    EXPECT_EQ(tx.restart(), before + 1);
    EXPECT_FALSE(tx.commanded());
    EXPECT_FALSE(tx.last_order_keys());
    EXPECT_FALSE(tx.radio_on());
    EXPECT_FALSE(tx.cw_sending(t0));
    EXPECT_FALSE(tx.radio_polled_at());
}

} // namespace
} // namespace korvane
