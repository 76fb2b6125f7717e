/*
 * Rebuilds pixels of the last frame on the CPU from ImGui's draw data. screen_colour walks every
 * draw command whose clip rectangle holds the point. It finds the untextured triangles covering
 * the point through barycentric weights and blends their interpolated vertex colours over the
 * clear colour in draw order. drew_glyph searches the vertices for a glyph's texture coordinates.
 */
#include "support/rendered.hpp"

#include <array>
#include <cmath>

#include "imgui_internal.h"

namespace korvane::testing {

namespace {

using Colour = std::array<float, 4>; // red, green, blue, alpha in 0..255

// Low byte first, as IM_COL32 packs a colour: 0x80FF0000 gives blue 255 and alpha 128.
Colour unpack(ImU32 c) {
    return {static_cast<float>(c & 0xFF), static_cast<float>(c >> 8 & 0xFF), static_cast<float>(c >> 16 & 0xFF),
            static_cast<float>(c >> 24 & 0xFF)};
}

// Twice the signed area of a, b and p: zero when p lies on the line through a and b, with the sign
// telling the side.
float edge(ImVec2 a, ImVec2 b, ImVec2 p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }

// Whether the edge a->b of a triangle wound so that inside is positive is a top or left edge: a point on
// an edge shared by two triangles then belongs to exactly one of them, as a rasteriser decides.
bool top_left(ImVec2 a, ImVec2 b) { return (a.y == b.y && b.x < a.x) || b.y > a.y; }

// The barycentric weights of p in the triangle, or false when p is not inside it.
bool weights(ImVec2 a, ImVec2 b, ImVec2 c, ImVec2 p, std::array<float, 3> &w) {
    // Example: a (0,0), b (2,0) and c (0,2) give area 4, and p (0.5,0.5) gives 2, 1 and 1, so the
    // weights are 0.5, 0.25 and 0.25; a degenerate triangle covers nothing.
    float area = edge(a, b, c);
    if (area == 0.0f) return false;
    // Swapping b and c flips the winding, so the area and the weights of inside points come out
    // positive.
    if (area < 0.0f) {
        std::swap(b, c);
        area = -area;
    }
    const float wa = edge(b, c, p);
    const float wb = edge(c, a, p);
    const float wc = edge(a, b, p);
    const auto inside = [](float v, ImVec2 from, ImVec2 to) { return v > 0.0f || (v == 0.0f && top_left(from, to)); };
    if (!inside(wa, b, c) || !inside(wb, c, a) || !inside(wc, a, b)) return false;
    w = {wa / area, wb / area, wc / area};
    return true;
}

} // namespace

ImU32 screen_colour(ImVec2 point, ImU32 clear) {
    const ImDrawData *data = ImGui::GetDrawData();
    Colour out = unpack(clear);
    if (data == nullptr) return clear;
    const ImVec2 white = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList *list = data->CmdLists[l];
        for (const ImDrawCmd &cmd : list->CmdBuffer) {
            if (cmd.UserCallback != nullptr) continue;
            // Half-open clip test: a point on the right or bottom edge is outside.
            if (point.x < cmd.ClipRect.x || point.y < cmd.ClipRect.y || point.x >= cmd.ClipRect.z ||
                point.y >= cmd.ClipRect.w)
                continue;
            // Three indices per triangle; a trailing incomplete group is skipped.
            for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                const ImDrawVert *v[3];
                bool textured = false;
                for (unsigned k = 0; k < 3; ++k) {
                    v[k] = &list->VtxBuffer[static_cast<int>(cmd.VtxOffset +
                                                             list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i + k)])];
                    // Any vertex away from the atlas's white pixel means the triangle samples the
                    // texture, so its colour cannot be known from the vertices alone.
                    textured = textured || v[k]->uv.x != white.x || v[k]->uv.y != white.y;
                }
                std::array<float, 3> w{};
                if (textured || !weights(v[0]->pos, v[1]->pos, v[2]->pos, point, w)) continue;
                Colour src{};
                for (unsigned k = 0; k < 3; ++k) {
                    const Colour c = unpack(v[k]->col);
                    for (std::size_t ch = 0; ch < 4; ++ch)
                        src[ch] += w[k] * c[ch];
                }
                const float alpha = src[3] / 255.0f;
                for (std::size_t ch = 0; ch < 3; ++ch)
                    out[ch] = std::round(src[ch] * alpha + out[ch] * (1.0f - alpha));
            }
        }
    }
    // When draw data exists, the result is opaque whatever the clear colour's alpha.
    return IM_COL32(static_cast<int>(out[0]), static_cast<int>(out[1]), static_cast<int>(out[2]), 255);
}

bool drew_glyph(const ImFont *font, ImWchar c) {
    const ImDrawData *data = ImGui::GetDrawData();
    // No fallback: a character missing from the font counts as not drawn instead of matching the
    // fallback glyph.
    const ImFontGlyph *glyph = font->FindGlyphNoFallback(c);
    if (data == nullptr || glyph == nullptr) return false;
    for (int l = 0; l < data->CmdListsCount; ++l)
        for (const ImDrawVert &v : data->CmdLists[l]->VtxBuffer)
            if (v.uv.x == glyph->U0 && v.uv.y == glyph->V0) return true;
    return false;
}

} // namespace korvane::testing
