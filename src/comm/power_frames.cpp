/*
 * Sizes the wake-up run of FE bytes in proportion to the baud rate and puts the switch-on command
 * behind it.
 */
#include "comm/power_frames.hpp"

#include <algorithm>

namespace korvane {

namespace {
constexpr std::uint64_t kReferenceBaud = 115'200;
constexpr std::uint64_t kIcomCount = 150;
constexpr std::uint64_t kPanelCount = 200;
constexpr std::size_t kPanelMinimum = 16;

std::size_t in_proportion(std::uint64_t count, std::uint32_t baud_rate) {
    // Rounds up: 150 at 9 600 baud is 1 440 000 / 115 200 = 12.5, so 13.
    return static_cast<std::size_t>((count * baud_rate + kReferenceBaud - 1) / kReferenceBaud);
}
} // namespace

std::size_t icom_wake_preamble(std::uint32_t baud_rate) { return in_proportion(kIcomCount, baud_rate); }

std::size_t wake_preamble_length(std::uint32_t baud_rate) {
    // At 4 800 baud, 200 scales to 9, so the floor of 16 wins.
    return std::max(kPanelMinimum, in_proportion(kPanelCount, baud_rate));
}

Bytes power_on_frame(std::uint32_t baud_rate) {
    Bytes frame(wake_preamble_length(baud_rate), kPreamble);
    frame.insert(frame.end(), {kRadioAddress, kControllerAddress, 0x18, 0x01, kEndOfFrame});
    return frame;
}

} // namespace korvane
