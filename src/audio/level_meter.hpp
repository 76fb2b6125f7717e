#pragma once
// The receiver's level for the meter in the main window: the peak of the last 100 ms in dBFS, taken on the
// capture's thread and read by the UI through atomics. The window is asked to draw only when the meter
// would show a different segment, and at most ten times a second.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

#include "audio/block_fanout.hpp"
#include "comm/redraw.hpp"

namespace korvane {

// The meter's scale: silence at its floor, full scale at 0 dBFS, in segments of 2.5 dB.
inline constexpr float meter_floor_db = -60.0f;
inline constexpr float meter_step_db = 2.5f;
inline constexpr int meter_segments = 24;

// The peak of the samples in dBFS (full scale: 0), no lower than the meter's floor.
float peak_dbfs(std::span<const std::int16_t> samples);
// The segments lit for a level: 0 at the floor or below, meter_segments at full scale.
int meter_segment(float dbfs);

class LevelMeter final : public BlockSink {
  public:
    explicit LevelMeter(std::shared_ptr<Redraw> redraw) : redraw_(std::move(redraw)) {}

    void take(const BlockPtr &block) override;
    void source_ended(const std::string &why) override;

    // UI thread: the level shown, and whether blocks are arriving (none for half a second: the meter rests).
    float level_dbfs() const { return static_cast<float>(level_centi_db_.load()) / 100.0f; }
    bool live() const;

  private:
    using Clock = std::chrono::steady_clock;
    void ask_for_frame(Clock::time_point now);

    std::shared_ptr<Redraw> redraw_;
    std::atomic<int> level_centi_db_{static_cast<int>(meter_floor_db * 100)};
    std::atomic<Clock::rep> last_block_{0};
    // The capture's thread only.
    float window_peak_ = meter_floor_db;
    unsigned window_samples_ = 0;
    int shown_segment_ = -1;
    Clock::time_point last_request_{};
};

} // namespace korvane
