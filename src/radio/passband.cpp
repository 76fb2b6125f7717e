/*
 * Computes the receive passband, twin PBT offsets and manual notch position from the mode, filter
 * width and raw control values, keeping no state. positions gives the lattice size both PBT
 * conversions share. centre_tone and direction map tones onto frequencies, so USB, LSB and the
 * centred modes share one formula.
 */
#include "radio/passband.hpp"

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// Tones above the tuned frequency in USB, below it in LSB; CW, AM and FM are centred on it.
int direction(OperatingMode mode) { return mode == OperatingMode::Lsb ? -1 : 1; }

// Where the middle of the passband sits, as a tone: half the width in SSB, the carrier otherwise.
double centre_tone(OperatingMode mode, std::uint32_t width) {
    return mode == OperatingMode::Usb || mode == OperatingMode::Lsb ? width / 2.0 : 0.0;
}

int positions(std::uint32_t width, int step) {
    if (step <= 0) return 1;
    // A 2400 Hz width with 50 Hz steps gives 2 × 24 + 1 = 49 positions; a non-positive step gives
    // one.
    return 2 * static_cast<int>(width / (2u * static_cast<unsigned>(step))) + 1;
}

} // namespace

std::uint32_t filter_width_in_use(OperatingMode mode, std::uint8_t filter, const FilterWidths &widths) {
    // Any filter number outside 1..3 reads as the first slot.
    const std::size_t slot = filter >= 1 && filter <= 3 ? filter - 1u : 0u;
    if (const auto group = filter_group(mode)) return widths[static_cast<std::size_t>(*group)][slot];
    return filter_width_hz(OperatingMode::Fm, static_cast<std::uint8_t>(slot + 1));
}

int pbt_step_hz(OperatingMode mode) { return mode == OperatingMode::Am ? 200 : 50; }

int pbt_offset_hz(std::uint8_t raw, std::uint32_t width, int step) {
    const int p = positions(width, step);
    // For 49 positions, raw 0 gives -1200 Hz, raw 128 gives 0, and raw 255 lands on position 48,
    // +1200 Hz.
    const int position = raw * p / 256;
    return (position - (p - 1) / 2) * step;
}

std::uint8_t pbt_raw(int offset_hz, std::uint32_t width, int step) {
    const int p = positions(width, step);
    const int nearest = step > 0 ? static_cast<int>(std::lround(static_cast<double>(offset_hz) / step)) : 0;
    const int position = std::clamp(nearest + (p - 1) / 2, 0, p - 1);
    // Takes the middle of the position's raw range, so position 24 of 49 gives 128; the result is
    // capped at 255.
    return static_cast<std::uint8_t>(std::min(255, (2 * position + 1) * 128 / p));
}

Passband operating_passband(std::uint64_t tuned_hz, OperatingMode mode, std::uint32_t width, int inner_hz,
                            int outer_hz) {
    const double centre = centre_tone(mode, width);
    const double half = width / 2.0;
    double low = centre - half + std::max(inner_hz, outer_hz);
    double high = centre + half + std::min(inner_hz, outer_hz);
    // With no overlap the band collapses to its midpoint. For USB at 2400 Hz with offsets +1500
    // and -1500, low is 1500 and high is 900, so both become 1200.
    if (high < low) low = high = (low + high) / 2.0;
    const auto tuned = static_cast<double>(tuned_hz);
    const int d = direction(mode);
    // In LSB d is -1, mirroring the tones below the tuned frequency; min and max then reorder the
    // ends.
    const auto a = static_cast<std::int64_t>(std::llround(tuned + d * low));
    const auto b = static_cast<std::int64_t>(std::llround(tuned + d * high));
    return {std::min(a, b), std::max(a, b)};
}

std::int64_t notch_frequency(std::uint64_t tuned_hz, OperatingMode mode, std::uint32_t width, std::uint8_t raw) {
    // Raw 138 sits 10 × 20 = 200 Hz above the centre tone.
    const double tone = centre_tone(mode, width) + (raw - 128) * notch_hz_per_step;
    return static_cast<std::int64_t>(std::llround(static_cast<double>(tuned_hz) + direction(mode) * tone));
}

std::uint8_t notch_raw_at(std::uint64_t tuned_hz, OperatingMode mode, std::uint32_t width, double hz) {
    const double tone = (hz - static_cast<double>(tuned_hz)) * direction(mode) - centre_tone(mode, width);
    const long raw = 128 + std::lround(tone / notch_hz_per_step);
    // Frequencies beyond the raw range pin to 0 or 255.
    return static_cast<std::uint8_t>(std::clamp(raw, 0L, 255L));
}

} // namespace korvane
