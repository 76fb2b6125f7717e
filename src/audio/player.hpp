#pragma once
// "Écouter": the receiver's audio on the computer's default output, with its own volume. A reader of the
// capture's blocks with a thread of its own; what waits for the output is at most a few fragments, older ones
// are dropped, so the sound stays within a tenth of a second of the radio. Stopping it never waits for the
// sound server: a server that does not answer is left behind within BoundedThread::stop_limit.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "audio/audio_events.hpp"
#include "audio/block_fanout.hpp"
#include "comm/bounded_thread.hpp"

namespace korvane {

class Player final : public BlockSink {
  public:
    // volume: 0..1. Problems arrive as ListenEnded, numbered `number`.
    Player(float volume, AudioEventSink events, std::uint64_t number = 0);
    ~Player() override;
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;

    void take(const BlockPtr &block) override;
    // It outlives a capture: the next one (the radio reconnected, another source chosen) feeds it again.
    void source_ended(const std::string &) override {}
    void set_volume(float volume);
    // Asks the thread to end; does not wait.
    void stop();
    // Waits for the thread until the deadline; it is left to end on its own after it.
    void end_until(BoundedThread::Clock::time_point deadline);

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
    BoundedThread thread_;
};

// Samples multiplied by a volume of 0..1, as a listener's ear follows it (a square law).
void apply_volume(std::span<std::int16_t> samples, float volume);

} // namespace korvane
