/*
 * Turns the radio's raw control values into the panel's text and back. Formatting goes through
 * snprintf into small fixed buffers. Widths pick no, one or two decimals by what the hertz value
 * holds. The AGC helpers share two ascending thirteen-entry tables, and the mode picks between
 * them.
 */
#include "radio/control_texts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace korvane {

namespace {

std::string printed(const char *format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Kilohertz with the decimals there are: 10, 2.4, 1.85 (widths move in steps of 50 Hz at least).
std::string kilohertz(unsigned hz) {
    // 10000 gives "10"; 2400 gives "2.4" (divisible by 100); 1850 gives "1.85".
    if (hz % 1000 == 0) return std::to_string(hz / 1000);
    if (hz % 100 == 0) return printed("%.1f", hz / 1000.0);
    return printed("%.2f", hz / 1000.0);
}

constexpr std::array<double, 13> kAgcSsb{0.1, 0.2, 0.3, 0.5, 0.8, 1.2, 1.6, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0};
constexpr std::array<double, 13> kAgcAm{0.3, 0.5, 0.8, 1.2, 1.6, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0};
const std::array<double, 13> &agc_table(OperatingMode mode) { return mode == OperatingMode::Am ? kAgcAm : kAgcSsb; }

} // namespace

std::string width_text(unsigned hz) {
    if (hz < 1000) return std::to_string(hz) + " Hz";
    return kilohertz(hz) + " kHz";
}

std::string short_width_text(unsigned hz) {
    if (hz < 1000) return std::to_string(hz);
    return kilohertz(hz) + "k";
}

std::string offset_hz_text(int hz) { return (hz > 0 ? "+" : "") + std::to_string(hz) + " Hz"; }

std::string rit_offset_text(int hz) {
    const int magnitude = std::abs(hz);
    char text[32];
    // Sign and magnitude are printed apart so -120 becomes "-0.120 kHz" rather than a negative
    // remainder; zero shows as "+0.000 kHz".
    std::snprintf(text, sizeof text, "%c%d.%03d kHz", hz < 0 ? '-' : '+', magnitude / 1000, magnitude % 1000);
    return text;
}

int cw_pitch_hz(std::uint8_t raw) {
    // raw 128: 300 + 128*600/255 ≈ 601.2, then 601.2/5 ≈ 120.2 rounds to 120, giving 600 Hz; raw
    // 255 gives 900.
    const double hz = 300.0 + raw * 600.0 / 255.0;
    return static_cast<int>(std::lround(hz / 5.0)) * 5;
}

std::uint8_t cw_pitch_raw(int hz) {
    const int held = std::clamp(hz, 300, 900);
    // The clamp keeps the result within 0..255. For example, 600 Hz gives 127.5, which lround
    // takes away from zero to 128.
    return static_cast<std::uint8_t>(std::lround((held - 300) * 255.0 / 600.0));
}

std::string break_in_delay_text(std::uint8_t raw) { return printed("%.1f points", 2.0 + raw * 11.0 / 255.0); }

std::string vox_delay_text(std::uint8_t raw) { return printed("%.1f s", raw / 10.0); }

int nb_depth_shown(std::uint8_t raw) { return raw + 1; }

int nb_width_shown(std::uint8_t raw) { return 1 + static_cast<int>(std::lround(raw * 99.0 / 255.0)); }

std::string agc_time_text(OperatingMode mode, std::uint8_t index) {
    if (index == 0) return "OFF";
    if (index > 13) return "?";
    return printed("%.1f s", agc_time_seconds(mode, index));
}

double agc_time_seconds(OperatingMode mode, std::uint8_t index) {
    if (index == 0 || index > 13) return 0.0;
    // Index 1..13 maps to table entry index-1; AM index 1 is 0.3 s.
    return agc_table(mode)[index - 1u];
}

std::uint8_t agc_time_index(OperatingMode mode, double seconds) {
    const auto &table = agc_table(mode);
    std::uint8_t index = 0;
    // A little under an entry still picks it: clients send the seconds they read back, printed as floats.
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i] <= seconds + 1e-6) index = static_cast<std::uint8_t>(i + 1);
    return index;
}

} // namespace korvane
