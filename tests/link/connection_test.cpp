// Connecting, synchronising, disconnecting and the control rule, with the real worker over a
// pseudo-terminal against the virtual radio.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "link_harness.hpp"
#include "radio/connection.hpp"
#include "radio/push_to_talk.hpp"
#include "radio/radio_control.hpp"
#include "support/temp_dir.hpp"

namespace korvane::testing {
namespace {

// Keeps only the bytes of each frame the virtual radio received, in arrival order.
std::vector<Bytes> frames_of(const tools::VirtualRadio &radio) {
    std::vector<Bytes> frames;
    for (const auto &frame : radio.received())
        frames.push_back(frame.bytes);
    return frames;
}

// Leaves no worker behind when a test fails half-way.
struct ConnectedState {
    // The destructor ends the link even when an ASSERT returns from the test early, so no worker
    // outlives it.
    AppState state;
    ~ConnectedState() { end_link_and_wait(state, 2000ms); }
};

// Every panel field is set away from its default, so each command of the initial burst shows the
// panel's value. The first 57 frames must be the 47 panel commands, the 7 scope commands and the 3
// queries, in that order.
TEST(Connection, InitialSynchronisationSendsThePanelInOrderBeforeAnyQuery) {
    auto radio = start_radio();
    ASSERT_TRUE(radio);
    ConnectedState panel;
    auto &state = panel.state;
    state.port_name = radio->port_path();
    state.show_comm_settings = true;
    state.active_vfo = 1;
    state.frequency = 7'074'000;
    state.mode = OperatingMode::Lsb;
    state.filter = 2;
    state.is_data_mode = true;
    state.split_active = true;
    state.af_gain = 11;
    state.rf_gain = 22;
    state.squelch = 33;
    state.mic_gain = 44;
    state.rf_power = 55;
    state.comp_level = 66;
    state.monitor_level = 77;
    state.preamp = 2;
    state.attenuator = true;
    state.agc = 3;
    state.tuner = true;
    state.noise_blanker = true;
    state.noise_reduction = true;
    state.noise_blanker_level = 88;
    state.noise_reduction_level = 99;
    state.usb_rx_level = 100;
    state.usb_tx_level = 200;
    // Keying while offline is recorded, yet the burst's first command is SetPtt{false}.
    ptt_press(state); // switched on while offline: the connect must not key
    state.scope.settings.half_span_hz = 5'000;
    state.scope.settings.ref_half_db = -10;
    state.scope.settings.speed = ScopeSpeed::Slow;
    state.controls.pbt_inner = 100;
    state.controls.filter_widths[0][1] = 1800; // SSB FIL2
    state.controls.auto_notch = true;
    state.controls.rit_offset = -250;
    state.controls.break_in = 2;
    state.controls.vox_delay = 15;

    connect_radio(state);
    ASSERT_TRUE(state.connected);
    EXPECT_FALSE(state.show_comm_settings);
    EXPECT_FALSE(state.transmitter.commanded());
    // The radio must have received 57 frames: 47 panel commands, 7 scope commands and 3 queries.
    ASSERT_TRUE(wait_until([&] { return radio->received().size() >= 57; }, 5s));

    // One LinkMemory is passed to every encoded call in send order.
    LinkMemory memory;
    // The unkey first: the transmitter's commands go ahead of the settings, and the link never comes up keyed.
    const std::vector<RadioCommand> panel_state{
        cmd::SetPtt{false}, cmd::SelectVfo{true}, cmd::SetFrequency{7'074'000}, cmd::SetMode{OperatingMode::Lsb, 2},
        cmd::SetDataMode{true}, cmd::SetSplit{true}, cmd::SetAfGain{11}, cmd::SetRfGain{22}, cmd::SetSquelch{33},
        cmd::SetMicGain{44}, cmd::SetRfPower{55}, cmd::SetCompLevel{66}, cmd::SetMonitorLevel{77}, cmd::SetPreamp{2},
        cmd::SetAttenuator{true}, cmd::SetAgc{3}, cmd::SetTuner{true}, cmd::SetNoiseBlanker{true},
        cmd::SetNoiseReduction{true}, cmd::SetNoiseBlankerLevel{88}, cmd::SetNoiseReductionLevel{99},
        cmd::SetUsbRxLevel{100}, cmd::SetUsbTxLevel{200},
        // The operator's controls LSB offers: no break-in outside
        // CW, and the manual notch stays off as the auto notch is on.
        cmd::SetControl{Control::PbtInner, 100}, cmd::SetControl{Control::PbtOuter, 128},
        cmd::SetControl{Control::FilterWidth, 22}, // 1800 Hz
        cmd::SetControl{Control::FilterShape, 0}, cmd::SetControl{Control::AutoNotch, 1},
        cmd::SetControl{Control::NotchPosition, 128}, cmd::SetControl{Control::NotchWidth, 0},
        cmd::SetControl{Control::NbDepth, 7}, cmd::SetControl{Control::NbWidth, 127},
        cmd::SetControl{Control::IpPlus, 0}, cmd::SetControl{Control::AgcTime, 8},
        cmd::SetControl{Control::RitOffset, -250}, cmd::SetControl{Control::Rit, 0},
        cmd::SetControl{Control::DeltaTx, 0}, cmd::SetControl{Control::CwPitch, 128},
        cmd::SetControl{Control::KeySpeed, 85}, cmd::SetControl{Control::BreakInDelay, 128},
        cmd::SetControl{Control::Vox, 0}, cmd::SetControl{Control::VoxGain, 128},
        cmd::SetControl{Control::AntiVox, 128}, cmd::SetControl{Control::VoxDelay, 15},
        cmd::SetControl{Control::Monitor, 0}, cmd::SetControl{Control::Compressor, 0},
        cmd::SetControl{Control::TxBandwidth, 1}};
    // Counting the list catches edits that would shift the frame indices compared below.
    ASSERT_EQ(panel_state.size(), 47u);
    std::vector<Bytes> expected;
    for (const auto &command : panel_state)
        expected.push_back(encoded(command, memory));
    // Then, the scope being on by default, its settings and the start of its stream.
    for (const auto &command :
         std::vector<RadioCommand>{cmd::SetScopeMode{ScopeMode::Centre}, cmd::SetScopeSpan{5'000},
                                   cmd::SetScopeRef{-10}, cmd::SetScopeSpeed{ScopeSpeed::Slow},
                                   cmd::SetScopeHold{false}, cmd::SetScopeOn{true}, cmd::SetScopeOutput{true}})
        expected.push_back(encoded(command, memory));
    // After the burst all three timers are due, so they go out together.
    const auto &queries = query_frames();
    expected.push_back(queries.s_meter);
    expected.push_back(queries.transmit_state);
    expected.push_back(queries.slow_cycle[0]);

    auto frames = frames_of(*radio);
    // Resizing drops the frames that came later. If fewer arrived, the list is padded with empty
    // frames that fail the comparison.
    frames.resize(expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(hex(frames[i]), hex(expected[i])) << "frame " << i;

    // The radio took the panel's state.
    const auto taken = radio->state();
    EXPECT_TRUE(taken.vfo_b);
    EXPECT_EQ(taken.vfo[1].frequency, 7'074'000u);
    EXPECT_EQ(taken.vfo[1].mode, 0x00);
    EXPECT_EQ(taken.vfo[1].filter, 2);
    EXPECT_TRUE(taken.vfo[1].data);
    EXPECT_EQ(taken.levels.at(0x0B), 44);
    EXPECT_EQ(taken.usb_tx_level, 200);
    EXPECT_TRUE(taken.noise_reduction);
}

struct OpenFailure {
    const char *name;
    std::string port;
};

class ConnectionFailure : public ::testing::TestWithParam<OpenFailure> {};

// Each port name fails to open. The status message must be the prefix followed by a reason, and
// the same text plus a newline must go to stderr. No worker may start, and a later command must
// not connect anything.
TEST_P(ConnectionFailure, IsWrittenToStandardErrorAndShownWithoutStartingALink) {
    TempWorkDir dir;
    // These are created inside the temporary directory, so the relative names in the parameters
    // resolve to them.
    std::ofstream("not_a_port.txt") << "plain file\n";
    std::filesystem::create_directory("a_directory");
    AppState state;
    state.port_name = GetParam().port;

    ::testing::internal::CaptureStderr();
    connect_radio(state);
    const std::string written = ::testing::internal::GetCapturedStderr();

    EXPECT_FALSE(state.connected);
    // link_done staying empty shows no worker was started.
    EXPECT_FALSE(state.link_done);
    EXPECT_THAT(state.status_message, ::testing::StartsWith("Erreur d'ouverture: "));
    EXPECT_GT(state.status_message.size(), std::string("Erreur d'ouverture: ").size());
    EXPECT_EQ(written, state.status_message + "\n");
    // Nothing is queued for later.
    send_command(state, cmd::SetAfGain{1});
    EXPECT_FALSE(state.connected);
}

// The name generator gives each instance a readable test name.
INSTANTIATE_TEST_SUITE_P(Ports, ConnectionFailure,
                         ::testing::Values(OpenFailure{"Absent", "/dev/korvane-no-such-port"},
                                           OpenFailure{"PlainFile", "not_a_port.txt"},
                                           OpenFailure{"Directory", "a_directory"}, OpenFailure{"EmptyName", ""}),
                         [](const auto &test) { return std::string(test.param.name); });

TEST(Connection, ClosingWhileTransmittingReleasesTheRadioBeforeThePortCloses) {
    auto radio = start_radio();
    ASSERT_TRUE(radio);
    AppState state;
    state.port_name = radio->port_path();
    connect_radio(state);
    ASSERT_TRUE(state.connected);
    // The panel's state has gone out (the transmitter's commands would go ahead of it).
    ASSERT_TRUE(wait_until([&] { return radio->state().scope.output; }, 3s));

    mark_local_change(state);
    ptt_press(state);
    ASSERT_TRUE(wait_until([&] { return radio->state().transmitting; }, 3s));

    // The link ends within one second, with the transmitter released and both channels gone.
    EXPECT_TRUE(end_link_and_wait(state, 1000ms));
    EXPECT_FALSE(state.connected);
    EXPECT_FALSE(state.transmitter.commanded());
    EXPECT_FALSE(state.command_sender);
    EXPECT_FALSE(state.report_receiver);
    // Written before the port closed; the radio's thread reads it on its own time.
    EXPECT_TRUE(wait_until([&] { return !radio->state().scope.output; }, 2s));
    EXPECT_FALSE(radio->state().transmitting);
    // The release is the last command written but the end of the scope's stream; at most the queries of
    // that last iteration follow it.
    const auto frames = frames_of(*radio);
    const Bytes stream_off = build_frame(0x27, 0x11, std::vector<std::uint8_t>{0x00});
    // Searching from the end finds the last release. Everything after it must be a query or the
    // frame that ends the scope's stream.
    const auto release =
        std::find(frames.rbegin(), frames.rend(), build_frame(0x1C, 0x00, std::vector<std::uint8_t>{0x00}));
    ASSERT_NE(release, frames.rend());
    const auto &queries = query_frames();
    for (auto later = frames.rbegin(); later != release; ++later) {
        const bool query = *later == queries.s_meter || *later == queries.transmit_state || is_slow_query(*later) ||
                           tx_meter_index(*later).has_value();
        EXPECT_TRUE(query || *later == stream_off) << hex(*later);
    }
}

// The former worker's done handle is kept aside so it can be waited on after the reconnect. Once
// it has ended, the first radio's frame count must stay fixed while the second receives 30 frames.
TEST(Connection, ReconnectingAtOnceLeavesNoFormerWorkerOnTheLine) {
    auto first = start_radio();
    auto second = start_radio();
    ASSERT_TRUE(first && second);
    ConnectedState panel;
    auto &state = panel.state;
    state.port_name = first->port_path();
    connect_radio(state);
    ASSERT_TRUE(state.connected);
    ASSERT_TRUE(wait_until([&] { return !first->received().empty(); }, 2s));
    const auto former = state.link_done;

    disconnect_radio(state);
    state.port_name = second->port_path();
    connect_radio(state);
    ASSERT_TRUE(state.connected);

    ASSERT_TRUE(former->wait_for(2000ms)) << "the former worker must end";
    const auto heard_by_first = first->received().size();
    ASSERT_TRUE(wait_until([&] { return second->received().size() >= 30; }, 3s));
    // No frame reached the first radio after its worker ended.
    EXPECT_EQ(first->received().size(), heard_by_first);
}

// A command is queued only while connected. The unconnected case runs first, so it cannot pick up
// a frame left by the connected one.
TEST(ControlRule, SendCommandQueuesOnlyWhileConnected) {
    AppState state;
    auto [sender, receiver] = make_command_queue();
    state.command_sender = std::move(sender);
    struct Case {
        bool connected;
        bool queued;
    };
    for (const auto [connected, queued] : {Case{false, false}, Case{true, true}}) {
        state.connected = connected;
        send_command(state, cmd::SetSquelch{42});
        const auto taken = receiver.try_receive();
        EXPECT_EQ(taken.has_value(), queued) << "connected " << connected;
        if (taken) {
            EXPECT_EQ(taken->command, RadioCommand{cmd::SetSquelch{42}});
        }
    }
    // connected is still true from the loop, but with no sender the call must do nothing.
    state.command_sender.reset();
    send_command(state, cmd::SetSquelch{1}); // connected but no channel: nothing happens
}

TEST(Connection, EndingWithoutALinkDoesNotWait) {
    AppState state;
    const auto before = SteadyClock::now();
    EXPECT_TRUE(end_link_and_wait(state, 1000ms));
    // The 500 ms bound is well under the 1000 ms timeout, showing nothing was waited for.
    EXPECT_LT(SteadyClock::now() - before, 500ms);
}

} // namespace
} // namespace korvane::testing
