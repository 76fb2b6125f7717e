#pragma once
// The drawn panel kept in an offscreen framebuffer: each frame redraws only the pixels its draw data
// changed, and the window is filled from the buffer, so nothing depends on what the window system leaves
// in the window's back buffer after a swap.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "gui/view/frame_damage.hpp"
#include "imgui.h"

struct GLFWwindow;

namespace korvane {

class PanelBuffer {
  public:
    // Needs the window's OpenGL context current. Null, with the reason in why, when the driver offers no
    // framebuffer objects or no upper-left clip origin.
    static std::unique_ptr<PanelBuffer> create(std::string &why);
    ~PanelBuffer();
    PanelBuffer(const PanelBuffer &) = delete;
    PanelBuffer &operator=(const PanelBuffer &) = delete;

    // Brings the buffer up to date with the frame, cleared to the background where redrawn. False when no
    // pixel changed; also false, with the reason in why, when the buffer could not be made that size.
    bool draw(ImDrawData &frame, const ImVec4 &background, std::string &why);
    // Shows in the window what it does not show yet, copying only that when the driver can
    // (GLX_MESA_copy_sub_buffer), else the whole buffer followed by a swap.
    void show(GLFWwindow *window);
    // The window system may have lost the window's contents: the next show copies everything.
    void note_exposed() { unshown_all_ = true; }
    // The texture's pixels changed (its rows v0..v1, in texture coordinates): wherever the next frame draws
    // them is redrawn.
    void note_texture_changed(ImTextureID texture, float v0 = 0.0f, float v1 = 1.0f);
    // The next frame is redrawn whole (the font atlas was rebuilt).
    void redraw_all() { damage_.reset(); }
    // The buffer's pixels, RGBA rows from the top.
    void read(std::vector<std::uint8_t> &pixels, int &width, int &height) const;
    // What the last draw redrew.
    const Damage &last_damage() const { return last_; }

  private:
    struct Gl;
    PanelBuffer(std::unique_ptr<Gl> gl);
    bool fit(int width, int height);
    void release();
    // Copies these pixels of the buffer into the same place of the window's back buffer.
    void copy_to_window(const PixelRect &r) const;

    std::unique_ptr<Gl> gl_;
    unsigned framebuffer_ = 0;
    unsigned colour_ = 0;
    int width_ = 0;
    int height_ = 0;
    FrameDamage damage_;
    Damage last_;
    std::vector<TextureChange> changed_textures_;
    // Per list. A deque grows without copying its elements (ImVector has no move).
    std::deque<ImVector<ImDrawCmd>> clipped_;
    // What the window does not show yet: all of the buffer, or these rectangles.
    bool unshown_all_ = true;
    std::vector<PixelRect> unshown_;
    int shown_width_ = 0;
    int shown_height_ = 0;
};

} // namespace korvane
