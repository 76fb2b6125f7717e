#pragma once
// The parts of the scope's area, drawn by the scope panel into its own window: the spectrum and its
// scales, the waterfall and its colour bar. Each draws into the rectangles the panel gives it.

#include "gui/view/look.hpp"
#include "imgui.h"
#include "imgui_internal.h"

#include <optional>
#include <string>
#include <vector>

#include "app/band_state.hpp"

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

// The names on the spectrum: one label per frequency or neighbourhood, as place_labels puts them, and a small
// tick at the top of the plot for every mark.
struct BandLabel {
    ImRect rect;
    std::vector<BandMark> marks; // what it stands for, by frequency
    std::string text;            // as drawn: the name and language, or "5 stations"
    float anchor_x = 0.0f;       // on the screen: the frequency it stands for (the middle of those it counts)
    enum class Look : std::uint8_t { Heard, NotHeard, Memory } look = Look::NotHeard;
};
struct BandLabels {
    std::vector<BandLabel> labels;
    std::vector<std::pair<float, BandLabel::Look>> ticks; // x on the screen
    float tick_top = 0.0f;                                // the spectrum's top, where a tick marks each mark
    float strip_bottom = 0.0f;                            // where a label's line down to its frequency ends
};
// The rows of names for a scope area whose spectrum, scale and waterfall have `plots` points of height, and
// the height those rows take.
int band_label_rows(float plots);
float band_label_strip_height(int rows);
// Where this frame's marks go: in rows across `strip`, above the spectrum `plot` (nothing while the labels are
// switched off).
BandLabels layout_band_labels(const AppState &state, const ImRect &strip, const ImRect &plot);
std::optional<std::size_t> band_label_at(const BandLabels &labels, ImVec2 at);
// The label's mark nearest to x (screen), the one a click on it tunes to.
BandMark band_label_mark_at(const AppState &state, const BandLabel &label, const ImRect &plot, float x);
void draw_band_labels(const BandLabels &labels, std::optional<std::size_t> hovered);
// The tooltip of a label: every mark it stands for, with its time span, language, target and signal.
void band_label_tooltip(const AppState &state, const BandLabel &label);
// A hairline across both plots at the pointer (x across them) and, beside it at the top of the spectrum, what
// a click tunes to and, under it, what lies within 2.5 kHz of the pointer: one line each.
void draw_pointer_readout(const AppState &state, const ImRect &spectrum, const ImRect &waterfall, float x);

} // namespace korvane
