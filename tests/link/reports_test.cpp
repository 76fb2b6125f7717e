// Applying the radio's reports to the panel's mirror.

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "radio/reports.hpp"
#include "support/temp_dir.hpp"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

// A panel whose report channel the test feeds; the schedule lookups run on an empty temporary directory.
class ApplyReports : public ::testing::Test {
  protected:
    ApplyReports() {
        auto [sender, receiver] = make_channel<RadioReport>();
        reports.emplace(std::move(sender));
        state.report_receiver = std::move(receiver);
        auto [command_sender, command_receiver] = make_command_queue();
        state.command_sender = std::move(command_sender);
        commands.emplace(std::move(command_receiver));
        state.connected = true;
        state.last_local_change = Clock::now() - 10s;
    }
    void push(RadioReport report) { ASSERT_TRUE(reports->send(std::move(report))); }
    long redraws() const { return static_cast<CountingRedraw &>(*state.redraw).now_count.load(); }
    // A marker the schedule lookups replace whenever they run.
    void mark_station_lists() { state.probable_stations = {EibiEntry{1, "marker", "", "", ""}}; }
    bool station_lists_refreshed() const { return state.probable_stations.empty(); }

    TempWorkDir dir;
    AppState state;
    std::optional<Sender<RadioReport>> reports;
    std::optional<CommandReceiver> commands;
};

TEST_F(ApplyReports, HoldOffDropsSettingsForHalfASecondAfterTheUsersAction) {
    struct Case {
        std::chrono::milliseconds since_action;
        bool applied;
    };
    for (const auto [since_action, applied] : {Case{300ms, false}, Case{600ms, true}}) {
        state.frequency = state.frequency_a = 14'074'000;
        state.af_gain = 60;
        state.split_active = false;
        state.last_local_change = Clock::now() - since_action;
        push(report::Frequency{7'100'000});
        push(report::AfGain{200});
        push(report::Split{true});
        apply_reports(state);
        EXPECT_EQ(state.frequency, applied ? 7'100'000u : 14'074'000u) << since_action.count();
        EXPECT_EQ(state.frequency_a, applied ? 7'100'000u : 14'074'000u) << since_action.count();
        EXPECT_EQ(state.af_gain, applied ? 200 : 60) << since_action.count();
        EXPECT_EQ(state.split_active, applied) << since_action.count();
    }
}

TEST_F(ApplyReports, MetersAndTransmitStatePassDuringTheHoldOff) {
    state.last_local_change = Clock::now();
    push(report::Transmitting{true, state.transmitter.last_order()});
    push(report::Meter{0x02, 10});
    push(report::Meter{0x11, 11});
    push(report::Meter{0x12, 12});
    push(report::Meter{0x13, 13});
    push(report::Meter{0x14, 14});
    push(report::Meter{0x15, 99}); // no such meter on the panel
    push(report::Preamp{2});       // a setting: held
    // The answer to a read the panel asked for after its own set passes; a poll's answer is held.
    push(report::ControlValue{Control::KeySpeed, 115, true});
    push(report::ControlValue{Control::PbtInner, 200, false});
    EXPECT_TRUE(apply_reports(state)); // a client awaits that reading: the frame must run
    EXPECT_EQ(state.controls.key_speed, 115);
    EXPECT_EQ(state.controls.pbt_inner, 128);
    EXPECT_EQ(state.key_speed_readings, 1u);
    EXPECT_TRUE(state.transmitter.radio_on_now());
    EXPECT_EQ(state.s_meter, 10);
    EXPECT_EQ(state.po_meter, 11);
    EXPECT_EQ(state.swr_meter, 12);
    EXPECT_EQ(state.alc_meter, 13);
    EXPECT_EQ(state.comp_meter, 14);
    EXPECT_EQ(state.preamp, 0);
    // The same speed again changes nothing shown, but a sharing client awaits it: the frame must run. A
    // poll's reading during the hold-off counts too, though its value is dropped.
    push(report::ControlValue{Control::KeySpeed, 115, true});
    EXPECT_TRUE(apply_reports(state));
    EXPECT_EQ(state.key_speed_readings, 2u);
    push(report::ControlValue{Control::KeySpeed, 40, false});
    EXPECT_TRUE(apply_reports(state));
    EXPECT_EQ(state.key_speed_readings, 3u);
    EXPECT_EQ(state.controls.key_speed, 115);
}

TEST_F(ApplyReports, OperatorControlsTakeTheRadiosReadingsAndRefusals) {
    state.mode = OperatingMode::Cw;
    state.filter = 2;
    state.controls.manual_notch = true;
    push(report::ControlValue{Control::FilterWidth, 5}); // CW FIL2: 300 Hz
    push(report::ControlValue{Control::AutoNotch, 1});   // the radio holds one notch at a time
    push(report::ControlValue{Control::RitOffset, -120});
    push(report::ControlValue{Control::BreakIn, 2});
    EXPECT_TRUE(apply_reports(state));
    EXPECT_EQ(state.controls.filter_widths[1], (std::array<std::uint16_t, 3>{1200, 300, 250}));
    EXPECT_EQ(state.controls.filter_widths[0], factory_filter_widths[0]);
    EXPECT_TRUE(state.controls.auto_notch);
    EXPECT_FALSE(state.controls.manual_notch);
    EXPECT_EQ(state.controls.rit_offset, -120);
    EXPECT_EQ(state.controls.break_in, 2);

    // A refusal says so on the status line and asks the radio what it kept; it passes the hold-off.
    state.last_local_change = Clock::now();
    push(report::ControlRefused{Control::AutoNotch});
    EXPECT_TRUE(apply_reports(state));
    EXPECT_EQ(state.status_message, "Le transceiver refuse le réglage « notch automatique » en CW.");
    const auto read = commands->try_receive();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->command, RadioCommand{cmd::ReadControl{Control::AutoNotch}});
    push(report::CwRefused{});
    EXPECT_TRUE(apply_reports(state));
    EXPECT_EQ(state.status_message, cw_refused_text);
}

