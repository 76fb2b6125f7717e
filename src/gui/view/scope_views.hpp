#pragma once
// The parts of the scope's area, drawn by the scope panel into its own window: the spectrum and its
// scales, the waterfall and its colour bar. Each draws into the rectangles the panel gives it.

#include "gui/view/look.hpp"
#include "imgui.h"
#include "imgui_internal.h"

namespace korvane {
struct AppState;

// The spectrum's background, also behind its messages.
inline constexpr ImU32 kSpectrumBackground = rgb(12, 15, 26);

// The newest line as a filled trace over a grid of 20 dB, the filter's passband shaded and the tuned
// frequency marked; its level labels go in `gutter`, to the right.
void draw_spectrum(const AppState &state, const ImRect &plot, const ImRect &gutter);
// The manual notch's mark on the spectrum, while the notch is on: the pointer drags it to move the notch
// (call before the spectrum's own pointer handling, which it takes precedence over; true while it has the
// pointer), then drawn over the trace.
bool notch_mark_pointer(AppState &state, const ImRect &plot);
void draw_notch_mark(const AppState &state, const ImRect &plot);
// Marks and labels at round frequencies across `strip`, for the newest line's edges.
void draw_frequency_scale(const AppState &state, const ImRect &strip);
// The waterfall's texture, brought up to date with the history first; empty rows when no texture is
// installed.
void draw_waterfall(const AppState &state, const ImRect &plot);
// The colour bar of the waterfall across the stream's whole range, with the floor and the ceiling as
// handles: dragging one sets the levels by hand (from where the automatic ones stood).
void draw_level_bar(AppState &state, const ImRect &bar);

} // namespace korvane
