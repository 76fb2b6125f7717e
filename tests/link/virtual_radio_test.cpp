// The virtual radio's model as a peer: what it answers to the frames other programs send it.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comm/power_frames.hpp"
#include "comm/serial_port.hpp"
#include "link_harness.hpp"
#include "support/hex.hpp"
#include "virtual_radio/virtual_radio.hpp"

namespace korvane::testing {
namespace {

// The radio's one reply to a controller's frame, as hex.
std::string ask(tools::RadioModel &radio, std::uint8_t command, std::optional<std::uint8_t> sub,
                std::vector<std::uint8_t> data = {}) {
    // handle takes a whole frame as a controller would send it and returns every frame the radio
    // answers with; anything but exactly one reply shows as "no reply", so a missing or doubled
    // answer fails the comparison.
    const auto replies = radio.handle(build_frame(command, sub, data), 0.0);
    return replies.size() == 1 ? to_hex(replies[0]) : "no reply";
}

TEST(VirtualRadioModel, KeepsTheUnselectedVfoApartFromTheSelectedOne) {
    // Both selections are run so that writes aimed at the unselected VFO are seen to land on A
    // when B is selected and on B when A is.
    for (const bool b_selected : {false, true}) {
        SCOPED_TRACE(b_selected ? "B selected" : "A selected");
        tools::RadioModel radio;
        radio.state.vfo_b = b_selected;
        const tools::VfoState selected = radio.state.active();
        // 25 01 writes the unselected VFO's frequency and 26 01 its mode data; both get FB, and
        // the five frequency bytes are what the check below reads back as 14,076,000 Hz.
        EXPECT_EQ(ask(radio, 0x25, 0x01, {0x00, 0x60, 0x07, 0x14, 0x00}), "FE FE E0 94 FB FD");
        EXPECT_EQ(ask(radio, 0x26, 0x01, {0x03, 0x00, 0x02}), "FE FE E0 94 FB FD");
        EXPECT_EQ(radio.state.vfo[b_selected ? 0 : 1], (tools::VfoState{14'076'000, 0x03, 2, false}));
        EXPECT_EQ(radio.state.active(), selected);
        EXPECT_EQ(radio.state.vfo_b, b_selected);
        // 03/04 and 25 00/26 00 read the selected VFO, 25 01/26 01 the other.
        EXPECT_EQ(ask(radio, 0x03, std::nullopt), "FE FE E0 94 03 00 40 07 14 00 FD");
        EXPECT_EQ(ask(radio, 0x04, std::nullopt), "FE FE E0 94 04 01 01 FD");
        EXPECT_EQ(ask(radio, 0x25, 0x00), "FE FE E0 94 25 00 00 40 07 14 00 FD");
        // 25 01 now reads back the 14,076,000 just written, while 03 and 25 00 above still give
        // the selected VFO's own, different frequency.
        EXPECT_EQ(ask(radio, 0x25, 0x01), "FE FE E0 94 25 01 00 60 07 14 00 FD");
        EXPECT_EQ(ask(radio, 0x26, 0x01), "FE FE E0 94 26 01 03 00 02 FD");
        // A frequency outside the radio's range is refused and changes nothing.
        EXPECT_EQ(ask(radio, 0x25, 0x01, {0x00, 0x00, 0x00, 0x80, 0x00}), "FE FE E0 94 FA FD");
        EXPECT_EQ(radio.state.vfo[b_selected ? 0 : 1].frequency, 14'076'000u);
    }
}

TEST(VirtualRadioModel, KeysCwTextOnlyInCwAndKeepsTheKeySpeed) {
    tools::RadioModel radio;
    const std::vector<std::uint8_t> cq{'C', 'Q'};
    // FB is the acceptance and FA the refusal throughout; the same text is refused or keyed
    // depending only on the mode of the transmitting VFO.
    EXPECT_EQ(ask(radio, 0x17, std::nullopt, cq), "FE FE E0 94 FA FD"); // USB
    radio.state.active().mode = 0x07;                                   // CW-R
    EXPECT_EQ(ask(radio, 0x17, std::nullopt, cq), "FE FE E0 94 FB FD");
    radio.state.active().mode = 0x03;
    // A frame holding a character the radio cannot key is refused whole, 31 characters are one too
    // many and 30 are accepted; refused frames add nothing, so keyed_text holds only CQ and the
    // thirty E.
    EXPECT_EQ(ask(radio, 0x17, std::nullopt, {'K', '#'}), "FE FE E0 94 FA FD");
    EXPECT_EQ(ask(radio, 0x17, std::nullopt, std::vector<std::uint8_t>(31, 'E')), "FE FE E0 94 FA FD");
    EXPECT_EQ(ask(radio, 0x17, std::nullopt, std::vector<std::uint8_t>(30, 'E')), "FE FE E0 94 FB FD");
    EXPECT_EQ(radio.state.keyed_text, "CQ" + std::string(30, 'E'));
    // Split: the VFO it transmits on decides.
    radio.state.split = true;
    // With split on, the transmitting VFO is the unselected one, still in its default mode, so the
    // text is refused though the selected VFO was switched.
    EXPECT_EQ(ask(radio, 0x17, std::nullopt, cq), "FE FE E0 94 FA FD");
    // 17 FF, stopping the keying, is accepted even though text was just refused, and it is counted
    // in cw_stops.
    EXPECT_EQ(ask(radio, 0x17, 0xFF), "FE FE E0 94 FB FD");
    EXPECT_EQ(radio.state.cw_stops, 1);
    EXPECT_EQ(ask(radio, 0x14, 0x0C), "FE FE E0 94 14 0C 00 85 FD"); // 20 WPM
    // Writing the key speed with 14 0C and two data bytes is acknowledged, and reading it back
    // returns those same two bytes.
    EXPECT_EQ(ask(radio, 0x14, 0x0C, {0x01, 0x15}), "FE FE E0 94 FB FD");
    EXPECT_EQ(ask(radio, 0x14, 0x0C), "FE FE E0 94 14 0C 01 15 FD");
}

} // namespace
} // namespace korvane::testing

