#include "gui/shell/window_shell.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <malloc.h>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <thread>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include "app/app_state.hpp"
#include "app/command_line.hpp"
#include "app/settings_catalogue.hpp"
#include "gui/shell/font_texture.hpp"
#include "gui/shell/gl_waterfall_texture.hpp"
#include "gui/shell/panel_buffer.hpp"
#include "gui/view/fonts.hpp"
#include "gui/view/frame_cycle.hpp"
#include "gui/view/frame_plan.hpp"
#include "imgui.h"
#include "imgui_impl_glfw.h"
#include "imgui_impl_opengl3.h"
#include "wiring/remote_wiring.hpp"
#include "wiring/shutdown.hpp"
#include "wiring/startup.hpp"

namespace korvane {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::mutex glfw_error_mutex;
std::string glfw_last_error;

void on_glfw_error(int, const char *description) {
    std::lock_guard lock(glfw_error_mutex);
    glfw_last_error = description != nullptr ? description : "erreur inconnue";
}

std::string last_glfw_error() {
    std::lock_guard lock(glfw_error_mutex);
    return glfw_last_error.empty() ? std::string("erreur inconnue") : glfw_last_error;
}

// Wakes the event wait from any thread. A delayed request keeps the earliest deadline.
class ShellRedraw final : public Redraw {
  public:
    void request() override {
        pending_.store(true);
        glfwPostEmptyEvent();
    }
    void request_after(std::chrono::milliseconds delay) override {
        const auto when = (SteadyClock::now() + delay).time_since_epoch().count();
        auto current = deadline_.load();
        while (current == 0 || when < current) {
            // Only an earlier deadline needs the wait cut short; panels repeat theirs every frame.
            if (deadline_.compare_exchange_weak(current, when)) {
                glfwPostEmptyEvent();
                return;
            }
        }
    }
    // Seconds until the earliest delayed request, or a negative value when there is none.
    double seconds_to_deadline() const {
        const auto d = deadline_.load();
        if (d == 0) return -1.0;
        const auto left = SteadyClock::time_point(SteadyClock::duration(d)) - SteadyClock::now();
        return std::max(0.0, std::chrono::duration<double>(left).count());
    }
    // Clears a deadline that has passed; true when one did.
    bool take_due() {
        auto d = deadline_.load();
        if (d == 0 || SteadyClock::now().time_since_epoch().count() < d) return false;
        return deadline_.compare_exchange_strong(d, 0);
    }
    void reports_waiting() override {
        // One wake for a burst: the worker may deliver several reports before the UI thread runs.
        if (!reports_.exchange(true)) glfwPostEmptyEvent();
    }
    bool take_pending() { return pending_.exchange(false); }
    bool take_reports() { return reports_.exchange(false); }

  private:
    std::atomic<bool> pending_{false};
    std::atomic<bool> reports_{false};
    std::atomic<SteadyClock::rep> deadline_{0};
};

// Set by the window's input and window-system callbacks; the event loop takes it after each wait.
std::atomic<bool> input_seen{false};
// Set when the window system asks for the window's contents again (it may have lost them).
std::atomic<bool> window_exposed{false};

void note_input() { input_seen.store(true); }
void on_cursor_pos(GLFWwindow *, double, double) { note_input(); }
void on_mouse_button(GLFWwindow *, int, int, int) { note_input(); }
void on_scroll(GLFWwindow *, double, double) { note_input(); }
void on_key(GLFWwindow *, int key, int, int action, int) {
    // ImGui's backend keeps only whether a key is down: a tap whose press and release arrive in one event
    // poll would never reach the frame as a press.
    if (key == GLFW_KEY_SPACE) deliver_space_bar(action == GLFW_RELEASE ? KeyEdge::Release : KeyEdge::Press);
    note_input();
}
void on_char(GLFWwindow *, unsigned int) { note_input(); }
void on_focus(GLFWwindow *, int) { note_input(); }
void on_cursor_enter(GLFWwindow *, int) { note_input(); }
void on_window_changed(GLFWwindow *, int, int) { note_input(); }
void on_refresh(GLFWwindow *) {
    window_exposed.store(true);
    note_input();
}

// Installed before ImGui's own callbacks, which call these after theirs.
void watch_input(GLFWwindow *window) {
    glfwSetCursorPosCallback(window, on_cursor_pos);
    glfwSetMouseButtonCallback(window, on_mouse_button);
    glfwSetScrollCallback(window, on_scroll);
    glfwSetKeyCallback(window, on_key);
    glfwSetCharCallback(window, on_char);
    glfwSetWindowFocusCallback(window, on_focus);
    glfwSetCursorEnterCallback(window, on_cursor_enter);
    glfwSetWindowSizeCallback(window, on_window_changed);
    glfwSetFramebufferSizeCallback(window, on_window_changed);
    glfwSetWindowRefreshCallback(window, on_refresh);
}

} // namespace

