#pragma once
// The band buttons: each lights over its range and tunes a fixed frequency in a fixed mode.

#include <array>
#include <cstdint>

#include "comm/civ_codec.hpp"

namespace korvane {

struct Band {
    const char *label;
    std::uint64_t from_hz; // lit from here...
    std::uint64_t to_hz;   // ...to here, both ends included
    std::uint64_t tune_hz;
    OperatingMode mode;
    // The radio's own band key for this band (its band stacking registers, 1A 01): 1 (160 m) .. 10 (6 m); 0 for
    // the panel's bands that are not amateur bands of the radio.
    std::uint8_t radio_band = 0;
    bool contains(std::uint64_t hz) const { return hz >= from_hz && hz <= to_hz; }
};

// In the order the band tab draws them.
inline constexpr std::array<Band, 15> band_table{{
    {"160m", 1'800'000, 2'000'000, 1'840'000, OperatingMode::Lsb, 1},
    {"80m", 3'500'000, 3'800'000, 3'650'000, OperatingMode::Lsb, 2},
    {"40m", 7'000'000, 7'200'000, 7'100'000, OperatingMode::Lsb, 3},
    {"30m", 10'100'000, 10'150'000, 10'100'000, OperatingMode::Cw, 4},
    {"20m", 14'000'000, 14'350'000, 14'200'000, OperatingMode::Usb, 5},
    {"17m", 18'068'000, 18'168'000, 18'100'000, OperatingMode::Usb, 6},
    {"15m", 21'000'000, 21'450'000, 21'200'000, OperatingMode::Usb, 7},
    {"12m", 24'890'000, 24'990'000, 24'900'000, OperatingMode::Usb, 8},
    {"10m", 28'000'000, 29'700'000, 28'500'000, OperatingMode::Usb, 9},
    {"6m", 50'000'000, 52'000'000, 50'100'000, OperatingMode::Usb, 10},
    {"CB C19", 27'180'000, 27'190'000, 27'185'000, OperatingMode::Am, 0},
    {"SSTV", 27'695'000, 27'740'000, 27'700'000, OperatingMode::Usb, 0},
    {"11m DX", 27'553'000, 27'557'000, 27'555'000, OperatingMode::Usb, 0},
    {"45m", 6'500'000, 6'700'000, 6'660'000, OperatingMode::Lsb, 0},
    {"88m", 3'200'000, 3'500'000, 3'420'000, OperatingMode::Lsb, 0},
}};

// True when the frequency lies in at least one band's range (the side panel's band tab wears a star).
constexpr bool in_known_band(std::uint64_t hz) {
    for (const Band &band : band_table)
        if (band.contains(hz)) return true;
    return false;
}

} // namespace korvane
