#pragma once
// The waterfall's colours: the two colour maps, and the colour of each raw level between a floor and a
// ceiling.

#include <array>

#include "app/scope_state.hpp"
#include "gui/view/look.hpp"
#include "imgui.h"

namespace korvane {

// The colour of a row no line in range reached (the radio said out of range, or nothing came yet): darker
// than any map's floor, so a quiet band never looks like no band.
inline constexpr ImU32 waterfall_empty_colour = rgb(8, 8, 11);

// The map's colour at t, from 0 (the floor) to 1 (the ceiling); t is held within 0..1.
ImU32 colour_map_at(ScopeColourMap map, float t);

// One colour for every raw level 0..scope_point_max: the floor's colour up to the floor, the ceiling's
// from the ceiling up, the map in between.
using ScopePalette = std::array<ImU32, scope_point_max + 1>;
ScopePalette scope_palette(ScopeColourMap map, ScopeLevels levels);

// The automatic levels move a little with nearly every line; the colours follow them only once the floor or
// the ceiling has moved 2 dB (4 points) from where the colours stand, so rows next to each other in the
// waterfall keep the same colours for the same level and the colour bar stays still.
ScopeLevels steady_levels(ScopeLevels shown, ScopeLevels automatic);

} // namespace korvane
