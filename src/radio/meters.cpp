/*
 * Turns the radio's raw 0..255 readings into what the panel shows: slider percentages, the level
 * under a pointer, the S-meter's colour and text, the transmit meters' texts and how many bar
 * segments light. All rounding goes through nearest, so halves go away from zero.
 */
#include "radio/meters.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace korvane {

long nearest(double x) { return std::lround(x); }

// 128 gives 12800 / 255 = 50.2, shown as 50; 255 gives 100.
int level_percent(std::uint8_t level) { return static_cast<int>(nearest(level * 100.0 / 255.0)); }

std::string level_percent_text(std::uint8_t level) { return std::to_string(level_percent(level)) + " %"; }

std::uint8_t level_at(float pointer_x, float left, float width) {
    // A track of no width (or a pointer that is not a number) reads as its left end.
    const float share = width > 0.0f ? (pointer_x - left) / width : 0.0f;
    const float clamped = std::isnan(share) ? 0.0f : std::clamp(share, 0.0f, 1.0f);
    return static_cast<std::uint8_t>(std::clamp(nearest(static_cast<double>(clamped) * 255.0), 0L, 255L));
}

Rgb s_meter_colour(std::uint8_t reading) {
    // Readings at or above full scale stay full red. Green (0, 230, 118) fades to yellow (255,
    // 215, 0) at half scale, then to red (255, 0, 40).
    const double t = std::min(reading / kSMeterFullScale, 1.0);
    double r = 0;
    double g = 0;
    double b = 0;
    if (t < 0.5) {
        const double u = 2.0 * t;
        r = u * 255.0;
        g = 230.0 - 15.0 * u;
        b = (1.0 - u) * 118.0;
    } else {
        const double u = 2.0 * (t - 0.5);
        r = 255.0;
        g = (1.0 - u) * 215.0;
        b = 40.0 * u;
    }
    const auto cut = [](double c) { return static_cast<std::uint8_t>(std::clamp(c, 0.0, 255.0)); };
    return {cut(r), cut(g), cut(b)};
}

std::string s_meter_text(std::uint8_t reading) {
    if (reading <= 12) return "S0";
    // Thirteen raw units make an S unit, so 13 reads S1 and 119 reads S9. From 120 each two units
    // add 1 dB, so 255 reads S9 +67dB.
    if (reading < 120) return "S" + std::to_string(reading / 13);
    return "S9 +" + std::to_string((reading - 120) / 2) + "dB";
}

namespace {
std::string whole_with_unit(std::uint8_t reading, double scale, double full_scale, long ceiling, const char *unit) {
    return std::to_string(std::min(nearest(reading * scale / full_scale), ceiling)) + unit;
}
} // namespace

std::string po_text(std::uint8_t reading) { return whole_with_unit(reading, 100.0, kPoFullScale, 100, "W"); }

std::string alc_text(std::uint8_t reading) { return whole_with_unit(reading, 100.0, kAlcFullScale, 100, "%"); }

// At full scale 25.5 rounds to 26, so the ceiling holds it at 25 dB.
std::string comp_text(std::uint8_t reading) { return whole_with_unit(reading, 25.5, kCompFullScale, 25, "dB"); }

std::string swr_text(std::uint8_t reading) {
    if (reading == 0) return "1.0";
    if (reading > 120) return ">3.0";
    char text[8];
    std::snprintf(text, sizeof text, "%.1f", 1.0 + 2.0 * reading / kSwrFullScale);
    return text;
}

int lit_segments(double reading, double full_scale) {
    const double share = full_scale > 0.0 ? reading / full_scale : 0.0;
    // NaN or a zero full scale lights nothing; 120 of 240 lights 12.
    return static_cast<int>(nearest(std::clamp(std::isnan(share) ? 0.0 : share, 0.0, 1.0) * kSegments));
}

} // namespace korvane
