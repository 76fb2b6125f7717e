// CI-V codec: field encodings, command frames, query frames, stream splitting and reply decoding.

#include "comm/civ_codec.hpp"
#include "support/hex.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// Readable failure output for reports and the link memory.
void PrintTo(const LinkMemory &m, std::ostream *os) {
    *os << "{last_filter " << +m.last_filter << ", data_mode " << m.data_mode << ", tx_active " << m.tx_active << "}";
}

namespace report {
// gtest looks for PrintTo by argument-dependent lookup, so each printer sits in the namespace of
// the type it prints. The unary plus on filter turns a byte-sized field into an int, so it prints
// as a number and not as a character.
void PrintTo(const Mode &r, std::ostream *os) {
    *os << "{is_data " << r.is_data << ", " << mode_name(r.mode) << ", filter " << +r.filter << "}";
}
// Both fields are promoted with unary plus, so a meter read of 0x02 prints as 2 and not as a
// control character.
void PrintTo(const Meter &r, std::ostream *os) { *os << "{sub " << +r.sub << ", value " << +r.value << "}"; }
// The text is put in quotes so that an empty or space-padded message is still visible in a failure
// message.
void PrintTo(const LinkLost &r, std::ostream *os) { *os << '"' << r.text << '"'; }
// after_order is optional, so it is printed only when set and shown as "none" otherwise.
void PrintTo(const Transmitting &r, std::ostream *os) {
    *os << "{on " << r.on << ", after order ";
    if (r.after_order)
        *os << *r.after_order;
    else
        *os << "none";
    *os << "}";
}
// The structured binding with a single name only compiles for a type that has exactly one public
// field. A report type with more fields needs its own PrintTo and cannot be listed under
// KORVANE_PRINT_FIELD.
template <class SingleField> void print_field(const SingleField &r, std::ostream *os) {
    const auto &[value] = r;
    *os << +value;
}
// One overload per report type: a catch-all template would clash with gtest's own.
#define KORVANE_PRINT_FIELD(Type)                                                                                      \
    void PrintTo(const Type &r, std::ostream *os) { print_field(r, os); }
// Each expansion defines a non-template overload for one report type, so overload resolution picks
// it over gtest's generic printer.
KORVANE_PRINT_FIELD(Frequency)
KORVANE_PRINT_FIELD(ActiveVfo)
KORVANE_PRINT_FIELD(Split)
KORVANE_PRINT_FIELD(AfGain)
KORVANE_PRINT_FIELD(RfGain)
KORVANE_PRINT_FIELD(Squelch)
KORVANE_PRINT_FIELD(RfPower)
KORVANE_PRINT_FIELD(MicGain)
KORVANE_PRINT_FIELD(CompLevel)
KORVANE_PRINT_FIELD(MonitorLevel)
KORVANE_PRINT_FIELD(Preamp)
KORVANE_PRINT_FIELD(Attenuator)
KORVANE_PRINT_FIELD(Agc)
KORVANE_PRINT_FIELD(Tuner)
KORVANE_PRINT_FIELD(NoiseBlanker)
KORVANE_PRINT_FIELD(NoiseReduction)
KORVANE_PRINT_FIELD(NoiseBlankerLevel)
KORVANE_PRINT_FIELD(NoiseReductionLevel)
KORVANE_PRINT_FIELD(UsbRxLevel)
KORVANE_PRINT_FIELD(UsbTxLevel)
#undef KORVANE_PRINT_FIELD
} // namespace report

