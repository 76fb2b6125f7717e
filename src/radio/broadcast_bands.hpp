#pragma once
// The shortwave broadcast bands and the action that shows one whole on the scope: the band's centre tuned in
// AM, the scope in centre mode with the narrowest span the radio offers that covers the band. The user's own
// scope mode and span are kept aside meanwhile (and saved as they were): they come back when the dial leaves
// the band, or when the user sets a mode or a span by hand (which then becomes theirs).

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/app_state.hpp"

namespace korvane {

struct BroadcastBand {
    std::string_view label;
    std::uint64_t from_hz; // the band's limits as the ITU allocates them (and the EiBi schedule uses them)
    std::uint64_t to_hz;
    constexpr std::uint64_t centre_hz() const { return (from_hz + to_hz) / 2; }
    constexpr bool contains(std::uint64_t hz) const { return hz >= from_hz && hz <= to_hz; }
};

inline constexpr std::array<BroadcastBand, 11> broadcast_bands{{
    {"90m", 3'200'000, 3'400'000},
    {"75m", 3'900'000, 4'000'000},
    {"60m", 4'750'000, 5'060'000},
    {"49m", 5'900'000, 6'200'000},
    {"41m", 7'200'000, 7'450'000},
    {"31m", 9'400'000, 9'900'000},
    {"25m", 11'600'000, 12'100'000},
    {"22m", 13'570'000, 13'870'000},
    {"19m", 15'100'000, 15'800'000},
    {"16m", 17'480'000, 17'900'000},
    {"13m", 21'450'000, 21'850'000},
}};

// The narrowest half span the radio offers that shows the whole band around its centre (±500 kHz at most).
std::uint32_t band_half_span(const BroadcastBand &band);

// The band's centre in AM (filter and data flag kept), the scope in centre mode with the band's span. The
// user's own mode and span are kept aside unless a band is already shown (they were kept then).
void show_broadcast_band(AppState &state, const BroadcastBand &band);

// The band shown, while one is.
std::optional<BroadcastBand> shown_broadcast_band(const AppState &state);

// Once a frame: when the dial has left the band shown, the user's own mode and span come back (and are sent).
void follow_broadcast_band(AppState &state);

} // namespace korvane
