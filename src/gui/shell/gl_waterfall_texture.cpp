#include "gui/shell/gl_waterfall_texture.hpp"

#include <cstdint>

#include <GL/gl.h>

namespace korvane {

namespace {

// Binds the texture for an upload and puts back what the renderer had bound.
class Bound {
  public:
    explicit Bound(unsigned texture) {
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    ~Bound() { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous_)); }
    Bound(const Bound &) = delete;
    Bound &operator=(const Bound &) = delete;

  private:
    GLint previous_ = 0;
};

} // namespace

GlWaterfallTexture::~GlWaterfallTexture() {
    if (texture_ != 0) glDeleteTextures(1, &texture_);
}

ImTextureID GlWaterfallTexture::id() const {
    return texture_ == 0 ? nullptr : reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture_));
}

void GlWaterfallTexture::fill(int width, int height, std::span<const ImU32> texels) {
    if (width <= 0 || height <= 0 || texels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return;
    if (texture_ == 0) {
        glGenTextures(1, &texture_);
        const Bound bound(texture_);
        // Rows are drawn one texel to one pixel; across, the points are stretched and blended.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    const Bound bound(texture_);
    if (width != width_ || height != height_) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        width_ = width;
        height_ = height;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    }
    changed_(id(), 0.0f, 1.0f);
}

void GlWaterfallTexture::update_row(int row, std::span<const ImU32> texels) {
    if (texture_ == 0 || row < 0 || row >= height_ || texels.size() < static_cast<std::size_t>(width_)) return;
    const Bound bound(texture_);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, width_, 1, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // With the rows either side: a filtered texture may blend a row into its neighbours' pixels.
    const auto rows = static_cast<float>(height_);
    changed_(id(), static_cast<float>(row - 1) / rows, static_cast<float>(row + 2) / rows);
}

} // namespace korvane