namespace korvane::testing {
namespace {

// Asleep, the radio wakes only on 18 01 behind Icom's run of FE at the line's rate; awake, 18 00 puts it
// to sleep after its FB.
TEST(VirtualRadioPower, WakesOnlyOnALongEnoughRunAtTheLinesRate) {
    // Run at two rates because the length of the FE run needed to wake the radio is computed from
    // the rate by icom_wake_preamble.
    for (const std::uint32_t baud : {115200u, 9600u}) {
        SCOPED_TRACE(baud);
        tools::VirtualRadioOptions options;
        options.starts_off = true;
        options.start_up_s = 0.0;
        auto radio = tools::VirtualRadio::create(options);
        ASSERT_TRUE(radio);
        (*radio)->start();
        auto port = SerialPort::open((*radio)->port_path(), baud);
        ASSERT_TRUE(port);
        const auto wake = [&](std::size_t run) {
            Bytes frame(run, kPreamble);
            frame.insert(frame.end(), {kRadioAddress, kControllerAddress, 0x18, 0x01, kEndOfFrame});
            ASSERT_TRUE(port->write_all(frame));
        };
        const std::size_t needed = icom_wake_preamble(baud);
        // One byte short of the needed run: the radio must count a refused power-on and stay
        // asleep.
        wake(needed - 1);
        ASSERT_TRUE(wait_until([&] { return (*radio)->refused_power_ons() == 1; }, 3s));
        EXPECT_FALSE((*radio)->answering());
        // Asleep, nothing is answered.
        ASSERT_TRUE(port->write_all(build_frame(0x03, std::nullopt)));
        wake(needed);
        ASSERT_TRUE(wait_until([&] { return (*radio)->answering(); }, 3s));
        EXPECT_EQ((*radio)->power_ons(), 1);
        // last_spoke stays empty because the 03 request written while asleep got no answer.
        EXPECT_FALSE((*radio)->last_spoke()) << "nothing answered while asleep";
        ASSERT_TRUE(port->write_all(build_frame(0x18, 0x00)));
        ASSERT_TRUE(wait_until([&] { return !(*radio)->answering(); }, 3s));
        std::array<std::uint8_t, 64> reply{};
        Bytes got;
        ASSERT_TRUE(wait_until(
            [&] {
                const auto n = port->read_some(reply);
                if (n && *n > 0) got.insert(got.end(), reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(*n));
                return got.size() >= 6;
            },
            3s));
        // The first six bytes read must be the FB acknowledging 18 00, sent before the radio went
        // to sleep.
        EXPECT_EQ(to_hex(got), "FE FE E0 94 FB FD");
    }
}

} // namespace
} // namespace korvane::testing
