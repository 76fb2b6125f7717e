// The wake-up run in front of 18 01, at the rates the panel offers.

#include <gtest/gtest.h>

#include "comm/power_frames.hpp"
#include "support/hex.hpp"

namespace korvane::testing {
namespace {

TEST(PowerFrames, TheWakeUpRunOutlastsIcomsAtEveryRate) {
    struct Case {
        std::uint32_t baud;
        std::size_t icom; // Icom's table for the IC-7300
        std::size_t sent;
    };
    const Case cases[] = {
        {115200, 150, 200}, {57600, 75, 100}, {38400, 50, 67}, {19200, 25, 34}, {9600, 13, 17}, {4800, 7, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.baud);
        EXPECT_EQ(icom_wake_preamble(c.baud), c.icom);
        EXPECT_EQ(wake_preamble_length(c.baud), c.sent);
        const Bytes frame = power_on_frame(c.baud);
        ASSERT_EQ(frame.size(), c.sent + 5);
        EXPECT_TRUE(std::all_of(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(c.sent),
                                [](std::uint8_t b) { return b == kPreamble; }));
        EXPECT_EQ(to_hex(Bytes(frame.end() - 5, frame.end())), "94 E0 18 01 FD");
    }
}

} // namespace
} // namespace korvane::testing
