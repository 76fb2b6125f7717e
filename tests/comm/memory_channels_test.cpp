// The radio's memory channels and band stacking registers on CI-V: the 1A 00 record both ways, empty
// channels, P1/P2, every mode, names outside the radio's set, wrong lengths, and the 1A 01 block.

#include "comm/civ_codec.hpp"
#include "support/hex.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// This lives in namespace korvane so gtest finds it by argument-dependent lookup. Unary plus
// prints the uint8 fields as numbers rather than as characters.
void PrintTo(const ChannelRecord &r, std::ostream *os) {
    *os << "{split " << r.split << ", select " << +r.select << ", rx " << r.rx.hz << " " << radio_mode_name(r.rx.mode)
        << " FIL" << +r.rx.filter << (r.rx.data ? " D" : "") << ", tx " << r.tx.hz << ", name \"" << r.name << "\"}";
}

namespace report {
// Placed in namespace report beside ChannelContent for lookup. It shows the unreadable flag, and
// "empty" when the reading carries no record.
void PrintTo(const ChannelContent &r, std::ostream *os) {
    *os << "{channel " << +r.reading.channel << (r.reading.unreadable ? ", unreadable" : "") << ", ";
    if (r.reading.record)
        PrintTo(*r.reading.record, os);
    else
        *os << "empty";
    *os << "}";
}
} // namespace report

