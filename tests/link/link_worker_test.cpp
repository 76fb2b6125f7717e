// The link worker over a real pseudo-terminal against the virtual radio.

#include <algorithm>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "link_harness.hpp"

namespace korvane::testing {
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

milliseconds since(SteadyClock::time_point origin, SteadyClock::time_point at) {
    return duration_cast<milliseconds>(at - origin);
}

std::optional<SteadyClock::time_point> first_arrival(const std::vector<tools::ReceivedFrame> &frames,
                                                     const Bytes &wanted) {
    for (const auto &frame : frames)
        if (frame.bytes == wanted) return frame.at;
    return std::nullopt;
}

TEST(LinkWorker, FirstPollsFollowTheTimetable) {
    auto radio = start_radio();
    ASSERT_TRUE(radio);
    LinkUnderTest link(radio->port_path());
    const auto &queries = query_frames();
    ASSERT_TRUE(wait_until([&] { return first_arrival(radio->received(), queries.slow_cycle[0]).has_value(); }, 2s));

    const auto frames = radio->received();
    struct Expectation {
        const char *what;
        const Bytes &frame;
        milliseconds earliest;
    };
    for (const auto &[what, frame, earliest] :
         {Expectation{"S-meter", queries.s_meter, 40ms}, Expectation{"transmit state", queries.transmit_state, 80ms},
          Expectation{"frequency", queries.slow_cycle[0], 150ms}}) {
        const auto at = first_arrival(frames, frame);
        ASSERT_TRUE(at) << what;
        EXPECT_GE(since(link.started, *at), earliest) << what;
        // Generous: only a timetable that is plainly wrong goes past this.
        EXPECT_LT(since(link.started, *at), earliest + 300ms) << what;
    }
    // Nothing but S-meter queries before the first transmit-state query.
    for (const auto &frame : frames) {
        if (frame.bytes == queries.transmit_state) break;
        EXPECT_EQ(frame.bytes, queries.s_meter) << hex(frame.bytes);
    }
}

TEST(LinkWorker, RadioThatOnlyAcknowledgesKeepsTheLinkWhileTheSlowCycleRunsInOrder) {
    auto radio = start_radio({.ack_only = true});
    ASSERT_TRUE(radio);
    LinkUnderTest link(radio->port_path());
    const auto &cycle = query_frames().slow_cycle;
    // A whole slow cycle takes 21 x 150 ms, longer than the silence limit.
    ASSERT_TRUE(wait_until(
        [&] {
            const auto frames = radio->received();
            return std::count_if(frames.begin(), frames.end(), [](const auto &f) { return is_slow_query(f.bytes); }) >
                   static_cast<long>(cycle.size());
        },
        6s));

    EXPECT_FALSE(link.done->is_done());
    EXPECT_THAT(link.link_lost_texts(), ::testing::IsEmpty());
    std::size_t expected = 0;
    for (const auto &frame : radio->received()) {
        if (!is_slow_query(frame.bytes)) continue;
        EXPECT_EQ(frame.bytes, cycle[expected]) << "slow query out of order: " << hex(frame.bytes);
        expected = (expected + 1) % cycle.size();
    }
}

TEST(LinkWorker, TransmitPlanReplacesReceivePollingAndBothCyclesResume) {
    auto radio = start_radio();
    ASSERT_TRUE(radio);
    LinkUnderTest link(radio->port_path());
    const auto &queries = query_frames();
    const auto count = [&](auto predicate) {
        const auto frames = radio->received();
        return std::count_if(frames.begin(), frames.end(), [&](const auto &f) { return predicate(f.bytes); });
    };
    const auto tx_meters = [](const Bytes &f) { return tx_meter_index(f).has_value(); };
    const auto slow = [](const Bytes &f) { return is_slow_query(f); };

    ASSERT_TRUE(wait_until([&] { return count(slow) >= 3; }, 2s));
    link.send(cmd::SetPtt{true});
    ASSERT_TRUE(wait_until([&] { return count(tx_meters) >= 6; }, 3s)); // stops mid-cycle
    link.send(cmd::SetPtt{false});
    const auto slow_before = count(slow);
    ASSERT_TRUE(wait_until([&] { return count(slow) >= slow_before + 3; }, 3s));
    link.send(cmd::SetPtt{true});
    ASSERT_TRUE(wait_until([&] { return count(tx_meters) >= 11; }, 3s));
    link.send(cmd::SetPtt{false});
    const auto slow_after = count(slow);
    ASSERT_TRUE(wait_until([&] { return count(slow) >= slow_after + 2; }, 3s));

    const Bytes ptt_on = build_frame(0x1C, 0x00, std::vector<std::uint8_t>{0x01});
    const Bytes ptt_off = build_frame(0x1C, 0x00, std::vector<std::uint8_t>{0x00});
    // Between a keying and the worker reading the radio's answer either plan may run; nowhere else.
    enum class Phase { Receive, Keying, Transmit, Releasing } phase = Phase::Receive;
    std::size_t next_meter = 0;
    std::size_t next_slow = 0;
    int transmit_periods = 0;
    for (const auto &frame : radio->received()) {
        const auto &bytes = frame.bytes;
        if (bytes == ptt_on) {
            phase = Phase::Keying;
        } else if (bytes == ptt_off) {
            phase = Phase::Releasing;
        } else if (const auto meter = tx_meter_index(bytes)) {
            EXPECT_NE(phase, Phase::Receive) << "transmit meter polled while receiving";
            if (phase == Phase::Keying) {
                ++transmit_periods;
                phase = Phase::Transmit;
            }
            EXPECT_EQ(*meter, next_meter) << "transmit meters out of turn";
            next_meter = (*meter + 1) % 4;
        } else if (bytes == queries.s_meter || is_slow_query(bytes)) {
            EXPECT_NE(phase, Phase::Transmit) << "receive query while transmitting: " << hex(bytes);
            if (phase == Phase::Releasing) phase = Phase::Receive;
            if (const auto index = slow_index(bytes)) {
                EXPECT_EQ(*index, next_slow) << "slow cycle did not resume where it stopped";
                next_slow = (*index + 1) % query_frames().slow_cycle.size();
            }
        }
    }
    EXPECT_EQ(transmit_periods, 2);
    EXPECT_THAT(link.link_lost_texts(), ::testing::IsEmpty());
}

struct SilenceCase {
    const char *name;
    tools::VirtualRadioOptions radio;
};

void PrintTo(const SilenceCase &silence, std::ostream *out) { *out << silence.name; }

class LinkWorkerSilence : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(LinkWorkerSilence, OneLinkLostAboutTwoAndAHalfSecondsAfterTheLastFrame) {
    auto radio = start_radio(GetParam().radio);
    ASSERT_TRUE(radio);
    LinkUnderTest link(radio->port_path());
    ASSERT_TRUE(link.collect_until_done(6s));

