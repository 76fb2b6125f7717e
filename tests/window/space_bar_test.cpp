// The space bar through the real window under Xvfb: key events made by the X server's XTEST extension reach
// the window shell's own key callback, as a keyboard's do, and the frames its event loop draws turn them
// into push-to-talk.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/app_state.hpp"
#include "gui/shell/window_shell.hpp"
#include "support/recording_radio.hpp"
#include "x11_window.hpp"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using testing::frame;
using testing::RecordingRadio;

struct Outcome {
    std::vector<std::string> sent; // the frames the panel sent, in order
    bool transmitting = false;
};

// Opens the panel's window, makes the X server deliver a space-bar press and, a millisecond later, its
// release, then runs the shell's event loop until the panel has queued what the tap must send (bounded). The press and
// release both wait before the loop's first poll, which therefore delivers them together: ImGui's backend alone would
// only ever see the key up. Empty when the window or the XTEST extension is missing.
std::optional<Outcome> tap_space_bar(bool tx_lock) {
    ::Display *display = XOpenDisplay(nullptr);
    if (display == nullptr) return std::nullopt;
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    auto shell = WindowShell::open(ShellOptions{});
    std::optional<Window> window;
    for (int i = 0; shell && i < 200 && !window; ++i) {
        // Focus can only go to a window that is shown.
        XWindowAttributes attributes{};
        window = x11::find_window(display, DefaultRootWindow(display), window_title, getpid());
        if (window && (XGetWindowAttributes(display, *window, &attributes) == 0 || attributes.map_state != IsViewable))
            window.reset();
        if (!window) std::this_thread::sleep_for(10ms);
    }
    if (!window || !XTestQueryExtension(display, &event, &error, &major, &minor)) {
        XCloseDisplay(display);
        return std::nullopt;
    }
    AppState state;
    state.redraw = (*shell)->redraw_handle();
    RecordingRadio radio(state);
    state.tx_lock = tx_lock;

    XSetInputFocus(display, *window, RevertToParent, CurrentTime);
    // The pointer over the window's empty lower part, away from every widget.
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display, *window, DefaultRootWindow(display), 600, 700, &x, &y, &child);
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    const KeyCode space = XKeysymToKeycode(display, XK_space);
    XTestFakeKeyEvent(display, space, True, CurrentTime);
    XFlush(display);
    std::this_thread::sleep_for(1ms);
    XTestFakeKeyEvent(display, space, False, CurrentTime);
    XSync(display, False);

    // A busy machine may take long to draw the first frames: the loop runs until the tap has acted.
    const std::size_t expected = tx_lock ? 1 : 2;
    std::thread closer([&shell, &radio, expected] {
        const auto give_up = std::chrono::steady_clock::now() + 30s;
        while (radio.queued() < expected && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(5ms);
        (*shell)->request_close();
    });
    (*shell)->run(state, nullptr);
    closer.join();
    XCloseDisplay(display);
    return Outcome{radio.frames(), state.transmitter.commanded()};
}

// The same in a child process that ends without the sanitizer's leak check: the software OpenGL driver
// leaves blocks from its JIT-compiled code at exit that cannot be attributed (the panel's own leaks are
// checked by the headless tests). The child writes "transmitting" or "receiving", then the frames sent.
std::optional<Outcome> tap_space_bar_in_child(bool tx_lock) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_ends[0]);
        std::string text;
        if (const auto outcome = tap_space_bar(tx_lock)) {
            text = outcome->transmitting ? "transmitting\n" : "receiving\n";
            for (const auto &sent : outcome->sent)
                text += sent + "\n";
        }
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t n = write(pipe_ends[1], text.data() + at, text.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(pipe_ends[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(pipe_ends[0]);
    waitpid(pid, nullptr, 0);
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line)) return std::nullopt;
    Outcome outcome;
    outcome.transmitting = line == "transmitting";
    while (std::getline(lines, line))
        outcome.sent.push_back(line);
    return outcome;
}

TEST(ShellSpaceBar, ATapWhosePressAndReleaseArriveInOnePollActs) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    const std::string on = frame("1C 00 01");
    const std::string off = frame("1C 00 00");
    const struct {
        const char *name;
        bool tx_lock;
        std::vector<std::string> sent;
        bool transmitting;
    } cases[] = {
        {"LOCK OFF: keys, then unkeys", false, {on, off}, false},
        {"LOCK ON: flips to transmit", true, {on}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = tap_space_bar_in_child(c.tx_lock);
        ASSERT_TRUE(outcome) << "no window, or no XTEST extension";
        EXPECT_EQ(outcome->sent, c.sent);
        EXPECT_EQ(outcome->transmitting, c.transmitting);
    }
}

} // namespace
} // namespace korvane
