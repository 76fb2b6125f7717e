#pragma once
// The waterfall's texture in OpenGL: made and filled whole with glTexImage2D, one row replaced in place
// with glTexSubImage2D. Every change is reported, so a frame drawing only what changed redraws the
// waterfall too.

#include <functional>

#include "gui/view/waterfall_texture.hpp"

namespace korvane {

class GlWaterfallTexture final : public WaterfallTexture {
  public:
    // `changed` hears of every change of the texture's pixels, with the rows that changed (texture
    // coordinates v0..v1). Needs the OpenGL context current whenever a method is called, the destructor
    // included.
    using Changed = std::function<void(ImTextureID, float v0, float v1)>;
    explicit GlWaterfallTexture(Changed changed) : changed_(std::move(changed)) {}
    ~GlWaterfallTexture() override;
    GlWaterfallTexture(const GlWaterfallTexture &) = delete;
    GlWaterfallTexture &operator=(const GlWaterfallTexture &) = delete;

    void fill(int width, int height, std::span<const ImU32> texels) override;
    void update_row(int row, std::span<const ImU32> texels) override;
    ImTextureID id() const override;

  private:
    Changed changed_;
    unsigned texture_ = 0;
    int width_ = 0;
    int height_ = 0;
};

} // namespace korvane
