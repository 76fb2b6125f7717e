#pragma once
// What changed on screen between two frames, found by comparing their draw data: a few rectangles to
// redraw, or the whole window. No window or OpenGL code, so a table of frames tests it headless.

#include <cstddef>
#include <string>
#include <vector>

#include "imgui.h"

namespace korvane {

// Whole pixels from the top left; the right and bottom edges are outside.
struct PixelRect {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;

    bool empty() const { return x1 <= x0 || y1 <= y0; }
    long long area() const { return empty() ? 0 : static_cast<long long>(x1 - x0) * (y1 - y0); }
    bool operator==(const PixelRect &) const = default;
};

PixelRect intersect(const PixelRect &a, const PixelRect &b);

// The pixels a command may touch: its clip rectangle rounded exactly as the OpenGL renderer rounds it for
// its scissor (truncated origin and size), in a framebuffer of the given height.
PixelRect scissor_of(const ImVec4 &clip_rect, int framebuffer_height);

// Texels of a texture replaced in place: the rows between v0 and v1 (texture coordinates), all by default.
struct TextureChange {
    TextureChange(ImTextureID changed, float first = 0.0f, float last = 1.0f) : texture(changed), v0(first), v1(last) {}
    ImTextureID texture;
    float v0;
    float v1;
};

struct Damage {
    bool full = false;            // redraw the whole window
    std::vector<PixelRect> rects; // otherwise these, disjoint; none when nothing changed
};

// Remembers what the last frame drew and compares each new frame with it.
class FrameDamage {
  public:
    // Few rectangles: each costs the renderer another pass over the commands it meets.
    static constexpr std::size_t max_rects = 4;
    // Rectangles closer than this are drawn as one.
    static constexpr int merge_gap = 16;

    // What this frame must redraw, given the texels changed since the last frame: wherever a triangle
    // samples them, and, for a picture drawn upright (texture rows along the screen's rows, as ImGui draws
    // an image), only the screen rows that show the changed ones. The frame is remembered for the next call.
    Damage update(const ImDrawData &frame, const std::vector<TextureChange> &changed_textures = {});
    // The next frame is redrawn whole: a new framebuffer, a rebuilt font atlas.
    void reset() { valid_ = false; }

    struct Command {
        ImVec4 clip_rect;
        ImTextureID texture;
        unsigned vertex_offset;
        unsigned index_offset;
        unsigned count;
    };
    struct List {
        std::string owner;
        std::vector<ImDrawVert> vertices;
        std::vector<ImDrawIdx> indices;
        std::vector<Command> commands;
    };

  private:
    std::vector<List> previous_;
    std::vector<List> spare_; // the frame before, once compared; its buffers take the next frame
    ImVec2 size_{0, 0};
    bool valid_ = false;
};

// How a framebuffer's rows are addressed by the renderer's scissor: OpenGL's own way, from the bottom, or
// from the top, for a buffer drawn top row first (as a window's memory is laid out).
enum class RowOrder { FromBottom, FromTop };

// The commands of one draw list clipped to the damage: each command once for every rectangle its scissor
// meets, narrowed to the run of its triangles that may touch the rectangle (the others would only be cut
// away), with its clip rectangle replaced by the pixels they share, in whole numbers so the renderer's
// rounding leaves them exact, in their order. A command that meets no rectangle is left out; a callback is
// kept, followed by after_callback when given (a renderer resets its state in a callback).
void clip_commands(const ImDrawList &list, const std::vector<PixelRect> &rects, int framebuffer_height, RowOrder rows,
                   ImVector<ImDrawCmd> &out, const ImDrawCmd *after_callback = nullptr);

} // namespace korvane
