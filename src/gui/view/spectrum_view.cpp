/*
 * Draws the spectrum plot and the frequency scale under it, both from the newest line in
 * `state.scope.history`. Levels map linearly onto the plot's height through `level_y`, and
 * frequencies map onto x through `scope_x_of` on the line's edges. The spectrum's vertical grid
 * and the scale use the same `scope_scale` call with a 90 px spacing, so the grid lines and the
 * scale's ticks agree for the same width. Later layers cover earlier ones: background, level grid
 * and labels, frequency grid, passband shade, trace, then the tuned mark. Without a line, only the
 * background and the level grid are drawn.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "app/app_state.hpp"
#include "gui/view/fonts.hpp"
#include "gui/view/look.hpp"
#include "gui/view/scope_views.hpp"
#include "radio/operator_controls.hpp"
#include "radio/scope_geometry.hpp"

namespace korvane {

namespace {

constexpr ImU32 kGrid = rgb(34, 40, 56);
constexpr ImU32 kLabel = rgb(150, 150, 160);
constexpr ImU32 kPassband = rgb(90, 140, 220, 48);
constexpr ImU32 kTraceFill = rgb(45, 120, 215, 130);
constexpr ImU32 kTraceLine = rgb(150, 215, 255);
constexpr ImU32 kTuned = rgb(255, 82, 82);

// The levels the grid marks: -20, -40 and -60 dB below the top of the stream's range.
constexpr int kGridLevels[] = {120, 80, 40};

// Level 0 falls on the bottom edge and `scope_point_max` on the top edge, so half of
// `scope_point_max` lands halfway up.
float level_y(const ImRect &plot, float level) {
    return plot.Max.y - level / static_cast<float>(scope_point_max) * plot.GetHeight();
}

// The trace as one strip of triangles from each point down to the bottom, in one colour (a software renderer
// rounds gradients differently depending on which way the framebuffer's rows run), and its outline.
void draw_trace(ImDrawList *draw, const ImRect &plot, const ScopeLine &line) {
    // Each point sits at the centre of its own 1/n-wide column. Each point adds two vertices, its
    // top and the plot's bottom, and each neighbouring pair of points adds the two triangles
    // (0,1,2) and (2,1,3). That is exactly the 2n vertices and (n−1)·6 indices reserved, and the
    // counts written must match the reservation.
    constexpr int n = static_cast<int>(scope_points);
    const float step = plot.GetWidth() / static_cast<float>(n);
    std::array<ImVec2, scope_points> top{};
    for (std::size_t i = 0; i < scope_points; ++i)
        top[i] = ImVec2(plot.Min.x + (static_cast<float>(i) + 0.5f) * step, level_y(plot, line.points[i]));
    // Every vertex samples the atlas's white pixel, so the fill takes only the vertex colour.
    const ImVec2 uv = draw->_Data->TexUvWhitePixel;
    draw->PrimReserve((n - 1) * 6, n * 2);
    // `base` is read after `PrimReserve`, giving the index of the first vertex written below.
    const auto base = static_cast<ImDrawIdx>(draw->_VtxCurrentIdx);
    for (const ImVec2 &p : top) {
        draw->PrimWriteVtx(p, uv, kTraceFill);
        draw->PrimWriteVtx(ImVec2(p.x, plot.Max.y), uv, kTraceFill);
    }
    for (int i = 0; i + 1 < n; ++i) {
        const auto a = static_cast<ImDrawIdx>(base + 2 * i);
        for (const int corner : {0, 1, 2, 2, 1, 3})
            draw->PrimWriteIdx(static_cast<ImDrawIdx>(a + corner));
    }
    draw->AddPolyline(top.data(), n, kTraceLine, ImDrawFlags_None, 1.0f);
}

} // namespace

void draw_spectrum(const AppState &state, const ImRect &plot, const ImRect &gutter) {
    ImDrawList *draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(plot.Min, plot.Max, kSpectrumBackground);
    ImFont *small = font(FontFace::Regular, 10);
    // Labels 20 dB apart need their height between them; a short spectrum labels its middle line only.
    const float spacing = plot.GetHeight() / 4.0f;
    // Labels need the font's height plus 2 px of spacing. With a 10 px font that is 12 px, so a
    // plot under 48 px high labels only level 80, as "-40 dB".
    const bool every_line = spacing >= small->FontSize + 2.0f;
    for (const int level : kGridLevels) {
        // The y is rounded so each 1 px grid line falls on a whole pixel row.
        const float y = std::round(level_y(plot, static_cast<float>(level)));
        draw->AddLine(ImVec2(plot.Min.x, y), ImVec2(plot.Max.x, y), kGrid);
        if (!every_line && level != 80) continue;
        char text[16];
        // A label is level/2 − 80: 120 gives −20, 80 gives −40 and 40 gives −60.
        std::snprintf(text, sizeof text, every_line ? "%d" : "%d dB", level / 2 - 80);
        draw->AddText(small, small->FontSize, ImVec2(gutter.Min.x + 4.0f, y - small->FontSize / 2.0f), kLabel, text);
    }
    // The "dB" title is added only when the spacing is at least twice the font height, leaving
    // room above the top label.
    if (spacing >= 2.0f * small->FontSize)
        draw->AddText(small, small->FontSize, ImVec2(gutter.Min.x + 4.0f, plot.Min.y), kLabel, "dB");

    const ScopeLine *line = state.scope.history.latest();
    if (line == nullptr) return;
    const ScopeEdges edges = edges_of(*line);
    const double width = plot.GetWidth();
    for (const ScaleTick &tick : scope_scale(edges, width, 90.0)) {
        const float x = std::round(plot.Min.x + static_cast<float>(tick.x));
        draw->AddLine(ImVec2(x, plot.Min.y), ImVec2(x, plot.Max.y), kGrid);
    }
    // What the receiver hears: the width read from the radio, moved by the twin PBT.
    const Passband passband = current_passband(state);
    // Both edges are clamped to the plot, so a passband lying partly off screen is shaded up to
    // the edge. When it lies wholly beyond one edge, both ends clamp to the same x and the `high >
    // low` test skips it.
    const float low =
        plot.Min.x +
        static_cast<float>(std::clamp(scope_x_of(edges, static_cast<double>(passband.low_hz), width), 0.0, width));
    const float high =
        plot.Min.x +
        static_cast<float>(std::clamp(scope_x_of(edges, static_cast<double>(passband.high_hz), width), 0.0, width));
    if (high > low) draw->AddRectFilled(ImVec2(low, plot.Min.y), ImVec2(high, plot.Max.y), kPassband);

    // An out-of-range line has no waveform: the spectrum stays empty rather than showing an older one.
    if (!line->out_of_range) draw_trace(draw, plot, *line);

    const double tuned = scope_x_of(edges, static_cast<double>(state.frequency), width);
    // The mark is drawn only when the tuned frequency lies within the plot. The +0.5 centres the 1
    // px line on a pixel column, and the triangle is 10 px wide and 6 px tall, hanging from the
    // top.
    if (tuned >= 0.0 && tuned <= width) {
        const float x = std::round(plot.Min.x + static_cast<float>(tuned)) + 0.5f;
        draw->AddLine(ImVec2(x, plot.Min.y), ImVec2(x, plot.Max.y), kTuned, 1.0f);
        draw->AddTriangleFilled(ImVec2(x - 5.0f, plot.Min.y), ImVec2(x + 5.0f, plot.Min.y),
                                ImVec2(x, plot.Min.y + 6.0f), kTuned);
    }
}

// Each tick is a 3 px mark at the strip's top, with its label below it. A label is centred on its
// tick but clamped inside the strip, so labels at either end do not overhang it.
void draw_frequency_scale(const AppState &state, const ImRect &strip) {
    const ScopeLine *line = state.scope.history.latest();
    if (line == nullptr) return;
    ImDrawList *draw = ImGui::GetWindowDrawList();
    ImFont *small = font(FontFace::Regular, 10);
    const double width = strip.GetWidth();
    for (const ScaleTick &tick : scope_scale(edges_of(*line), width, 90.0)) {
        const float x = std::round(strip.Min.x + static_cast<float>(tick.x));
        draw->AddLine(ImVec2(x, strip.Min.y), ImVec2(x, strip.Min.y + 3.0f), kLabel);
        const ImVec2 size = small->CalcTextSizeA(small->FontSize, FLT_MAX, 0.0f, tick.label.c_str());
        const float left = std::clamp(x - size.x / 2.0f, strip.Min.x, strip.Max.x - size.x);
        draw->AddText(small, small->FontSize, ImVec2(std::round(left), strip.Min.y + 3.0f), kLabel, tick.label.c_str());
    }
}

} // namespace korvane