    const auto texts = link.link_lost_texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], cat_link_lost_text);
    const auto &last = link.collect().back();
    EXPECT_TRUE(std::holds_alternative<report::LinkLost>(last.report));
    // Counted from the radio's last frame, or from the worker's start when it never spoke.
    const auto spoke = radio->last_spoke();
    const auto silence = since(spoke ? std::max(*spoke, link.started) : link.started, last.at);
    EXPECT_GE(silence, 2500ms);
    EXPECT_LT(silence, 3300ms);
}

INSTANTIATE_TEST_SUITE_P(Radios, LinkWorkerSilence,
                         ::testing::Values(
                             // The program's own frames echoed on the bus are not the radio speaking.
                             SilenceCase{"SilentFromTheStartWithEcho", {.echo = true, .silent_after_s = 0.0}},
                             SilenceCase{"FallsSilentAfterAnswering", {.silent_after_s = 0.4}}),
                         [](const auto &test) { return std::string(test.param.name); });

TEST(LinkWorker, VanishedPortEndsTheLinkAtOnceWithTheSystemsText) {
    auto radio = start_radio({.close_after_s = 0.3});
    ASSERT_TRUE(radio);
    LinkUnderTest link(radio->port_path());
    ASSERT_TRUE(link.collect_until_done(4s));
    ASSERT_TRUE(radio->port_closed());

    const auto texts = link.link_lost_texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_THAT(texts[0], ::testing::StartsWith(std::string(serial_link_lost_prefix)));
    EXPECT_GT(texts[0].size(), serial_link_lost_prefix.size());
    // Far sooner than the silence limit: the read failed, the watchdog did not fire.
    EXPECT_LT(since(link.started, link.collect().back().at), 2000ms);
}

