#pragma once
// A bounded channel that drops the oldest value when full: for a stream whose latest values matter more
// than its history, such as the scope's lines. Sending never blocks and never fails for lack of room;
// receiving never waits. Either side can tell when the other end is gone. Carries plain data only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace korvane {

namespace detail {
template <class T> struct BoundedState {
    explicit BoundedState(std::size_t limit) : capacity(limit == 0 ? 1 : limit) {}
    std::mutex mutex;
    std::deque<T> queue;
    const std::size_t capacity;
    std::uint64_t dropped = 0;
    bool sender_alive = true;
    bool receiver_alive = true;
};
} // namespace detail

template <class T> class BoundedSender {
  public:
    BoundedSender() = default;
    explicit BoundedSender(std::shared_ptr<detail::BoundedState<T>> state) : state_(std::move(state)) {}
    BoundedSender(const BoundedSender &) = delete;
    BoundedSender &operator=(const BoundedSender &) = delete;
    BoundedSender(BoundedSender &&other) noexcept : state_(std::move(other.state_)) {}
    BoundedSender &operator=(BoundedSender &&other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~BoundedSender() { close(); }

    // False when the receiving end has been dropped: the value is discarded. When the queue is full, its
    // oldest value makes room.
    bool send(T value) const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return false;
        if (state_->queue.size() >= state_->capacity) {
            state_->queue.pop_front();
            ++state_->dropped;
        }
        state_->queue.push_back(std::move(value));
        return true;
    }

  private:
    void close() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->sender_alive = false;
    }
    std::shared_ptr<detail::BoundedState<T>> state_;
};

template <class T> class BoundedReceiver {
  public:
    BoundedReceiver() = default;
    explicit BoundedReceiver(std::shared_ptr<detail::BoundedState<T>> state) : state_(std::move(state)) {}
    BoundedReceiver(const BoundedReceiver &) = delete;
    BoundedReceiver &operator=(const BoundedReceiver &) = delete;
    BoundedReceiver(BoundedReceiver &&other) noexcept : state_(std::move(other.state_)) {}
    BoundedReceiver &operator=(BoundedReceiver &&other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~BoundedReceiver() { close(); }

    // The oldest value still queued, or nothing.
    std::optional<T> try_receive() {
        if (!state_) return std::nullopt;
        std::lock_guard lock(state_->mutex);
        if (state_->queue.empty()) return std::nullopt;
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        return value;
    }

    // Values the queue dropped to make room since it was made.
    std::uint64_t dropped() const {
        if (!state_) return 0;
        std::lock_guard lock(state_->mutex);
        return state_->dropped;
    }
    std::size_t capacity() const { return state_ ? state_->capacity : 0; }

    // True when the sender is gone and nothing is left to take.
    bool finished() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return !state_->sender_alive && state_->queue.empty();
    }

  private:
    void close() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        state_->queue.clear();
    }
    std::shared_ptr<detail::BoundedState<T>> state_;
};

template <class T> std::pair<BoundedSender<T>, BoundedReceiver<T>> make_bounded_channel(std::size_t capacity) {
    auto state = std::make_shared<detail::BoundedState<T>>(capacity);
    return {BoundedSender<T>(state), BoundedReceiver<T>(state)};
}

} // namespace korvane
