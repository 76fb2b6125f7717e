#pragma once
// The virtual radio's power as the bus sees it: on; off, its CPU asleep while its USB bridge stays up;
// or starting up after a wake-up. Switched on by 18 01 behind a long enough run of FE at the line's rate
// (or by hand), off by 18 00 (or by hand).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace korvane::tools {

class RadioPower {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Heard : std::uint8_t {
        Serve,     // on and started: the frame is served as usual
        Ignore,    // asleep or starting up: nothing is answered
        SwitchOff, // 18 00 while on: answered FB, then the radio sleeps
    };

    explicit RadioPower(std::chrono::duration<double> start_up) : start_up_(start_up) {}

    // Decides about one frame as taken off the bus, its whole preamble run included.
    Heard hear(std::span<const std::uint8_t> frame, std::uint32_t line_baud, Clock::time_point now);
    // On and started: answers and streams.
    bool answering(Clock::time_point now) const;
    void switch_off() { state_ = State::Off; }
    // By hand on the front panel: on at once, started after the start-up time.
    void switch_on(Clock::time_point now);

    int power_ons() const { return power_ons_; }
    int refused_power_ons() const { return refused_power_ons_; }

  private:
    enum class State : std::uint8_t { On, Off, Starting };
    State state_ = State::On;
    Clock::time_point ready_at_{};
    std::chrono::duration<double> start_up_;
    int power_ons_ = 0;
    int refused_power_ons_ = 0;
};

// The FE bytes a frame starts with.
std::size_t preamble_run(std::span<const std::uint8_t> frame);

} // namespace korvane::tools
