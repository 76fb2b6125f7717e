#pragma once
// A worker thread the UI thread never waits long for. A sound card whose open blocks, a sound server that does
// not answer, a slow disk or a database locked by another program can hold a thread for seconds or for good:
// stopping it waits a bounded time,
// and a thread that has not ended by then is left to end on its own. Left threads that complete work worth
// waiting for (a recording's file, the rows of the database) are counted, so the program's exit can give them a
// last, bounded moment before the process ends.
//
// The body must own what it uses (shared pointers), since it may outlive the object that started it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace korvane {

class BoundedThread {
  public:
    using Clock = std::chrono::steady_clock;

    BoundedThread() = default;
    // `completes_work`: when left, the exit waits for it (wait_for_left_work).
    explicit BoundedThread(std::function<void()> body, bool completes_work = false);
    // Joins within a short limit, else leaves the thread.
    ~BoundedThread();
    BoundedThread(BoundedThread &&) noexcept = default;
    BoundedThread &operator=(BoundedThread &&other) noexcept;
    BoundedThread(const BoundedThread &) = delete;
    BoundedThread &operator=(const BoundedThread &) = delete;

    bool started() const { return thread_.joinable(); }
    bool finished() const;
    // Waits until the body has returned or the deadline has passed; true when it returned (the thread is then
    // joined). Otherwise the thread is left to end on its own and counted among the left threads.
    bool join_until(Clock::time_point deadline);
    bool join_within(std::chrono::milliseconds limit) { return join_until(Clock::now() + limit); }

    // What one stop may cost the UI thread.
    static constexpr std::chrono::milliseconds stop_limit{150};

  private:
    struct Done {
        mutable std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        bool left = false; // given up on: its end takes it off the count of left threads
        bool counted = false;
    };
    std::shared_ptr<Done> done_;
    std::thread thread_;
};

// Waits, up to the limit, for every such thread to end; true when none is left.
bool wait_for_left_work(std::chrono::milliseconds limit);

} // namespace korvane
