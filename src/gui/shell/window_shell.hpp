#pragma once
// The native window: GLFW with an OpenGL 3 renderer under ImGui. The only code that includes either.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <tl/expected.hpp>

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
    // The pixels of the frame drawn last without presenting, RGBA rows from top to bottom.
    std::vector<std::uint8_t> read_pixels(int &width, int &height) const;

    void request_close();

  private:
    struct Impl;
    explicit WindowShell(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The program: does what the command line asks (help, version, the data folder), then opens the window,
// builds the record, runs until closed and saves on the way out. Returns the process status.
int run_panel(const CommandLine &command);

} // namespace korvane
