#pragma once
// The arithmetic behind the level sliders and the meters: percentages, the S-meter's colour and text,
// the transmit meters' texts and the lit segments of a bar. Pure functions on raw 0..255 values.

#include <cstdint>
#include <string>

namespace korvane {

struct Rgb {
    std::uint8_t r;
    std::uint8_t g;
    std::uint8_t b;
    bool operator==(const Rgb &) const = default;
};

// The whole number closest to x, a half going away from zero.
long nearest(double x);

// A level as the slider's header shows it: 128 -> "50 %".
int level_percent(std::uint8_t level);
std::string level_percent_text(std::uint8_t level);
// The level under the pointer on a track: the pointer's share of the track, clamped, times 255.
std::uint8_t level_at(float pointer_x, float left, float width);

// Full-scale readings of the meters.
inline constexpr double kSMeterFullScale = 241.0;
inline constexpr double kPoFullScale = 213.0;
inline constexpr double kSwrFullScale = 120.0;
inline constexpr double kAlcFullScale = 120.0;
inline constexpr double kCompFullScale = 210.0;

// Green through yellow to red as the signal rises.
Rgb s_meter_colour(std::uint8_t reading);
// "S0".."S9", then "S9 +0dB".."S9 +67dB".
std::string s_meter_text(std::uint8_t reading);
std::string po_text(std::uint8_t reading);   // "47W", at most "100W"
std::string swr_text(std::uint8_t reading);  // "1.0".."3.0", ">3.0"
std::string alc_text(std::uint8_t reading);  // "50%", at most "100%"
std::string comp_text(std::uint8_t reading); // "12dB", at most "25dB"

inline constexpr int kSegments = 24;
// How many of the 24 segments a reading lights.
int lit_segments(double reading, double full_scale);

} // namespace korvane
