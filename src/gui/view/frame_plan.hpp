#pragma once
// When the window draws: only when something shown changed, or input or a timer needs a frame. The
// window shell says what woke it; this decides how many frames follow. No window code here, so the
// rule is tested without one.

#include <chrono>

namespace korvane {
struct AppState;

struct Wake {
    bool input = false;   // keys, buttons, wheel, pointer motion, window resized or exposed
    bool request = false; // a step or another thread asked for a frame
    bool timer = false;   // a delayed request, the clock's minute or a text cursor's blink fell due
    bool reports = false; // the link worker delivered reports or scope lines
};

// Input needs a second frame to settle: a window opened by a click sizes itself on its first frame.
inline constexpr int frames_after_input = 2;

// The frames to draw for this wake. Reports that arrive alone are applied here, ahead of the frame, and
// draw nothing when they change nothing the panel shows; otherwise the frame applies them itself.
int frames_for(AppState &state, const Wake &wake);

// Time until the UTC clock shown by the panel turns to the next minute.
std::chrono::milliseconds until_next_minute(std::chrono::system_clock::time_point now);

} // namespace korvane
