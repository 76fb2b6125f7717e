#pragma once
// Stand-ins for sound set-ups the test machine does not have:
//
// AlsaStandIns: ALSA devices, from a configuration file added to ALSA's own (ALSA_CONFIG_PATH, set for the test
// program at the first use, before anything opens a device):
//   "korvane_blocking": a capture device whose open does not return, as a codec held by another program (a file
//     plugin reading a pipe nobody writes to); release_blocking() lets a hanging open return;
//   "korvane_radio": a capture device fed through a pipe at the pace a RadioFeed writes it;
//   "default": a playback device that writes what it is given into a file (played()).
//
// SilentSoundServer: a sound server socket that takes connections and never answers.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace korvane::testing {

class AlsaStandIns {
  public:
    static AlsaStandIns &shared();
    bool ok() const { return error_.empty(); }
    const std::string &error() const { return error_; }
    // Everything "default" has been given so far, as 16-bit mono samples.
    std::vector<std::int16_t> played() const;
    std::filesystem::path played_path() const { return dir_ / "played.raw"; }
    std::filesystem::path radio_pipe() const { return dir_ / "radio.fifo"; }
    // Opens the blocking device's pipe for writing for a moment: a hanging open returns.
    void release_blocking() const;
    // ALSA reads its configuration once and keeps it; its pulse hook decides "default" by whether a server answered
    // then. After the test changes the server, the next open reads it again.
    static void reload_configuration();
    ~AlsaStandIns();

  private:
    AlsaStandIns();
    std::filesystem::path dir_;
    std::string error_;
};

// Writes a tone (stereo, 48 kHz, 16-bit) into the radio's pipe in 20 ms pieces at real-time pace until destroyed.
class RadioFeed {
  public:
    RadioFeed(std::filesystem::path pipe, double hz);
    ~RadioFeed();
    RadioFeed(const RadioFeed &) = delete;
    RadioFeed &operator=(const RadioFeed &) = delete;

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class SilentSoundServer {
  public:
    SilentSoundServer();
    ~SilentSoundServer();
    SilentSoundServer(const SilentSoundServer &) = delete;
    SilentSoundServer &operator=(const SilentSoundServer &) = delete;
    // For PULSE_SERVER.
    std::string address() const { return "unix:" + socket_.string(); }
    int connections() const { return connections_.load(); }

  private:
    std::filesystem::path dir_;
    std::filesystem::path socket_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

} // namespace korvane::testing
