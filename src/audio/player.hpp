#pragma once
// "Écouter": the receiver's audio on the computer's default output, with its own volume. A reader of the
// capture's blocks with a thread of its own; what waits for the output is at most a few fragments, older ones
// are dropped, so the sound stays within a tenth of a second of the radio.

#include <atomic>
#include <memory>
#include <thread>

#include "audio/audio_events.hpp"
#include "audio/block_fanout.hpp"

namespace korvane {

class Player final : public BlockSink {
  public:
    // volume: 0..1. Problems arrive as ListenEnded.
    Player(float volume, AudioEventSink events);
    ~Player() override;
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;

    void take(const BlockPtr &block) override { queue_->take(block); }
    // It outlives a capture: the next one (the radio reconnected, another source chosen) feeds it again.
    void source_ended(const std::string &) override {}
    void set_volume(float volume) { volume_.store(volume); }

  private:
    void run();
    void run_pulse(class PulseLoop &pulse);
    void run_alsa();
    // The block at the current volume.
    std::vector<std::int16_t> scaled(const AudioBlock &block) const;

    std::shared_ptr<BlockQueue> queue_;
    std::atomic<float> volume_;
    std::atomic<bool> stop_{false};
    AudioEventSink events_;
    std::thread thread_;
};

// Samples multiplied by a volume of 0..1, as a listener's ear follows it (a square law).
void apply_volume(std::span<std::int16_t> samples, float volume);

} // namespace korvane