struct WindowShell::Impl {
    GLFWwindow *window = nullptr;
    std::shared_ptr<ShellRedraw> redraw = std::make_shared<ShellRedraw>();
    std::atomic<bool> close_requested{false};
    bool imgui_ready = false;
    // Replaces the renderer's own upload of the atlas, unless the driver cannot.
    std::optional<FontTexture> fonts{std::in_place};
    // Holds the drawn panel unless full frames were asked for or the driver cannot.
    std::unique_ptr<PanelBuffer> buffer;
    std::unique_ptr<GlWaterfallTexture> waterfall;
    std::function<void()> input_script;
    std::optional<UtcTime> pinned_clock;
    // Start-up or an atlas rebuild left freed memory in the heap.
    bool scratch_left = true;

    // A texture the panel draws had its pixels (its rows v0..v1) replaced in place: where they are drawn is
    // redrawn.
    void note_texture_changed(ImTextureID texture, float v0, float v1) {
        if (buffer) buffer->note_texture_changed(texture, v0, v1);
    }
    void drop_buffer(const std::string &why) {
        std::fprintf(stderr, "korvane: %s ; la fenêtre est redessinée entière à chaque image\n", why.c_str());
        buffer.reset();
    }
};

WindowShell::WindowShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

tl::expected<std::unique_ptr<WindowShell>, std::string> WindowShell::open(const ShellOptions &options) {
    glfwSetErrorCallback(on_glfw_error);
    if (glfwInit() == GLFW_FALSE) return tl::unexpected(last_glfw_error());
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_VISIBLE, options.visible ? GLFW_TRUE : GLFW_FALSE);
    // The desktop entry's StartupWMClass: docks and task bars match the window to the menu entry's icon.
    glfwWindowHintString(GLFW_X11_CLASS_NAME, "korvane");
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "korvane");
    auto impl = std::make_unique<Impl>();
    impl->window = glfwCreateWindow(options.width, options.height, std::string(window_title).c_str(), nullptr, nullptr);
    if (impl->window == nullptr) {
        auto error = last_glfw_error();
        glfwTerminate();
        return tl::unexpected(error);
    }
    glfwSetWindowSizeLimits(impl->window, options.min_width, options.min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
    glfwMakeContextCurrent(impl->window);
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr; // nothing of the window is kept between runs
    load_fonts(io);
    watch_input(impl->window);
    ImGui_ImplGlfw_InitForOpenGL(impl->window, true);
    if (!ImGui_ImplOpenGL3_Init("#version 130")) {
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
        glfwDestroyWindow(impl->window);
        glfwTerminate();
        return tl::unexpected(std::string("contexte OpenGL 3 indisponible"));
    }
    // Now rather than at the first frame, so the atlas can be replaced before any frame.
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    impl->imgui_ready = true;
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    if (!impl->fonts->upload(*io.Fonts)) {
        impl->fonts.reset();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    if (!options.full_frames) {
        std::string why;
        impl->buffer = PanelBuffer::create(why);
        if (!impl->buffer) impl->drop_buffer(why);
    }
    Impl *owner = impl.get();
    impl->waterfall = std::make_unique<GlWaterfallTexture>(
        [owner](ImTextureID texture, float v0, float v1) { owner->note_texture_changed(texture, v0, v1); });
    use_waterfall_texture(impl->waterfall.get());
    return std::unique_ptr<WindowShell>(new WindowShell(std::move(impl)));
}

WindowShell::~WindowShell() {
    use_waterfall_texture(nullptr);
    impl_->waterfall.reset(); // these while their context is current
    impl_->buffer.reset();
    impl_->fonts.reset();
    if (impl_->imgui_ready) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
    }
    if (impl_->window != nullptr) glfwDestroyWindow(impl_->window);
    glfwTerminate();
}

std::shared_ptr<Redraw> WindowShell::redraw_handle() const { return impl_->redraw; }

void WindowShell::request_close() {
    impl_->close_requested.store(true);
    glfwPostEmptyEvent();
}

void WindowShell::set_input_script(std::function<void()> script) { impl_->input_script = std::move(script); }

void WindowShell::resize(int width, int height) { glfwSetWindowSize(impl_->window, width, height); }

void WindowShell::pin_clock(UtcTime now) { impl_->pinned_clock = now; }

