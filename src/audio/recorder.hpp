#pragma once
// One recording: a reader of the capture's blocks with a thread of its own that writes them to a new file in
// the recordings folder, syncs it to the disk every 10 s, and ends on its own when its duration is recorded,
// when the source ends, or when the disk refuses; it always leaves a playable file. The file is made when the
// first block arrives, and a recording that got no sound (no block, or only zeros) leaves no file behind: what it
// made is removed. What waits for the disk is bounded (30 s of audio); beyond that the oldest audio is dropped and
// counted rather than the capture held.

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
#include "comm/bounded_thread.hpp"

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
    // Stops (keeping what was captured up to now) and waits, within BoundedThread::stop_limit, for the file to be
    // complete; a disk slower than that is left to complete it on the recorder's own thread.
    ~Recorder();
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    // Ends the recording with what was captured up to now; does not wait.
    void stop();
    // Waits for the file to be complete until the deadline; after it, the recorder completes it on its own.
    void end_until(BoundedThread::Clock::time_point deadline) { (void)thread_.join_until(deadline); }
    // Samples written so far, and those known to be on the disk: encoded and in the file at the last sync.
    std::uint64_t written_samples() const;
    std::uint64_t synced_samples() const;
    bool running() const;

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
    BoundedThread thread_;
};

// The French reason for a system error number met while writing a recording.
std::string write_error_text(int error_number);

} // namespace korvane
