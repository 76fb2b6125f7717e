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

Bytes from_radio(const std::vector<std::uint8_t> &body, std::uint8_t to = kControllerAddress) {
    Bytes frame{kPreamble, kPreamble, to, kRadioAddress};
    for (const auto byte : body)
        frame.push_back(byte);
    frame.push_back(kEndOfFrame);
    return frame;
}

const Bytes kTaken = from_radio({0xFB});
const Bytes kRefused = from_radio({0xFA});

// One step of a conversation: something we sent (with its tag), or something the radio sent (and what
// the record should make of it), at a time in milliseconds from the start.
struct Step {
    int at_ms;
    std::optional<RadioCommand> command; // a setting we sent
    std::optional<Bytes> query;          // or a query we sent
    std::uint8_t tag = 0;
    std::optional<Bytes> received; // or a frame the radio sent
    std::optional<Answer> answer = std::nullopt;
};

Step setting(int at, RadioCommand command, std::uint8_t tag = 0) { return {at, command, {}, tag, {}}; }
Step query(int at, Bytes frame) { return {at, {}, frame, 0, {}}; }
Step receive(int at, Bytes frame, std::optional<Answer> answer = std::nullopt) {
    return {at, {}, {}, 0, frame, answer};
}

TEST(AwaitedAnswers, ConversationTable) {
    const auto &q = query_frames();
    const Bytes s_meter_reply = from_radio({0x15, 0x02, 0x01, 0x20});
    struct Case {
        const char *name;
        std::vector<Step> steps;
        std::size_t left;
    };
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
    };
    const auto origin = AwaitedAnswers::Clock::now();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AwaitedAnswers record;
        LinkMemory memory;
        std::size_t index = 0;
        for (const Step &step : c.steps) {
            SCOPED_TRACE("step " + std::to_string(index++));
            const auto at = origin + std::chrono::milliseconds(step.at_ms);
            if (step.command) record.sent(encode_command(*step.command, memory), Expect::Acknowledgement, step.tag, at);
            if (step.query) record.sent(*step.query, Expect::Data, step.tag, at);
            if (step.received) {
                EXPECT_EQ(record.answered(*step.received, at), step.answer);
            }
        }
        EXPECT_EQ(record.size(), c.left);
    }
}

TEST(AwaitedAnswers, TimeSpentWritingCommandsDoesNotCountTowardsTheLimit) {
    const auto origin = AwaitedAnswers::Clock::now();
    AwaitedAnswers record;
    LinkMemory memory;
    record.sent(encode_command(cmd::SetScopeOutput{true}, memory), Expect::Acknowledgement, 2, origin);
    record.postpone(1s);
    EXPECT_EQ(record.answered(kRefused, origin + 2'500ms), (Answer{2, true}));
}

TEST(AwaitedAnswers, StaysBoundedWhenNothingIsEverAnswered) {
    const auto origin = AwaitedAnswers::Clock::now();
    AwaitedAnswers record;
    for (int i = 0; i < 1000; ++i)
        record.sent(query_frames().s_meter, Expect::Data, 0, origin);
    EXPECT_EQ(record.size(), AwaitedAnswers::capacity);
}

} // namespace
} // namespace korvane
