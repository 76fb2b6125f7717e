#pragma once
// What the last rendered frame shows, read from ImGui's draw data: the colour a point gets on screen, and
// whether a font's glyph was drawn. Tests check fills and faces with it without a window.

#include "imgui.h"

namespace korvane::testing {

// The untextured triangles that cover the point (texts and textured lines are left out), blended in draw
// order with straight alpha over the clear colour, rounded to 8 bits after each layer as a framebuffer
// stores it. Call after ImGui::Render() (UiHarness::frame does) and before the next frame.
ImU32 screen_colour(ImVec2 point, ImU32 clear);

// Whether the frame drew the character in that font (each font's glyphs sit at their own place in the
// atlas, so the texture coordinates tell the fonts apart).
bool drew_glyph(const ImFont *font, ImWchar c);

} // namespace korvane::testing