TEST_F(ApplyReports, VfoBReceivesFrequencyAndModeAndSwitchingShowsItsValues) {
    state.active_vfo = 1;
    state.frequency_a = 14'074'000;
    mark_station_lists();
    push(report::Frequency{7'100'000});
    push(report::Mode{true, OperatingMode::Cw, 3});
    apply_reports(state);
    EXPECT_EQ(state.frequency, 7'100'000u);
    EXPECT_EQ(state.frequency_b, 7'100'000u);
    EXPECT_EQ(state.frequency_a, 14'074'000u);
    EXPECT_EQ(state.mode_b, OperatingMode::Cw);
    EXPECT_EQ(state.filter_b, 3);
    EXPECT_TRUE(state.is_data_mode_b);
    EXPECT_EQ(state.mode_a, OperatingMode::Usb);
    EXPECT_EQ(state.mode, OperatingMode::Cw);
    EXPECT_TRUE(station_lists_refreshed());

    // Back to A: the display takes A's stored values, and the lists are left alone.
    mark_station_lists();
    push(report::ActiveVfo{false});
    apply_reports(state);
    EXPECT_EQ(state.active_vfo, 0);
    EXPECT_EQ(state.frequency, 14'074'000u);
    EXPECT_EQ(state.mode, OperatingMode::Usb);
    EXPECT_EQ(state.filter, 1);
    EXPECT_FALSE(state.is_data_mode);
    EXPECT_FALSE(station_lists_refreshed());
}

TEST_F(ApplyReports, BurstIsAppliedInOneFrameThatAlreadyDrawsIt) {
    const std::vector<RadioReport> burst{report::RfGain{1},
                                         report::Squelch{2},
                                         report::RfPower{3},
                                         report::MicGain{4},
                                         report::CompLevel{5},
                                         report::MonitorLevel{6},
                                         report::Preamp{1},
                                         report::Attenuator{true},
                                         report::Agc{3},
                                         report::Tuner{true},
                                         report::NoiseBlanker{true},
                                         report::NoiseReduction{true},
                                         report::NoiseBlankerLevel{7},
                                         report::NoiseReductionLevel{8},
                                         report::UsbRxLevel{9},
                                         report::UsbTxLevel{10},
                                         report::AfGain{11}};
    for (const auto &report : burst)
        push(report);
    const auto before = redraws();
    EXPECT_TRUE(apply_reports(state)) << "shown values changed";
    EXPECT_EQ(redraws(), before) << "the frame applying them draws them: no second request";
    EXPECT_EQ(state.rf_gain, 1);
    EXPECT_EQ(state.squelch, 2);
    EXPECT_EQ(state.rf_power, 3);
    EXPECT_EQ(state.mic_gain, 4);
    EXPECT_EQ(state.comp_level, 5);
    EXPECT_EQ(state.monitor_level, 6);
    EXPECT_EQ(state.preamp, 1);
    EXPECT_TRUE(state.attenuator);
    EXPECT_EQ(state.agc, 3);
    EXPECT_TRUE(state.tuner);
    EXPECT_TRUE(state.noise_blanker);
    EXPECT_TRUE(state.noise_reduction);
    EXPECT_EQ(state.noise_blanker_level, 7);
    EXPECT_EQ(state.noise_reduction_level, 8);
    EXPECT_EQ(state.usb_rx_level, 9);
    EXPECT_EQ(state.usb_tx_level, 10);
    EXPECT_EQ(state.af_gain, 11);

    // An empty channel changes nothing, and neither does the same burst again.
    EXPECT_FALSE(apply_reports(state));
    for (const auto &report : burst)
        push(report);
    EXPECT_FALSE(apply_reports(state));
    EXPECT_EQ(redraws(), before);
}

TEST_F(ApplyReports, LinkLostEndsTheLinkAndShowsTheLastText) {
    (void)state.transmitter.hold(operator_holder, Clock::now());
    push(report::LinkLost{"first"});
    push(report::Meter{0x02, 77});
    push(report::LinkLost{"Liaison série perdue : Input/output error"});
    apply_reports(state);
    EXPECT_FALSE(state.connected);
    EXPECT_FALSE(state.report_receiver);
    EXPECT_FALSE(state.command_sender);
    EXPECT_FALSE(state.transmitter.commanded());
    EXPECT_TRUE(state.stop_flag->load());
    EXPECT_EQ(state.s_meter, 77);
    EXPECT_EQ(state.status_message, "Liaison série perdue : Input/output error");
    // The release was queued for a worker that may still be able to write it.
    const auto queued = commands->try_receive();
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->command, (RadioCommand{cmd::SetPtt{false, state.transmitter.last_order()}}));
}

} // namespace
} // namespace korvane::testing
