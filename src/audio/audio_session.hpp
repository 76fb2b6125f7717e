#pragma once
// The panel's audio path in one place: the capture and its readers (the meter, "Écouter", the recorder),
// started and stopped by the UI thread, which hears what becomes of them through one event channel. Nothing
// here waits for the sound server or the disk beyond a bounded moment: they have their threads, and a thread
// held by a sound card that does not answer is left to end on its own.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>

#include "audio/audio_events.hpp"
#include "audio/block_fanout.hpp"
#include "audio/capture.hpp"
#include "audio/level_meter.hpp"
#include "audio/player.hpp"
#include "audio/recorder.hpp"
#include "comm/bounded_thread.hpp"

namespace korvane {

class AudioSession {
  public:
    explicit AudioSession(std::shared_ptr<Redraw> redraw);
    // Ends the recording (its file completed, on its own thread if the disk is slow), "Écouter" and the capture,
    // within BoundedThread::stop_limit.
    ~AudioSession();
    AudioSession(const AudioSession &) = delete;
    AudioSession &operator=(const AudioSession &) = delete;

    Receiver<AudioEvent> &events() { return events_; }

    // A new capture in place of the one running; a recording on the old one ends with it, interrupted for
    // `replaced_why` when that is not empty. Returns the new capture's number (its events carry it).
    std::uint64_t start_capture(CaptureRequest request, const std::string &replaced_why = {});
    // `why`: as for start_capture.
    void stop_capture(const std::string &why = {});
    // A capture was started and has not been stopped (it may have ended on its own since: see the events).
    bool capture_started() const { return capture_ != nullptr; }
    std::uint64_t capture_number() const { return capture_number_; }
    const LevelMeter &meter() const { return *meter_; }
    LevelMeter &meter() { return *meter_; }

    // Returns the player's number (its events carry it).
    std::uint64_t start_listening(float volume);
    void stop_listening();
    void set_volume(float volume);
    bool listening() const { return player_ != nullptr; }

    // Records the capture's blocks from now on; false without a capture.
    bool start_recording(RecorderRequest request);
    void stop_recording();
    const Recorder *recorder() const { return recorder_.get(); }
    // Forgets the recorder once its end was heard (or stops it and lets it finish on its own).
    void discard_recorder();

    // Another reader of the capture's blocks (a network stream, a measurement), until the capture ends.
    void add_reader(std::shared_ptr<BlockSink> reader) {
        if (readers_) readers_->add(std::move(reader));
    }

    // The sources a user may choose, as a SourcesListed event.
    void list_sources(std::filesystem::path sysfs_root = "/sys");

    // Everything asked to end at once, then waited for together until the deadline: the recording completes its
    // file meanwhile, and what has not ended by then ends on its own.
    void shutdown(BoundedThread::Clock::time_point deadline);

  private:
    std::shared_ptr<Redraw> redraw_;
    Receiver<AudioEvent> events_;
    AudioEventSink sink_;
    std::shared_ptr<LevelMeter> meter_;
    std::shared_ptr<BlockFanOut> readers_;
    std::shared_ptr<Player> player_;
    std::unique_ptr<Recorder> recorder_;
    std::unique_ptr<Capture> capture_;
    std::uint64_t capture_number_ = 0;
    std::uint64_t player_number_ = 0;
    BoundedThread lister_;
    std::shared_ptr<std::atomic<bool>> lister_stop_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace korvane
