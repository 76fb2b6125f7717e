#pragma once
// The native window: GLFW with an OpenGL 3 renderer under ImGui. The only code that includes either.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "app/utc_time.hpp"
#include "comm/redraw.hpp"

namespace korvane {
struct AppState;
struct CommandLine;

struct ShellOptions {
    int width = 1200;
    int height = 800;
    int min_width = 950;
    int min_height = 600;
    bool visible = true;
    // Redraw the whole window every frame, straight into its back buffer, instead of only what changed
    // into an offscreen buffer copied to the window: for comparison, and for drivers where the copy costs
    // more than it saves.
    bool full_frames = false;
};

class WindowShell {
  public:
    // Opens the window and its OpenGL context and builds ImGui with the panel's fonts; the error text is
    // the window system's own.
    static tl::expected<std::unique_ptr<WindowShell>, std::string> open(const ShellOptions &options);
    ~WindowShell();
    WindowShell(const WindowShell &) = delete;
    WindowShell &operator=(const WindowShell &) = delete;

    // Thread-safe: wakes the event wait for a redraw now or after a delay.
    std::shared_ptr<Redraw> redraw_handle() const;

    // Runs the event loop until the window closes or close_requested is set, drawing only when
    // something happened. Calls on_close once at the end.
    void run(AppState &state, void (*on_close)(AppState &));

    // Draws one frame of the panel (and whatever the overlay adds above it) and, unless told otherwise,
    // presents it.
    void draw_frame(AppState &state, bool present = true, void (*overlay)() = nullptr);
    // Shows what was drawn without presenting.
    void present();
    // The pixels of the frame drawn last, RGBA rows from top to bottom (with full frames, only until the
    // frame is presented).
    std::vector<std::uint8_t> read_pixels(int &width, int &height) const;

    // Scripted input for tests and tools: called in every frame of draw_frame after the window's own input
    // is taken and before the panel is built, so it may set ImGui's pointer, keys, text and time step.
    void set_input_script(std::function<void()> script);
    // Sets the window's size in screen pixels; the next frame is drawn at it.
    void resize(int width, int height);
    // Frames from now on show this UTC time instead of the system clock's.
    void pin_clock(UtcTime now);

    void request_close();

  private:
    struct Impl;
    explicit WindowShell(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// KORVANE_FULL_FRAMES=1 in the environment asks for full frames.
bool full_frames_asked();

// The program: does what the command line asks (help, version, the data folder), then opens the window,
// builds the record, runs until closed and saves on the way out. Returns the process status.
int run_panel(const CommandLine &command);

} // namespace korvane
