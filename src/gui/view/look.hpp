#pragma once
// The panel's colours, the dark theme and the drawing helpers every panel shares.

#include "imgui.h"

namespace korvane {

// Colours are given as RGB bytes, opaque unless an alpha is given.
constexpr ImU32 rgb(int r, int g, int b, int a = 255) {
    return static_cast<ImU32>(r) | static_cast<ImU32>(g) << 8 | static_cast<ImU32>(b) << 16 |
           static_cast<ImU32>(a) << 24;
}
// The opaque result of painting a colour stored premultiplied (RGB already multiplied by its alpha, as
// the lamp halos and hover fills are given) over a known background: out = colour + background * (1 - a).
ImU32 over_background(int r, int g, int b, int a, ImU32 background);
ImVec4 rgb_vec(int r, int g, int b, int a = 255);

// The dark theme with the panel's changes; applied every frame.
void apply_look(ImGuiStyle &style);

// A filled, bordered, rounded rectangle around a vertical stack of widgets (the panel's cards).
struct FrameStyle {
    ImU32 fill;
    ImU32 border;
    float border_width;
    float rounding;
    float margin;
};
inline constexpr FrameStyle card_frame{rgb(28, 28, 33), rgb(50, 50, 55), 1.5f, 8.0f, 12.0f};

// Begins a card of the given outer width at the cursor; its content is laid out inside the margins.
// Cards nest: a frame drawn inside a card is a card too.
void begin_card(float width, const FrameStyle &style = card_frame);
// The same with its own horizontal and vertical inner margins instead of the style's.
void begin_card(float width, const FrameStyle &style, ImVec2 margin);
void end_card();

// Narrows the space widgets see as available (ImGui::GetContentRegionAvail, wrapping) so content can
// lay itself out in a column or card; pops restore the window's own.
void push_content_right(float right_x);
void pop_content_right();

// A vertical separator line in a space of the given width, as high as the current line.
void vertical_separator(float spacing, float height);
// A horizontal separator line across the available width, in the middle of `spacing` points of height.
void horizontal_separator(float spacing);

} // namespace korvane