namespace {

// Reads two hex digits at a time and skips spaces, so "1A 00" gives {0x1A, 0x00}. Because of the i
// + 1 < size condition, a trailing single digit is ignored. std::stoul throws on a pair that is
// not hex.
Bytes hex(std::string_view text) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(std::string(text.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

// The radio's answer to a read: to us, from it.
Bytes reply(std::string_view body) { return hex("FE FE E0 94 " + std::string(body) + " FD"); }
// The same body as we send it.
Bytes request(std::string_view body) { return hex("FE FE 94 E0 " + std::string(body) + " FD"); }

// A fresh LinkMemory per decode keeps earlier frames from affecting the result. Only the report
// part of decode_reply's result is compared.
std::optional<RadioReport> decoded(const Bytes &frame) {
    LinkMemory memory;
    return decode_reply(frame, memory).report;
}

RadioSetting setting(std::uint64_t hz, RadioMode mode, std::uint8_t filter, bool data = false) {
    // Defaults to no tone, with both tone fields at 885 tenths, the 88.5 Hz the table's case names
    // give.
    return RadioSetting{hz, mode, filter, data, ToneType::Off, 885, 885};
}

// The same setting fills receive and transmit, with split off and select 0.
ChannelRecord simplex(RadioSetting rx, std::string name) { return ChannelRecord{false, 0, rx, rx, std::move(name)}; }

// Both ways: the frame we write holds the record as the radio's answer to a read holds it.
TEST(MemoryChannelCodec, RecordTable) {
    // One body serves both directions: reply() wraps it for decoding, and request() wraps it for
    // comparison with the encoder's frame.
    struct Case {
        const char *name;
        std::uint8_t channel;
        std::optional<ChannelRecord> record;
        const char *body; // after FE FE <to> <from>, before FD
    };
    ChannelRecord split{true, 2, setting(7'100'000, RadioMode::Lsb, 2), setting(7'200'000, RadioMode::Lsb, 2), "SPLIT"};
    // 145'500'000 / 10 gives 14'550'000 Hz.
    ChannelRecord tones = simplex(setting(145'500'000 / 10, RadioMode::Fm, 1), "RPT");
    tones.rx.data = true;
    tones.rx.tone = ToneType::Tsql;
    tones.rx.tone_tenths = 1000;
    tones.rx.tsql_tenths = 2541;
    // tx is copied only after every edit to rx, so both blocks of the record match.
    tones.tx = tones.rx;
    const Case cases[] = {
        {"the manual's M01: 14.250 MHz USB FIL1, tones 88.5", 1,
         simplex(setting(14'250'000, RadioMode::Usb, 1), "TEST CHAN1"),
         "1A 00 00 01 00 00 00 25 14 00 01 01 00 00 08 85 00 08 85 00 00 25 14 00 01 01 00 00 08 85 00 08 85 54 45 53 "
         "54 20 43 48 41 4E 31"},
        {"split on, select group 2, transmit block of its own", 2, split,
         "1A 00 00 02 12 00 00 10 07 00 00 02 00 00 08 85 00 08 85 00 00 20 07 00 00 02 00 00 08 85 00 08 85 53 50 4C "
         "49 54 20 20 20 20 20"},
        {"data on, tone squelch, tones 100.0 and 254.1 Hz", 42, tones,
         "1A 00 00 42 00 00 00 55 14 00 05 01 12 00 10 00 00 25 41 00 00 55 14 00 05 01 12 00 10 00 00 25 41 52 50 54 "
         "20 20 20 20 20 20 20"},
        {"an empty channel", 5, std::nullopt, "1A 00 00 05 FF"},
        {"M99", 99, simplex(setting(30'000, RadioMode::Am, 3), ""),
         "1A 00 00 99 00 00 00 03 00 00 02 03 00 00 08 85 00 08 85 00 00 03 00 00 02 03 00 00 08 85 00 08 85 20 20 20 "
         "20 20 20 20 20 20 20"},
        {"P1, a programmed-scan edge", scan_edge_p1, simplex(setting(14'000'000, RadioMode::Cw, 1), "P1 LOW"),
         "1A 00 01 00 00 00 00 00 14 00 03 01 00 00 08 85 00 08 85 00 00 00 14 00 03 01 00 00 08 85 00 08 85 50 31 20 "
         "4C 4F 57 20 20 20 20"},
        {"P2, empty", scan_edge_p2, std::nullopt, "1A 00 01 01 FF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decoded(reply(c.body)), RadioReport(report::ChannelContent{ChannelReading{c.channel, c.record}}));
        LinkMemory memory;
        // An absent record maps to ClearChannel, so the empty-channel rows check the clear frame
        // against the same short body.
        const RadioCommand write = c.record ? RadioCommand(cmd::WriteChannel{c.channel, *c.record})
                                            : RadioCommand(cmd::ClearChannel{c.channel});
        // Comparing hex strings gives a readable difference when a byte is wrong.
        EXPECT_EQ(testing::to_hex(encode_command(write, memory)), testing::to_hex(request(c.body)));
    }
}

TEST(MemoryChannelCodec, EveryModeDataFlagAndToneTypeGoesBothWays) {
    // Covers every mode in radio_modes, both data flags and all three tone types: one written
    // record per combination, each decoded back.
    for (const RadioMode mode : radio_modes) {
        for (const bool data : {false, true}) {
            for (const ToneType tone : {ToneType::Off, ToneType::Tone, ToneType::Tsql}) {
                SCOPED_TRACE(std::string(radio_mode_name(mode)) + (data ? " data" : "") + " tone " +
                             std::to_string(static_cast<int>(tone)));
                RadioSetting rx = setting(21'074'000, mode, 2, data);
                rx.tone = tone;
                const ChannelRecord record = simplex(rx, "Mode");
                LinkMemory memory;
                Bytes frame = encode_command(cmd::WriteChannel{17, record}, memory);
                // 48 bytes is a full written record: four header bytes, 1A 00, two channel bytes,
                // the 39-byte record and the end byte.
                ASSERT_EQ(frame.size(), 48u);
                // Byte 14 of the frame must hold the mode's enum value as it is.
                EXPECT_EQ(frame[14], static_cast<std::uint8_t>(mode));
                // reply() and request() differ only in bytes 2 and 3. Swapping them turns the
                // written frame into a read answer with the same body.
                std::swap(frame[2], frame[3]); // as the radio sends it back
                EXPECT_EQ(decoded(frame), RadioReport(report::ChannelContent{ChannelReading{17, record}}));
            }
        }
    }
}

TEST(MemoryChannelCodec, ReadsAndClearsAreShortFrames) {
    // Channel numbers go out as two BCD bytes, so 99 becomes 00 99 and 100 becomes 01 00.
    const std::pair<RadioCommand, const char *> cases[] = {
        {cmd::ReadChannel{1}, "1A 00 00 01"},          {cmd::ReadChannel{99}, "1A 00 00 99"},
        {cmd::ReadChannel{100}, "1A 00 01 00"},        {cmd::ReadChannel{101}, "1A 00 01 01"},
        {cmd::ClearChannel{5}, "1A 00 00 05 FF"},      {cmd::ReadBandRegister{5, 1}, "1A 01 05 01"},
        {cmd::ReadBandRegister{10, 3}, "1A 01 10 03"}, {cmd::ReadBandRegister{11, 2}, "1A 01 11 02"},
    };
    for (const auto &[command, body] : cases) {
        SCOPED_TRACE(body);
        LinkMemory memory;
        EXPECT_EQ(testing::to_hex(encode_command(command, memory)), testing::to_hex(request(body)));
    }
}

// A name never carries a byte that would break the frame, and never more than ten characters.
TEST(MemoryChannelCodec, NamesOutsideTheRadiosSetNeverReachTheWireAsTheyAre) {
    const std::pair<const char *, const char *> cases[] = {
        {"Réveil\x7F\xFD\xFE", "R??veil???"},
        {"\xFE\xFE\xFD", "???"},
        {"TAB\there", "TAB?here"},
        {"ELEVEN CHARS", "ELEVEN CHA"},
        {"", ""},
        {"trail   ", "trail"},
    };
    for (const auto &[name, wire] : cases) {
        SCOPED_TRACE(name);
        LinkMemory memory;
        const Bytes frame =
            encode_command(cmd::WriteChannel{3, simplex(setting(7'000'000, RadioMode::Lsb, 1), name)}, memory);
        ASSERT_EQ(frame.size(), 48u);
        // Skips the two leading bytes and the last byte, since those are the frame's own preamble
        // and end markers.
        for (std::size_t i = 2; i + 1 < frame.size(); ++i) {
            EXPECT_NE(frame[i], kEndOfFrame) << "byte " << i;
            EXPECT_NE(frame[i], kPreamble) << "byte " << i;
        }
        // Bytes 37 up to 47 are the ten name characters on the wire, padded with spaces.
        // channel_wire_name returns the same text without that padding.
        const std::string sent(frame.begin() + 37, frame.begin() + 47);
        std::string padded(wire);
        padded.resize(10, ' ');
        EXPECT_EQ(sent, padded);
        EXPECT_EQ(channel_wire_name(name), wire);
    }
}

TEST(MemoryChannelCodec, PanelNamesAreMadeToFit) {
    // Accented letters lose their accents, Œ and ß expand to two letters, and dashes, ellipses and
    // guillemets become ASCII. Whitespace runs shrink to one space, and symbols, invalid bytes and
    // characters with no ASCII form are dropped. The result is then cut to ten characters, so
    // "Écoute Réveil" becomes "Ecoute Rev".
    const std::pair<const char *, const char *> cases[] = {
        {"Écoute Réveil", "Ecoute Rev"},
        {"📻 France Inter", "France Int"},
        {"Œuvre «Noël»", "OEuvre \"No"},
        {"  a \t  b  ", "a b"},
        {"çà et là", "ca et la"},
        {"Straße", "Strasse"},
        {"✈️ VOLMET", "VOLMET"},
        {"\xFF\xC3 bad bytes", "bad bytes"},
        {"", ""},
        {"日本", ""},
        {"A—B…", "A-B..."},
    };
    for (const auto &[name, fitted] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fit_channel_name(name), fitted);
    }
}

TEST(MemoryChannelCodec, AnswersNotOfTheIc7300sLayoutAreUnreadableOrIgnored) {
    // The 39-byte record body. Each byte takes three characters, so substr(14) resumes at the
    // space after the fifth byte and the row's prefix replaces the first five bytes. substr(2)
    // likewise replaces only the first byte.
    const std::string record39 = "00 00 00 25 14 00 01 01 00 00 08 85 00 08 85 00 00 25 14 00 01 01 00 00 08 85 00 08 "
                                 "85 54 45 53 54 20 43 48 41 4E 31";
    struct Case {
        const char *name;
        std::string body;
        std::optional<RadioReport> report;
    };
    // Unreadable keeps the channel number and sets the flag with no record, unlike an empty
    // channel. A frame whose channel itself is invalid gives no report at all.
    const auto unreadable = [](std::uint8_t channel) {
        return RadioReport(report::ChannelContent{ChannelReading{channel, std::nullopt, true}});
    };
    const Case cases[] = {
        {"one byte short", "1A 00 00 07 " + record39.substr(0, record39.size() - 3), unreadable(7)},
        {"one byte long", "1A 00 00 07 " + record39 + " 20", unreadable(7)},
        {"the MK2's 16-character name", "1A 00 00 07 " + record39 + " 20 20 20 20 20 20", unreadable(7)},
        {"a frequency that is not BCD", "1A 00 00 07 00 00 0A 25 14" + record39.substr(14), unreadable(7)},
        {"a split nibble out of range", "1A 00 00 07 20" + record39.substr(2), unreadable(7)},
        {"channel 00 00", "1A 00 00 00 FF", std::nullopt},
        {"channel 01 02", "1A 00 01 02 FF", std::nullopt},
        {"a channel that is not BCD", "1A 00 00 0A FF", std::nullopt},
        {"no channel at all", "1A 00", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decoded(reply(c.body)), c.report);
    }
}

TEST(MemoryChannelCodec, NulPaddedNamesReadAsSpaces) {
    // NUL bytes in the name field are read like the space padding and trimmed, leaving "AB".
    const Bytes frame = reply("1A 00 00 08 00 00 00 25 14 00 01 01 00 00 08 85 00 08 85 00 00 25 14 00 01 01 00 00 08 "
                              "85 00 08 85 41 42 00 00 00 00 00 00 00 00");
    const auto report = decoded(frame);
    ASSERT_TRUE(report);
    const auto &reading = std::get<report::ChannelContent>(*report).reading;
    ASSERT_TRUE(reading.record);
    EXPECT_EQ(reading.record->name, "AB");
}

// flrig's quoted exchange: 20 m register 1 = 14.070 MHz USB FIL3, data on, tones 100.0 and 88.5 Hz.
TEST(MemoryChannelCodec, BandRegisterBlock) {
    RadioSetting expected = setting(14'070'000, RadioMode::Usb, 3, true);
    expected.tone_tenths = 1000;
    EXPECT_EQ(decoded(reply("1A 01 05 01 00 00 07 14 00 01 03 10 00 10 00 00 08 85")),
              RadioReport(report::BandRegister{BandRegisterReading{5, 1, expected}}));
    // The setting block is 14 bytes, and the encoder must reproduce the block the radio sent.
    EXPECT_EQ(testing::to_hex(encode_radio_setting(expected)), "00 00 07 14 00 01 03 10 00 10 00 00 08 85");
    // 6 m is 10 in BCD; a block one byte short is not readable; band 12 and register 4 are not the radio's.
    EXPECT_EQ(decoded(reply("1A 01 10 02 00 00 10 50 00 01 01 00 00 08 85 00 08 85")),
              RadioReport(report::BandRegister{BandRegisterReading{10, 2, setting(50'100'000, RadioMode::Usb, 1)}}));
    // A short block keeps its band and register but carries no setting. An out-of-range band or
    // register gives no report at all.
    EXPECT_EQ(decoded(reply("1A 01 05 01 00 00 07 14 00 01 03 10 00 10 00 00 08")),
              RadioReport(report::BandRegister{BandRegisterReading{5, 1, std::nullopt}}));
    EXPECT_EQ(decoded(reply("1A 01 12 01 00 00 07 14 00 01 03 10 00 10 00 00 08 85")), std::nullopt);
    EXPECT_EQ(decoded(reply("1A 01 05 04 00 00 07 14 00 01 03 10 00 10 00 00 08 85")), std::nullopt);
}

TEST(MemoryChannelCodec, ChannelLabels) {
    const std::pair<std::uint8_t, const char *> labels[] = {{1, "M01"},  {9, "M09"},  {10, "M10"},
                                                            {99, "M99"}, {100, "P1"}, {101, "P2"}};
    for (const auto &[channel, label] : labels) {
        EXPECT_EQ(channel_label(channel), label);
        EXPECT_EQ(read_channel_label(label), channel);
    }
    // A bare number and a lowercase m are accepted on input, though channel_label always writes
    // the M form.
    EXPECT_EQ(read_channel_label("5"), 5);
    EXPECT_EQ(read_channel_label("m07"), 7);
    // Rejects zero, numbers above 99 after M, P3, empty text, a letter alone, trailing non-digits
    // and a minus sign.
    for (const char *text : {"M00", "M100", "0", "P3", "", "M", "M1a", "-1"})
        EXPECT_EQ(read_channel_label(text), std::nullopt) << text;
}

} // namespace
} // namespace korvane
