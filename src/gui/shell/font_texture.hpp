#pragma once
// The font atlas as an OpenGL texture of one byte a texel (the glyphs' coverage), read as white with that
// coverage as alpha: a quarter of the memory of ImGui's own upload, four bytes a texel.

#include "imgui.h"

namespace korvane {

class FontTexture {
  public:
    FontTexture() = default;
    ~FontTexture();
    FontTexture(const FontTexture &) = delete;
    FontTexture &operator=(const FontTexture &) = delete;

    // Uploads the atlas (built) in place of the texture uploaded before, and gives it to the atlas. Needs the
    // OpenGL context current. False when the driver cannot swizzle a texture's channels (OpenGL 3.3).
    bool upload(ImFontAtlas &atlas);
    // Deletes the texture while the context is current.
    void release();

  private:
    unsigned texture_ = 0;
};

} // namespace korvane
