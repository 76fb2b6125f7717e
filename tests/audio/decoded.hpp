#pragma once
// Reading back what the panel recorded: FLAC through libFLAC, Ogg Opus through opusfile, and where the energy
// of the sound lies.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace korvane::testing {

struct Decoded {
    bool opened = false;
    bool errors = false; // the decoder met something it could not read (a cut frame, garbage)
    unsigned rate = 0;
    std::vector<std::int16_t> samples; // mono
    std::map<std::string, std::string> tags;
};

Decoded decode_flac(const std::string &path);
Decoded decode_opus(const std::string &path);

// The frequency, on a 25 Hz grid from 100 to 4000 Hz, where the samples have the most energy.
double strongest_frequency(const std::vector<std::int16_t> &samples, unsigned rate);

} // namespace korvane::testing
