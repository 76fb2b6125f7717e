#pragma once
// A private PipeWire session for the tests: its own D-Bus session bus, pipewire, WirePlumber and pipewire-pulse
// (the pulse layer a Debian 12 desktop runs), in a temporary runtime folder, as SoundServer does for PulseAudio.
// It has the same two null sinks, "speaker" (the default) and "radio_rx". Nothing of the user's set-up is touched;
// a test reaches it by pointing PULSE_SERVER at address() for its own time.

#include <string>
#include <vector>

namespace korvane::testing {

class PipeWireServer {
  public:
    PipeWireServer();
    ~PipeWireServer();
    PipeWireServer(const PipeWireServer &) = delete;
    PipeWireServer &operator=(const PipeWireServer &) = delete;

    bool ok() const { return error_.empty(); }
    const std::string &error() const { return error_; }
    std::string address() const { return "unix:" + dir_ + "/pulse/native"; }
    // Runs pactl against it; its exit status, and its output.
    int pactl(const std::string &arguments, std::string *output = nullptr) const;

  private:
    int spawn(const std::vector<std::string> &command, const std::string &log);
    bool wait_for(const std::string &path, const std::string &what);
    std::string dir_;
    std::string error_;
    std::vector<int> pids_;
};

} // namespace korvane::testing
