/*
 * Averages each interleaved left/right pair into one mono sample; an odd last sample is dropped.
 */
#include "audio/audio_block.hpp"

namespace korvane {

std::vector<std::int16_t> mix_to_mono(std::span<const std::int16_t> stereo) {
    std::vector<std::int16_t> mono(stereo.size() / 2);
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = static_cast<std::int16_t>((stereo[2 * i] + stereo[2 * i + 1]) / 2);
    return mono;
}

} // namespace korvane
