// Which of our frames an FB or FA answers: the in-order record of what awaits an answer.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comm/awaited_answers.hpp"
#include "comm/civ_codec.hpp"
#include "support/scope_frames.hpp"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using Answer = AwaitedAnswers::Answer;
using Expect = AwaitedAnswers::Expect;

// A frame as the radio sends it: two preambles, the addressee (the controller unless given), the
// radio's address, the body and the end byte.
Bytes from_radio(const std::vector<std::uint8_t> &body, std::uint8_t to = kControllerAddress) {
    Bytes frame{kPreamble, kPreamble, to, kRadioAddress};
    for (const auto byte : body)
        frame.push_back(byte);
    frame.push_back(kEndOfFrame);
    return frame;
}

const Bytes kTaken = from_radio({0xFB});
const Bytes kRefused = from_radio({0xFA});

// One step of a conversation: something we sent (with its tag and the tickets of the requests waiting for
// it), or something the radio sent (and what the record should make of it), at a time in milliseconds from
// the start.
struct Step {
    // Milliseconds after the common origin, passed to the record as its time.
    int at_ms;
    std::optional<RadioCommand> command; // a setting we sent
    std::optional<Bytes> query;          // or a query we sent
    // Returned in the Answer that settles this frame, so the expected answers can tell settings
    // apart.
    std::uint8_t tag = 0;
    // Tickets of the requests waiting for this frame. They come back in its Answer or, when it is
    // given up, from take_lost().
    std::vector<std::uint64_t> tickets = {};
    std::optional<Bytes> received = std::nullopt; // or a frame the radio sent
    std::optional<Answer> answer = std::nullopt;
    bool refusable = false; // the command is a read the radio may answer with FA (a memory channel's)
};

Step setting(int at, RadioCommand command, std::uint8_t tag = 0, std::vector<std::uint64_t> tickets = {}) {
    return {at, command, {}, tag, std::move(tickets)};
}
// Queries carry tag 0 and no tickets.
Step query(int at, Bytes frame) { return {at, {}, frame, 0}; }
// A channel read is sent as Expect::DataOrRefusal because refusable is true.
Step channel_read(int at, RadioCommand command, std::vector<std::uint64_t> tickets) {
    return {at, command, {}, 0, std::move(tickets), std::nullopt, std::nullopt, true};
}
// A received frame with no expected answer expects nullopt: nothing is settled.
Step receive(int at, Bytes frame, std::optional<Answer> answer = std::nullopt) {
    return {at, {}, {}, 0, {}, frame, answer};
}