void WindowShell::draw_frame(AppState &state, bool present, void (*overlay)()) {
    Impl &impl = *impl_;
    // Characters the user's text brought since the last frame join the atlas before this one is drawn.
    if (want_glyphs(state)) {
        load_fonts(ImGui::GetIO());
        impl.scratch_left = true;
        if (impl.fonts) {
            impl.fonts->upload(*ImGui::GetIO().Fonts);
        } else {
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
        }
        if (impl.buffer) impl.buffer->redraw_all(); // every glyph may have moved in the atlas
    }
    ImGui_ImplOpenGL3_NewFrame();
    // The texture holds the atlas now: its pixels need not stay in memory as well.
    ImGui::GetIO().Fonts->ClearTexData();
    ImGui_ImplGlfw_NewFrame();
    if (impl.input_script) impl.input_script();
    ImGui::NewFrame();
    if (impl.pinned_clock)
        run_frame(state, *impl.pinned_clock);
    else
        run_frame(state);
    if (overlay != nullptr) overlay();
    ImGui::Render();
    if (impl.buffer) {
        if (window_exposed.exchange(false)) impl.buffer->note_exposed();
        std::string why;
        impl.buffer->draw(*ImGui::GetDrawData(), background_colour(), why);
        if (why.empty()) {
            if (present) impl.buffer->show(impl.window);
            return;
        }
        impl.drop_buffer(why);
    }
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(impl.window, &width, &height);
    glViewport(0, 0, width, height);
    const ImVec4 background = background_colour();
    glClearColor(background.x, background.y, background.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (present) glfwSwapBuffers(impl.window);
}

void WindowShell::present() {
    if (impl_->buffer)
        impl_->buffer->show(impl_->window);
    else
        glfwSwapBuffers(impl_->window);
}

std::vector<std::uint8_t> WindowShell::read_pixels(int &width, int &height) const {
    std::vector<std::uint8_t> pixels;
    if (impl_->buffer) {
        impl_->buffer->read(pixels, width, height);
        return pixels;
    }
    glfwGetFramebufferSize(impl_->window, &width, &height);
    pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // OpenGL reads bottom-up.
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height / 2; ++y)
        std::swap_ranges(pixels.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y)),
                         pixels.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y + 1)),
                         pixels.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(height - 1 - y)));
    return pixels;
}

namespace {

// SIGINT and SIGTERM close the panel the way the window's close button does: a thread waits for them
// (blocked everywhere else) and asks the event loop to end, so the exit path runs on the UI thread.
std::atomic<bool> termination_requested{false};

void watch_termination_signals(sigset_t signals) {
    std::thread([signals] {
        int received = 0;
        if (sigwait(&signals, &received) == 0) {
            termination_requested.store(true);
            glfwPostEmptyEvent();
        }
    }).detach();
}

} // namespace

void WindowShell::run(AppState &state, void (*on_close)(AppState &)) {
    ShellRedraw &redraw = *impl_->redraw;
    int frames_left = frames_after_input; // the first frames lay the window out
    auto next_minute = std::chrono::system_clock::now() + until_next_minute(std::chrono::system_clock::now());
    // A focused text field blinks its cursor.
    constexpr auto blink = std::chrono::milliseconds(500);
    auto next_blink = SteadyClock::now() + blink;
    while (!glfwWindowShouldClose(impl_->window) && !impl_->close_requested.load() && !termination_requested.load()) {
        const bool typing = ImGui::GetIO().WantTextInput;
        if (frames_left == 0) {
            double timeout = std::chrono::duration<double>(next_minute - std::chrono::system_clock::now()).count();
            const double deadline = redraw.seconds_to_deadline();
            if (deadline >= 0) timeout = std::min(timeout, deadline);
            if (typing)
                timeout = std::min(timeout, std::chrono::duration<double>(next_blink - SteadyClock::now()).count());
            glfwWaitEventsTimeout(std::max(0.001, timeout)); // GLFW takes only positive time-outs
        } else {
            glfwPollEvents();
        }
        bool blink_due = false;
        if (const auto now = SteadyClock::now(); now >= next_blink) {
            blink_due = typing;
            next_blink = now + blink;
        }
        Wake wake;
        wake.input = input_seen.exchange(false);
        wake.request = redraw.take_pending();
        wake.reports = redraw.take_reports();
        wake.timer = redraw.take_due() || blink_due;
        if (const auto now = std::chrono::system_clock::now(); now >= next_minute) {
            wake.timer = true;
            next_minute = now + until_next_minute(now);
        }
        frames_left = std::max(frames_left, frames_for(state, wake));
        if (frames_left == 0) continue;
        draw_frame(state);
        if (--frames_left == 0 && impl_->scratch_left) {
            // Building the font atlas and compiling the renderer's shaders free megabytes of scratch memory
            // that the allocator would keep: it goes back to the system once the panel rests.
            malloc_trim(0);
            impl_->scratch_left = false;
        }
    }
    if (on_close != nullptr) on_close(state);
}

bool full_frames_asked() {
    const char *value = std::getenv("KORVANE_FULL_FRAMES");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

int run_panel(const CommandLine &command) {
    // Help, version and a data folder that cannot be entered end here, before any window.
    if (const auto status = settle_command_line(command, std::cout, std::cerr)) return *status;

    // Block the signals before any thread starts so they all inherit the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    ShellOptions options;
    options.full_frames = full_frames_asked();
    auto shell = WindowShell::open(options);
    if (!shell) {
        std::fprintf(stderr, "korvane: impossible d'ouvrir la fenêtre : %s\n", shell.error().c_str());
        return 1;
    }
    watch_termination_signals(signals);
    auto state = build_app_state((*shell)->redraw_handle());
    (*shell)->run(*state, [](AppState &s) {
        stop_remote_access(s); // no page commands once the exit begins
        save_all_settings(s);
    });
    return 0;
}

} // namespace korvane
