/*
 * Turns the capture's blocks into the meter's level. take() folds each block's peak into a window
 * of kWindowSamples samples, then publishes that window's peak in hundredths of a dB through an
 * atomic. It asks for a redraw only when the lit segment changes, and ask_for_frame() spaces those
 * requests. The UI reads level_dbfs() and live() from atomics, while the window fields belong to
 * the capture's thread.
 */
#include "audio/level_meter.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace korvane {

namespace {
// A tenth of a second of samples, whatever audio_rate is.
constexpr unsigned kWindowSamples = audio_rate / 10;
constexpr auto kMinRedrawGap = std::chrono::milliseconds(100);
constexpr auto kLiveFor = std::chrono::milliseconds(500);
} // namespace

// Takes the largest absolute sample. For example, a peak of 3277 gives 20·log10(3277/32768) ≈ -20
// dBFS.
float peak_dbfs(std::span<const std::int16_t> samples) {
    int peak = 0;
    // abs is taken on int, so -32768 becomes 32768, a value an int16 could not hold.
    for (const std::int16_t s : samples)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    // log10 of zero would be minus infinity, so silence goes straight to the floor.
    if (peak == 0) return meter_floor_db;
    return std::max(meter_floor_db, 20.0f * std::log10(static_cast<float>(peak) / 32768.0f));
}

int meter_segment(float dbfs) {
    const float above = dbfs - meter_floor_db;
    // Written as !(above > 0) so that a NaN level also gives 0.
    if (!(above > 0.0f)) return 0;
    // Rounds to the nearest segment. -30 dBFS is 30 dB above the floor, which gives 12 segments; 0
    // dBFS gives 24, and min caps anything louder.
    return std::min(meter_segments, static_cast<int>(std::floor(above / meter_step_db + 0.5f)));
}

void LevelMeter::take(const BlockPtr &block) {
    const auto now = Clock::now();
    // Kept as a raw tick count so the UI can read it atomically; 0 means no block.
    last_block_.store(now.time_since_epoch().count());
    window_peak_ = std::max(window_peak_, peak_dbfs(block->samples));
    window_samples_ += static_cast<unsigned>(block->samples.size());
    // Nothing is published until a full window has been seen.
    if (window_samples_ < kWindowSamples) return;
    level_centi_db_.store(static_cast<int>(std::lround(window_peak_ * 100.0f)));
    const int segment = meter_segment(window_peak_);
    window_peak_ = meter_floor_db;
    window_samples_ = 0;
    // A level that stays within the shown segment is stored but costs no frame.
    if (segment == shown_segment_) return;
    shown_segment_ = segment;
    ask_for_frame(now);
}

void LevelMeter::source_ended(const std::string &) {
    level_centi_db_.store(static_cast<int>(meter_floor_db * 100));
    last_block_.store(0);
    // -1 matches no segment, so the first window after a restart, even a silent one, asks for a
    // frame.
    shown_segment_ = -1;
    if (redraw_) redraw_->request();
}

bool LevelMeter::live() const {
    const auto last = last_block_.load();
    // Rebuilds the time point from its count. Returns false when no block has come, or when the
    // last one is 500 ms old or more.
    return last != 0 && Clock::now() - Clock::time_point(Clock::duration(last)) < kLiveFor;
}

void LevelMeter::ask_for_frame(Clock::time_point now) {
    if (!redraw_) return;
    const auto since = now - last_request_;
    if (since >= kMinRedrawGap) {
        redraw_->request();
        last_request_ = now;
    } else {
        // The window keeps the earliest deadline, so a burst of changes costs one frame.
        redraw_->request_after(std::chrono::duration_cast<std::chrono::milliseconds>(kMinRedrawGap - since));
    }
}

} // namespace korvane
