#pragma once
// The waterfall's texture as the view sees it: made and filled whole, one row replaced, and the id a draw
// list draws it with. The window shell implements it with OpenGL; headless tests put a recorder in its place.

#include <cstdint>
#include <span>

#include "imgui.h"

namespace korvane {

class WaterfallTexture {
  public:
    virtual ~WaterfallTexture() = default;
    // Makes the texture width x height texels (if it is not already) and fills it with these RGBA texels
    // (ImU32, as ImGui packs colours), top row first.
    virtual void fill(int width, int height, std::span<const ImU32> texels) = 0;
    // Replaces one row of the texture with `width` texels.
    virtual void update_row(int row, std::span<const ImU32> texels) = 0;
    // What the view draws it with; null before the first fill.
    virtual ImTextureID id() const = 0;
};

// The texture the waterfall draws into from now on (null: none, as in most headless frames, where the
// waterfall is drawn empty). Whoever installs one keeps it alive until it installs another or null.
void use_waterfall_texture(WaterfallTexture *texture);
WaterfallTexture *waterfall_texture();

} // namespace korvane
