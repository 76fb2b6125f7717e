#pragma once
// The drawn slider of the levels window and the segmented bar of the meters.

#include <cstdint>
#include <string>

#include "imgui.h"

namespace korvane {

// The label at the left and a value text at the right, both bold at size 11.
void header_line(const char *label, const std::string &value, ImU32 value_colour);
// A 14-point track that follows the pointer while clicked or dragged; true when it changed the level.
bool level_slider(const char *label, std::uint8_t &level, ImU32 colour);
// The same track over 0..top (a level: 255), with the value written as given; the pointer's share of the
// track picks the nearest value.
bool scale_slider(const char *label, int &value, int top, ImU32 colour, const std::string &value_text);
// A bar of 24 segments lit in proportion to the reading, under its label and value text.
void meter_bar(const char *label, double reading, ImU32 colour, double full_scale, const std::string &value_text);
// The bar alone, between min and max: 24 segments, green, then yellow from the 15th, red from the 21st.
void segment_bar(ImVec2 min, ImVec2 max, int lit);

} // namespace korvane
