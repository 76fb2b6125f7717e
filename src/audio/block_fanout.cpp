/*
 * Fans each published block out to a list of sinks: the list is copied under a mutex and the sinks
 * are called outside it, so a sink that adds or removes readers from take() never deadlocks. After
 * end() the list is emptied and the reason is kept, so a later add() hears the end at once.
 * BlockQueue is a sink that keeps blocks in a bounded deque, drops the oldest when full, and bumps
 * an eventfd that a reader thread polls before calling pop().
 */
#include "audio/block_fanout.hpp"

#include <algorithm>

#include <sys/eventfd.h>
#include <unistd.h>

namespace korvane {

// The ended check and the push share one lock, so a sink cannot slip in after end() swapped the
// list out and then never hear the end.
void BlockFanOut::add(std::shared_ptr<BlockSink> sink) {
    std::optional<std::string> ended;
    {
        std::lock_guard lock(mutex_);
        ended = ended_;
        if (!ended) sinks_.push_back(sink);
    }
    if (ended) sink->source_ended(*ended);
}

void BlockFanOut::remove(const std::shared_ptr<BlockSink> &sink) {
    std::lock_guard lock(mutex_);
    std::erase(sinks_, sink);
}

std::vector<std::shared_ptr<BlockSink>> BlockFanOut::snapshot() const {
    std::lock_guard lock(mutex_);
    return sinks_;
}

// Iterating over a copy lets a sink call add() or remove() from take(); a sink removed meanwhile
// may still get this one block.
void BlockFanOut::publish(const BlockPtr &block) {
    for (const auto &sink : snapshot())
        sink->take(block);
}

// Only the first end counts. Swapping the list out empties sinks_, so each sink hears source_ended
// once from here.
void BlockFanOut::end(const std::string &why) {
    std::vector<std::shared_ptr<BlockSink>> sinks;
    {
        std::lock_guard lock(mutex_);
        if (ended_) return;
        ended_ = why;
        sinks.swap(sinks_);
    }
    for (const auto &sink : sinks)
        sink->source_ended(why);
}

bool BlockFanOut::ended() const {
    std::lock_guard lock(mutex_);
    return ended_.has_value();
}

// Capacity is at least 1 and wake_every is clamped to 1..capacity so the wake threshold is always
// reachable: capacity 50 with wake_every 100 gives 50. If eventfd fails, wake_fd_ stays negative
// and signal() and clear_wake() do nothing.
BlockQueue::BlockQueue(std::size_t capacity_blocks, std::size_t wake_every)
    : capacity_(std::max<std::size_t>(capacity_blocks, 1)),
      wake_every_(std::clamp<std::size_t>(wake_every, 1, capacity_)),
      wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

BlockQueue::~BlockQueue() {
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

void BlockQueue::signal() {
    if (wake_fd_ < 0) return;
    // Writing 1 adds to the eventfd counter, keeping the fd readable until clear_wake() reads it
    // back to zero.
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
}

void BlockQueue::take(const BlockPtr &block) {
    bool wake_reader = false;
    {
        std::lock_guard lock(mutex_);
        if (ended_) return;
        // Full: the oldest block's sample count goes into dropped_ before it is popped, so the
        // newest block always gets in.
        if (blocks_.size() >= capacity_) {
            dropped_ += blocks_.front()->samples.size();
            blocks_.pop_front();
        }
        blocks_.push_back(block);
        // With wake_every 5 the first four takes stay silent, and every take signals while 5 or
        // more wait.
        wake_reader = blocks_.size() >= wake_every_;
    }
    if (wake_reader) signal();
}

void BlockQueue::source_ended(const std::string &why) {
    {
        std::lock_guard lock(mutex_);
        if (ended_) return;
        ended_ = why;
    }
    signal();
}

BlockPtr BlockQueue::pop() {
    std::lock_guard lock(mutex_);
    if (blocks_.empty()) return nullptr;
    BlockPtr block = std::move(blocks_.front());
    blocks_.pop_front();
    return block;
}

// The read resets the counter to zero; with EFD_NONBLOCK, a read on a zero counter fails instead
// of blocking.
void BlockQueue::clear_wake() {
    if (wake_fd_ < 0) return;
    std::uint64_t count = 0;
    (void)!::read(wake_fd_, &count, sizeof count);
}

void BlockQueue::wake() { signal(); }

std::uint64_t BlockQueue::dropped_samples() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

std::optional<std::string> BlockQueue::finished() const {
    std::lock_guard lock(mutex_);
    // While blocks remain this stays empty, so the reader drains the queue before it sees the end;
    // an empty reason is still a value.
    if (!ended_ || !blocks_.empty()) return std::nullopt;
    return ended_;
}

} // namespace korvane