TEST(LinkWorker, CommandsQueuedBeforeTheStopFlagStillReachTheRadio) {
    auto radio = start_radio();
    ASSERT_TRUE(radio);
    LinkUnderTest link(radio->port_path());
    ASSERT_TRUE(wait_until([&] { return radio->received().size() >= 2; }, 2s));

    const std::vector<RadioCommand> last_words{cmd::SetPtt{true}, cmd::SetFrequency{7'100'000}, cmd::SetPtt{false}};
    for (const auto &command : last_words)
        link.send(command);
    link.stop_flag->store(true);
    ASSERT_TRUE(link.done->wait_for(2s));

    LinkMemory memory;
    std::vector<Bytes> expected;
    for (const auto &command : last_words)
        expected.push_back(encoded(command, memory));
    std::vector<Bytes> tail;
    for (const auto &frame : radio->received())
        tail.push_back(frame.bytes);
    ASSERT_GE(tail.size(), expected.size());
    tail.erase(tail.begin(), tail.end() - static_cast<std::ptrdiff_t>(expected.size()));
    EXPECT_EQ(tail, expected) << "the queued commands are the last frames written";
    EXPECT_EQ(radio->state().active().frequency, 7'100'000u);
    EXPECT_FALSE(radio->state().transmitting);
    EXPECT_THAT(link.link_lost_texts(), ::testing::IsEmpty());
}

TEST(LinkWorker, LongCommandBurstIsNotTakenForSilence) {
    // A slider dragged for seconds queues commands faster than they are written; the radio's
    // acknowledgements wait unread meanwhile, which must not read as a dead radio.
    auto radio = start_radio();
    ASSERT_TRUE(radio);
    LinkUnderTest link(radio->port_path());
    constexpr int burst = 140; // 140 x 20 ms, beyond the silence limit
    for (int level = 0; level < burst; ++level)
        link.send(cmd::SetAfGain{static_cast<std::uint8_t>(level)});
    ASSERT_TRUE(wait_until([&] { return radio->state().levels.at(0x01) == burst - 1; }, 6s));
    const auto after_burst = radio->received().size();
    ASSERT_TRUE(wait_until([&] { return radio->received().size() >= after_burst + 10; }, 2s));

    EXPECT_FALSE(link.done->is_done());
    EXPECT_THAT(link.link_lost_texts(), ::testing::IsEmpty());
}

TEST(LinkWorker, NoisyBusStillDeliversEveryKindOfReading) {
    // Echo, junk between frames, frames cut across writes and unsolicited announcements together.
    auto radio =
        start_radio({.echo = true, .transceive = true, .drift_hz_per_s = 200.0, .junk = true, .split_writes = true});
    ASSERT_TRUE(radio);
    LinkUnderTest link(radio->port_path());
    std::vector<std::uint64_t> frequencies;
    std::size_t meters = 0;
    ASSERT_TRUE(wait_until(
        [&] {
            frequencies.clear();
            meters = 0;
            for (const auto &taken : link.collect()) {
                if (const auto *f = std::get_if<report::Frequency>(&taken.report)) frequencies.push_back(f->hz);
                if (std::holds_alternative<report::Meter>(taken.report)) ++meters;
            }
            return frequencies.size() >= 5 && meters >= 10;
        },
        3s));

    EXPECT_TRUE(std::is_sorted(frequencies.begin(), frequencies.end())) << "the drift only goes up";
    EXPECT_GT(frequencies.back(), frequencies.front());
    EXPECT_GT(link.redraw->now_count.load(), 0);
    EXPECT_THAT(link.link_lost_texts(), ::testing::IsEmpty());
}

TEST(LinkWorker, ReportsAfterTheUiDroppedItsEndAreDiscardedWithoutRedraw) {
    auto radio = start_radio();
    ASSERT_TRUE(radio);
    LinkUnderTest link(radio->port_path());
    ASSERT_TRUE(wait_until([&] { return link.redraw->now_count.load() > 0; }, 2s));
    link.drop_reports();
    const auto redraws = link.redraw->now_count.load();
    const auto frames = radio->received().size();
    ASSERT_TRUE(wait_until([&] { return radio->received().size() >= frames + 8; }, 2s));
    EXPECT_EQ(link.redraw->now_count.load(), redraws);
    EXPECT_FALSE(link.done->is_done()) << "the worker carries on";
}

} // namespace
} // namespace korvane::testing