TEST(AwaitedAnswers, ConversationTable) {
    const auto &q = query_frames();
    const Bytes s_meter_reply = from_radio({0x15, 0x02, 0x01, 0x20});
    struct Case {
        const char *name;
        std::vector<Step> steps;
        std::size_t left;
        std::vector<std::uint64_t> lost = {}; // tickets given up by the end
    };
    // In each case, left counts the entries still waiting at the end. The cases set the time limit
    // between 1 900 and 2 100 ms: in the give-up case, the setting at 0 ms is lost at 2 100 ms,
    // while the one sent at 1 500 ms still waits.
    const Case cases[] = {
        {"answers come in order",
         {setting(0, cmd::SetAfGain{1}, 1), setting(0, cmd::SetScopeOutput{true}, 2), setting(0, cmd::SetRfGain{2}, 3),
          receive(5, kTaken, Answer{1, false}), receive(6, kRefused, Answer{2, true}),
          receive(7, kTaken, Answer{3, false})},
         0},
        {"a data reply settles its query and whatever was sent before it",
         {setting(0, cmd::SetAfGain{1}, 1), query(1, q.s_meter), setting(2, cmd::SetScopeSpan{5'000}, 2),
          receive(5, s_meter_reply, Answer{0, false}), receive(6, kRefused, Answer{2, true})},
         0},
        {"a data reply nothing asked for settles nothing",
         {setting(0, cmd::SetScopeOutput{true}, 2), receive(1, from_radio({0x03, 0x00, 0x40, 0x07, 0x14, 0x00})),
          receive(2, kRefused, Answer{2, true})},
         0},
        {"a reply to another query of the same command does not settle this one",
         {query(0, q.slow_cycle[15]), setting(1, cmd::SetScopeOutput{true}, 2),
          receive(2, from_radio({0x1A, 0x05, 0x00, 0x65, 0x01, 0x28})),
          receive(3, from_radio({0x1A, 0x05, 0x00, 0x60, 0x01, 0x28}), Answer{0, false}),
          receive(4, kRefused, Answer{2, true})},
         0},
        {"the stream, announcements to everyone and echoes answer nothing",
         {setting(0, cmd::SetScopeOutput{true}, 2),
          receive(1, testing::header_frame(ScopeMode::Centre, 14'074'000, 25'000)),
          receive(2, from_radio({0x00, 0x00, 0x40, 0x07, 0x14, 0x00}, kBroadcastAddress)),
          receive(3, from_radio({0xFB}, kBroadcastAddress)),
          receive(4, {kPreamble, kPreamble, kRadioAddress, kControllerAddress, 0x27, 0x11, 0x01, kEndOfFrame}),
          receive(5, kRefused, Answer{2, true})},
         0},
        {"an answer after the time limit finds nothing waiting",
         {setting(0, cmd::SetScopeOutput{true}, 2), receive(2'100, kRefused)},
         0},
        {"an answer within the limit is still taken",
         {setting(0, cmd::SetScopeOutput{true}, 2), receive(1'900, kRefused, Answer{2, true})},
         0},
        {"an FB with nothing waiting", {receive(0, kTaken)}, 0},
        {"unanswered entries wait", {setting(0, cmd::SetAfGain{1}), query(1, q.s_meter)}, 2},
        {"a refused stream command between two settings, a query's reply lost before it",
         {setting(0, cmd::SetAfGain{1}, 0, {11}), query(1, q.s_meter), setting(2, cmd::SetScopeOutput{true}, 2),
          setting(3, cmd::SetRfGain{2}, 0, {13}), receive(5, kTaken, Answer{0, false, {11}}),
          receive(6, kRefused, Answer{2, true}), receive(7, kTaken, Answer{0, false, {13}})},
         0},
        {"a query's reply lost: the FB after it settles the setting, not the query",
         {query(0, q.transmit_state), setting(1, cmd::SetPtt{true}, 0, {21}),
          receive(4, kTaken, Answer{0, false, {21}})},
         0},
        {"a write that failed is not noted, so the answers stay with their frames",
         {setting(0, cmd::SetAfGain{1}, 0, {31}), setting(2, cmd::SetRfPower{3}, 0, {33}),
          receive(4, kRefused, Answer{0, true, {31}}), receive(5, kTaken, Answer{0, false, {33}})},
         0},
        {"a setting whose answer never comes is given up, with its tickets",
         {setting(0, cmd::SetFrequency{7'000'000}, 0, {41}), setting(1'500, cmd::SetAfGain{2}, 0, {42}),
          receive(2'100, from_radio({0x03, 0x00, 0x40, 0x07, 0x14, 0x00}))},
         1,
         {41}},
        {"a later answer gives up what was sent before it",
         {setting(0, cmd::SetFrequency{7'000'000}, 0, {51}), setting(1, cmd::SetAfGain{2}, 0, {52}),
          query(2, q.s_meter), receive(5, s_meter_reply, Answer{0, false})},
         0,
         {51, 52}},
        {"a channel read takes an FA, never an FB",
         {setting(0, cmd::SetAfGain{1}, 1), channel_read(1, cmd::ReadChannel{5}, {61}),
          receive(3, kTaken, Answer{1, false}), receive(4, kRefused, Answer{0, true, {61}})},
         0},
        {"a channel read is settled by its data, an empty channel's included",
         {channel_read(0, cmd::ReadChannel{5}, {71}),
          receive(2, from_radio({0x1A, 0x00, 0x00, 0x05, 0xFF}), Answer{0, false, {71}})},
         0},
        {"an FA goes to a setting sent before the read",
         {setting(0, cmd::SetAfGain{1}, 1), channel_read(1, cmd::ReadChannel{5}, {81}),
          receive(3, kRefused, Answer{1, true}),
          receive(4, from_radio({0x1A, 0x00, 0x00, 0x05, 0xFF}), Answer{0, false, {81}})},
         0},
        {"the data of another channel does not settle the read",
         {channel_read(0, cmd::ReadChannel{5}, {91}), receive(2, from_radio({0x1A, 0x00, 0x00, 0x06, 0xFF}))},
         1},
    };
    // One origin for every case. Times are passed in rather than read from the clock, so the
    // timing cases do not depend on how fast the test runs.
    const auto origin = AwaitedAnswers::Clock::now();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record and link memory for each case, so no case inherits entries from another.
        AwaitedAnswers record;
        LinkMemory memory;
        std::size_t index = 0;
        for (const Step &step : c.steps) {
            SCOPED_TRACE("step " + std::to_string(index++));
            const auto at = origin + std::chrono::milliseconds(step.at_ms);
            if (step.command)
                record.sent(encode_command(*step.command, memory),
                            step.refusable ? Expect::DataOrRefusal : Expect::Acknowledgement, step.tag, at,
                            step.tickets);
            // Queries expect data and carry no tickets.
            if (step.query) record.sent(*step.query, Expect::Data, step.tag, at);
            if (step.received) {
                EXPECT_EQ(record.answered(*step.received, at), step.answer);
            }
        }
        EXPECT_EQ(record.size(), c.left);
        // The tickets given up during the case, in the order take_lost() returns them.
        EXPECT_EQ(record.take_lost(), c.lost);
    }
}

// Expiry runs on the time the caller passes: at 1 900 ms nothing is lost, at 2 100 ms ticket 7 is
// lost and its entry goes.
TEST(AwaitedAnswers, ExpiresOnTheCallersClockEvenWithoutAnswers) {
    const auto origin = AwaitedAnswers::Clock::now();
    AwaitedAnswers record;
    LinkMemory memory;
    record.sent(encode_command(cmd::SetAfGain{1}, memory), Expect::Acknowledgement, 0, origin, {7});
    record.expire(origin + 1'900ms);
    EXPECT_TRUE(record.take_lost().empty());
    record.expire(origin + 2'100ms);
    EXPECT_EQ(record.take_lost(), std::vector<std::uint64_t>{7});
    EXPECT_EQ(record.size(), 0u);
}

// 1000 queries sent at one instant and never answered: the size stops at capacity instead of
// growing.
TEST(AwaitedAnswers, StaysBoundedWhenNothingIsEverAnswered) {
    const auto origin = AwaitedAnswers::Clock::now();
    AwaitedAnswers record;
    for (int i = 0; i < 1000; ++i)
        record.sent(query_frames().s_meter, Expect::Data, 0, origin);
    EXPECT_EQ(record.size(), AwaitedAnswers::capacity);
}

} // namespace
} // namespace korvane
