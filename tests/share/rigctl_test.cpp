// Hamlib's own client against the panel: rigctl (NET rigctl, model 2) talks to the sharing server of a
// panel whose link runs over a pseudo-terminal to the virtual radio; and rigctl's IC-7300 driver
// (model 3073) drives the virtual radio directly.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comm/power_frames.hpp"
#include "share/shared_panel.hpp"
#include "support/stderr_capture.hpp"

namespace korvane::testing {
namespace {

TEST_F(SharedPanel, RigctlReadsAndTunesThroughThePanel) {
    EXPECT_EQ(rigctl({"f"}).out, "14074000\n");

    std::size_t mark = radio_->received().size();
    auto run = rigctl({"F", "7074000"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(state_->frequency, 7'074'000u);
    EXPECT_EQ(state_->frequency_a, 7'074'000u);
    EXPECT_TRUE(wait_until(
        [&] {
            return wire_has(*radio_, Bytes{0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x40, 0x07, 0x07, 0x00, 0xFD}, mark);
        },
        3s));
    EXPECT_EQ(rigctl({"f"}).out, "7074000\n");

    EXPECT_EQ(rigctl({"m"}).out, "USB\n3000\n");
    run = rigctl({"M", "LSB", "2400"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(state_->mode, OperatingMode::Lsb);
    EXPECT_EQ(state_->filter, 2);
    EXPECT_TRUE(
        wait_until([&] { return radio_->state().vfo[0].mode == 0x00 && radio_->state().vfo[0].filter == 2; }, 3s));
    EXPECT_EQ(rigctl({"m"}).out, "LSB\n2400\n");

    EXPECT_EQ(rigctl({"t"}).out, "0\n");
    mark = radio_->received().size();
    run = rigctl({"T", "1", "t", "T", "0"});
    EXPECT_EQ(run.out, "1\n");
    EXPECT_TRUE(wait_until(
        [&] {
            return wire_has(*radio_, Bytes{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD}, mark);
        },
        3s));
    EXPECT_TRUE(wait_until(
        [&] {
            return wire_has(*radio_, Bytes{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x00, 0xFD}, mark);
        },
        3s));
    EXPECT_FALSE(state_->transmitter.commanded());

    run = rigctl({"l", "STRENGTH"});
    ASSERT_EQ(run.status, 0);
    const int db = std::stoi(run.out);
    EXPECT_GE(db, -54);
    EXPECT_LE(db, 60);

    run = rigctl({"V", "VFOB"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(state_->active_vfo, 1);
    EXPECT_TRUE(wait_until([&] { return radio_->state().vfo_b; }, 3s));
    EXPECT_EQ(rigctl({"v"}).out, "VFOB\n");
}

// Hamlib's power status through the panel: switched off and on again by rigctl with the panel's rules (no
// confirmation: the client asked), keying refused meanwhile, and a client that stayed connected finds the
// radio back. (rigctl 4.5.4's own get_powerstat printed 1 while the panel answered 0 on the wire: the status
// is read here as the wire carries it, \get_powerstat on the client's connection.)
TEST_F(SharedPanel, RigctlSwitchesTheRadioOffAndOnAndAClientFindsItBack) {
    state_->reconnect.timing.probe = ProbeTiming{200ms, 100ms, 300ms, 10000ms};
    TcpClient client(state_->rig_server_port);
    EXPECT_EQ(ask(client, "f"), "14074000\n");
    EXPECT_EQ(ask(client, "\\get_powerstat"), "1\n");

    auto run = rigctl({"set_powerstat", "0"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(state_->reconnect.away, RadioAway::SwitchedOff);
    ASSERT_TRUE(pump_until([&] { return !radio_->answering(); }));
    EXPECT_EQ(ask(client, "\\get_powerstat"), "0\n");
    EXPECT_EQ(ask(client, "T 1"), "RPRT -6\n") << "nothing is keyed while the radio is away";

    const std::size_t mark = radio_->received().size();
    run = rigctl({"set_powerstat", "1"});
    EXPECT_EQ(run.status, 0) << run.out;
    ASSERT_TRUE(pump_until([&] { return state_->connected; }, 10s)) << state_->status_message;
    EXPECT_TRUE(wire_has(*radio_, power_on_frame(115200), mark));
    EXPECT_EQ(ask(client, "\\get_powerstat"), "1\n");
    EXPECT_FALSE(wire_has(*radio_, Bytes{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD}, mark));

    // The same connection goes on: a set reaches the radio.
    EXPECT_EQ(ask(client, "F 7100000"), "RPRT 0\n");
    EXPECT_TRUE(pump_until([&] { return radio_->state().vfo[0].frequency == 7'100'000; }));
}

// set_mem through Hamlib's network rig: the panel reads the radio's channel and puts it on the VFO with its own
// commands; the radio never leaves VFO mode. An empty channel is refused, as the radio refuses it.
TEST_F(SharedPanel, RigctlRecallsTheRadiosChannelsOntoTheVfo) {
    auto held = radio_->state();
    const RadioSetting rx{10'000'000, RadioMode::Am, 2, false, ToneType::Off, 885, 885};
    held.channels[7] = ChannelRecord{false, 0, rx, rx, "WWV"};
    radio_->set_state(held);
    const std::size_t mark = radio_->received().size();
    auto run = rigctl({"E", "7", "e"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "7\n");
    // (rigctl itself answers f from its cache for half a second: asked on a connection of our own.)
    TcpClient client(state_->rig_server_port);
    EXPECT_EQ(ask(client, "f"), "10000000\n");
    EXPECT_EQ(ask(client, "m", 2), "AM\n6000\n");
    EXPECT_TRUE(wait_until([&] { return radio_->state().vfo[0].frequency == 10'000'000; }, 3s));
    EXPECT_EQ(radio_->state().vfo[0].mode, 0x02);
    EXPECT_TRUE(wire_has(*radio_, Bytes{0xFE, 0xFE, 0x94, 0xE0, 0x1A, 0x00, 0x00, 0x07, 0xFD}, mark));
    for (const auto &set : sets_since(*radio_, mark)) {
        EXPECT_FALSE(set.starts_with("FE FE 94 E0 08")) << set;
        EXPECT_FALSE(set.starts_with("FE FE 94 E0 09")) << set;
    }
    EXPECT_EQ(ask(client, "E 8"), "RPRT -9\n");
    EXPECT_EQ(ask(client, "e"), "7\n");
}

TEST_F(SharedPanel, RigctlSetsSplitAndLevelsAndReadsTheMeters) {
    auto run = rigctl({"S", "1", "VFOB", "s", "L", "AF", "0.5", "l", "AF", "l", "SWR", "l", "ALC"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(state_->split_active);
    EXPECT_EQ(state_->af_gain, 128); // 0.5 x 255, rounded
    EXPECT_TRUE(wait_until([&] { return radio_->state().split && radio_->state().levels.at(0x01) == 128; }, 3s));
    // Split on, transmitting on VFO B; AF 128/255; SWR and ALC at rest.
    EXPECT_EQ(run.out, "1\nVFOB\n0.501961\n1.000000\n0.000000\n") << run.out;
}

TEST_F(SharedPanel, RigctlSplitTransmitsOnTheUnselectedVfoAndThePanelShowsIt) {
    const std::size_t mark = radio_->received().size();
    const auto run =
        rigctl({"S", "1", "VFOB", "s", "I", "14076000", "i", "X", "USB", "2400", "x", "S", "0", "VFOA", "s"});
    ASSERT_EQ(run.status, 0) << run.out;
    // rigctl reads the transmit frequency back by selecting B for a moment and asking `i`: with B selected
    // the radio transmits on A, and the server says so. (WSJT-X reads it back with `f` on B.)
    EXPECT_EQ(run.out, "1\nVFOB\n14074000\nUSB\n2400\n0\nVFOA\n");
    // The transmit VFO is set without switching to it: 25 01 and 26 01, nothing on the VFO in use. (rigctl
    // itself selects B for a moment to read the transmit frequency back, and both VFOs when it opens.)
    const auto settings = [&] {
        auto sets = sets_since(*radio_, mark);
        std::erase_if(sets, [](const std::string &f) { return f.starts_with("FE FE 94 E0 07 0"); });
        return sets;
    };
    EXPECT_TRUE(wait_until([&] { return settings().size() >= 4; }, 3s));
    EXPECT_EQ(settings(), (std::vector<std::string>{"FE FE 94 E0 0F 01 FD", "FE FE 94 E0 25 01 00 60 07 14 00 FD",
                                                    "FE FE 94 E0 26 01 01 00 02 FD", "FE FE 94 E0 0F 00 FD"}));
    const auto radio = radio_->state();
    EXPECT_FALSE(radio.vfo_b);
    EXPECT_EQ(radio.vfo[1], (tools::VfoState{14'076'000, 0x01, 2, false}));
    EXPECT_EQ(radio.vfo[0], (tools::VfoState{14'074'000, 0x01, 1, false}));
    EXPECT_EQ(state_->frequency_b, 14'076'000u);
    EXPECT_EQ(state_->frequency_a, 14'074'000u);
    EXPECT_EQ(state_->frequency, 14'074'000u);
    EXPECT_EQ(state_->active_vfo, 0);
}

// WSJT-X 2.6.1 through Debian's Hamlib 4.5.4 (NET rigctl), Split Operation "Rig", VFO A in use, its Tx
// audio at 2500 Hz: the lines it sent when it started transmitting ("Tune") and when it quit, one at a
// time as Hamlib waits for each answer. Hamlib puts the transmit frequency on VFO B by selecting it for
// a moment, since the server names no VFO it can target; the mode goes straight to B.
TEST_F(SharedPanel, WsjtxSplitRigExchangeLeavesTheTransmitFrequencyOnVfoBAndTheRadioUnkeyed) {
    TcpClient wsjtx(state_->rig_server_port);
    const auto say = [&](const char *line, int lines) {
        EXPECT_TRUE(wsjtx.send(std::string(line) + "\n"));
        std::optional<std::string> answer;
        EXPECT_TRUE(wait_until(
            [&] {
                pump();
                return (answer = wsjtx.read_lines(lines, 5ms)).has_value();
            },
            5s))
            << line;
        return answer.value_or("");
    };
    const std::size_t mark = radio_->received().size();
    for (const char *line :
         {"M PKTUSB -1", "S 1 VFOB", "V VFOB", "F 14075000.000000", "V VFOA", "X PKTUSB -1", "X PKTUSB -1"})
        EXPECT_EQ(say(line, 1), "RPRT 0\n") << line;
    EXPECT_EQ(say("v", 1), "VFOA\n");
    EXPECT_EQ(say("s", 2), "1\nVFOB\n");
    EXPECT_EQ(say("f", 1), "14074000\n");
    EXPECT_EQ(say("m", 2), "PKTUSB\n3000\n");
    EXPECT_EQ(say("T 1", 1), "RPRT 0\n");
    EXPECT_TRUE(wait_until([&] { return radio_->state().transmitting; }, 3s));
    EXPECT_EQ(say("t", 1), "1\n");

    const auto radio = radio_->state();
    EXPECT_TRUE(radio.split);
    EXPECT_FALSE(radio.vfo_b);
    EXPECT_EQ(radio.vfo[0], (tools::VfoState{14'074'000, 0x01, 1, true}));
    EXPECT_EQ(radio.vfo[1], (tools::VfoState{14'075'000, 0x01, 1, true}));
    // The panel's VFO boxes: B holds what WSJT-X set, A and the display stay on the receive frequency.
    EXPECT_EQ(state_->frequency_b, 14'075'000u);
    EXPECT_TRUE(state_->is_data_mode_b);
    EXPECT_EQ(state_->frequency_a, 14'074'000u);
    EXPECT_EQ(state_->frequency, 14'074'000u);
    EXPECT_EQ(state_->active_vfo, 0);
    EXPECT_TRUE(state_->split_active);
    EXPECT_TRUE(wire_has(*radio_, {0xFE, 0xFE, 0x94, 0xE0, 0x0F, 0x01, 0xFD}, mark));
    EXPECT_TRUE(wire_has(*radio_, {0xFE, 0xFE, 0x94, 0xE0, 0x26, 0x01, 0x01, 0x01, 0x01, 0xFD}, mark));
    EXPECT_TRUE(wire_has(*radio_, {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD}, mark));

    // Tune released, then WSJT-X quits.
    for (const char *line : {"T 0", "S 0 VFOA", "q"})
        EXPECT_EQ(say(line, 1), "RPRT 0\n") << line;
    EXPECT_TRUE(wsjtx.closed_by_server());
    EXPECT_TRUE(wait_until(
        [&] {
            pump();
            return !radio_->state().transmitting && !radio_->state().split && !state_->transmitter.commanded() &&
                   !state_->split_active;
        },
        3s));
    EXPECT_EQ(radio_->state().vfo[1].frequency, 14'075'000u);
}

TEST_F(SharedPanel, RigctlKeysCwTextInCwModeOnlyAndSetsAndReadsTheKeySpeed) {
    // In USB the radio would refuse the text: so does the panel, and nothing reaches it. (rigctl says so
    // on its error stream only; a client of its own reads the code.)
    std::size_t mark = radio_->received().size();
    auto run = rigctl({"b", "CQ TEST"});
    EXPECT_EQ(run.status, 0);
    TcpClient logger(state_->rig_server_port);
    ASSERT_TRUE(logger.send("b CQ TEST\n"));
    std::optional<std::string> refused;
    EXPECT_TRUE(wait_until(
        [&] {
            pump();
            return (refused = logger.read_lines(1, 5ms)).has_value();
        },
        5s));
    EXPECT_EQ(refused, "RPRT -9\n");
    const auto cw_frames = [&] {
        auto sets = sets_since(*radio_, mark);
        std::erase_if(sets, [](const std::string &f) { return !f.starts_with("FE FE 94 E0 17 "); });
        return sets;
    };
    EXPECT_EQ(cw_frames(), std::vector<std::string>{});

    // A one-shot rigctl hands the text over and leaves: what it left keying is stopped as it goes.
    run = rigctl({"M", "CW", "500", "b", "CQ TEST"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(wait_until([&] { return radio_->state().cw_stops == 1; }, 3s));
    EXPECT_EQ(radio_->state().keyed_text, "CQ TEST");
    EXPECT_EQ(cw_frames(),
              (std::vector<std::string>{"FE FE 94 E0 17 43 51 20 54 45 53 54 FD", "FE FE 94 E0 17 FF FD"}));

    // A logger keeps its connection: a macro longer than one command goes in pieces of 30, in order, and
    // is answered once the radio has taken them; then its stop.
    mark = radio_->received().size();
    const std::string macro = "cq cq cq de f4abc f4abc f4abc pse k ^AR";
    const auto say = [&](const std::string &line) {
        EXPECT_TRUE(logger.send(line + "\n"));
        std::optional<std::string> answer;
        EXPECT_TRUE(wait_until(
            [&] {
                pump();
                return (answer = logger.read_lines(1, 5ms)).has_value();
            },
            5s))
            << line;
        return answer.value_or("");
    };
    EXPECT_EQ(say("b " + macro), "RPRT 0\n");
    EXPECT_EQ(cw_frames().size(), 2u) << "both pieces are on the wire when the answer comes";
    EXPECT_EQ(say("\\stop_morse"), "RPRT 0\n");
    EXPECT_TRUE(wait_until([&] { return radio_->state().cw_stops == 2; }, 3s));
    EXPECT_EQ(radio_->state().keyed_text, "CQ TEST" + std::string("CQ CQ CQ DE F4ABC F4ABC F4ABC PSE K ^AR"));
    EXPECT_EQ(cw_frames().size(), 3u);
    EXPECT_EQ(cw_frames().back(), "FE FE 94 E0 17 FF FD");

    // The speed goes to the radio as 14 0C and is read back from it.
    mark = radio_->received().size();
    run = rigctl({"L", "KEYSPD", "25", "l", "KEYSPD"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "25\n");
    EXPECT_EQ(radio_->state().levels.at(0x0C), 115);
    EXPECT_TRUE(wire_has(*radio_, Bytes{0xFE, 0xFE, 0x94, 0xE0, 0x14, 0x0C, 0x01, 0x15, 0xFD}, mark));
    auto turned = radio_->state();
    turned.levels[0x0C] = key_speed_level(32); // the radio's own knob
    radio_->set_state(turned);
    EXPECT_EQ(rigctl({"l", "KEYSPD"}).out, "32\n");

    // Switching the server off stops what a client left keying.
    EXPECT_EQ(say("b CQ"), "RPRT 0\n");
    set_rig_server_enabled(*state_, false);
    EXPECT_TRUE(wait_until([&] { return radio_->state().cw_stops == 3; }, 3s));
}

// The operator's controls through Hamlib's own client: each name reaches the radio as its command, reads
// back what the panel holds, and what the radio refuses in the mode is refused with Hamlib's code.
TEST_F(SharedPanel, RigctlSetsAndReadsTheOperatorsControls) {
    auto run = rigctl({"L",          "PBT_IN",
                       "0.25",       "L",
                       "PBT_OUT",    "0.75",
                       "L",          "NOTCHF_RAW",
                       "0.5",        "U",
                       "MN",         "1",
                       "L",          "VOXGAIN",
                       "0.2",        "L",
                       "ANTIVOX",    "0.4",
                       "L",          "VOXDELAY",
                       "5",          "U",
                       "VOX",        "1",
                       "L",          "MONITOR_GAIN",
                       "1",          "U",
                       "MON",        "1",
                       "L",          "COMP",
                       "0.3",        "U",
                       "COMP",       "1",
                       "L",          "NR",
                       "0.6",        "U",
                       "NR",         "1",
                       "L",          "NB",
                       "0.1",        "U",
                       "NB",         "1",
                       "L",          "AGC_TIME",
                       "0.5",        "J",
                       "150",        "U",
                       "RIT",        "1",
                       "U",          "XIT",
                       "1",          "l",
                       "PBT_IN",     "l",
                       "PBT_OUT",    "l",
                       "NOTCHF_RAW", "u",
                       "MN",         "l",
                       "VOXDELAY",   "j",
                       "z",          "u",
                       "RIT",        "l",
                       "AGC_TIME",   "u",
                       "NB",         "l",
                       "NR"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "0.250980\n0.749020\n0.501961\n1\n5\n150\n150\n1\n0.500000\n1\n0.600000\n");
    ASSERT_TRUE(wait_until([&] { return radio_->state().delta_tx; }, 3s));
    const auto radio = radio_->state();
    EXPECT_EQ(radio.levels.at(0x07), 64);
    EXPECT_EQ(radio.levels.at(0x08), 191);
    EXPECT_EQ(radio.levels.at(0x0D), 128);
    EXPECT_EQ(radio.functions.at(0x48), 1);
    EXPECT_EQ(radio.levels.at(0x16), 51);
    EXPECT_EQ(radio.levels.at(0x17), 102);
    EXPECT_EQ(radio.vox_delay, 5);
    EXPECT_EQ(radio.functions.at(0x46), 1);
    EXPECT_EQ(radio.levels.at(0x15), 255);
    EXPECT_EQ(radio.functions.at(0x45), 1);
    EXPECT_EQ(radio.levels.at(0x0E), 77);
    EXPECT_EQ(radio.functions.at(0x44), 1);
    EXPECT_EQ(radio.levels.at(0x06), 153);
    EXPECT_TRUE(radio.noise_reduction);
    EXPECT_EQ(radio.levels.at(0x12), 26);
    EXPECT_TRUE(radio.noise_blanker);
    EXPECT_EQ(radio.agc_time[radio.agc - 1], 4); // 0.5 s in SSB
    EXPECT_EQ(radio.rit_offset, 150);
    EXPECT_TRUE(radio.rit);

    // Break-in and the CW pitch in CW; in USB the radio has no break-in, and the panel says so.
    TcpClient client(state_->rig_server_port);
    EXPECT_EQ(ask(client, "U SBKIN 1"), "RPRT -9\n");
    EXPECT_EQ(radio_->state().functions.at(0x47), 0);
    run = rigctl({"M",       "CW",  "500", "U",     "FBKIN", "1",     "L", "BKINDL",  "200", "L",
                  "CWPITCH", "700", "u",   "FBKIN", "u",     "SBKIN", "l", "CWPITCH", "l",   "BKINDL"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "1\n0\n700\n200\n");
    EXPECT_TRUE(wait_until([&] { return radio_->state().functions.at(0x47) == 2; }, 3s));
    EXPECT_EQ(radio_->state().levels.at(0x09), 170);
    EXPECT_EQ(radio_->state().levels.at(0x0F), 200);

    // What Hamlib's client learnt of the panel when it opened the connection, and the server's own caps.
    run = rigctl({"dump_caps"});
    ASSERT_EQ(run.status, 0);
    for (const char *name : {" PBT_IN",  " PBT_OUT",  " NOTCHF_RAW",   " CWPITCH", " BKINDL", " AGC_TIME", " VOXGAIN",
                             " ANTIVOX", " VOXDELAY", " MONITOR_GAIN", " COMP",    " NR",     " NB",       " MN",
                             " ANF",     " VOX",      " MON",          " SBKIN",   " FBKIN",  " RIT",      " XIT"})
        EXPECT_NE(run.out.find(name), std::string::npos) << name << " in\n" << run.out;
    EXPECT_NE(ask(client, "\\dump_caps", 20).find("Set functions: NB COMP VOX SBKIN FBKIN ANF NR MON MN RIT XIT"),
              std::string::npos);
}

// rigctl -m 2 has no way to send these: a script's own connection does.
TEST_F(SharedPanel, AScriptReadsAndSetsInTheExtendedForm) {
    TcpClient script(state_->rig_server_port);
    const auto ask = [&](const std::string &line, int lines) {
        std::optional<std::string> answer;
        EXPECT_TRUE(script.send(line + "\n"));
        EXPECT_TRUE(wait_until(
            [&] {
                pump();
                return (answer = script.read_lines(lines, 5ms)).has_value();
            },
            5s))
            << line;
        return answer.value_or("");
    };
    EXPECT_EQ(ask("+f", 3), "get_freq:\nFrequency: 14074000\nRPRT 0\n");
    EXPECT_EQ(ask(";\\get_freq", 1), "get_freq:;Frequency: 14074000;RPRT 0\n");
    EXPECT_EQ(ask("+F 7074000", 2), "set_freq: 7074000\nRPRT 0\n");
    EXPECT_EQ(state_->frequency, 7'074'000u);
    EXPECT_EQ(ask("|m", 1), "get_mode:|Mode: USB|Passband: 3000|RPRT 0\n");
    // Read from the radio itself (the virtual radio starts at 20 WPM).
    EXPECT_EQ(ask("+l KEYSPD", 3), "get_level: KEYSPD\n20\nRPRT 0\n");
    EXPECT_EQ(ask(",s", 1), "get_split_vfo:,Split: 0,TX VFO: VFOA,RPRT 0\n");
}

TEST_F(SharedPanel, AKeyedClientThatLeavesOrTheServerSwitchedOffLeavesTheRadioUnkeyed) {
    for (const bool switch_off : {false, true}) {
        SCOPED_TRACE(switch_off ? "server switched off" : "client disconnects");
        if (!state_->rig_share) set_rig_server_enabled(*state_, true);
        TcpClient client(state_->rig_server_port);
        ASSERT_TRUE(client.send("T 1\n"));
        std::optional<std::string> answer;
        ASSERT_TRUE(wait_until(
            [&] {
                pump();
                return (answer = client.read_lines(1, 5ms)).has_value();
            },
            5s));
        EXPECT_EQ(answer, "RPRT 0\n");
        EXPECT_TRUE(state_->transmitter.commanded());
        ASSERT_TRUE(wait_until([&] { return radio_->state().transmitting; }, 3s));

        if (switch_off)
            set_rig_server_enabled(*state_, false);
        else
            client.close();
        EXPECT_TRUE(wait_until(
            [&] {
                pump();
                return !state_->transmitter.commanded() && !radio_->state().transmitting;
            },
            5s));
    }
}

TEST_F(SharedPanel, AWebPagesRequestIsRefusedBeforeAnyOfItReachesTheRadio) {
    // What a page's fetch(..., {method: "POST", mode: "no-cors", body}) makes the browser send.
    const std::string post = "POST / HTTP/1.1\r\nHost: 127.0.0.1:4532\r\nOrigin: http://example.invalid\r\n"
                             "Content-Type: text/plain\r\nContent-Length: 14\r\n\r\nF 3500000\nT 1\n";
    const std::string get = "GET /?F%203500000%0AT%201 HTTP/1.1\r\nHost: 127.0.0.1:4532\r\n"
                            "User-Agent: Mozilla/5.0\r\nAccept: */*\r\n\r\nF 3500000\nT 1\n";
    struct Case {
        const char *name;
        std::string bytes;
        std::size_t writes;
    };
    const std::vector<Case> cases{
        {"POST in one write", post, 1}, {"GET with a query string", get, 1}, {"POST cut across seven writes", post, 7}};
    TcpClient other(state_->rig_server_port);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StderrCapture errors;
        const std::size_t mark = radio_->received().size();
        TcpClient page(state_->rig_server_port);
        ASSERT_TRUE(page.connected());
        const std::size_t piece = (c.bytes.size() + c.writes - 1) / c.writes;
        for (std::size_t at = 0; at < c.bytes.size(); at += piece) {
            (void)page.send(std::string_view(c.bytes).substr(at, piece)); // refused part way: the rest fails
            const auto until = SteadyClock::now() + 20ms;
            while (SteadyClock::now() < until)
                pump();
        }
        EXPECT_TRUE(page.closed_by_server());
        // Long enough for a carried-out set to reach the radio.
        const auto until = SteadyClock::now() + 400ms;
        while (SteadyClock::now() < until)
            pump();
        EXPECT_EQ(sets_since(*radio_, mark), std::vector<std::string>{});
        EXPECT_EQ(state_->frequency, 14'074'000u);
        EXPECT_FALSE(state_->transmitter.commanded());
        const std::string said = errors.text();
        EXPECT_NE(said.find("Serveur rigctl : client 127.0.0.1:"), std::string::npos) << said;
        EXPECT_NE(said.find("(requête HTTP refusée)\n"), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        ASSERT_TRUE(other.send("f\n"));
        EXPECT_EQ(other.read_lines(1), "14074000\n");
    }
    const auto run = rigctl({"F", "7074000", "f"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "7074000\n");
    EXPECT_EQ(state_->frequency, 7'074'000u);
}

TEST(VirtualRadioPeer, HamlibsIc7300DriverReadsAndSetsIt) {
    if (!have_program(kRigctl)) GTEST_SKIP() << "rigctl missing: run scripts/install-deps.sh";
    auto radio = start_radio();
    ASSERT_TRUE(radio);
    const std::vector<std::string> args{kRigctl, "-m",      "3073", "-r",      radio->port_path(),
                                        "-s",    "115200",  "F",    "7074000", "f",
                                        "M",     "LSB",     "2400", "m",       "T",
                                        "1",     "t",       "T",    "0",       "t",
                                        "L",     "RFPOWER", "0.5",  "l",       "RFPOWER",
                                        "l",     "STRENGTH"};
    const auto run = run_program(args, [] {});
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(run.out.substr(start, end - start));
    ASSERT_EQ(lines.size(), 7u) << run.out;
    EXPECT_EQ(lines[0], "7074000");
    EXPECT_EQ(lines[1], "LSB");
    EXPECT_EQ(lines[2], "2400");
    EXPECT_EQ(lines[3], "1");
    EXPECT_EQ(lines[4], "0");
    EXPECT_NEAR(std::stod(lines[5]), 0.5, 0.01);
    const auto state = radio->state();
    EXPECT_EQ(state.vfo[0].frequency, 7'074'000u);
    EXPECT_EQ(state.vfo[0].mode, 0x00);
    // Hamlib sets the width of the filter in use (1A 03), as the radio keeps one per filter.
    EXPECT_EQ(state.filter_width(), 2400u);
    EXPECT_FALSE(state.transmitting);
    EXPECT_NEAR(state.levels.at(0x0A), 128, 1); // Hamlib truncates 0.5 x 255
}

TEST(VirtualRadioPeer, HamlibsIc7300DriverKeysCwAndSetsTheKeySpeed) {
    if (!have_program(kRigctl)) GTEST_SKIP() << "rigctl missing: run scripts/install-deps.sh";
    auto radio = start_radio();
    ASSERT_TRUE(radio);
    const auto run = run_program({kRigctl, "-m", "3073", "-r", radio->port_path(), "-s", "115200", "M", "CW", "500",
                                  "b", "CQ TEST", "L", "KEYSPD", "25", "l", "KEYSPD", "stop_morse"},
                                 [] {});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "25\n");
    const auto state = radio->state();
    EXPECT_EQ(state.keyed_text, "CQ TEST");
    EXPECT_EQ(state.cw_stops, 1);
    EXPECT_EQ(state.levels.at(0x0C), 115);
}

} // namespace
} // namespace korvane::testing
