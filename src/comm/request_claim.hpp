#pragma once
// Whether a request handed to the UI thread is carried out: the UI thread takes it, or the server that asked
// gives it up (and answers it as timed out); never both.

#include <atomic>
#include <cstdint>

namespace korvane {

class RequestClaim {
  public:
    bool take() { return settle(kTaken); }
    bool give_up() { return settle(kGivenUp); }

  private:
    static constexpr std::uint8_t kWaiting = 0, kTaken = 1, kGivenUp = 2;
    bool settle(std::uint8_t to) {
        std::uint8_t expected = kWaiting;
        return state_.compare_exchange_strong(expected, to);
    }
    std::atomic<std::uint8_t> state_{kWaiting};
};

} // namespace korvane
