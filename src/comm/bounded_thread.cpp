#include "comm/bounded_thread.hpp"

namespace korvane {

namespace {

// The left threads: each one's count is taken back when its body returns.
struct LeftThreads {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
};
LeftThreads &left() {
    // Never destroyed: a left thread may end while static objects are being torn down at exit.
    static auto *threads = new LeftThreads;
    return *threads;
}

} // namespace

BoundedThread::BoundedThread(std::function<void()> body, bool completes_work) : done_(std::make_shared<Done>()) {
    done_->counted = completes_work;
    thread_ = std::thread([done = done_, body = std::move(body)] {
        body();
        std::lock_guard lock(done->mutex);
        done->done = true;
        done->changed.notify_all();
        if (done->left && done->counted) {
            LeftThreads &threads = left();
            std::lock_guard count_lock(threads.mutex);
            --threads.count;
            threads.changed.notify_all();
        }
    });
}

BoundedThread::~BoundedThread() {
    if (thread_.joinable()) (void)join_within(stop_limit);
}

BoundedThread &BoundedThread::operator=(BoundedThread &&other) noexcept {
    if (this != &other) {
        if (thread_.joinable()) (void)join_within(stop_limit);
        done_ = std::move(other.done_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

bool BoundedThread::finished() const {
    if (!done_) return true;
    std::lock_guard lock(done_->mutex);
    return done_->done;
}

bool BoundedThread::join_until(Clock::time_point deadline) {
    if (!thread_.joinable()) return true;
    bool ended = true;
    {
        std::unique_lock lock(done_->mutex);
        if (!done_->changed.wait_until(lock, deadline, [&] { return done_->done; })) {
            // Counted until its body returns (under the same lock, so its end cannot be missed).
            ended = false;
            done_->left = true;
            if (done_->counted) {
                LeftThreads &threads = left();
                std::lock_guard count_lock(threads.mutex);
                ++threads.count;
            }
        }
    }
    if (!ended) {
        thread_.detach();
        return false;
    }
    thread_.join();
    return true;
}

bool wait_for_left_work(std::chrono::milliseconds limit) {
    LeftThreads &threads = left();
    std::unique_lock lock(threads.mutex);
    return threads.changed.wait_for(lock, limit, [&] { return threads.count == 0; });
}

} // namespace korvane
