#pragma once
// Hands every block the capture publishes to each of its readers (the meter, "Écouter", the recorder, and
// whatever reads next), without the capture knowing who they are. A reader's take() runs on the capture's
// thread and must never wait: a reader that works at its own pace (a file on a disk) queues the block in a
// BlockQueue and works on a thread of its own.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_block.hpp"

namespace korvane {

class BlockSink {
  public:
    virtual ~BlockSink() = default;
    // A new block. Capture thread; never blocks.
    virtual void take(const BlockPtr &block) = 0;
    // The capture has ended for good; `why` is empty when it was stopped on purpose.
    virtual void source_ended(const std::string &why) { (void)why; }
};

class BlockFanOut {
  public:
    // Any thread. A reader added after the end hears of the end at once.
    void add(std::shared_ptr<BlockSink> sink);
    void remove(const std::shared_ptr<BlockSink> &sink);
    // The capture's thread.
    void publish(const BlockPtr &block);
    void end(const std::string &why);
    bool ended() const;

  private:
    std::vector<std::shared_ptr<BlockSink>> snapshot() const;
    mutable std::mutex mutex_; // held only to copy or change the list, never while a reader works
    std::vector<std::shared_ptr<BlockSink>> sinks_;
    std::optional<std::string> ended_;
};

// A bounded queue of blocks for a reader with a thread of its own. When the reader falls behind by the whole
// capacity, the oldest block goes and is counted: the capture never waits for a disk.
class BlockQueue final : public BlockSink {
  public:
    // The reader is woken once `wake_every` blocks wait (a disk needs no wake-up every 20 ms), and at once on the
    // source's end or a wake().
    explicit BlockQueue(std::size_t capacity_blocks, std::size_t wake_every = 1);
    ~BlockQueue() override;
    BlockQueue(const BlockQueue &) = delete;
    BlockQueue &operator=(const BlockQueue &) = delete;

    void take(const BlockPtr &block) override;
    void source_ended(const std::string &why) override;

    // The oldest block waiting, or nothing.
    BlockPtr pop();
    // Readable (for poll) while blocks wait, the source has ended, or wake() was called; reset by clear_wake().
    int wake_fd() const { return wake_fd_; }
    void clear_wake();
    void wake();
    // Samples dropped because the reader fell behind.
    std::uint64_t dropped_samples() const;
    // Set once the source ended and every block was taken.
    std::optional<std::string> finished() const;

  private:
    void signal();
    mutable std::mutex mutex_;
    std::deque<BlockPtr> blocks_;
    const std::size_t capacity_;
    const std::size_t wake_every_;
    std::uint64_t dropped_ = 0;
    std::optional<std::string> ended_;
    int wake_fd_ = -1;
};

} // namespace korvane
