#pragma once
// A program's window on the X server, found by its title and the process that opened it (_NET_WM_PID),
// through the whole window tree: under a window manager the top-level window is a frame's child.

#include <optional>
#include <string_view>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/types.h>

namespace korvane::x11 {

// The process that says it opened the window; nothing when it does not say.
inline std::optional<pid_t> window_pid(::Display *display, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    const Atom property = XInternAtom(display, "_NET_WM_PID", False);
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success ||
        data == nullptr)
        return std::nullopt;
    std::optional<pid_t> pid;
    if (count == 1 && format == 32) pid = static_cast<pid_t>(*reinterpret_cast<unsigned long *>(data));
    XFree(data);
    return pid;
}

namespace detail {

inline int ignore_error(::Display *, XErrorEvent *) { return 0; }

inline std::optional<Window> find_window_under(::Display *display, Window from, std::string_view title, pid_t pid) {
    char *name = nullptr;
    if (XFetchName(display, from, &name) != 0 && name != nullptr) {
        const bool match = title == name;
        XFree(name);
        if (match && window_pid(display, from) == pid) return from;
    }
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, from, &root, &parent, &children, &count) == 0) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i)
        found = find_window_under(display, children[i], title, pid);
    if (children != nullptr) XFree(children);
    return found;
}

} // namespace detail

// The first window under `from` (itself included) with this title, opened by `pid`. Other programs' windows
// may close while the tree is walked: the errors that brings (BadWindow) are ignored for the walk instead of
// ending the process, and such a window is simply not the one.
inline std::optional<Window> find_window(::Display *display, Window from, std::string_view title, pid_t pid) {
    XSync(display, False); // earlier requests' errors still go to the handler they were made under
    const auto previous = XSetErrorHandler(detail::ignore_error);
    const auto found = detail::find_window_under(display, from, title, pid);
    XSync(display, False);
    XSetErrorHandler(previous);
    return found;
}

} // namespace korvane::x11
