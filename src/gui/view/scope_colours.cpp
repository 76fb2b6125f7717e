/*
 * Blends linearly between the two colour stops around a position from 0 to 1. It builds a palette
 * with one such colour for every raw scope level, scaled between a floor and a ceiling;
 * steady_levels picks which levels to scale with.
 */
#include "gui/view/scope_colours.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>

namespace korvane {

namespace {

struct Stop {
    float t;
    int r, g, b;
};

// Dark blue noise, blue and cyan weak signals, green to yellow strong ones: what SDR users know.
constexpr Stop kClassic[] = {
    {0.00f, 4, 6, 40},      {0.30f, 12, 40, 160},  {0.55f, 20, 140, 210},
    {0.75f, 120, 210, 110}, {0.90f, 240, 225, 40}, {1.00f, 255, 255, 170},
};
constexpr Stop kGrey[] = {{0.0f, 0, 0, 0}, {1.0f, 255, 255, 255}};

// Example, classic map at t = 0.65: the stops at 0.55 and 0.75 bracket it, so f = 0.5, giving
// rgb(70, 175, 160).
ImU32 between(std::span<const Stop> stops, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    std::size_t i = 1;
    while (i + 1 < stops.size() && t > stops[i].t)
        ++i;
    const Stop &a = stops[i - 1];
    const Stop &b = stops[i];
    const float f = b.t > a.t ? (t - a.t) / (b.t - a.t) : 0.0f;
    const auto mix = [f](int x, int y) {
        return static_cast<int>(std::lround(static_cast<float>(x) + (static_cast<float>(y - x)) * f));
    };
    return rgb(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b));
}

} // namespace

ImU32 colour_map_at(ScopeColourMap map, float t) {
    return map == ScopeColourMap::Grey ? between(kGrey, t) : between(kClassic, t);
}

ScopeLevels steady_levels(ScopeLevels shown, ScopeLevels automatic) {
    constexpr int kStep = 4;
    const auto apart = [](std::uint8_t a, std::uint8_t b) { return std::abs(int{a} - int{b}) >= kStep; };
    return apart(shown.floor, automatic.floor) || apart(shown.ceiling, automatic.ceiling) ? automatic : shown;
}

ScopePalette scope_palette(ScopeColourMap map, ScopeLevels levels) {
    ScopePalette palette{};
    const float floor = levels.floor;
    // A ceiling at or below the floor still gives a range of 1, so the division stays defined.
    // Floor 40 and ceiling 120 put level 80 at t = 0.5.
    const float range = std::max(1.0f, static_cast<float>(levels.ceiling) - floor);
    for (std::size_t level = 0; level < palette.size(); ++level)
        palette[level] = colour_map_at(map, (static_cast<float>(level) - floor) / range);
    return palette;
}

} // namespace korvane
