/*
 * Uploads the ImGui font atlas as a one-channel GL texture and stores its name in the atlas. A
 * swizzle makes sampling return white with the atlas value as alpha, so the upload needs GL 3.3 or
 * the swizzle extension. Without either, it returns false and keeps any earlier texture. The 2D
 * binding in place before the upload is restored afterwards.
 */
#include "gui/shell/font_texture.hpp"

#include <cstdint>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>

namespace korvane {

FontTexture::~FontTexture() { release(); }

void FontTexture::release() {
    if (texture_ != 0) glDeleteTextures(1, &texture_);
    texture_ = 0;
}

bool FontTexture::upload(ImFontAtlas &atlas) {
    GLint major = 0;
    GLint minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    const bool swizzle = major > 3 || (major == 3 && minor >= 3) || glfwExtensionSupported("GL_ARB_texture_swizzle");
    if (!swizzle) return false;
    unsigned char *pixels = nullptr;
    int width = 0;
    int height = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
    // The old texture is deleted only after the support check has passed.
    release();
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Each texel reads as (1, 1, 1, r): the colour comes from the vertices, and only the alpha
    // comes from the atlas.
    const GLint white_with_alpha[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white_with_alpha);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Atlas rows are width bytes with no padding. With the default alignment of 4, a width of 5
    // would be read as rows of 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
    // Restores GL's default unpack alignment of 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture_)));
    return true;
}

} // namespace korvane
