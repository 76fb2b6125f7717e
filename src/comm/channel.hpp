#pragma once
// Unbounded multi-producer channel: sending never blocks, receiving never waits, and either side can
// tell when the other end is gone. Carries plain data only. The receiving end can ask for a wake-up
// descriptor (an eventfd) that turns readable whenever a value arrives or the last sender goes, so a
// worker can wait on it in poll() together with its other descriptors.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <sys/eventfd.h>
#include <unistd.h>

namespace korvane {

namespace detail {
template <class T> struct ChannelState {
    ChannelState() = default;
    ChannelState(const ChannelState &) = delete;
    ChannelState &operator=(const ChannelState &) = delete;
    ~ChannelState() {
        if (wake_fd >= 0) ::close(wake_fd);
    }
    // Called with the mutex held.
    void wake() const {
        if (wake_fd < 0) return;
        const std::uint64_t one = 1;
        (void)::write(wake_fd, &one, sizeof one); // a full counter is still readable: nothing is lost
    }
    std::mutex mutex;
    std::deque<T> queue;
    int senders = 0;
    bool receiver_alive = true;
    int wake_fd = -1;
};
} // namespace detail

template <class T> class Receiver;

template <class T> class Sender {
  public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { attach(); }
    Sender(const Sender &other) : state_(other.state_) { attach(); }
    Sender(Sender &&other) noexcept : state_(std::move(other.state_)) {}
    Sender &operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { detach(); }

    // False when the receiving end has been dropped: the value is discarded.
    bool send(T value) const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return false;
        state_->queue.push_back(std::move(value));
        state_->wake();
        return true;
    }

  private:
    void attach() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    void detach() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        if (--state_->senders == 0) state_->wake(); // a waiting receiver sees the channel end at once
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T> class Receiver {
  public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(const Receiver &) = delete;
    Receiver &operator=(const Receiver &) = delete;
    Receiver(Receiver &&other) noexcept : state_(std::move(other.state_)) {}
    Receiver &operator=(Receiver &&other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { close(); }

    // The next value, or nothing when the channel is empty (whether or not senders remain).
    std::optional<T> try_receive() {
        if (!state_) return std::nullopt;
        std::lock_guard lock(state_->mutex);
        if (state_->queue.empty()) return std::nullopt;
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        return value;
    }

    // A descriptor that is readable while something was sent (or the last sender went) since the
    // last clear_wake(); created on first use, owned by the channel. -1 when the system has none left.
    int wake_fd() {
        if (!state_) return -1;
        std::lock_guard lock(state_->mutex);
        if (state_->wake_fd < 0) {
            state_->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            if (!state_->queue.empty() || state_->senders == 0) state_->wake();
        }
        return state_->wake_fd;
    }
    // Resets the wake-up descriptor; values still queued stay queued.
    void clear_wake() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        if (state_->wake_fd < 0) return;
        std::uint64_t count = 0;
        (void)::read(state_->wake_fd, &count, sizeof count);
    }

    // True when every sender is gone and nothing is left to take.
    bool finished() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->senders == 0 && state_->queue.empty();
    }

  private:
    void close() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        state_->queue.clear();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T> std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

} // namespace korvane
