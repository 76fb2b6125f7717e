// The link worker over a real pseudo-terminal against the virtual radio.

#include <algorithm>
#include <map>
#include <random>
#include <span>
#include <string>
#include <thread>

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
    // A whole slow cycle takes 47 x 150 ms, longer than the silence limit.
    ASSERT_TRUE(wait_until(
        [&] {
            const auto frames = radio->received();
            return std::count_if(frames.begin(), frames.end(), [](const auto &f) { return is_slow_query(f.bytes); }) >
                   static_cast<long>(cycle.size());
        },
        12s));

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

    ASSERT_TRUE(wait_until([&] { return count(slow) >= 3; }, 15s));
    link.send(cmd::SetPtt{true});
    ASSERT_TRUE(wait_until([&] { return count(tx_meters) >= 6; }, 15s)); // stops mid-cycle
    link.send(cmd::SetPtt{false});
    const auto slow_before = count(slow);
    ASSERT_TRUE(wait_until([&] { return count(slow) >= slow_before + 3; }, 15s));
    link.send(cmd::SetPtt{true});
    ASSERT_TRUE(wait_until([&] { return count(tx_meters) >= 11; }, 15s));
    link.send(cmd::SetPtt{false});
    const auto slow_after = count(slow);
    ASSERT_TRUE(wait_until([&] { return count(slow) >= slow_after + 2; }, 15s));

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

    // Queued in order, then the stop: the settings still reach the radio, behind the unkey that goes first
    // on the way out; a key still queued then is dropped (it may have gone out before the stop was seen).
    const std::vector<RadioCommand> last_words{cmd::SetPtt{true}, cmd::SetFrequency{7'100'000}, cmd::SetAfGain{77}};
    for (const auto &command : last_words)
        link.send(command);
    link.stop_flag->store(true);
    ASSERT_TRUE(link.done->wait_for(2s));

    LinkMemory memory;
    std::vector<Bytes> expected{encoded(cmd::SetPtt{false}, memory)};
    for (const auto &command : std::span(last_words).subspan(1))
        expected.push_back(encoded(command, memory));
    // Written before the port closed; the radio's thread reads them on its own time.
    ASSERT_TRUE(wait_until(
        [&] { return !radio->received().empty() && radio->received().back().bytes == expected.back(); }, 2s));
    std::vector<Bytes> tail;
    for (const auto &frame : radio->received())
        tail.push_back(frame.bytes);
    ASSERT_GE(tail.size(), expected.size());
    tail.erase(tail.begin(), tail.end() - static_cast<std::ptrdiff_t>(expected.size()));
    EXPECT_EQ(tail, expected) << "the release, then the settings queued, are the last frames written";
    EXPECT_EQ(radio->state().active().frequency, 7'100'000u);
    EXPECT_EQ(radio->state().levels.at(0x01), 77);
    EXPECT_FALSE(radio->state().transmitting);
    EXPECT_THAT(link.link_lost_texts(), ::testing::IsEmpty());
}

