#pragma once
// The panel without a window (korvane --serve): the link to the radio, the sharing server and the remote access,
// run by a loop that waits for what the threads report, for a computer beside the radio with no screen. Needs no
// display.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "app/app_state.hpp"
#include "app/command_line.hpp"

namespace korvane {

// Wakes the window-less loop from any thread, as the window shell's event wait is woken.
class LoopRedraw final : public Redraw {
  public:
    void request() override;
    void request_after(std::chrono::milliseconds delay) override;
    // Waits until a request, a due delayed one, or `limit`; true when woken by a request or a due one.
    bool wait(std::chrono::steady_clock::time_point limit);

  private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool pending_ = false;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};

// What a frame does before it draws: the threads' news, the reconnection, the scope, the band, the sharing
// server's and the pages' requests, the audio.
void serve_step(AppState &state);

// Runs until SIGINT or SIGTERM: then the transmitter is unkeyed, the servers stopped, the settings saved. Prints
// the page's addresses, the certificate's fingerprint and, while no account exists, the setup code.
int run_serve(const CommandLine &command);

} // namespace korvane
