#include "gui/shell/panel_buffer.hpp"

#include <algorithm>
#include <utility>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GL/glx.h>
#include <GLFW/glfw3.h>

#include "imgui_impl_opengl3.h"

namespace korvane {

// Entry points beyond OpenGL 1.1, which the system's gl.h does not declare: framebuffer objects (3.0),
// the clip origin (4.5) and the renderer's projection uniform.
struct PanelBuffer::Gl {
    PFNGLGENFRAMEBUFFERSPROC gen_framebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC delete_framebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bind_framebuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC check_framebuffer_status = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC framebuffer_texture_2d = nullptr;
    PFNGLBLITFRAMEBUFFERPROC blit_framebuffer = nullptr;
    PFNGLCLIPCONTROLPROC clip_control = nullptr;
    PFNGLGETUNIFORMLOCATIONPROC get_uniform_location = nullptr;
    PFNGLUNIFORMMATRIX4FVPROC uniform_matrix_4fv = nullptr;
    // Copies part of the back buffer into the window, so a small change is shown without sending the
    // whole window to the X server. Optional.
    PFNGLXCOPYSUBBUFFERMESAPROC copy_sub_buffer = nullptr;

    bool load() {
        const auto get = [](auto &entry, const char *name) {
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(glfwGetProcAddress(name));
            return entry != nullptr;
        };
        return get(gen_framebuffers, "glGenFramebuffers") && get(delete_framebuffers, "glDeleteFramebuffers") &&
               get(bind_framebuffer, "glBindFramebuffer") &&
               get(check_framebuffer_status, "glCheckFramebufferStatus") &&
               get(framebuffer_texture_2d, "glFramebufferTexture2D") && get(blit_framebuffer, "glBlitFramebuffer") &&
               get(clip_control, "glClipControl") && get(get_uniform_location, "glGetUniformLocation") &&
               get(uniform_matrix_4fv, "glUniformMatrix4fv");
    }
    void load_optional() {
        if (glfwExtensionSupported("GLX_MESA_copy_sub_buffer") == GLFW_TRUE)
            copy_sub_buffer = reinterpret_cast<PFNGLXCOPYSUBBUFFERMESAPROC>(glfwGetProcAddress("glXCopySubBufferMESA"));
    }
};

namespace {

// The projection the renderer sets for a window, applied again after it set its own for the clip origin.
struct Projection {
    PFNGLGETUNIFORMLOCATIONPROC get_uniform_location = nullptr;
    PFNGLUNIFORMMATRIX4FVPROC uniform_matrix_4fv = nullptr;
    float matrix[4][4]{};
};

// Drawn with the renderer's program bound.
void window_projection(const ImDrawList *, const ImDrawCmd *command) {
    const auto *projection = static_cast<const Projection *>(command->UserCallbackData);
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    projection->uniform_matrix_4fv(projection->get_uniform_location(static_cast<GLuint>(program), "ProjMtx"), 1,
                                   GL_FALSE, &projection->matrix[0][0]);
}

} // namespace

PanelBuffer::PanelBuffer(std::unique_ptr<Gl> gl) : gl_(std::move(gl)) {}

std::unique_ptr<PanelBuffer> PanelBuffer::create(std::string &why) {
    auto gl = std::make_unique<Gl>();
    GLint major = 0;
    GLint minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    const bool clip_origin = major > 4 || (major == 4 && minor >= 5) || glfwExtensionSupported("GL_ARB_clip_control");
    if (!gl->load() || !clip_origin) {
        why = "pas d'objets framebuffer ni d'origine de découpage (OpenGL 4.5 ou ARB_clip_control)";
        return nullptr;
    }
    gl->load_optional();
    return std::unique_ptr<PanelBuffer>(new PanelBuffer(std::move(gl)));
}

PanelBuffer::~PanelBuffer() { release(); }

void PanelBuffer::release() {
    if (framebuffer_ != 0) gl_->delete_framebuffers(1, &framebuffer_);
    if (colour_ != 0) glDeleteTextures(1, &colour_);
    framebuffer_ = colour_ = 0;
    width_ = height_ = 0;
}

bool PanelBuffer::fit(int width, int height) {
    if (framebuffer_ != 0 && width == width_ && height == height_) return true;
    release();
    // Laid out as the window's own pixels, blue first: an unsized format takes the layout of the pixels
    // given (a sized GL_RGBA8 would be red first), and the driver then copies the buffer into the window
    // byte for byte instead of drawing it there (a tenth of the time, and no shader to compile at start).
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGenTextures(1, &colour_);
    glBindTexture(GL_TEXTURE_2D, colour_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    gl_->gen_framebuffers(1, &framebuffer_);
    gl_->bind_framebuffer(GL_FRAMEBUFFER, framebuffer_);
    gl_->framebuffer_texture_2d(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
    const bool complete = gl_->check_framebuffer_status(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl_->bind_framebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        release();
        return false;
    }
    width_ = width;
    height_ = height;
    damage_.reset();
    return true;
}

void PanelBuffer::note_texture_changed(ImTextureID texture, float v0, float v1) {
    changed_textures_.emplace_back(texture, v0, v1);
}

bool PanelBuffer::draw(ImDrawData &frame, const ImVec4 &background, std::string &why) {
    const int width = static_cast<int>(frame.DisplaySize.x * frame.FramebufferScale.x);
    const int height = static_cast<int>(frame.DisplaySize.y * frame.FramebufferScale.y);
    last_ = Damage{};
    if (width <= 0 || height <= 0) { // minimised: nothing to draw, everything once it shows again
        damage_.reset();
        changed_textures_.clear();
        return false;
    }
    if (!fit(width, height)) {
        why = "tampon hors écran de " + std::to_string(width) + " × " + std::to_string(height) + " refusé";
        return false;
    }
    last_ = damage_.update(frame, changed_textures_);
    changed_textures_.clear();
    if (!last_.full && last_.rects.empty()) return false;
    if (last_.full) unshown_all_ = true;
    if (!unshown_all_) {
        unshown_.insert(unshown_.end(), last_.rects.begin(), last_.rects.end());
        // Frames drawn and not shown pile up only when the caller does not show them: then all at once.
        if (unshown_.size() > 4 * FrameDamage::max_rects) unshown_all_ = true;
    }
    const std::vector<PixelRect> whole{{0, 0, width, height}};
    const std::vector<PixelRect> &rects = last_.full ? whole : last_.rects;

    // The window's memory holds its top row first. Drawn the same way (the upper-left clip origin, with
    // the renderer's projection for a window set again after it adapted its own to that origin), with the
    // same edge rule and scissors, the buffer gets the very pixels drawing into the window gives, and is
    // copied into it without being turned over.
    Projection projection{gl_->get_uniform_location, gl_->uniform_matrix_4fv, {}};
    {
        const float L = frame.DisplayPos.x;
        const float R = frame.DisplayPos.x + frame.DisplaySize.x;
        const float T = frame.DisplayPos.y;
        const float B = frame.DisplayPos.y + frame.DisplaySize.y;
        const float ortho[4][4] = {
            {2.0f / (R - L), 0.0f, 0.0f, 0.0f},
            {0.0f, 2.0f / (T - B), 0.0f, 0.0f},
            {0.0f, 0.0f, -1.0f, 0.0f},
            {(R + L) / (L - R), (T + B) / (B - T), 0.0f, 1.0f},
        };
        std::copy(&ortho[0][0], &ortho[0][0] + 16, &projection.matrix[0][0]);
    }
    ImDrawCmd set_projection;
    set_projection.UserCallback = window_projection;
    set_projection.UserCallbackData = &projection;

    gl_->bind_framebuffer(GL_FRAMEBUFFER, framebuffer_);
    gl_->clip_control(GL_UPPER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    glViewport(0, 0, width, height);
    // Each rectangle is cleared to what lies under every primitive, then every command that meets it is
    // drawn again clipped to it; the rectangles are disjoint, so no pixel is blended twice.
    glClearColor(background.x, background.y, background.z, 1.0f);
    glEnable(GL_SCISSOR_TEST);
    for (const auto &r : rects) {
        glScissor(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    // The lists lend their commands for the clipped ones while the renderer draws, and get them back.
    clipped_.resize(static_cast<std::size_t>(frame.CmdListsCount));
    for (int n = 0; n < frame.CmdListsCount; ++n) {
        auto &commands = clipped_[static_cast<std::size_t>(n)];
        clip_commands(*frame.CmdLists[n], rects, height, RowOrder::FromTop, commands, &set_projection);
        if (n == 0) commands.push_front(set_projection);
        frame.CmdLists[n]->CmdBuffer.swap(commands);
    }
    ImGui_ImplOpenGL3_RenderDrawData(&frame);
    for (int n = 0; n < frame.CmdListsCount; ++n)
        frame.CmdLists[n]->CmdBuffer.swap(clipped_[static_cast<std::size_t>(n)]);
    gl_->clip_control(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    gl_->bind_framebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

void PanelBuffer::show(GLFWwindow *window) {
    if (framebuffer_ == 0) return;
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    // Drawn before the window changed size: the next frame, at the new size, shows it.
    if (width != width_ || height != height_) return;
    if (width != shown_width_ || height != shown_height_) {
        // A software driver learns the window's new size at a swap (a partial copy is none): until then its
        // back buffer keeps the old size. Swapped once first, the back buffer fits the window.
        if (shown_width_ != 0) glfwSwapBuffers(window);
        shown_width_ = width;
        shown_height_ = height;
        unshown_all_ = true;
    }
    if (unshown_all_ || gl_->copy_sub_buffer == nullptr) {
        copy_to_window(PixelRect{0, 0, width_, height_});
        glfwSwapBuffers(window);
    } else {
        for (const auto &r : unshown_)
            copy_to_window(r);
        for (const auto &r : unshown_)
            gl_->copy_sub_buffer(glXGetCurrentDisplay(), glXGetCurrentDrawable(), r.x0, height_ - r.y1, r.x1 - r.x0,
                                 r.y1 - r.y0);
    }
    unshown_all_ = false;
    unshown_.clear();
}

void PanelBuffer::copy_to_window(const PixelRect &r) const {
    gl_->bind_framebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    gl_->bind_framebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The buffer's rows count from the top, the window's from the bottom.
    gl_->blit_framebuffer(r.x0, r.y0, r.x1, r.y1, r.x0, height_ - r.y0, r.x1, height_ - r.y1, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
    gl_->bind_framebuffer(GL_FRAMEBUFFER, 0);
}

void PanelBuffer::read(std::vector<std::uint8_t> &pixels, int &width, int &height) const {
    width = width_;
    height = height_;
    pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    if (framebuffer_ == 0) return;
    gl_->bind_framebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    gl_->bind_framebuffer(GL_READ_FRAMEBUFFER, 0);
}

} // namespace korvane