TEST(LinkWorker, ReleaseJumpsAheadOfSixtyQueuedLevelCommands) {
    auto radio = start_radio();
    ASSERT_TRUE(radio);
    LinkUnderTest link(radio->port_path());
    link.send(cmd::SetPtt{true});
    ASSERT_TRUE(wait_until([&] { return radio->state().transmitting; }, 2s));

    const auto mark = radio->received().size();
    constexpr int drag = 60;
    for (int level = 0; level < drag; ++level)
        link.send(cmd::SetRfPower{static_cast<std::uint8_t>(level)});
    link.send(cmd::SetPtt{false});
    ASSERT_TRUE(wait_until([&] { return radio->state().levels.at(0x0A) == drag - 1; }, 5s));

    LinkMemory memory;
    const auto release = encoded(cmd::SetPtt{false}, memory);
    std::size_t levels_before_release = 0;
    bool released = false;
    std::size_t levels = 0;
    for (const auto &frame : radio->received_since(mark)) {
        const bool level = frame.bytes.size() > 5 && frame.bytes[4] == 0x14 && frame.bytes[5] == 0x0A;
        if (frame.bytes == release) released = true;
        if (level && !released) ++levels_before_release;
        if (level) ++levels;
    }
    EXPECT_TRUE(released);
    // The worker may already have taken the first level command when the others were queued.
    EXPECT_LE(levels_before_release, 1u);
    EXPECT_EQ(levels, static_cast<std::size_t>(drag)) << "the level commands still go out, after the release";
    EXPECT_FALSE(radio->state().transmitting);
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

// How the link ends while the radio transmits: the worker releases the transmitter first, and says it again
// until the radio confirms, a bounded number of times.
struct KeyedEnding {
    const char *name;
    tools::VirtualRadioOptions radio;
    bool stop;     // the user disconnects; otherwise the radio falls silent and the watchdog ends the link
    long releases; // the unkeys written: one the radio confirms, or every attempt for a silent radio
};

class LinkWorkerKeyedEnding : public ::testing::TestWithParam<KeyedEnding> {};

TEST_P(LinkWorkerKeyedEnding, WritesTheReleaseUntilConfirmedBeforeClosingThePort) {
    auto radio = start_radio(GetParam().radio);
    ASSERT_TRUE(radio);
    LinkUnderTest link(radio->port_path());
    link.send(cmd::SetPtt{true});
    ASSERT_TRUE(wait_until([&] { return radio->state().transmitting; }, 2s));
    if (GetParam().stop) link.stop_flag->store(true);
    ASSERT_TRUE(link.collect_until_done(5s));

    LinkMemory memory;
    const auto release = encoded(cmd::SetPtt{false}, memory);
    // Written before the port closed; the radio's thread reads it on its own time (a silent radio too).
    ASSERT_TRUE(wait_until(
        [&] {
            const auto heard = radio->received();
            return std::any_of(heard.begin(), heard.end(), [&](const auto &f) { return f.bytes == release; });
        },
        2s));
    const auto frames = radio->received();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(hex(frames.back().bytes), hex(release)) << "the release is the last frame on the line";
    EXPECT_EQ(std::count_if(frames.begin(), frames.end(), [&](const auto &f) { return f.bytes == release; }),
              GetParam().releases);
    EXPECT_EQ(link.link_lost_texts().size(), GetParam().stop ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Endings, LinkWorkerKeyedEnding,
                         ::testing::Values(KeyedEnding{"Stop", {}, true, 1},
                                           KeyedEnding{"Watchdog", {.silent_after_s = 0.3}, false, 3}),
                         [](const auto &test) { return std::string(test.param.name); });

// Whatever the worker believes (here: released already), the way out unkeys: a stale answer may have hidden
// a key.
TEST(LinkWorker, EndingUnkeysWhateverItBelieved) {
    auto radio = start_radio();
    ASSERT_TRUE(radio);
    LinkUnderTest link(radio->port_path());
    link.send(cmd::SetPtt{true});
    link.send(cmd::SetPtt{false});
    ASSERT_TRUE(wait_until([&] { return radio->received().size() >= 4; }, 2s));
    const auto mark = radio->received().size();
    link.stop_flag->store(true);
    ASSERT_TRUE(link.done->wait_for(2s));
    LinkMemory memory;
    const auto release = encoded(cmd::SetPtt{false}, memory);
    EXPECT_TRUE(wait_until(
        [&] {
            const auto frames = radio->received_since(mark);
            return std::any_of(frames.begin(), frames.end(), [&](const auto &f) { return f.bytes == release; });
        },
        2s));
    EXPECT_FALSE(radio->state().transmitting);
}

TEST(LinkWorker, CommandQueuedWhileWaitingGoesOutBeforeTheNextQuery) {
    // The worker sleeps until a query falls due; a command must wake it rather than wait for that.
    auto radio = start_radio();
    ASSERT_TRUE(radio);
    LinkUnderTest link(radio->port_path());
    ASSERT_TRUE(wait_until([&] { return radio->received().size() >= 3; }, 2s));
    const auto &queries = query_frames();
    std::mt19937 random(11);
    std::uniform_int_distribution<int> offset_ms(1, 30);
    for (int sample = 0; sample < 12; ++sample) {
        // Just after a meter query, the next one is about 40 ms away.
        auto mark = radio->received().size();
        ASSERT_TRUE(wait_until(
            [&] {
                const auto fresh = radio->received_since(mark);
                return std::any_of(fresh.begin(), fresh.end(),
                                   [&](const auto &f) { return f.bytes == queries.s_meter; });
            },
            2s));
        std::this_thread::sleep_for(milliseconds(offset_ms(random)));
        mark = radio->received().size();
        const auto frequency = 7'000'000u + static_cast<std::uint64_t>(sample) * 100u;
        link.send(cmd::SetFrequency{frequency});
        LinkMemory memory;
        const auto command = encoded(cmd::SetFrequency{frequency}, memory);
        ASSERT_TRUE(wait_until(
            [&] {
                const auto fresh = radio->received_since(mark);
                return std::any_of(fresh.begin(), fresh.end(), [&](const auto &f) { return f.bytes == command; });
            },
            2s));
        // Only a query falling due at that very moment may slip in first, never a whole poll period.
        const auto fresh = radio->received_since(mark);
        const auto at = std::find_if(fresh.begin(), fresh.end(), [&](const auto &f) { return f.bytes == command; });
        EXPECT_LE(std::count_if(fresh.begin(), at, [&](const auto &f) { return f.bytes == queries.s_meter; }), 1)
            << "sample " << sample;
    }
}

} // namespace
} // namespace korvane::testing

