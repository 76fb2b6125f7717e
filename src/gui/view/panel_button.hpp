#pragma once
// The shared push and toggle button of the panels.

#include "imgui.h"

namespace korvane {

// The panel's push/toggle button: shadow, face, bevel, outline, hover fill and a centred label that
// may hold line breaks. Returns true when it was clicked in this frame.
bool panel_button(const char *label, bool active, ImU32 active_colour, float width, float height);
// The same for a control the mode may not offer: while not enabled it is greyed over and inert.
bool offered_panel_button(const char *label, bool enabled, bool active, ImU32 active_colour, float width, float height);

} // namespace korvane
