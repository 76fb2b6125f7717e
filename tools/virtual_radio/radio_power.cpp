/*
 * Decides, frame by frame, whether the virtual radio serves a frame, ignores it, or is being
 * switched off. A Starting radio becomes On lazily, inside hear, once ready_at_ has passed;
 * answering reports the same result without changing state. While off, a power-on frame wakes the
 * radio only when its FE run reaches the wake-up length for the line rate. Shorter runs are
 * counted as refused.
 */
#include "virtual_radio/radio_power.hpp"

#include "comm/civ_codec.hpp"
#include "comm/power_frames.hpp"

namespace korvane::tools {

std::size_t preamble_run(std::span<const std::uint8_t> frame) {
    std::size_t run = 0;
    // An all-FE frame gives a run equal to its size, leaving an empty body.
    while (run < frame.size() && frame[run] == kPreamble)
        ++run;
    return run;
}

bool RadioPower::answering(Clock::time_point now) const {
    return state_ == State::On || (state_ == State::Starting && now >= ready_at_);
}

void RadioPower::switch_on(Clock::time_point now) {
    // Only an Off radio starts. Calling this while on or starting keeps the running start-up
    // timer.
    if (state_ != State::Off) return;
    state_ = State::Starting;
    ready_at_ = now + std::chrono::duration_cast<Clock::duration>(start_up_);
}

RadioPower::Heard RadioPower::hear(std::span<const std::uint8_t> frame, std::uint32_t line_baud,
                                   Clock::time_point now) {
    if (state_ == State::Starting && now >= ready_at_) state_ = State::On;
    const std::size_t run = preamble_run(frame);
    const auto body = frame.subspan(run);
    // 94 E0 18 xx FD
    const bool power_command = body.size() == 5 && body[0] == kRadioAddress && body[2] == 0x18 && body[3] <= 0x01;
    if (state_ == State::Off) {
        // Asleep, the radio hears only a wake-up long enough to rouse its CPU.
        if (power_command && body[3] == 0x01) {
            if (run >= icom_wake_preamble(line_baud)) {
                ++power_ons_;
                switch_on(now);
            } else {
                ++refused_power_ons_;
            }
        }
        return Heard::Ignore;
    }
    // Frames arriving during start-up are dropped, 18 00 included.
    if (state_ == State::Starting) return Heard::Ignore;
    if (power_command && body[3] == 0x00) return Heard::SwitchOff;
    return Heard::Serve;
}

} // namespace korvane::tools
