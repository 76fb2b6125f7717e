#pragma once
// Asks the window to draw again. Callable from any thread; the window shell wakes its event wait.

#include <atomic>
#include <chrono>
#include <memory>

namespace korvane {

class Redraw {
  public:
    virtual ~Redraw() = default;
    virtual void request() = 0;
    virtual void request_after(std::chrono::milliseconds delay) = 0;
    // Reports are waiting: the window wakes, applies them, and draws only if a shown value changed.
    virtual void reports_waiting() { request(); }
};

// Counts requests instead of drawing: what a program without a window (tests, tools) uses.
class CountingRedraw final : public Redraw {
  public:
    void request() override { ++now_count; }
    void request_after(std::chrono::milliseconds delay) override {
        ++delayed_count;
        last_delay_ms = static_cast<long>(delay.count());
    }
    std::atomic<long> now_count{0};
    std::atomic<long> delayed_count{0};
    std::atomic<long> last_delay_ms{0};
};

} // namespace korvane