namespace korvane::testing {
namespace {

TEST(LinkWorker, CommandsARequestWaitsForAreReportedOnceTheRadioAnsweredThem) {
    auto radio = start_radio();
    ASSERT_TRUE(radio);
    LinkUnderTest link(radio->port_path());
    link.commands->send(cmd::SetAfGain{10}, 1);
    link.commands->send(cmd::SendCw{"CQ"}, 2); // the radio is in USB: it refuses the text
    link.commands->send(cmd::SetFrequency{7'000'000}, 3);
    link.commands->send(cmd::SetPtt{false}, 4);
    link.send(cmd::SetRfGain{20}); // the panel's own: nobody waits for it
    std::map<std::uint64_t, report::CommandOutcome> outcomes;
    ASSERT_TRUE(wait_until(
        [&] {
            outcomes.clear();
            for (const auto &taken : link.collect())
                if (const auto *done = std::get_if<report::CommandsDone>(&taken.report))
                    for (const auto ticket : done->tickets)
                        outcomes[ticket] = done->outcome;
            return outcomes.size() == 4;
        },
        3s));
    using report::CommandOutcome;
    EXPECT_EQ(outcomes, (std::map<std::uint64_t, CommandOutcome>{{1, CommandOutcome::Taken},
                                                                 {2, CommandOutcome::Refused},
                                                                 {3, CommandOutcome::Taken},
                                                                 {4, CommandOutcome::Taken}}));
    EXPECT_EQ(radio->state().levels.at(0x01), 10);
    EXPECT_EQ(radio->state().active().frequency, 7'000'000u);
}

TEST(LinkWorker, AtTheStopTheClientsSettingsStillQueuedAreDroppedAndThePanelsWritten) {
    auto radio = start_radio();
    ASSERT_TRUE(radio);
    LinkUnderTest link(radio->port_path());
    ASSERT_TRUE(wait_until([&] { return radio->received().size() >= 2; }, 2s));
    // Half a second of the panel's own settings, then a client's behind them: the stop comes first.
    for (int level = 0; level < 25; ++level)
        link.send(cmd::SetRfGain{static_cast<std::uint8_t>(level)});
    link.commands->send(cmd::SetAfGain{77}, 9);
    link.send(cmd::SetMicGain{66});
    link.stop_flag->store(true);
    ASSERT_TRUE(link.done->wait_for(3s));
    // Written before the port closed; the radio's thread reads them on its own time.
    EXPECT_TRUE(
        wait_until([&] { return radio->state().levels.at(0x02) == 24 && radio->state().levels.at(0x0B) == 66; }, 3s));
    EXPECT_NE(radio->state().levels.at(0x01), 77) << "a request that failed with the link is not carried out";
}

} // namespace
} // namespace korvane::testing
