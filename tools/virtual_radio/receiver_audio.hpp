#pragma once
// The virtual radio's receiver audio: what its loudspeaker would give at each moment, from where it is tuned
// (noise; a steady tone within a CW carrier's passband; a voice on its AM broadcasts), played into a sink of
// the sound server as into the radio's USB sound card. The synthesis is plain code; the output is a thread with
// its own connection to the server, paced by it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <tl/expected.hpp>

#include "virtual_radio/virtual_radio.hpp"

namespace korvane::tools {

inline constexpr unsigned receiver_rate = 48'000;
// The CW tone of a carrier tuned exactly, as the radio's CW pitch.
inline constexpr double cw_pitch_hz = 600.0;

class ReceiverSound {
  public:
    explicit ReceiverSound(std::uint32_t seed = 7300);
    // The voice the AM broadcasts speak (48 kHz mono); a made-up warble until one is given.
    void set_voice(std::vector<std::int16_t> voice);
    // The next samples for the radio as it is now, both channels alike (interleaved).
    void render(const VfoState &vfo, std::span<std::int16_t> stereo);
    // The audio frequency a carrier gives on that VFO, or nothing when it falls outside the passband.
    static std::optional<double> tone_of(const VfoState &vfo, std::uint64_t carrier_hz);

  private:
    std::mt19937 random_;
    std::normal_distribution<double> noise_{0.0, 1.0};
    double noise_state_ = 0.0;
    double phase_ = 0.0;
    std::size_t voice_at_ = 0;
    std::vector<std::int16_t> voice_;
};

// espeak-ng's French voice saying the station's identification, at 48 kHz; empty when espeak-ng cannot run.
std::vector<std::int16_t> spoken_voice();

// Plays the receiver into a sink until destroyed. A sink that does not exist is made (a null sink, "IC-7300
// virtuel") and removed at the end.
class ReceiverAudioOutput {
  public:
    static tl::expected<std::unique_ptr<ReceiverAudioOutput>, std::string>
    start(std::string sink, std::function<VfoState()> tuned, bool speak = true);
    ~ReceiverAudioOutput();
    ReceiverAudioOutput(const ReceiverAudioOutput &) = delete;
    ReceiverAudioOutput &operator=(const ReceiverAudioOutput &) = delete;

  private:
    ReceiverAudioOutput() = default;
    void run(std::string sink, bool speak);
    std::function<VfoState()> tuned_;
    std::atomic<bool> stop_{false};
    std::promise<std::string> started_; // empty once playing, else why not
    std::thread thread_;
};

} // namespace korvane::tools
