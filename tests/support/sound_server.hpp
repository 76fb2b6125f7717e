#pragma once
// A private PulseAudio server for the tests, started at the first use in a temporary folder (its own runtime
// folder, home and configuration: nothing of the user's sound set-up is touched) and stopped when the test
// program ends. It has:
//   - "speaker", the default sink, where "Écouter" plays;
//   - "radio_rx", the virtual radio's sound card: its monitor "radio_rx.monitor" is the radio's audio;
//   - "codec_a" and "codec_b", sources remapped from radio_rx.monitor and radio_b.monitor that carry made-up USB
//     properties, as the codecs of two IC-7300s behind the hubs of fake_sysfs.hpp (radios A and B);
//   - "silent", a source fed by a pipe nobody writes: it delivers nothing.
// The process's PULSE_SERVER points at it, so every client in the test program reaches it alone.

#include <string>

namespace korvane::testing {

class SoundServer {
  public:
    // The server, started if need be; check ok() and show error() when it could not be.
    static SoundServer &shared();
    bool ok() const { return error_.empty(); }
    const std::string &error() const { return error_; }
    // Runs pactl against the server; its output, or nothing with the status non-zero.
    int pactl(const std::string &arguments, std::string *output = nullptr) const;
    ~SoundServer();

  private:
    SoundServer();
    std::string dir_;
    std::string error_;
    int pid_ = -1;
};

// The sysfs paths and bus paths the codecs of radios A and B carry.
inline constexpr const char *codec_a_sysfs = "/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.2/1-1.2:1.0/sound/card1";
inline constexpr const char *codec_b_sysfs = "/devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4.2/1-4.2:1.0/sound/card2";

} // namespace korvane::testing
