// The network rig protocol: what each line answers, and which sets it hands to the panel.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "share/rig_protocol.hpp"

namespace korvane {
namespace {

// Builds the snapshot that most cases below read from. Each field is chosen so its answer can be
// checked: USB with is_data_mode set reads as PKTUSB, and filter 2 in USB reads as a 2400 Hz
// passband. The transmit side uses a different frequency and mode (CW, filter 2, read as 500 Hz),
// so the split answers cannot be confused with the receive answers.
RigSnapshot sample() {
    RigSnapshot s;
    s.frequency = 7'074'000;
    s.mode = OperatingMode::Usb;
    s.filter = 2;
    s.is_data_mode = true;
    // Raw 120 is the meter value that strength_db maps to 0 dB, so "l STRENGTH" answers 0.
    s.s_meter = 120;
    // On the 0..255 scale, 51 is 51/255 = 0.2, which is why "l RFPOWER" answers 0.200000.
    s.rf_power = 51;
    s.af_gain = 255;
    // Raw 80 reads back as an SWR of 2.000000 in the table below.
    s.swr_meter = 80;
    s.alc_meter = 0;
    s.tx_frequency = 7'076'000;
    s.tx_mode = OperatingMode::Cw;
    s.tx_filter = 2;
    return s;
}

// A read is answered straight from the snapshot. It never yields a request for the panel and never
// closes the connection, and the loop at 267 checks both for every line.
TEST(RigProtocol, ReadsAnswerFromTheSnapshotInRigctldPlainForm) {
    struct Case {
        const char *line;
        std::string text;
    };
    // Lines are trimmed of spaces and a trailing CR before they are parsed, and an empty line
    // answers nothing. A command that is not served answers RPRT -4, and a bad argument answers
    // RPRT -1. The ranges follow from the accepted sets in the next test: a frequency of 29999 Hz
    // fails where 30000 Hz passes, key speed 5 and 49 fail where 6 and 48 pass, and channel 0 and
    // 100 fail where 5 and 99 pass.
    const std::vector<Case> cases{
        {"f", "7074000\n"},
        {"\\get_freq", "7074000\n"},
        {"m", "PKTUSB\n2400\n"},
        {"get_mode", "PKTUSB\n2400\n"},
        {"v", "VFOA\n"},
        {"t", "0\n"},
        {"s", "0\nVFOA\n"},
        {"i", "7076000\n"},
        {"\\get_split_freq", "7076000\n"},
        {"x", "CW\n500\n"},
        {"\\get_split_mode", "CW\n500\n"},
        {"l STRENGTH", "0\n"},
        {"l RFPOWER", "0.200000\n"},
        {"l AF", "1.000000\n"},
        {"l SWR", "2.000000\n"},
        {"l ALC", "0.000000\n"},
        {"\\get_level STRENGTH", "0\n"},
        {"\\chk_vfo", "0\n"},
        {"\\get_powerstat", "1\n"},
        {"\\get_lock_mode", "0\n"},
        {"e", "0\n"},
        {"\\get_mem", "0\n"},
        {"f\r", "7074000\n"},
        {"  f  ", "7074000\n"},
        {"", ""},
        // Not served: Hamlib's "not implemented", never silence.
        {"U TUNER 1", "RPRT -4\n"},
        {"\\get_vfo_info", "RPRT -4\n"},
        {"l SQL", "RPRT -4\n"},
        {"L SWR 1", "RPRT -4\n"},
        {"fm", "RPRT -4\n"},
        // Malformed arguments.
        {"F", "RPRT -1\n"},
        {"F abc", "RPRT -1\n"},
        {"F 1e400", "RPRT -1\n"},
        {"F 100000000", "RPRT -1\n"},
        {"F 29999", "RPRT -1\n"},
        {"F nan", "RPRT -1\n"},
        {"M RTTY 2400", "RPRT -1\n"},
        {"M USB -5", "RPRT -1\n"},
        {"V VFOC", "RPRT -1\n"},
        {"T 4", "RPRT -1\n"},
        {"S 2 VFOB", "RPRT -1\n"},
        {"S 1 VFOC", "RPRT -1\n"},
        {"I", "RPRT -1\n"},
        {"I 74800001", "RPRT -1\n"},
        {"X", "RPRT -1\n"},
        {"X RTTY 500", "RPRT -1\n"},
        // CW: text the radio can key, at a speed it has.
        {"b", "RPRT -1\n"},
        {"b   ", "RPRT -1\n"},
        {"b CQ #1", "RPRT -1\n"},
        {"b CQ;TEST", "RPRT -1\n"},
        {"b CQ\tTEST", "RPRT -1\n"},
        {"\\send_morse 73 & GL", "RPRT -1\n"},
        {"L KEYSPD 5", "RPRT -1\n"},
        {"L KEYSPD 49", "RPRT -1\n"},
        {"L KEYSPD fast", "RPRT -1\n"},
        {"L RFPOWER 1.5", "RPRT -1\n"},
        {"l", "RPRT -1\n"},
        // The radio's channels M01..M99 only; channel data (h, H) is not served.
        {"E", "RPRT -1\n"},
        {"E 0", "RPRT -1\n"},
        {"E 100", "RPRT -1\n"},
        {"E x", "RPRT -1\n"},
        {"h 5", "RPRT -4\n"},
        {"H 5", "RPRT -4\n"},
    };
    for (const Case &c : cases) {
        const RigAnswer answer = answer_rig_line(c.line, sample());
        EXPECT_EQ(answer.text, c.text) << c.line;
        // An empty request means nothing is queued for the panel, so the text shown is the whole
        // answer.
        EXPECT_FALSE(answer.request) << c.line;
        EXPECT_FALSE(answer.close) << c.line;
    }
    // Split on: the transmit VFO the panel publishes, whichever is selected.
    RigSnapshot split = sample();
    // With split on, "s" reports the transmit VFO from tx_vfo_b alone. Looping over both values of
    // vfo_b shows that the selected VFO never leaks into the answer.
    split.split_active = true;
    for (const bool vfo_b : {false, true}) {
        split.vfo_b = vfo_b;
        split.tx_vfo_b = true;
        EXPECT_EQ(answer_rig_line("s", split).text, "1\nVFOB\n");
        split.tx_vfo_b = false;
        EXPECT_EQ(answer_rig_line("s", split).text, "1\nVFOA\n");
    }
}

// A valid set answers with no text of its own and yields a typed request instead. The
// extended-form test shows that the result line follows once the panel has carried the set out.
TEST(RigProtocol, SetsBecomeRequestsForThePanel) {
    struct Case {
        const char *line;
        RigRequest request;
    };
    // A passband goes through nearest_filter for the mode. In USB, 2900 Hz is closer to filter 1
    // (3000 Hz) than to filter 2 (2400 Hz), and 0 maps to filter 2. A passband of -1, or none at
    // all, gives nullopt, so the filter is left alone. PKT modes set the data flag and keep the
    // base mode. "T 3" counts as keyed, while "T 4" above is refused. A split VFO of "TX", or
    // none, is nullopt, and currVFO means VFO A. RFPOWER 0.5 is 127.5 on the 0..255 scale and
    // rounds to 128.
    const std::vector<Case> cases{
        {"F 7074000", rig::SetFrequency{7'074'000}},
        {"F 14074000.000000", rig::SetFrequency{14'074'000}},
        {"\\set_freq 30000", rig::SetFrequency{30'000}},
        {"M LSB 2400", rig::SetMode{OperatingMode::Lsb, false, 2}},
        {"M USB 2900", rig::SetMode{OperatingMode::Usb, false, 1}},
        {"M USB 0", rig::SetMode{OperatingMode::Usb, false, 2}},
        {"M USB -1", rig::SetMode{OperatingMode::Usb, false, std::nullopt}},
        {"M USB", rig::SetMode{OperatingMode::Usb, false, std::nullopt}},
        {"M CW 300", rig::SetMode{OperatingMode::Cw, false, 3}},
        {"M AM 8000", rig::SetMode{OperatingMode::Am, false, 1}},
        {"M FM 10000", rig::SetMode{OperatingMode::Fm, false, 2}},
        {"M PKTUSB 3000", rig::SetMode{OperatingMode::Usb, true, 1}},
        {"\\set_mode PKTLSB 1800", rig::SetMode{OperatingMode::Lsb, true, 3}},
        {"V VFOB", rig::SelectVfo{true}},
        {"V VFOA", rig::SelectVfo{false}},
        {"V currVFO", rig::SelectVfo{false}},
        {"T 1", rig::SetPtt{true}},
        {"T 0", rig::SetPtt{false}},
        {"T 3", rig::SetPtt{true}},
        {"\\set_ptt 0", rig::SetPtt{false}},
        {"S 1 VFOB", rig::SetSplit{true, true}},
        {"S 0 VFOA", rig::SetSplit{false, false}},
        {"S 1 TX", rig::SetSplit{true, std::nullopt}},
        {"\\set_split_vfo 1", rig::SetSplit{true, std::nullopt}},
        {"S 1 currVFO", rig::SetSplit{true, false}},
        {"I 14076000", rig::SetSplitFrequency{14'076'000}},
        {"\\set_split_freq 14076000.000000", rig::SetSplitFrequency{14'076'000}},
        {"X USB 2400", rig::SetSplitMode{OperatingMode::Usb, false, 2}},
        {"X PKTUSB -1", rig::SetSplitMode{OperatingMode::Usb, true, std::nullopt}},
        {"\\set_split_mode CW 250", rig::SetSplitMode{OperatingMode::Cw, false, 3}},
        {"b CQ TEST", rig::SendMorse{"CQ TEST"}},
        {"b  5NN TU\r", rig::SendMorse{"5NN TU"}},
        {"\\send_morse cq de f4abc ^AR /?.-,:'()=+\"@", rig::SendMorse{"cq de f4abc ^AR /?.-,:'()=+\"@"}},
        {"\\stop_morse", rig::StopMorse{}},
        {"L KEYSPD 25", rig::SetKeySpeed{25}},
        {"\\set_level KEYSPD 48", rig::SetKeySpeed{48}},
        {"L KEYSPD 6.0", rig::SetKeySpeed{6}},
        {"l KEYSPD", rig::ReadKeySpeed{}},
        {"L RFPOWER 0.5", rig::SetLevel{RigLevel::RfPower, 128}},
        {"L AF 0", rig::SetLevel{RigLevel::AfGain, 0}},
        {"\\set_level AF 1.0", rig::SetLevel{RigLevel::AfGain, 255}},
        {"E 5", rig::RecallChannel{5}},
        {"\\set_mem 99", rig::RecallChannel{99}},
    };
    for (const Case &c : cases) {
        const RigAnswer answer = answer_rig_line(c.line, sample());
        // ASSERT rather than EXPECT, because dereferencing an empty request on the next line would
        // be undefined. The message shows what the line answered instead.
        ASSERT_TRUE(answer.request) << c.line << " answered " << answer.text;
        EXPECT_EQ(*answer.request, c.request) << c.line;
        EXPECT_EQ(answer.text, "") << c.line;
    }
}

// The operator's controls under Hamlib's names: levels on Hamlib's scales (0.0 .. 1.0 over the radio's
// 0..255, the pitch in Hz, the break-in delay raw, the VOX delay in tenths, the AGC time in seconds of the
// mode's table), functions 0/1, RIT and delta TX on one register.
TEST(RigProtocol, OperatorControlsUnderHamlibsNames) {
    RigSnapshot s = sample();
    // Writes a raw value into the snapshot's control array at the slot control_index gives for
    // that control. The raw values are then read back through the Hamlib scales listed in the
    // comment above.
    const auto set = [&](Control c, std::int16_t v) { s.controls[control_index(c)] = v; };
    set(Control::PbtInner, 128);
    set(Control::PbtOuter, 255);
    set(Control::NotchPosition, 0);
    set(Control::CwPitch, 128);
    set(Control::BreakInDelay, 200);
    set(Control::VoxDelay, 2);
    set(Control::AgcTime, 8);
    set(Control::VoxGain, 51);
    set(Control::AntiVox, 255);
    set(Control::ManualNotch, 1);
    set(Control::BreakIn, 2);
    set(Control::RitOffset, -120);
    set(Control::Rit, 1);
    // These levels live in plain snapshot fields rather than the control array. Raw 0, 255, 51 and
    // 128 read as 0.0, 1.0, 0.2 and 0.501961.
    s.noise_blanker = true;
    s.comp_level = 0;
    s.monitor_level = 255;
    s.noise_reduction_level = 51;
    s.noise_blanker_level = 128;

    struct Read {
        const char *line;
        std::string text;
    };
    // Reads honour the extended prefixes too, and ';' puts the separator between records. RIT and
    // XIT both read the one RitOffset register, so "j" and "z" give the same -120. Every value is
    // rounded before the range check, which is why VOXDELAY 20.5 (rounds to 21) is refused while
    // 20.4 is accepted at 436. "U SBKIN 0" answers RPRT 0 with no request, because break-in is at
    // 2 and semi break-in is already off.
    const std::vector<Read> reads{
        {"l PBT_IN", "0.501961\n"},
        {"l PBT_OUT", "1.000000\n"},
        {"l NOTCHF_RAW", "0.000000\n"},
        {"l CWPITCH", "600\n"},
        {"l BKINDL", "200\n"},
        {"l VOXDELAY", "2\n"},
        {"l AGC_TIME", "2.000000\n"},
        {"l VOXGAIN", "0.200000\n"},
        {"l ANTIVOX", "1.000000\n"},
        {"l COMP", "0.000000\n"},
        {"l MONITOR_GAIN", "1.000000\n"},
        {"l NR", "0.200000\n"},
        {"l NB", "0.501961\n"},
        {"u NB", "1\n"},
        {"u NR", "0\n"},
        {"u MN", "1\n"},
        {"u ANF", "0\n"},
        {"u SBKIN", "0\n"},
        {"\\get_func FBKIN", "1\n"},
        {"u RIT", "1\n"},
        {"u XIT", "0\n"},
        {"j", "-120\n"},
        {"z", "-120\n"},
        {"+u MN", "get_func: MN\nFunc Status: 1\nRPRT 0\n"},
        {"+j", "get_rit:\nRIT: -120\nRPRT 0\n"},
        {";z", "get_xit:;XIT: -120;RPRT 0\n"},
        // Refused before the panel: out of range, not a switch's value, a name not served, semi break-in
        // switched off while full break-in is on (nothing to do).
        {"J 10000", "RPRT -1\n"},
        {"Z -10000", "RPRT -1\n"},
        {"J fast", "RPRT -1\n"},
        {"U NB 2", "RPRT -1\n"},
        {"U NB", "RPRT -1\n"},
        {"u", "RPRT -1\n"},
        {"u TUNER", "RPRT -4\n"},
        {"L CWPITCH 299", "RPRT -1\n"},
        {"L CWPITCH 901", "RPRT -1\n"},
        {"L BKINDL 256", "RPRT -1\n"},
        {"L VOXDELAY 21", "RPRT -1\n"},
        // Values that round past a range's end (once found by the parser's fuzz run).
        {"L VOXDELAY 20.5", "RPRT -1\n"},
        {"L CWPITCH 900.5", "RPRT -1\n"},
        {"L BKINDL -0.5", "RPRT -1\n"},
        {"L PBT_IN -0.1", "RPRT -1\n"},
        {"L NOTCHF_RAW 1.01", "RPRT -1\n"},
        {"L AGC_TIME -1", "RPRT -1\n"},
        {"L STRENGTH 1", "RPRT -4\n"},
        {"l PBT", "RPRT -4\n"},
        {"U SBKIN 0", "RPRT 0\n"},
    };
    for (const Read &r : reads) {
        const RigAnswer answer = answer_rig_line(r.line, s);
        EXPECT_EQ(answer.text, r.text) << r.line;
        // Refused lines, and the no-op SBKIN switch-off, must never reach the panel as a request.
        EXPECT_FALSE(answer.request) << r.line;
    }
    // Only the mode differs from s, so any change in the AGC answer comes from switching tables.
    RigSnapshot am = s;
    am.mode = OperatingMode::Am;
    EXPECT_EQ(answer_rig_line("l AGC_TIME", am).text, "3.000000\n"); // the AM table's eighth

    struct Set {
        const char *line;
        RigRequest request;
    };
    // An AGC time goes to the nearest entry of the mode's table: 2.2 s in USB lands on entry 8
    // (2.0 s), and 8 s on entry 13. The NB and NR functions become SetSwitch, while the other
    // functions become SetControl. FBKIN 1 sets BreakIn to 2, SBKIN 1 sets it to 1, and FBKIN 0
    // clears it to 0. XIT switches DeltaTx but shares the RitOffset register with RIT, so J and Z
    // both set RitOffset.
    const std::vector<Set> sets{
        {"L PBT_IN 0", rig::SetControl{Control::PbtInner, 0}},
        {"L PBT_IN 0.501961", rig::SetControl{Control::PbtInner, 128}},
        {"\\set_level PBT_OUT 1.0", rig::SetControl{Control::PbtOuter, 255}},
        {"L NOTCHF_RAW 0.5", rig::SetControl{Control::NotchPosition, 128}},
        {"L VOXGAIN 0.2", rig::SetControl{Control::VoxGain, 51}},
        {"L ANTIVOX 0", rig::SetControl{Control::AntiVox, 0}},
        {"L CWPITCH 300", rig::SetControl{Control::CwPitch, 0}},
        {"L CWPITCH 600", rig::SetControl{Control::CwPitch, 128}},
        {"L CWPITCH 900", rig::SetControl{Control::CwPitch, 255}},
        {"L BKINDL 0", rig::SetControl{Control::BreakInDelay, 0}},
        {"L BKINDL 255", rig::SetControl{Control::BreakInDelay, 255}},
        {"L VOXDELAY 20", rig::SetControl{Control::VoxDelay, 20}},
        {"L VOXDELAY 20.4", rig::SetControl{Control::VoxDelay, 20}},
        {"L VOXDELAY -0.4", rig::SetControl{Control::VoxDelay, 0}},
        {"L AGC_TIME 0", rig::SetControl{Control::AgcTime, 0}},
        {"L AGC_TIME 0.1", rig::SetControl{Control::AgcTime, 1}},
        {"L AGC_TIME 2.000000", rig::SetControl{Control::AgcTime, 8}},
        {"L AGC_TIME 2.2", rig::SetControl{Control::AgcTime, 8}},
        {"L AGC_TIME 8", rig::SetControl{Control::AgcTime, 13}},
        {"L COMP 0.5", rig::SetLevel{RigLevel::CompLevel, 128}},
        {"L MONITOR_GAIN 1", rig::SetLevel{RigLevel::MonitorGain, 255}},
        {"L NR 0", rig::SetLevel{RigLevel::NoiseReduction, 0}},
        {"L NB 0.2", rig::SetLevel{RigLevel::NoiseBlanker, 51}},
        {"U NB 0", rig::SetSwitch{RigSwitch::NoiseBlanker, false}},
        {"\\set_func NR 1", rig::SetSwitch{RigSwitch::NoiseReduction, true}},
        {"U MN 1", rig::SetControl{Control::ManualNotch, 1}},
        {"U ANF 1", rig::SetControl{Control::AutoNotch, 1}},
        {"U COMP 1", rig::SetControl{Control::Compressor, 1}},
        {"U VOX 0", rig::SetControl{Control::Vox, 0}},
        {"U MON 1", rig::SetControl{Control::Monitor, 1}},
        {"U SBKIN 1", rig::SetControl{Control::BreakIn, 1}},
        {"U FBKIN 1", rig::SetControl{Control::BreakIn, 2}},
        {"U FBKIN 0", rig::SetControl{Control::BreakIn, 0}},
        {"U RIT 1", rig::SetControl{Control::Rit, 1}},
        {"U XIT 1", rig::SetControl{Control::DeltaTx, 1}},
        {"J 150", rig::SetControl{Control::RitOffset, 150}},
        {"\\set_rit -9999", rig::SetControl{Control::RitOffset, -9999}},
        {"Z 9999", rig::SetControl{Control::RitOffset, 9999}},
        {"\\set_xit 0", rig::SetControl{Control::RitOffset, 0}},
    };
    for (const Set &c : sets) {
        const RigAnswer answer = answer_rig_line(c.line, s);
        // If the line was refused instead, the message shows the RPRT it answered.
        ASSERT_TRUE(answer.request) << c.line << " answered " << answer.text;
        EXPECT_EQ(*answer.request, c.request) << c.line;
    }
    // In AM the time constant comes from the AM table: 2.0 s is its sixth entry.
    const RigRequest sixth = rig::SetControl{Control::AgcTime, 6};
    // The same 2 s that picks entry 8 in USB picks entry 6 in AM, because the value is looked up
    // in the table of the snapshot's mode.
    EXPECT_EQ(answer_rig_line("L AGC_TIME 2", am).request, sixth);
    // A run of sets of one control merges into the last; of two controls, never.
    const RigRequest later = rig::SetControl{Control::PbtInner, 20};
    // For two sets of one control, only the later value survives. A nullopt result means the two
    // requests stay separate, so neither is lost.
    EXPECT_EQ(merge_requests(rig::SetControl{Control::PbtInner, 10}, later), later);
    EXPECT_EQ(merge_requests(rig::SetControl{Control::PbtInner, 10}, rig::SetControl{Control::PbtOuter, 20}),
              std::nullopt);
    EXPECT_EQ(
        merge_requests(rig::SetSwitch{RigSwitch::NoiseBlanker, true}, rig::SetSwitch{RigSwitch::NoiseReduction, true}),
        std::nullopt);

    // Each level must appear as " NAME(" in the caps text, that is, a name followed by its range.
    // A client reading the caps can then find every control the sets above accept.
    const std::string caps = answer_rig_line("\\dump_caps", s).text;
    for (const char *name : {"PBT_IN(", "PBT_OUT(", "NOTCHF_RAW(", "CWPITCH(", "BKINDL(", "AGC_TIME(", "VOXGAIN(",
                             "ANTIVOX(", "VOXDELAY(", "MONITOR_GAIN(", "COMP(", "NR(", "NB("})
        EXPECT_NE(caps.find(std::string(" ") + name), std::string::npos) << name;
    // The function list is matched exactly, trailing space included, so changing its order or its
    // separator breaks this check.
    EXPECT_NE(caps.find("Set functions: NB COMP VOX SBKIN FBKIN ANF NR MON MN RIT XIT \n"), std::string::npos) << caps;
    EXPECT_NE(caps.find("Can set RIT:\tY\n"), std::string::npos);
}

TEST(RigProtocol, QuitClosesAndDumpStateDescribesThePanel) {
    // Each form of quit, the extended "+q" included, answers a plain RPRT 0 and asks the server to
    // close.
    for (const char *line : {"q", "Q", "\\quit", "+q"}) {
        const RigAnswer answer = answer_rig_line(line, sample());
        EXPECT_TRUE(answer.close) << line;
        EXPECT_EQ(answer.text, "RPRT 0\n") << line;
    }
    const std::string state = answer_rig_line("\\dump_state", sample()).text;
    // Only the first two lines of the state are compared exactly. The rest is checked by
    // substring, so the fields between them can change without breaking the test.
    EXPECT_EQ(state.substr(0, 7), "1\n3073\n");
    // RIT and delta TX to 9.999 kHz; functions NB COMP VOX SBKIN FBKIN ANF NR MON MN RIT XIT read and set;
    // levels VOXDELAY AF NR PBT_IN PBT_OUT CWPITCH RFPOWER KEYSPD COMP BKINDL VOXGAIN ANTIVOX NOTCHF_RAW
    // MONITOR_GAIN NB AGC_TIME read and set, SWR ALC STRENGTH read only (Hamlib's bits).
    EXPECT_NE(state.find("\n9999\n9999\n0\n0\n"), std::string::npos);
    EXPECT_NE(state.find("\n0x810033ce\n0x810033ce\n0x8007070655f0c\n0x8007000655f0c\n0x0\n0x0\n"), std::string::npos)
        << state;
    EXPECT_NE(state.find("ptt_type=0x1\n"), std::string::npos);
    // The state text must end with its "done" line, which is the last five characters.
    EXPECT_EQ(state.substr(state.size() - 5), "done\n");
}

// rigctld's extended form, as Hamlib 4.5's rigctld -m 1 writes it, with the sample's values. Deliberate
// differences: get_lock_mode ends its records with the separator asked for (rigctld writes ';' after
// its echo whatever was asked), and each line is answered in the form it asks for (rigctld keeps the
// extended form for later plain lines of the same connection).
TEST(RigProtocol, ExtendedFormEchoesTheCommandNamesTheValuesAndEndsWithTheResult) {
    struct Case {
        const char *line;
        std::string text;
        // The request defaults to none, so only the set cases need to name one.
        std::optional<RigRequest> request = std::nullopt;
    };
    // A '+' prefix separates records with a newline, and any other prefix character separates them
    // with itself. A set answers only its echo, ending in the separator, and its result is added
    // once the panel has acted. A read answers the echo, the values and RPRT 0. A refused argument
    // keeps the echo and adds RPRT -1. A command the server does not know, and a bare "+", answer
    // only RPRT -4. chk_vfo answers a single "ChkVFO:" line with no RPRT.
    const std::vector<Case> cases{
        {"+f", "get_freq:\nFrequency: 7074000\nRPRT 0\n"},
        {";\\get_freq", "get_freq:;Frequency: 7074000;RPRT 0\n"},
        {"+ f", "get_freq:\nFrequency: 7074000\nRPRT 0\n"},
        {"|m", "get_mode:|Mode: PKTUSB|Passband: 2400|RPRT 0\n"},
        {",v", "get_vfo:,VFO: VFOA,RPRT 0\n"},
        {"+t", "get_ptt:\nPTT: 0\nRPRT 0\n"},
        {"+s", "get_split_vfo:\nSplit: 0\nTX VFO: VFOA\nRPRT 0\n"},
        {"+l STRENGTH", "get_level: STRENGTH\n0\nRPRT 0\n"},
        {";\\get_level RFPOWER", "get_level: RFPOWER;0.200000;RPRT 0\n"},
        {"+\\get_powerstat", "get_powerstat:\nPower Status: 1\nRPRT 0\n"},
        {"+\\get_lock_mode", "get_lock_mode:\nLocked: 0\nRPRT 0\n"},
        {"+\\chk_vfo", "ChkVFO: 0\n"},
        {"+i", "get_split_freq:\nTX Frequency: 7076000\nRPRT 0\n"},
        {";x", "get_split_mode:;TX Mode: CW;TX Passband: 500;RPRT 0\n"},
        // Sets: the echo at once, the result once the panel has carried the set out.
        {"+F 7074000", "set_freq: 7074000\n", rig::SetFrequency{7'074'000}},
        {";M USB 2400", "set_mode: USB 2400;", rig::SetMode{OperatingMode::Usb, false, 2}},
        {"|V VFOB", "set_vfo: VFOB|", rig::SelectVfo{true}},
        {"+T 1", "set_ptt: 1\n", rig::SetPtt{true}},
        {",S 1 VFOB", "set_split_vfo: 1 VFOB,", rig::SetSplit{true, true}},
        {"+\\set_level AF 0.5", "set_level: AF 0.5\n", rig::SetLevel{RigLevel::AfGain, 128}},
        {"+I 14076000", "set_split_freq: 14076000\n", rig::SetSplitFrequency{14'076'000}},
        {"|X USB 2400", "set_split_mode: USB 2400|", rig::SetSplitMode{OperatingMode::Usb, false, 2}},
        // rigctld echoes the text with the space before it.
        {"+b CQ TEST", "send_morse:  CQ TEST\n", rig::SendMorse{"CQ TEST"}},
        {"+\\stop_morse", "stop_morse:\n", rig::StopMorse{}},
        {"+L KEYSPD 25", "set_level: KEYSPD 25\n", rig::SetKeySpeed{25}},
        // A read the panel answers later: its value follows the echo with the result.
        {";l KEYSPD", "get_level: KEYSPD;", rig::ReadKeySpeed{}},
        {"+b CQ #", "send_morse:  CQ #\nRPRT -1\n"},
        // Failures keep the echo; a command the server does not know has none to give.
        {"+F", "set_freq:\nRPRT -1\n"},
        {"+F abc", "set_freq: abc\nRPRT -1\n"},
        {";T 4", "set_ptt: 4;RPRT -1\n"},
        {"+l SQL", "get_level: SQL\nRPRT -4\n"},
        {"+U TUNER 1", "set_func: TUNER 1\nRPRT -4\n"},
        {"+U NB 1", "set_func: NB 1\n", rig::SetSwitch{RigSwitch::NoiseBlanker, true}},
        {";J 120", "set_rit: 120;", rig::SetControl{Control::RitOffset, 120}},
        {"+e", "get_mem:\nMemory#: 0\nRPRT 0\n"},
        {";E 12", "set_mem: 12;", rig::RecallChannel{12}},
        {"+\\get_vfo_info", "RPRT -4\n"},
        {"+", "RPRT -4\n"},
    };
    for (const Case &c : cases) {
        const RigAnswer answer = answer_rig_line(c.line, sample());
        EXPECT_EQ(answer.text, c.text) << c.line;
        EXPECT_EQ(answer.request, c.request) << c.line;
        if (answer.request) {
            // The separator kept with a request is what the later result line is written with:
            // '\n' for '+', otherwise the prefix character itself.
            EXPECT_EQ(answer.separator, c.line[0] == '+' ? '\n' : c.line[0]) << c.line;
        }
    }
    // The state's own lines between the echo and the result.
    for (const auto &[line, head] :
         {std::pair{"+\\dump_state", "dump_state:\n1\n3073\n"}, std::pair{";\\dump_state", "dump_state:;1\n3073\n"}}) {
        // Only the echo uses the requested separator. The state's own lines keep their newlines,
        // as the ';' head shows.
        const std::string text = answer_rig_line(line, sample()).text;
        EXPECT_EQ(text.substr(0, std::string_view(head).size()), head) << line;
        // The last 12 characters are "done\n" (5) followed by "RPRT 0\n" (7).
        EXPECT_EQ(text.substr(text.size() - 12), "done\nRPRT 0\n") << line;
    }
}

TEST(RigProtocol, HttpRequestAndHeaderLinesAreForeignAndRigCommandsNever) {
    // What a browser sends for a page's fetch(), line by line.
    for (const char *line :
         {"POST / HTTP/1.1\r", "GET /?F=3500000&T=1 HTTP/1.1", "GET / HTTP/1.0", "OPTIONS * HTTP/1.1", "PRI * HTTP/2.0",
          "HEAD /x HTTP/2", "PUT /%0AT%201 HTTP/1.1", "Host: 127.0.0.1:4532\r", "Origin: http://example.invalid",
          "User-Agent: Mozilla/5.0 (X11; Linux x86_64)", "Content-Type: text/plain;charset=UTF-8", "content-length:14",
          "Sec-Fetch-Mode: no-cors", "Accept: */*", "Connection: keep-alive",
          "Host:", "  Referer: http://example.invalid/"}) {
        // Request lines and header lines are both recognised, including a trailing CR, lowercase
        // names, an empty value and leading spaces. A line seen as foreign gets no text and no
        // request, so a browser's fetch cannot key the radio or change the frequency.
        EXPECT_TRUE(looks_like_http(line)) << line;
        const RigAnswer answer = answer_rig_line(line, sample());
        EXPECT_TRUE(answer.foreign) << line;
        EXPECT_FALSE(answer.request) << line;
        EXPECT_EQ(answer.text, "") << line;
    }
    // One client's session: every command the server serves, short and long, plain and extended, with the
    // arguments clients send; CW texts may hold the radio's punctuation, colons included.
    const std::string_view session =
        "f\nF 7074000\n\\set_freq 7074000.000000\nset_freq 7074000\nm\nM PKTUSB 3000\n"
        "\\set_mode USB -1\nv\nV VFOB\nV currVFO\nt\nT 1\n\\set_ptt 0\ns\nS 1 VFOB\n"
        "\\set_split_vfo 0 VFOA\ni\nI 14076000.000000\n\\get_split_freq\nx\nX USB 2400\n"
        "\\set_split_mode PKTUSB -1\nl STRENGTH\nL RFPOWER 0.5\n\\set_level AF 1.0\nl KEYSPD\n"
        "L KEYSPD 25\nb CQ TEST\nb GET / HTTP/1.1\n\\send_morse TEST: 5NN ( ) = + \" @ ? / . , ' -\n"
        "\\stop_morse\n\\chk_vfo\n\\dump_state\n\\get_powerstat\n\\get_lock_mode\nq\nQ\n\\quit\n+f\n"
        ";\\get_freq\n|m\n,s\n+ f\n+\\set_split_vfo 1 VFOB\n;I 14076000\n+b CQ\n+\\dump_state\n\n   \n";
    // The session is split on '\n', and only lines ending in one are checked. This is why the
    // session ends with a newline, so the blank and all-space lines are tested too. It includes "b
    // GET / HTTP/1.1" and a morse text with a colon, to show that CW text is never mistaken for
    // HTTP.
    for (std::size_t at = 0, end; (end = session.find('\n', at)) != std::string_view::npos; at = end + 1) {
        const std::string_view line = session.substr(at, end - at);
        EXPECT_FALSE(looks_like_http(line)) << line;
        EXPECT_FALSE(answer_rig_line(line, sample()).foreign) << line;
    }
}

TEST(RigProtocol, StrengthFollowsTheRadiosScale) {
    // Raw 0..120 maps onto -54..0 dB and raw 120..241 onto 0..60 dB. Anything above 241, such as
    // 255, stays at 60.
    const std::vector<std::pair<int, int>> cases{{0, -54}, {60, -27}, {120, 0}, {180, 30}, {241, 60}, {255, 60}};
    for (const auto &[raw, db] : cases)
        EXPECT_EQ(strength_db(static_cast<std::uint8_t>(raw)), db) << raw;
}

TEST(RigProtocol, PassbandsMapToTheNearestFilterOfTheMode) {
    struct Case {
        OperatingMode mode;
        std::int64_t passband;
        std::uint8_t filter;
    };
    // Filter 1 is the widest in each mode. A passband past the widest, such as 99999999 in FM,
    // picks filter 1, and 0 in USB picks filter 2.
    const std::vector<Case> cases{
        {OperatingMode::Usb, 3000, 1}, {OperatingMode::Usb, 2400, 2}, {OperatingMode::Lsb, 1000, 3},
        {OperatingMode::Cw, 1200, 1},  {OperatingMode::Cw, 500, 2},   {OperatingMode::Cw, 100, 3},
        {OperatingMode::Am, 9000, 1},  {OperatingMode::Am, 5000, 2},  {OperatingMode::Fm, 15000, 1},
        {OperatingMode::Fm, 7000, 3},  {OperatingMode::Usb, 0, 2},    {OperatingMode::Fm, 99999999, 1}};
    for (const Case &c : cases) {
        EXPECT_EQ(nearest_filter(c.mode, c.passband), c.filter) << c.passband;
        // A round trip: the width of each filter must map back to that same filter, so
        // filter_width and nearest_filter agree on every case listed.
        EXPECT_EQ(nearest_filter(c.mode, filter_width(c.mode, c.filter)), c.filter);
    }
}

} // namespace
} // namespace korvane
