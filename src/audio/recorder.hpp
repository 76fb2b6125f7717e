#pragma once
// One recording: a reader of the capture's blocks with a thread of its own that writes them to a new file in
// the recordings folder, syncs it to the disk every 10 s, and ends on its own when its duration is recorded,
// when the source ends, or when the disk refuses; it always leaves a playable file. What waits for the disk is
// bounded (30 s of audio); beyond that the oldest audio is dropped and counted rather than the capture held.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "audio/audio_events.hpp"
#include "audio/block_fanout.hpp"
#include "audio/recording_file.hpp"

namespace korvane {

struct RecorderRequest {
    std::uint64_t id = 0; // names the recording in its events
    std::filesystem::path folder;
    RecordingFormat format = RecordingFormat::Flac;
    RecordingTags tags;
    std::string station; // for the file name
    std::int64_t start_utc = 0;
    std::optional<std::uint64_t> max_samples; // the duration, when it has one
    std::uint64_t sync_every_samples = 10ull * audio_rate;
    // Opens the file; the system's by default (tests put a failing one).
    std::function<tl::expected<std::unique_ptr<FileOutput>, int>(const std::filesystem::path &)> open_output;
};

class Recorder {
  public:
    // Takes blocks from now on; the file is made on the recorder's thread (RecordingStarted, then
    // RecordingEnded).
    Recorder(RecorderRequest request, std::shared_ptr<BlockFanOut> readers, AudioEventSink events);
    // Stops (keeping what was captured up to now) and waits for the file to be complete.
    ~Recorder();
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    // Ends the recording with what was captured up to now; does not wait.
    void stop();
    // Samples written so far, and those known to be on the disk: encoded and in the file at the last sync.
    std::uint64_t written_samples() const { return written_.load(); }
    std::uint64_t synced_samples() const { return synced_.load(); }
    bool running() const { return !done_.load(); }

  private:
    void run();
    audio_event::RecordingEnded record();

    RecorderRequest request_;
    std::shared_ptr<BlockFanOut> readers_;
    std::shared_ptr<BlockQueue> queue_;
    AudioEventSink events_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> synced_{0};
    std::thread thread_;
};

// The French reason for a system error number met while writing a recording.
std::string write_error_text(int error_number);

} // namespace korvane
