#pragma once
// The receiver's audio as it travels from the capture to its readers: blocks of mono 16-bit samples at
// 48 kHz, numbered by their first sample since the capture began.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace korvane {

inline constexpr unsigned audio_rate = 48'000;
// What the capture asks the sound server for at a time: short, so that stopping loses nothing.
inline constexpr unsigned capture_fragment_ms = 20;
inline constexpr unsigned capture_fragment_samples = audio_rate * capture_fragment_ms / 1000;

struct AudioBlock {
    std::uint64_t first_sample = 0; // since the capture began
    std::vector<std::int16_t> samples;
};
// Shared by every reader: a block is never copied, nor changed once published.
using BlockPtr = std::shared_ptr<const AudioBlock>;

// Both channels of the radio's codec mixed to one, (left + right) / 2: servers differ in how they mix.
std::vector<std::int16_t> mix_to_mono(std::span<const std::int16_t> interleaved_stereo);

} // namespace korvane