namespace {

// Splits the text on whitespace and reads each token as base 16, so "FE FD" gives the two bytes
// 0xFE and 0xFD. An empty string gives an empty buffer. A token that is not hex makes std::stoul
// throw.
Bytes hex(std::string_view text) {
    // Starts empty, so input that holds only spaces also yields no bytes.
    Bytes bytes;
    std::istringstream in{std::string(text)};
    std::string pair;
    // The stream extraction skips any run of whitespace, so the test tables can be spaced freely.
    while (in >> pair)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
    return bytes;
}

using testing::to_hex;

// ---- Fields ----

TEST(CivFields, FrequencyIsPackedBcdLeastSignificantPairFirst) {
    // Ten decimal digits, two per byte, starting with the lowest pair. For example, 14,074,000 is
    // 0014074000, and its pairs from the low end are 00 40 07 14 00.
    const struct {
        std::uint64_t hz;
        std::string_view field;
    } cases[] = {
        {14'074'000, "00 40 07 14 00"},
        {7'100'000, "00 00 10 07 00"},
        {30'000, "00 00 03 00 00"},
        {74'800'000, "00 00 80 74 00"},
        {0, "00 00 00 00 00"},
        {9'999'999'999, "99 99 99 99 99"},
        {12'345'678'901, "01 89 67 45 23"},              // eleventh digit dropped
        {18'446'744'073'709'551'615u, "15 16 55 09 37"}, // largest value: only the last ten digits travel
    };
    // Every case runs, even after a failure, and the trace names the frequency that failed.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hz);
        EXPECT_EQ(to_hex(encode_frequency(c.hz)), c.field);
    }
}

// Three decimal digits split as hundreds, then tens and units. For example, 128 becomes 01 28 and
// 255 becomes 02 55, so the first byte never goes above 02.
TEST(CivFields, LevelIsHundredsThenTensAndUnits) {
    const struct {
        std::uint8_t level;
        std::string_view field;
    } cases[] = {{0, "00 00"},   {9, "00 09"},   {10, "00 10"}, {99, "00 99"},
                 {100, "01 00"}, {128, "01 28"}, {255, "02 55"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(+c.level);
        EXPECT_EQ(to_hex(encode_level(c.level)), c.field);
    }
}

// Worked cases: FF reads as 15×10+15 = 165, and 02 5A reads as 2×100+5×10+10 = 260, which is
// clamped to 255.
TEST(CivFields, ReceivedLevelOfAnyLength) {
    // One byte is one BCD pair; longer fields are big-endian and clamp to 255, even when very long;
    // nibbles above 9 are taken as they are.
    const struct {
        std::string_view field;
        std::uint8_t level;
    } cases[] = {
        {"", 0},        {"45", 45},     {"0A", 10},        {"FF", 165},
        {"00 00", 0},   {"01 28", 128}, {"02 55", 255},    {"02 99", 255},
        {"00 FF", 165}, {"02 5A", 255}, {"00 01 28", 128}, {"99 99 99 99 99 99 99 99 99 99 99 99", 255},
    };
    // Each field string goes through hex first, so the empty case hands decode_level a buffer with
    // no bytes and must give 0.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(decode_level(hex(c.field)), c.level);
    }
}

// The counter is unsigned and not uint8_t: a byte counter would wrap from 255 to 0, so the loop
// would never end.
TEST(CivFields, EveryLevelSurvivesTheRoundTrip) {
    for (unsigned level = 0; level <= 255; ++level) {
        const auto value = static_cast<std::uint8_t>(level);
        EXPECT_EQ(decode_level(encode_level(value)), value);
    }
}

// Preamble FE FE, then destination 94 and source E0, the command, an optional sub-command,
// optional data, and FD last. The radio's replies in the reply table carry the two addresses the
// other way round.
TEST(CivFields, BuildFrameAddressesTheRadio) {
    EXPECT_EQ(to_hex(build_frame(0x03, std::nullopt)), "FE FE 94 E0 03 FD");
    EXPECT_EQ(to_hex(build_frame(0x14, 0x01)), "FE FE 94 E0 14 01 FD");
    EXPECT_EQ(to_hex(build_frame(0x1A, 0x05, hex("00 60 01 28"))), "FE FE 94 E0 1A 05 00 60 01 28 FD");
}

// ---- Commands ----

TEST(CivCommands, EveryCommandFrameAndMemoryUpdate) {
    using namespace cmd;
    // A default LinkMemory, used for the before state and the after state whenever a command
    // leaves the memory alone.
    const LinkMemory fresh{};
    // before and after pin down how encode_command changes the memory. Worked scope cases:
    // SetScopeRef counts half decibels, so 21 is +10.5 dB, which is 1050 hundredths, sent as 10 50
    // and then sign 00; 99 is clamped to the same field as 40. SetScopeSpan{5000} is 5000 Hz as a
    // frequency field, 00 50 00 00 00.
    const struct {
        RadioCommand command;
        std::string_view frame;
        LinkMemory before;
        LinkMemory after;
    } cases[] = {
        {SetFrequency{14'074'000}, "FE FE 94 E0 05 00 40 07 14 00 FD", fresh, fresh},
        {SetFrequency{7'100'000}, "FE FE 94 E0 05 00 00 10 07 00 FD", fresh, fresh},
        {SetMode{OperatingMode::Usb, 2}, "FE FE 94 E0 06 01 02 FD", fresh, {.last_filter = 2}},
        {SetMode{OperatingMode::Fm, 3},
         "FE FE 94 E0 06 05 03 FD",
         {.last_filter = 2, .data_mode = true},
         {.last_filter = 3, .data_mode = true}},
        // Data on repeats the filter of the last SetMode; FIL1 before any.
        {SetDataMode{true}, "FE FE 94 E0 1A 06 01 02 FD", {.last_filter = 2}, {.last_filter = 2, .data_mode = true}},
        {SetDataMode{true}, "FE FE 94 E0 1A 06 01 01 FD", fresh, {.data_mode = true}},
        {SetDataMode{false}, "FE FE 94 E0 1A 06 00 00 FD", {.last_filter = 3, .data_mode = true}, {.last_filter = 3}},
        // The transmit state is only ever learnt from the radio.
        {SetPtt{true}, "FE FE 94 E0 1C 00 01 FD", fresh, fresh},
        {SetPtt{false}, "FE FE 94 E0 1C 00 00 FD", {.tx_active = true}, {.tx_active = true}},
        {SelectVfo{false}, "FE FE 94 E0 07 00 FD", fresh, fresh},
        {SelectVfo{true}, "FE FE 94 E0 07 01 FD", fresh, fresh},
        {SwapVfo{}, "FE FE 94 E0 07 B0 FD", fresh, fresh},
        {EqualizeVfo{}, "FE FE 94 E0 07 A0 FD", fresh, fresh},
        {SetSplit{true}, "FE FE 94 E0 0F 01 FD", fresh, fresh},
        {SetSplit{false}, "FE FE 94 E0 0F 00 FD", fresh, fresh},
        {SetAfGain{128}, "FE FE 94 E0 14 01 01 28 FD", fresh, fresh},
        {SetRfGain{255}, "FE FE 94 E0 14 02 02 55 FD", fresh, fresh},
        {SetSquelch{0}, "FE FE 94 E0 14 03 00 00 FD", fresh, fresh},
        {SetMicGain{9}, "FE FE 94 E0 14 0B 00 09 FD", fresh, fresh},
        {SetRfPower{100}, "FE FE 94 E0 14 0A 01 00 FD", fresh, fresh},
        {SetCompLevel{50}, "FE FE 94 E0 14 0E 00 50 FD", fresh, fresh},
        {SetMonitorLevel{199}, "FE FE 94 E0 14 15 01 99 FD", fresh, fresh},
        {SetPreamp{2}, "FE FE 94 E0 16 02 02 FD", fresh, fresh},
        {SetPreamp{7}, "FE FE 94 E0 16 02 07 FD", fresh, fresh}, // passed through unchecked
        {SetAttenuator{true}, "FE FE 94 E0 11 20 FD", fresh, fresh},
        {SetAttenuator{false}, "FE FE 94 E0 11 00 FD", fresh, fresh},
        {SetAgc{3}, "FE FE 94 E0 16 12 03 FD", fresh, fresh},
        {SetTuner{true}, "FE FE 94 E0 1C 01 01 FD", fresh, fresh},
        {SetTuner{false}, "FE FE 94 E0 1C 01 00 FD", fresh, fresh},
        {SetNoiseBlanker{true}, "FE FE 94 E0 16 22 01 FD", fresh, fresh},
        {SetNoiseBlanker{false}, "FE FE 94 E0 16 22 00 FD", fresh, fresh},
        {SetNoiseReduction{true}, "FE FE 94 E0 16 40 01 FD", fresh, fresh},
        {SetNoiseReduction{false}, "FE FE 94 E0 16 40 00 FD", fresh, fresh},
        {SetNoiseBlankerLevel{64}, "FE FE 94 E0 14 12 00 64 FD", fresh, fresh},
        {SetNoiseReductionLevel{201}, "FE FE 94 E0 14 06 02 01 FD", fresh, fresh},
        {SetUsbRxLevel{128}, "FE FE 94 E0 1A 05 00 60 01 28 FD", fresh, fresh},
        {SetUsbTxLevel{255}, "FE FE 94 E0 1A 05 00 65 02 55 FD", fresh, fresh},
        // The scope: no selector byte on 10 and 11, the selector 00 everywhere else.
        {SetScopeOn{true}, "FE FE 94 E0 27 10 01 FD", fresh, fresh},
        {SetScopeOn{false}, "FE FE 94 E0 27 10 00 FD", fresh, fresh},
        {SetScopeOutput{true}, "FE FE 94 E0 27 11 01 FD", fresh, fresh},
        {SetScopeOutput{false}, "FE FE 94 E0 27 11 00 FD", fresh, fresh},
        {SetScopeMode{ScopeMode::Centre}, "FE FE 94 E0 27 14 00 00 FD", fresh, fresh},
        {SetScopeMode{ScopeMode::Fixed}, "FE FE 94 E0 27 14 00 01 FD", fresh, fresh},
        {SetScopeMode{ScopeMode::ScrollFixed}, "FE FE 94 E0 27 14 00 03 FD", fresh, fresh},
        // The half span as a frequency field: ±5 kHz, ±2.5 kHz, ±500 kHz.
        {SetScopeSpan{5'000}, "FE FE 94 E0 27 15 00 00 50 00 00 00 FD", fresh, fresh},
        {SetScopeSpan{2'500}, "FE FE 94 E0 27 15 00 00 25 00 00 00 FD", fresh, fresh},
        {SetScopeSpan{500'000}, "FE FE 94 E0 27 15 00 00 00 50 00 00 FD", fresh, fresh},
        // 0.01 dB in BCD, most significant first, then the sign: +10.5, -5.0, 0, the ends, and beyond them.
        {SetScopeRef{21}, "FE FE 94 E0 27 19 00 10 50 00 FD", fresh, fresh},
        {SetScopeRef{-10}, "FE FE 94 E0 27 19 00 05 00 01 FD", fresh, fresh},
        {SetScopeRef{0}, "FE FE 94 E0 27 19 00 00 00 00 FD", fresh, fresh},
        {SetScopeRef{-1}, "FE FE 94 E0 27 19 00 00 50 01 FD", fresh, fresh},
        {SetScopeRef{40}, "FE FE 94 E0 27 19 00 20 00 00 FD", fresh, fresh},
        {SetScopeRef{-40}, "FE FE 94 E0 27 19 00 20 00 01 FD", fresh, fresh},
        {SetScopeRef{99}, "FE FE 94 E0 27 19 00 20 00 00 FD", fresh, fresh},
        {SetScopeSpeed{ScopeSpeed::Fast}, "FE FE 94 E0 27 1A 00 00 FD", fresh, fresh},
        {SetScopeSpeed{ScopeSpeed::Slow}, "FE FE 94 E0 27 1A 00 02 FD", fresh, fresh},
        {SetScopeHold{true}, "FE FE 94 E0 27 17 00 01 FD", fresh, fresh},
        {SetScopeHold{false}, "FE FE 94 E0 27 17 00 00 FD", fresh, fresh},
        // The unselected VFO: what the link remembers of the selected one stays.
        {SetUnselectedFrequency{14'076'000}, "FE FE 94 E0 25 01 00 60 07 14 00 FD", fresh, fresh},
        {SetUnselectedMode{OperatingMode::Usb, true, 1},
         "FE FE 94 E0 26 01 01 01 01 FD",
         {.last_filter = 2},
         {.last_filter = 2}},
        {SetUnselectedMode{OperatingMode::Cw, false, 3}, "FE FE 94 E0 26 01 03 00 03 FD", fresh, fresh},
        // CW from text, in ASCII, and its stop; the keyer's speed and its read.
        {SendCw{"CQ TEST"}, "FE FE 94 E0 17 43 51 20 54 45 53 54 FD", fresh, fresh},
        {StopCw{}, "FE FE 94 E0 17 FF FD", fresh, fresh},
        {SetControl{Control::KeySpeed, 115}, "FE FE 94 E0 14 0C 01 15 FD", fresh, fresh},
        {ReadControl{Control::KeySpeed}, "FE FE 94 E0 14 0C FD", fresh, fresh},
        // Switching off; switching on needs the wake-up run (power_frames).
        {PowerOff{}, "FE FE 94 E0 18 00 FD", fresh, fresh},
        // The radio's own channels and band registers (memory_channels_test.cpp has the records).
        {ReadChannel{12}, "FE FE 94 E0 1A 00 00 12 FD", fresh, fresh},
        {ClearChannel{101}, "FE FE 94 E0 1A 00 01 01 FF FD", fresh, fresh},
        {WriteChannel{3, ChannelRecord{false,
                                       0,
                                       {7'000'000, RadioMode::Lsb, 1, false, ToneType::Off, 885, 885},
                                       {7'000'000, RadioMode::Lsb, 1, false, ToneType::Off, 885, 885},
                                       "A"}},
         "FE FE 94 E0 1A 00 00 03 00 00 00 00 07 00 00 01 00 00 08 85 00 08 85 00 00 00 07 00 00 01 00 00 08 85 00 08 "
         "85 41 20 20 20 20 20 20 20 20 20 FD",
         fresh, fresh},
        {ReadBandRegister{6, 2}, "FE FE 94 E0 1A 01 06 02 FD", fresh, fresh},
    };
    // Holds the variant index of every command tried, so the test can tell when an alternative of
    // RadioCommand has no case.
    std::set<std::size_t> covered;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frame);
        // The copy matters because encode_command takes the memory by reference and may change it.
        // The table's before value must stay untouched for the comparison that follows.
        LinkMemory memory = c.before;
        EXPECT_EQ(to_hex(encode_command(c.command, memory)), c.frame);
        EXPECT_EQ(memory, c.after);
        // index() is the position of the alternative in the variant, so two cases of the same
        // command count only once.
        covered.insert(c.command.index());
    }
    // Fails at run time when an alternative has no case in the table.
    EXPECT_EQ(covered.size(), std::variant_size_v<RadioCommand>);
    // Fails the build when RadioCommand gains or loses an alternative, which forces this count and
    // the table to be updated together.
    static_assert(std::variant_size_v<RadioCommand> == 43);
}

// ---- Query frames ----

TEST(CivQueries, AllInCycleOrder) {
    // Taken by reference: the frames are compared where query_frames keeps them.
    const auto &q = query_frames();
    EXPECT_EQ(to_hex(q.s_meter), "FE FE 94 E0 15 02 FD");
    // The bare 1C 00 read, with no value byte. SetPtt sends the same two bytes with a value.
    EXPECT_EQ(to_hex(q.transmit_state), "FE FE 94 E0 1C 00 FD");
    const std::string_view tx_meters[] = {"FE FE 94 E0 15 11 FD", "FE FE 94 E0 15 12 FD", "FE FE 94 E0 15 13 FD",
                                          "FE FE 94 E0 15 14 FD"};
    // ASSERT and not EXPECT: the loop indexes the local array by the size of q.tx_meters, so a
    // size mismatch must stop the test before the array is read past its end.
    ASSERT_EQ(q.tx_meters.size(), std::size(tx_meters));
    for (std::size_t i = 0; i < q.tx_meters.size(); ++i)
        EXPECT_EQ(to_hex(q.tx_meters[i]), tx_meters[i]) << "transmit meter " << i;
    // The expected order is part of the contract, since each step is compared by index.
    const std::string_view slow_cycle[] = {
        "FE FE 94 E0 03 FD",          // frequency
        "FE FE 94 E0 04 FD",          // mode
        "FE FE 94 E0 07 FD",          // VFO, bare
        "FE FE 94 E0 0F FD",          // split
        "FE FE 94 E0 14 01 FD",       // AF
        "FE FE 94 E0 14 02 FD",       // RF gain
        "FE FE 94 E0 14 03 FD",       // squelch
        "FE FE 94 E0 14 0A FD",       // RF power
        "FE FE 94 E0 14 0B FD",       // microphone
        "FE FE 94 E0 14 0E FD",       // compressor
        "FE FE 94 E0 14 15 FD",       // monitor
        "FE FE 94 E0 16 02 FD",       // preamp
        "FE FE 94 E0 11 FD",          // attenuator
        "FE FE 94 E0 16 12 FD",       // AGC
        "FE FE 94 E0 1C 01 FD",       // tuner
        "FE FE 94 E0 1A 05 00 60 FD", // USB receive level
        "FE FE 94 E0 1A 05 00 65 FD", // USB modulation level
        "FE FE 94 E0 16 22 FD",       // NB
        "FE FE 94 E0 16 40 FD",       // NR
        "FE FE 94 E0 14 12 FD",       // NB level
        "FE FE 94 E0 14 06 FD",       // NR level
        // The operator's controls.
        "FE FE 94 E0 14 07 FD",       // PBT inside
        "FE FE 94 E0 14 08 FD",       // PBT outside
        "FE FE 94 E0 1A 03 FD",       // filter width
        "FE FE 94 E0 16 56 FD",       // filter shape
        "FE FE 94 E0 16 41 FD",       // auto notch
        "FE FE 94 E0 16 48 FD",       // manual notch
        "FE FE 94 E0 14 0D FD",       // notch position
        "FE FE 94 E0 16 57 FD",       // notch width
        "FE FE 94 E0 1A 05 01 89 FD", // NB depth
        "FE FE 94 E0 1A 05 01 90 FD", // NB width
        "FE FE 94 E0 16 65 FD",       // IP+
        "FE FE 94 E0 1A 04 FD",       // AGC time constant
        "FE FE 94 E0 21 00 FD",       // RIT / delta TX offset
        "FE FE 94 E0 21 01 FD",       // RIT
        "FE FE 94 E0 21 02 FD",       // delta TX
        "FE FE 94 E0 14 09 FD",       // CW pitch
        "FE FE 94 E0 14 0C FD",       // key speed
        "FE FE 94 E0 16 47 FD",       // break-in
        "FE FE 94 E0 14 0F FD",       // break-in delay
        "FE FE 94 E0 16 46 FD",       // VOX
        "FE FE 94 E0 14 16 FD",       // VOX gain
        "FE FE 94 E0 14 17 FD",       // anti-VOX
        "FE FE 94 E0 1A 05 01 91 FD", // VOX delay
        "FE FE 94 E0 16 45 FD",       // monitor
        "FE FE 94 E0 16 44 FD",       // compressor
        "FE FE 94 E0 16 58 FD",       // SSB transmit bandwidth
    };
    // Same guard as for the transmit meters: stop before the local array could be overrun.
    ASSERT_EQ(q.slow_cycle.size(), std::size(slow_cycle));
    for (std::size_t i = 0; i < q.slow_cycle.size(); ++i)
        EXPECT_EQ(to_hex(q.slow_cycle[i]), slow_cycle[i]) << "slow cycle step " << i;
}

// ---- Receive stream ----

// Appends each chunk and drains the buffer, as the link worker does after every read.
std::vector<std::string> feed(Bytes &buffer, const Bytes &chunk) {
    // Bytes left over from the previous call stay at the front, so a frame split across reads is
    // joined here.
    buffer.insert(buffer.end(), chunk.begin(), chunk.end());
    std::vector<std::string> frames;
    // Keeps cutting until next_frame finds no complete frame. next_frame takes each frame it
    // returns out of the buffer, and whatever is left is checked as rest in the stream cases.
    while (auto frame = next_frame(buffer))
        frames.push_back(to_hex(*frame));
    return frames;
}

// Worked cases: in "junk before", 00 12 is dropped, the frame is cut out, and the trailing FE FE
// stays as the possible start of the next frame. In "cut short", the first FE FE ... 14 01 has no
// FD before the second preamble, so it is dropped and only the second frame comes out.
TEST(CivStream, FramesAreCutOutOfTheByteStream) {
    const struct {
        std::string_view what;
        std::vector<std::string_view> chunks;
        std::vector<std::string> frames;
        std::string_view rest;
    } cases[] = {
        {"nothing", {""}, {}, ""},
        {"one byte", {"FE"}, {}, "FE"},
        {"junk before, next start kept",
         {"00 12 FE FE E0 94 03 00 40 07 14 00 FD FE FE"},
         {"FE FE E0 94 03 00 40 07 14 00 FD"},
         "FE FE"},
        {"partial frame kept whole with its junk", {"00 11 FE FE E0 94 03 00 40"}, {}, "00 11 FE FE E0 94 03 00 40"},
        {"several frames in one read",
         {"FE FE E0 94 FB FD FE FE E0 94 1C 00 01 FD FE FE 94 E0 03 FD"},
         {"FE FE E0 94 FB FD", "FE FE E0 94 1C 00 01 FD", "FE FE 94 E0 03 FD"},
         ""},
        {"frame split over reads",
         {"FE FE E0 94 03 00", "40 07 14", "00 FD"},
         {"FE FE E0 94 03 00 40 07 14 00 FD"},
         ""},
        {"preamble split over reads", {"00 FE", "FE E0 94 FB FD"}, {"FE FE E0 94 FB FD"}, ""},
        {"end of frame before the start is junk", {"FD FE 00 FE FE E0 94 FB FD"}, {"FE FE E0 94 FB FD"}, ""},
        {"junk with no start is dropped", {"00 12 FD 34"}, {}, ""},
        {"a trailing FE may still start a frame", {"00 12 FE 34 FE"}, {}, "FE"},
        {"a frame cut short does not swallow the next",
         {"FE FE E0 94 14 01 FE FE E0 94 15 02 01 20 FD"},
         {"FE FE E0 94 15 02 01 20 FD"},
         ""},
        {"extra leading preamble bytes", {"FE FE FE E0 94 FB FD"}, {"FE FE E0 94 FB FD"}, ""},
    };
    // Each case starts from an empty buffer, so no leftovers carry over between cases.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes buffer;
        std::vector<std::string> frames;
        // All chunks of a case feed the same buffer, which is what joins a frame or a preamble
        // split over reads.
        for (const auto chunk : c.chunks) {
            const auto got = feed(buffer, hex(chunk));
            frames.insert(frames.end(), got.begin(), got.end());
        }
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(to_hex(buffer), c.rest);
    }
}

// A buffer of size copies of byte, used to build the long streams that test the trimming.
Bytes filled(std::size_t size, std::uint8_t byte) { return Bytes(size, byte); }

// This test treats 1024 bytes as the limit: 1025 bytes get trimmed, while exactly 1024 are kept
// whole.
TEST(CivStream, StartWithoutEndIsTrimmedPastTheLimit) {
    // 1025 bytes with FE FE at 10 and no FD: the junk and the first FE go.
    Bytes over = filled(1025, 0x00);
    // A start at index 10 with no FD anywhere after it, so no frame can be cut and only the
    // trimming can shrink the buffer.
    over[10] = over[11] = kPreamble;
    Bytes buffer = over;
    EXPECT_FALSE(next_frame(buffer));
    // 1014 bytes remain, starting at the second FE of the pair, which is under the limit.
    EXPECT_EQ(buffer, Bytes(over.begin() + 11, over.end()));

    // At exactly the limit nothing is lost.
    Bytes at_limit = filled(1024, 0x00);
    at_limit[10] = at_limit[11] = kPreamble;
    buffer = at_limit;
    EXPECT_FALSE(next_frame(buffer));
    // The buffer is compared whole: the 10 junk bytes before the preamble also survive when the
    // total does not go over the limit.
    EXPECT_EQ(buffer, at_limit);

    // Several starts: trimming moves from start to start until the rest fits, in one call.
    Bytes starts = filled(1500, 0x00);
    // Two preambles, at 0 and at 600, in 1500 bytes: keeping from the first one still leaves more
    // than the limit.
    starts[0] = starts[1] = starts[600] = starts[601] = kPreamble;
    buffer = starts;
    EXPECT_FALSE(next_frame(buffer));
    // 899 bytes remain, starting at index 601, reached by a single call and not by repeated reads.
    EXPECT_EQ(buffer, Bytes(starts.begin() + 601, starts.end()));

    // No later start close enough: only a trailing FE is worth keeping.
    Bytes lone = filled(1500, 0x00);
    lone[0] = lone[1] = kPreamble;
    buffer = lone;
    EXPECT_FALSE(next_frame(buffer));
    // With no other FE anywhere, nothing is worth keeping, so the whole buffer is emptied.
    EXPECT_TRUE(buffer.empty());
    lone.back() = kPreamble;
    buffer = lone;
    EXPECT_FALSE(next_frame(buffer));
    // The final FE alone is kept, because the next read could bring the second preamble byte.
    EXPECT_EQ(buffer, Bytes{kPreamble});
}

// Three streams that never complete a frame, each fed 200 times, for 12,800 bytes in all, far past
// the limit.
TEST(CivStream, EndlessJunkCannotGrowTheBuffer) {
    // Streams that never end a frame: no FE FE at all, only FE, and starts with no end.
    const Bytes chunks[] = {filled(64, 0x00), filled(64, 0xFE), hex("FE FE E0 94 03 00 40 07")};
    for (const auto &chunk : chunks) {
        SCOPED_TRACE(to_hex(chunk));
        Bytes buffer;
        for (int read = 0; read < 200; ++read) {
            EXPECT_TRUE(feed(buffer, chunk).empty());
            // Checked after every read, not just at the end, so no single read may leave the
            // buffer over kMaxPendingBytes.
            ASSERT_LE(buffer.size(), kMaxPendingBytes);
        }
    }
    // After a flood of noise, the next reply comes through whole.
    Bytes buffer;
    for (int read = 0; read < 50; ++read)
        feed(buffer, filled(64, 0x00));
    EXPECT_EQ(feed(buffer, hex("FE FE E0 94 FB FD")), std::vector<std::string>{"FE FE E0 94 FB FD"});
}

// ---- Replies ----

TEST(CivReplies, EveryDecodeRow) {
    using namespace report;
    using M = OperatingMode;
    // memory is the state before decoding. When memory_after is empty, the reply must leave the
    // memory unchanged. Worked cases: the frequency field 99 99 02 00 00 is 29,999 Hz, which is
    // below 30,000 and gives no report, and 01 00 80 74 00 is 74,800,001 Hz, which is one over the
    // top.
    const struct {
        std::string_view frame;
        bool accepted;
        std::optional<RadioReport> report;
        LinkMemory memory{};                      // before decoding
        std::optional<LinkMemory> memory_after{}; // when the reply changes it
    } cases[] = {
        // Length and addresses.
        {"FE FE E0 94 FD", false, std::nullopt},
        {"FE FE E0 94 03 FD", true, std::nullopt},
        {"FE FE 94 E0 03 FD", false, std::nullopt},       // our own query echoed on the line
        {"FE FE 94 E0 1C 00 01 FD", false, std::nullopt}, // an echoed PTT is not the radio's state
        {"FE FE E1 94 FB FD", false, std::nullopt},       // for another controller
        {"FE FE E0 95 FB FD", false, std::nullopt},       // from another radio
        {"FE FE E0 94 FB FD", true, std::nullopt},
        {"FE FE E0 94 FA FD", true, std::nullopt},
        {"FE FE E0 94 05 00 40 07 14 00 FD", true, std::nullopt}, // no row for 05
        {"FE FE 00 94 00 00 40 07 14 00 FD", true, Frequency{14'074'000}},
        // Frequency: 03 reply or 00 announcement, minimum 11 bytes, radio range only.
        {"FE FE E0 94 03 00 40 07 14 00 FD", true, Frequency{14'074'000}},
        {"FE FE E0 94 00 00 00 10 07 00 FD", true, Frequency{7'100'000}},
        {"FE FE E0 94 03 00 40 07 14 FD", true, std::nullopt},
        {"FE FE E0 94 03 00 40 07 14 00 00 FD", true, Frequency{14'074'000}},
        {"FE FE E0 94 03 99 99 02 00 00 FD", true, std::nullopt},
        {"FE FE E0 94 03 00 00 03 00 00 FD", true, Frequency{30'000}},
        {"FE FE E0 94 03 00 00 80 74 00 FD", true, Frequency{74'800'000}},
        {"FE FE E0 94 03 01 00 80 74 00 FD", true, std::nullopt},
        // Mode: 8 bytes take the data flag last sent, 9 carry their own.
        {"FE FE E0 94 04 01 02 FD", true, Mode{false, M::Usb, 2}},
        {"FE FE E0 94 04 01 02 FD", true, Mode{true, M::Usb, 2}, {.data_mode = true}},
        {"FE FE E0 94 01 03 01 FD", true, Mode{false, M::Cw, 1}},
        {"FE FE E0 94 04 00 01 03 FD", true, Mode{true, M::Lsb, 3}},
        {"FE FE E0 94 04 05 00 01 FD", true, Mode{false, M::Fm, 1}, {.data_mode = true}},
        {"FE FE E0 94 04 02 01 02 FD", true, Mode{true, M::Am, 2}},
        {"FE FE E0 94 04 04 01 FD", true, std::nullopt},
        {"FE FE E0 94 04 07 01 FD", true, std::nullopt},
        {"FE FE E0 94 04 01 FD", true, std::nullopt},
        // VFO.
        {"FE FE E0 94 07 00 FD", true, ActiveVfo{false}},
        {"FE FE E0 94 07 01 FD", true, ActiveVfo{true}},
        {"FE FE E0 94 07 02 FD", true, std::nullopt},
        {"FE FE E0 94 07 FD", true, std::nullopt},
        // Split and attenuator.
        {"FE FE E0 94 0F 01 FD", true, Split{true}},
        {"FE FE E0 94 0F 00 FD", true, Split{false}},
        {"FE FE E0 94 0F FD", true, std::nullopt},
        {"FE FE E0 94 11 20 FD", true, Attenuator{true}},
        {"FE FE E0 94 11 00 FD", true, Attenuator{false}},
        {"FE FE E0 94 11 FD", true, std::nullopt},
        // Meters, for any sub-command.
        {"FE FE E0 94 15 02 01 28 FD", true, Meter{0x02, 128}},
        {"FE FE E0 94 15 11 45 FD", true, Meter{0x11, 45}},
        {"FE FE E0 94 15 13 02 99 FD", true, Meter{0x13, 255}},
        {"FE FE E0 94 15 42 00 07 FD", true, Meter{0x42, 7}},
        {"FE FE E0 94 15 02 FD", true, std::nullopt},
        // Levels.
        {"FE FE E0 94 14 01 01 28 FD", true, AfGain{128}},
        {"FE FE E0 94 14 02 02 55 FD", true, RfGain{255}},
        {"FE FE E0 94 14 03 00 00 FD", true, Squelch{0}},
        {"FE FE E0 94 14 0A 01 00 FD", true, RfPower{100}},
        {"FE FE E0 94 14 0B 00 50 FD", true, MicGain{50}},
        {"FE FE E0 94 14 0E 01 99 FD", true, CompLevel{199}},
        {"FE FE E0 94 14 15 00 09 FD", true, MonitorLevel{9}},
        {"FE FE E0 94 14 12 02 00 FD", true, NoiseBlankerLevel{200}},
        {"FE FE E0 94 14 06 45 FD", true, NoiseReductionLevel{45}},
        {"FE FE E0 94 14 0C 01 15 FD", true, ControlValue{Control::KeySpeed, 115}},
        {"FE FE E0 94 14 04 01 28 FD", true, std::nullopt},
        {"FE FE E0 94 14 01 FD", true, std::nullopt},
        // Functions: the value byte must be there, not just the end of frame.
        {"FE FE E0 94 16 02 01 FD", true, Preamp{1}},
        {"FE FE E0 94 16 12 03 FD", true, Agc{3}},
        {"FE FE E0 94 16 22 01 FD", true, NoiseBlanker{true}},
        {"FE FE E0 94 16 22 00 FD", true, NoiseBlanker{false}},
        {"FE FE E0 94 16 40 01 FD", true, NoiseReduction{true}},
        {"FE FE E0 94 16 40 02 FD", true, NoiseReduction{false}},
        {"FE FE E0 94 16 50 01 FD", true, std::nullopt},
        {"FE FE E0 94 16 02 FD", true, std::nullopt},
        // USB audio levels.
        {"FE FE E0 94 1A 05 00 60 01 28 FD", true, UsbRxLevel{128}},
        {"FE FE E0 94 1A 05 00 65 00 50 FD", true, UsbTxLevel{50}},
        {"FE FE E0 94 1A 05 00 61 01 28 FD", true, std::nullopt},
        {"FE FE E0 94 1A 05 01 60 01 28 FD", true, std::nullopt},
        {"FE FE E0 94 1A 06 00 60 01 28 FD", true, std::nullopt},
        {"FE FE E0 94 1A 05 00 60 28 FD", true, std::nullopt},
        // Tuner and transmit state; only the latter is remembered.
        {"FE FE E0 94 1C 01 01 FD", true, Tuner{true}},
        {"FE FE E0 94 1C 01 02 FD", true, Tuner{false}},
        {"FE FE E0 94 1C 00 01 FD", true, Transmitting{true}, {}, LinkMemory{.tx_active = true}},
        {"FE FE E0 94 1C 00 00 FD", true, Transmitting{false}, {.tx_active = true}, LinkMemory{}},
        {"FE FE E0 94 1C 02 01 FD", true, std::nullopt},
        {"FE FE E0 94 1C 00 FD", true, std::nullopt, {.tx_active = true}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frame);
        LinkMemory memory = c.memory;
        const auto decoded = decode_reply(hex(c.frame), memory);
        EXPECT_EQ(decoded.accepted, c.accepted);
        EXPECT_EQ(decoded.report, c.report);
        // value_or turns a missing memory_after into "unchanged", so every row checks the memory,
        // not only the rows that expect a change.
        EXPECT_EQ(memory, c.memory_after.value_or(c.memory));
    }
}

// ---- The operator's controls ----

// Each control at both ends of its scale and in the middle: the frame that sets it, and the radio's reply to
// its read decoded back to the same value.
TEST(CivControls, EveryControlsFramesAndReplies) {
    using C = Control;
    // value is signed because RitOffset goes negative. For example, -50 is sent as 50 00 01: the
    // digits 0050 with the low pair first, then sign byte 01.
    const struct {
        Control control;
        std::int16_t value;
        std::string_view data; // after FE FE 94 E0, before FD; the reply is the same after FE FE E0 94
    } cases[] = {
        {C::PbtInner, 0, "14 07 00 00"},
        {C::PbtInner, 128, "14 07 01 28"},
        {C::PbtInner, 255, "14 07 02 55"},
        {C::PbtOuter, 0, "14 08 00 00"},
        {C::PbtOuter, 128, "14 08 01 28"},
        {C::PbtOuter, 255, "14 08 02 55"},
        {C::FilterWidth, 0, "1A 03 00"},
        {C::FilterWidth, 9, "1A 03 09"},
        {C::FilterWidth, 40, "1A 03 40"},
        {C::FilterWidth, 49, "1A 03 49"},
        {C::FilterShape, 0, "16 56 00"},
        {C::FilterShape, 1, "16 56 01"},
        {C::AutoNotch, 0, "16 41 00"},
        {C::AutoNotch, 1, "16 41 01"},
        {C::ManualNotch, 0, "16 48 00"},
        {C::ManualNotch, 1, "16 48 01"},
        {C::NotchPosition, 0, "14 0D 00 00"},
        {C::NotchPosition, 128, "14 0D 01 28"},
        {C::NotchPosition, 255, "14 0D 02 55"},
        {C::NotchWidth, 0, "16 57 00"},
        {C::NotchWidth, 1, "16 57 01"},
        {C::NotchWidth, 2, "16 57 02"},
        {C::NbDepth, 0, "1A 05 01 89 00"},
        {C::NbDepth, 5, "1A 05 01 89 05"},
        {C::NbDepth, 9, "1A 05 01 89 09"},
        {C::NbWidth, 0, "1A 05 01 90 00 00"},
        {C::NbWidth, 128, "1A 05 01 90 01 28"},
        {C::NbWidth, 255, "1A 05 01 90 02 55"},
        {C::IpPlus, 0, "16 65 00"},
        {C::IpPlus, 1, "16 65 01"},
        {C::AgcTime, 0, "1A 04 00"},
        {C::AgcTime, 7, "1A 04 07"},
        {C::AgcTime, 13, "1A 04 13"},
        {C::RitOffset, -9999, "21 00 99 99 01"},
        {C::RitOffset, -50, "21 00 50 00 01"},
        {C::RitOffset, 0, "21 00 00 00 00"},
        {C::RitOffset, 1234, "21 00 34 12 00"},
        {C::RitOffset, 9999, "21 00 99 99 00"},
        {C::Rit, 0, "21 01 00"},
        {C::Rit, 1, "21 01 01"},
        {C::DeltaTx, 0, "21 02 00"},
        {C::DeltaTx, 1, "21 02 01"},
        {C::CwPitch, 0, "14 09 00 00"},
        {C::CwPitch, 128, "14 09 01 28"},
        {C::CwPitch, 255, "14 09 02 55"},
        {C::KeySpeed, 0, "14 0C 00 00"},
        {C::KeySpeed, 128, "14 0C 01 28"},
        {C::KeySpeed, 255, "14 0C 02 55"},
        {C::BreakIn, 0, "16 47 00"},
        {C::BreakIn, 1, "16 47 01"},
        {C::BreakIn, 2, "16 47 02"},
        {C::BreakInDelay, 0, "14 0F 00 00"},
        {C::BreakInDelay, 128, "14 0F 01 28"},
        {C::BreakInDelay, 255, "14 0F 02 55"},
        {C::Vox, 0, "16 46 00"},
        {C::Vox, 1, "16 46 01"},
        {C::VoxGain, 0, "14 16 00 00"},
        {C::VoxGain, 128, "14 16 01 28"},
        {C::VoxGain, 255, "14 16 02 55"},
        {C::AntiVox, 0, "14 17 00 00"},
        {C::AntiVox, 128, "14 17 01 28"},
        {C::AntiVox, 255, "14 17 02 55"},
        {C::VoxDelay, 0, "1A 05 01 91 00"},
        {C::VoxDelay, 10, "1A 05 01 91 10"},
        {C::VoxDelay, 20, "1A 05 01 91 20"},
        {C::Monitor, 0, "16 45 00"},
        {C::Monitor, 1, "16 45 01"},
        {C::Compressor, 0, "16 44 00"},
        {C::Compressor, 1, "16 44 01"},
        {C::TxBandwidth, 0, "16 58 00"},
        {C::TxBandwidth, 1, "16 58 01"},
        {C::TxBandwidth, 2, "16 58 02"},
    };
    // A set of Control values, so that the check at the end can catch a control with no case.
    std::set<Control> covered;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data);
        // One default memory is used for the encode and then the decode of each case.
        LinkMemory memory;
        EXPECT_EQ(to_hex(encode_command(cmd::SetControl{c.control, c.value}, memory)),
                  "FE FE 94 E0 " + std::string(c.data) + " FD");
        // The reply is built from the same data bytes as the command, with the addresses reversed,
        // so encode and decode must agree byte for byte.
        const auto decoded = decode_reply(hex("FE FE E0 94 " + std::string(c.data) + " FD"), memory);
        EXPECT_TRUE(decoded.accepted);
        EXPECT_EQ(decoded.report, RadioReport(report::ControlValue{c.control, c.value}));
        covered.insert(c.control);
    }
    // control_count must equal the number of distinct controls tried, so a control added without a
    // case fails here.
    EXPECT_EQ(covered.size(), control_count);
}

// Worked clamps: RitOffset 12000 becomes 9999, BreakIn 7 becomes 2, and NbDepth -1 becomes 0. On
// read, for example, 16 47 03 is over break-in's 2, 1A 04 14 is over AGC time's 13, 14 07 03 00 is
// 300, over 255, and 21 00 00 00 02 has a sign byte that is neither 00 nor 01.
TEST(CivControls, ValuesBeyondTheScaleAreHeldWhenSentAndDroppedWhenRead) {
    LinkMemory memory;
    // Sent: held within the control's range.
    EXPECT_EQ(to_hex(encode_command(cmd::SetControl{Control::RitOffset, 12000}, memory)),
              "FE FE 94 E0 21 00 99 99 00 FD");
    EXPECT_EQ(to_hex(encode_command(cmd::SetControl{Control::BreakIn, 7}, memory)), "FE FE 94 E0 16 47 02 FD");
    EXPECT_EQ(to_hex(encode_command(cmd::SetControl{Control::NbDepth, -1}, memory)), "FE FE 94 E0 1A 05 01 89 00 FD");
    // Read: a value off the scale, a field of the wrong length or a nibble above 9 gives no report, and the
    // frame still counts as the radio's.
    for (const std::string_view frame :
         {"FE FE E0 94 16 47 03 FD", "FE FE E0 94 1A 04 14 FD", "FE FE E0 94 1A 03 50 FD",
          "FE FE E0 94 1A 05 01 89 10 FD", "FE FE E0 94 21 00 00 00 02 FD", "FE FE E0 94 21 00 0A 00 00 FD",
          "FE FE E0 94 14 07 01 FD", "FE FE E0 94 14 07 03 00 FD", "FE FE E0 94 16 41 FD",
          "FE FE E0 94 1A 05 01 92 05 FD", "FE FE E0 94 16 32 01 FD"}) {
        SCOPED_TRACE(frame);
        const auto decoded = decode_reply(hex(frame), memory);
        // A frame that is well formed and comes from the radio stays accepted even when its value
        // is dropped. Only the report is withheld.
        EXPECT_TRUE(decoded.accepted);
        EXPECT_EQ(decoded.report, std::nullopt);
    }
}

// Worked case: 28 E's followed by ^AR makes 31 characters. A cut at 30 would split ^A from R, so
// the first piece ends before the ^. With 27 E's, the whole text is exactly 30 characters and
// stays in one piece.
TEST(CivCw, TextIsCutIntoCommandsOfThirtyCharactersInOrder) {
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    // Exactly thirty characters, with the trailing space included.
    const std::string thirty = "CQ CQ CQ DE F4ABC F4ABC F4ABC ";
    // Ties the cases to kMaxCwText: if the limit changes, this stops the test before the expected
    // pieces become meaningless.
    ASSERT_EQ(thirty.size(), kMaxCwText);
    const std::vector<Case> cases{
        {"cq test", {"CQ TEST"}},
        {thirty, {thirty}},
        {thirty + "K", {thirty, "K"}},
        {thirty + thirty + "PSE K", {thirty, thirty, "PSE K"}},
        // A ^ sign is never cut from the two characters it joins.
        {std::string(28, 'E') + "^AR", {std::string(28, 'E'), "^AR"}},
        {std::string(27, 'E') + "^AR", {std::string(27, 'E') + "^AR"}},
        {"", {}},
    };
    // Lower case comes back upper case ("cq test" becomes "CQ TEST"), and empty text gives no
    // pieces at all.
    for (const Case &c : cases) {
        EXPECT_EQ(cw_pieces(c.text), c.pieces) << c.text;
        for (const auto &piece : cw_pieces(c.text))
            EXPECT_LE(piece.size(), kMaxCwText);
    }
    // The IC-7300's characters, and nothing else.
    const std::string keyable = "ABCZabcz0189 /?.-,:'()=+\"@^";
    // Every byte value is checked, including those above 127. std::isalnum receives them as 0 to
    // 255, which is its valid range, so in the default C locale only ASCII letters and digits
    // count.
    for (int c = 0; c < 256; ++c) {
        const char character = static_cast<char>(c);
        EXPECT_EQ(is_cw_character(character), keyable.find(character) != std::string::npos || std::isalnum(c)) << c;
    }
}

// The span from 6 to 48 wpm is 42 steps, spread over 0 to 255. Both directions round to the
// nearest value and clamp to the ends.
TEST(CivCw, KeySpeedSpreadsSixToFortyEightWpmOverTheRadiosScale) {
    EXPECT_EQ(key_speed_level(6), 0);
    EXPECT_EQ(key_speed_level(48), 255);
    EXPECT_EQ(key_speed_level(25), 115); // 19 x 255 / 42 = 115.36
    EXPECT_EQ(key_speed_level(20), 85);  // 14 x 255 / 42 = 85.0
    EXPECT_EQ(key_speed_level(2), 0);    // clamped to the range
    EXPECT_EQ(key_speed_level(60), 255);
    EXPECT_EQ(key_speed_wpm(115), 25u); // 115 x 42 / 255 + 6 = 24.94
    // Every speed comes back as itself: steps of 6.07 on the scale are wider than the rounding.
    for (unsigned wpm = kMinKeySpeed; wpm <= kMaxKeySpeed; ++wpm)
        EXPECT_EQ(key_speed_wpm(key_speed_level(wpm)), wpm);
    // Every level the radio could report, even one no speed maps to, must read back as a speed
    // within the range.
    for (int level = 0; level <= 255; ++level) {
        const unsigned wpm = key_speed_wpm(static_cast<std::uint8_t>(level));
        EXPECT_GE(wpm, kMinKeySpeed);
        EXPECT_LE(wpm, kMaxKeySpeed);
    }
}

// Going by the bounds the reply rows show, 30 kHz to 74.8 MHz, the decade loop adds 100 kHz, 1 MHz
// and 10 MHz. The 1,234,567 Hz step then scatters values with varied digits across the range.
TEST(CivReplies, FrequencyRoundTripAcrossTheRange) {
    // Edges, every decade, and a spread of values in between.
    std::vector<std::uint64_t> frequencies{kMinFrequency, kMinFrequency + 1, kMaxFrequency - 1, kMaxFrequency};
    // f is 64-bit, so multiplying by 10 cannot overflow before the comparison ends the loop.
    for (std::uint64_t f = 100'000; f <= kMaxFrequency; f *= 10)
        frequencies.push_back(f);
    for (std::uint64_t f = kMinFrequency; f <= kMaxFrequency; f += 1'234'567)
        frequencies.push_back(f);
    for (const auto f : frequencies) {
        SCOPED_TRACE(f);
        // E0 94 is the radio's direction, so decode_reply takes the frame as a reply, and 03 makes
        // it a frequency answer.
        Bytes frame = hex("FE FE E0 94 03");
        const auto field = encode_frequency(f);
        frame.insert(frame.end(), field.begin(), field.end());
        frame.push_back(kEndOfFrame);
        // A fresh memory each time, since a frequency reply neither reads nor changes it.
        LinkMemory memory;
        const auto decoded = decode_reply(frame, memory);
        EXPECT_TRUE(decoded.accepted);
        EXPECT_EQ(decoded.report, std::optional<RadioReport>{report::Frequency{f}});
    }
}

// The three accepted frames are the frequency reply, the transmit reply and the FB
// acknowledgement. The two echoed queries are rejected, and the junk bytes 00 and 12 never leave
// next_frame.
TEST(CivReplies, ByteStreamToReports) {
    // Our own queries echoed on the line, the radio's answers, an acknowledgement, noise in between.
    const Bytes stream = hex("00 FE FE 94 E0 03 FD FE FE E0 94 03 00 40 07 14 00 FD 12 "
                             "FE FE 94 E0 1C 00 FD FE FE E0 94 1C 00 01 FD FE FE E0 94 FB FD FE FE E0 94 04 01");
    Bytes buffer;
    LinkMemory memory;
    std::vector<RadioReport> reports;
    int accepted = 0;
    // Frames run through one shared memory in stream order, as they would on the line, so the
    // transmit reply can set tx_active.
    for (const auto &frame : feed(buffer, stream)) {
        const auto decoded = decode_reply(hex(frame), memory);
        accepted += decoded.accepted ? 1 : 0;
        if (decoded.report) reports.push_back(*decoded.report);
    }
    // The acknowledgement is accepted but has no report, which is why there are three accepted
    // frames and only two reports.
    EXPECT_EQ(accepted, 3);
    EXPECT_EQ(reports, (std::vector<RadioReport>{report::Frequency{14'074'000}, report::Transmitting{true}}));
    EXPECT_TRUE(memory.tx_active);
    // The last mode reply has no FD yet, so it is neither decoded nor dropped, and it waits for
    // the next read.
    EXPECT_EQ(to_hex(buffer), "FE FE E0 94 04 01");
}

} // namespace
} // namespace korvane
