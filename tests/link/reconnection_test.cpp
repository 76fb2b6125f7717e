// The radio that comes and goes, over pseudo-terminals against the virtual radio: the cable pulled and
// plugged again at the same name, the radio falling silent and answering again, switched on and off from
// the panel. The test plays the frame cycle (apply_reports, reconnection_step).

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "comm/power_frames.hpp"
#include "link_harness.hpp"
#include "radio/connection.hpp"
#include "radio/power.hpp"
#include "radio/push_to_talk.hpp"
#include "radio/reconnection.hpp"
#include "radio/reports.hpp"
#include "support/temp_dir.hpp"

namespace korvane::testing {
namespace {

const Bytes kKey{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD};
const Bytes kUnkey{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x00, 0xFD};
const Bytes kPowerOff{0xFE, 0xFE, 0x94, 0xE0, 0x18, 0x00, 0xFD};

bool is_query(const Bytes &frame) {
    const QueryFrames &q = query_frames();
    if (frame == q.s_meter || frame == q.transmit_state) return true;
    return std::find(q.tx_meters.begin(), q.tx_meters.end(), frame) != q.tx_meters.end() ||
           std::find(q.slow_cycle.begin(), q.slow_cycle.end(), frame) != q.slow_cycle.end();
}

std::vector<Bytes> frames_since(const tools::VirtualRadio &radio, std::size_t from) {
    std::vector<Bytes> frames;
    for (const auto &f : radio.received_since(from))
        frames.push_back(f.bytes);
    return frames;
}

std::vector<Bytes> settings_since(const tools::VirtualRadio &radio, std::size_t from) {
    auto frames = frames_since(radio, from);
    std::erase_if(frames, is_query);
    return frames;
}

bool has(const std::vector<Bytes> &frames, const Bytes &frame) {
    return std::find(frames.begin(), frames.end(), frame) != frames.end();
}

// A panel with quick retries, over a port reached through a link in a temporary folder, as a
// /dev/serial/by-id name is.
class Reconnection : public ::testing::Test {
  protected:
    void start(tools::VirtualRadioOptions options = {}) {
        options.link_path = (dir_.path() / "usb-Icom_IC-7300_03001234-if00-port0").string();
        options.start_up_s = 0.2;
        radio_ = start_radio(options);
        ASSERT_TRUE(radio_);
        state_.port_name = radio_->port_path();
        state_.frequency = state_.frequency_a = 7'074'000;
        state_.reconnect.timing.port_check = 50ms;
        state_.reconnect.timing.probe = ProbeTiming{100ms, 50ms, 200ms, 5000ms};
    }
    void TearDown() override { end_link_and_wait(state_, 2000ms); }

    // One frame's worth of the cycle's link steps.
    void pump() {
        if (state_.report_receiver) apply_reports(state_);
        reconnection_step(state_);
    }
    template <class Condition> bool pump_until(Condition condition, std::chrono::milliseconds limit = 8s) {
        return wait_until(
            [&] {
                pump();
                return condition();
            },
            limit);
    }
    // Connected, the panel's first push taken and the radio polled.
    void connect_and_settle() {
        connect_radio(state_);
        ASSERT_TRUE(state_.connected) << state_.status_message;
        // The push ends with the scope's stream switched on.
        ASSERT_TRUE(pump_until([&] { return radio_->state().scope.output; }));
    }
    // The radio keyed from the panel, as the space bar or a client would.
    void key() {
        ptt_press(state_);
        ASSERT_TRUE(pump_until([&] { return radio_->state().transmitting; }));
    }
    // After the resumption: the whole panel again, unkey first, and the radio polled as usual.
    void expect_full_burst_since(std::size_t mark) {
        ASSERT_TRUE(pump_until([&] {
            const auto frames = frames_since(*radio_, mark);
            return std::count(frames.begin(), frames.end(), query_frames().s_meter) >= 3;
        }));
        auto sets = settings_since(*radio_, mark);
        ASSERT_GE(sets.size(), 23u);
        EXPECT_EQ(hex(sets.front()), hex(kUnkey)) << "the transmitter's release goes first";
        // A radio the panel may have keyed hears the unkey with each probe too, ahead of the burst's own.
        const auto burst = std::find_if(sets.begin(), sets.end(), [](const Bytes &f) { return f != kUnkey; });
        ASSERT_NE(burst, sets.end());
        EXPECT_EQ(hex(*burst), "FE FE 94 E0 07 00 FD");
        EXPECT_EQ(hex(*(burst + 1)), "FE FE 94 E0 05 00 40 07 07 00 FD") << "the panel's frequency";
        EXPECT_TRUE(has(sets, Bytes{0xFE, 0xFE, 0x94, 0xE0, 0x27, 0x11, 0x01, 0xFD})) << "the scope's stream";
    }

