#pragma once
// The capture: one thread that reads the receiver's audio (48 kHz, both channels, mixed to mono here) from
// the sound server, or from ALSA when no server runs, in 20 ms fragments, and publishes the blocks to its
// readers. It ends, and says why, when the source vanishes or stays silent (delivers nothing) for a few
// seconds; it is never moved to another source behind the user's back.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_events.hpp"
#include "audio/block_fanout.hpp"
#include "audio/sound_source.hpp"
#include "comm/bounded_thread.hpp"

namespace korvane {

struct CaptureRequest {
    std::string source; // the stored choice: "" automatic, "pulse:…", "alsa:…"
    std::string port;   // the radio's serial port, for the automatic choice
    std::filesystem::path sysfs_root = "/sys";
    // A source that delivers nothing for this long has ended.
    std::chrono::milliseconds silence_limit{4000};
    // How long an ALSA card may take to open before it is said busy.
    std::chrono::milliseconds open_limit{2000};
    std::uint64_t number = 0; // carried by its events
};

class Capture {
  public:
    // Starts the thread; what becomes of it arrives as CaptureStarted, then CaptureEnded.
    Capture(CaptureRequest request, std::shared_ptr<BlockFanOut> readers, AudioEventSink events);
    // Stops within BoundedThread::stop_limit, whatever the sound card does: the readers hear of the end before it
    // returns.
    ~Capture();
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;

    // Asks the thread to end; does not wait. The readers hear `why` as the end of their source: empty when nothing
    // is cut short by it, else the reason a recording on it is interrupted ("source audio changée").
    void stop(const std::string &why = {});
    // Waits for the thread until the deadline (it is left to end on its own after it); then the readers have heard
    // of the end.
    void end_until(BoundedThread::Clock::time_point deadline);

    const std::shared_ptr<BlockFanOut> &readers() const { return readers_; }

  private:
    struct Impl;
    std::shared_ptr<BlockFanOut> readers_;
    std::shared_ptr<Impl> impl_;
    BoundedThread thread_;
};

// The sources a user can choose from: the server's (monitors included), else ALSA's cards. Blocking: run it
// on a thread of its own; `stop`, once set, ends the asking.
audio_event::SourcesListed list_sound_sources(const std::filesystem::path &sysfs_root = "/sys",
                                              const std::atomic<bool> *stop = nullptr);

} // namespace korvane
