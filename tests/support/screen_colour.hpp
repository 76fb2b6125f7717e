#pragma once
// The colour one point of the last rendered frame gets on screen, worked out from ImGui's draw data the way
// the OpenGL renderer blends it, so a test can check a fill without a window.

#include "imgui.h"

namespace korvane::testing {

// The untextured triangles that cover the point (texts and textured lines are left out), blended in draw
// order with straight alpha over the clear colour, rounded to 8 bits after each layer as a framebuffer
// stores it. Call after ImGui::Render() (UiHarness::frame does) and before the next frame.
ImU32 screen_colour(ImVec2 point, ImU32 clear);

} // namespace korvane::testing