    TempWorkDir dir_;
    std::unique_ptr<tools::VirtualRadio> radio_;
    AppState state_;
};

TEST_F(Reconnection, TheCablePulledAndPluggedAgainResumesWithoutAClickAndNeverKeys) {
    start();
    connect_and_settle();
    key();
    radio_->unplug();
    ASSERT_TRUE(pump_until([&] { return state_.reconnect.away == RadioAway::PortAbsent && !radio_->plugged(); }));
    EXPECT_FALSE(state_.connected);
    EXPECT_FALSE(state_.transmitter.commanded());
    ASSERT_TRUE(pump_until([&] { return state_.status_message.starts_with("Port absent : en attente de "); }));
    EXPECT_NE(state_.status_message.find("usb-Icom_IC-7300_03001234"), std::string::npos) << state_.status_message;

    radio_->replug();
    ASSERT_TRUE(pump_until([&] { return radio_->plugged(); }));
    const std::size_t before = radio_->received().size();
    ASSERT_TRUE(pump_until([&] { return state_.connected; })) << state_.status_message;
    EXPECT_EQ(state_.reconnect.away, RadioAway::Not);
    EXPECT_TRUE(state_.status_message.starts_with("Liaison rétablie sur ")) << state_.status_message;
    expect_full_burst_since(before);
    EXPECT_FALSE(has(frames_since(*radio_, before), kKey));
    EXPECT_FALSE(radio_->state().transmitting);
}

TEST_F(Reconnection, ARadioSilentThenAnsweringResumesWithoutAClickAndNeverKeys) {
    start();
    connect_and_settle();
    key();
    const std::size_t lost_at = radio_->received().size();
    radio_->switch_off(); // by hand: silent, the port kept
    ASSERT_TRUE(pump_until([&] { return state_.reconnect.away == RadioAway::Silent; }));
    EXPECT_FALSE(state_.connected);
    EXPECT_FALSE(state_.transmitter.commanded());
    EXPECT_TRUE(state_.status_message.starts_with("Radio éteinte ou muette : nouvel essai dans "))
        << state_.status_message;
    EXPECT_TRUE(has(frames_since(*radio_, lost_at), kUnkey)) << "released when the radio fell silent";

    const std::size_t mark = radio_->received().size();
    radio_->switch_on();
    ASSERT_TRUE(pump_until([&] { return state_.connected; })) << state_.status_message;
    EXPECT_TRUE(state_.status_message.starts_with("La radio répond : liaison rétablie")) << state_.status_message;
    expect_full_burst_since(mark);
    EXPECT_FALSE(has(frames_since(*radio_, lost_at), kKey));
    EXPECT_FALSE(radio_->state().transmitting);
}

TEST_F(Reconnection, ASilentRadioIsProbedByOneFrequencyReadAtTheProbeRate) {
    start();
    connect_and_settle();
    radio_->switch_off();
    ASSERT_TRUE(pump_until([&] { return state_.reconnect.away == RadioAway::Silent; }));
    const std::size_t mark = radio_->received().size();
    const auto from = SteadyClock::now();
    // Ten probe intervals.
    ASSERT_TRUE(pump_until([&] { return SteadyClock::now() - from >= 1000ms; }));
    const auto frames = frames_since(*radio_, mark);
    for (const auto &frame : frames)
        EXPECT_EQ(hex(frame), "FE FE 94 E0 03 FD");
    EXPECT_LE(frames.size(), 11u) << "one read every 100 ms at most";
    EXPECT_GE(frames.size(), 1u);
    // At the panel's own rate: one read every three seconds, 20 a minute.
    EXPECT_EQ(std::chrono::minutes(1) / ProbeTiming{}.interval, 20);
}

TEST_F(Reconnection, DisconnectDuringAWaitStopsTheRetries) {
    for (const bool pull : {true, false}) {
        SCOPED_TRACE(pull ? "port gone" : "radio silent");
        start();
        connect_and_settle();
        if (pull)
            radio_->unplug();
        else
            radio_->switch_off();
        ASSERT_TRUE(pump_until([&] { return radio_away(state_); }));
        disconnect_radio(state_);
        EXPECT_EQ(state_.reconnect.away, RadioAway::Not);
        ASSERT_TRUE(state_.link_done->wait_for(2000ms)) << "the probing worker ends";
        if (pull)
            radio_->replug();
        else
            radio_->switch_on();
        const std::size_t mark = radio_->received().size();
        // Several retry periods: nothing comes back by itself.
        const auto from = SteadyClock::now();
        pump_until([&] { return SteadyClock::now() - from >= 500ms; });
        EXPECT_FALSE(state_.connected);
        // At most the last probe, written before the worker ended and read by the radio since.
        EXPECT_TRUE(settings_since(*radio_, mark).empty());
        EXPECT_LE(frames_since(*radio_, mark).size(), 1u);
        radio_.reset();
    }
}

TEST_F(Reconnection, ChoosingAnotherPortStopsTheRetries) {
    start();
    connect_and_settle();
    radio_->unplug();
    ASSERT_TRUE(pump_until([&] { return state_.reconnect.away == RadioAway::PortAbsent; }));
    state_.port_name = "/dev/ttyUSB9";
    pump();
    EXPECT_EQ(state_.reconnect.away, RadioAway::Not);
    EXPECT_EQ(state_.status_message, "Reprise automatique arrêtée");
}

TEST_F(Reconnection, WithReconnectingOffALossEndsTheLinkAsBefore) {
    start();
    state_.reconnect.enabled = false;
    connect_and_settle();
    radio_->switch_off();
    ASSERT_TRUE(pump_until([&] { return !state_.connected; }));
    EXPECT_EQ(state_.reconnect.away, RadioAway::Not);
    EXPECT_EQ(state_.status_message, cat_link_lost_text);
    EXPECT_FALSE(state_.report_receiver);
}

// "Allumer" from the fully offline panel and from a silent radio: the wake-up run the line's rate needs,
// then 18 01, then the panel connects once the radio has started.
TEST_F(Reconnection, PowerOnWakesTheRadioWithTheRunItsRateNeedsThenConnects) {
    struct Case {
        std::uint32_t baud;
        bool from_silent;
    };
    for (const Case c : {Case{115200, false}, Case{9600, false}, Case{115200, true}}) {
        SCOPED_TRACE(std::to_string(c.baud) + (c.from_silent ? " silent" : " offline"));
        tools::VirtualRadioOptions options;
        options.starts_off = !c.from_silent;
        start(options);
        state_.baud_rate = c.baud;
        if (c.from_silent) {
            connect_and_settle();
            radio_->switch_off();
            ASSERT_TRUE(pump_until([&] { return state_.reconnect.away == RadioAway::Silent; }));
        }
        EXPECT_TRUE(can_power_on(state_));
        const std::size_t mark = radio_->received().size();
        ASSERT_TRUE(power_on(state_)) << state_.status_message;
        EXPECT_EQ(state_.reconnect.away, RadioAway::Waking);
        EXPECT_FALSE(can_power_on(state_));
        ASSERT_TRUE(pump_until([&] { return state_.connected; }))
            << state_.status_message << " power-ons " << radio_->power_ons() << " refused "
            << radio_->refused_power_ons() << " first " << hex(frames_since(*radio_, mark).at(0));
        const auto frames = frames_since(*radio_, mark);
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.front(), power_on_frame(c.baud));
        EXPECT_EQ(frames.front().size(), wake_preamble_length(c.baud) + 5);
        EXPECT_EQ(radio_->power_ons(), 1);
        EXPECT_EQ(radio_->refused_power_ons(), 0);
        end_link_and_wait(state_, 2000ms);
        radio_.reset();
    }
}

TEST_F(Reconnection, PowerOffUnkeysSendsEighteenZeroAndWaitsForTheRadio) {
    start();
    connect_and_settle();
    key();
    EXPECT_TRUE(can_power_off(state_));
    const std::size_t mark = radio_->received().size();
    ASSERT_TRUE(power_off(state_));
    EXPECT_EQ(state_.reconnect.away, RadioAway::SwitchedOff);
    EXPECT_FALSE(state_.connected);
    EXPECT_FALSE(state_.transmitter.commanded());
    EXPECT_TRUE(state_.status_message.starts_with("Radio éteinte depuis le panneau")) << state_.status_message;
    ASSERT_TRUE(pump_until([&] { return !radio_->answering(); }));
    const auto sets = settings_since(*radio_, mark);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(hex(sets[0]), hex(kUnkey));
    EXPECT_EQ(hex(sets[1]), hex(kPowerOff));
    // The radio's FB to 18 00 is no sign it is back: the panel stays in the wait.
    const auto from = SteadyClock::now();
    pump_until([&] { return SteadyClock::now() - from >= 400ms; });
    EXPECT_EQ(state_.reconnect.away, RadioAway::SwitchedOff);
    EXPECT_TRUE(can_power_on(state_));

    // Switched on by hand in the morning: the panel follows.
    radio_->switch_on();
    ASSERT_TRUE(pump_until([&] { return state_.connected; })) << state_.status_message;
    EXPECT_FALSE(has(frames_since(*radio_, mark), kKey));
}

} // namespace
} // namespace korvane::testing
