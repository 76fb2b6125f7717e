#pragma once
// The operator's controls as the panel writes them: the radio's raw values turned into the units the
// radio's own screen shows. Pure functions; the record keeps the raw values.

#include <cstdint>
#include <string>

#include "comm/civ_codec.hpp"

namespace korvane {

// A filter width: "450 Hz", "1.85 kHz", "2.4 kHz", "10 kHz"; and shortened for the filter buttons: "450",
// "2.4k", "10k".
std::string width_text(unsigned hz);
std::string short_width_text(unsigned hz);
// A PBT offset or a passband edge: "+650 Hz", "0 Hz", "-1200 Hz".
std::string offset_hz_text(int hz);
// The RIT and delta TX offset: "+0.120 kHz", "-9.999 kHz".
std::string rit_offset_text(int hz);

// CW pitch: 0..255 over 300..900 Hz, in the radio's 5 Hz steps; and the raw value nearest a pitch.
int cw_pitch_hz(std::uint8_t raw);
std::uint8_t cw_pitch_raw(int hz);
// Break-in delay: 0..255 over 2.0..13.0 dots: "7.5 points".
std::string break_in_delay_text(std::uint8_t raw);
// VOX delay: 0..20 tenths of a second: "0.2 s".
std::string vox_delay_text(std::uint8_t raw);
// NB depth 0..9 shows as 1..10; NB width 0..255 as 1..100.
int nb_depth_shown(std::uint8_t raw);
int nb_width_shown(std::uint8_t raw);
// The AGC time constant for the mode: "OFF" for 0, the SSB/CW table (0.1 .. 6.0 s) or the AM one
// (0.3 .. 8.0 s) otherwise: "1.2 s".
std::string agc_time_text(OperatingMode mode, std::uint8_t index);
// The same in seconds (0 for AGC off), and the index of the longest time constant of the mode's table
// not over a time asked for (0, AGC off, below the shortest).
double agc_time_seconds(OperatingMode mode, std::uint8_t index);
std::uint8_t agc_time_index(OperatingMode mode, double seconds);

} // namespace korvane
