#include "gui/view/frame_plan.hpp"

#include "app/app_state.hpp"
#include "radio/reports.hpp"
#include "radio/scope_control.hpp"

namespace korvane {

int frames_for(AppState &state, const Wake &wake) {
    if (wake.input) return frames_after_input;
    if (wake.request || wake.timer) return 1;
    if (!wake.reports) return 0;
    const bool shown = state.report_receiver && apply_reports(state);
    // Lines are taken at every wake, drawn or not, so the waterfall's history misses none. A new line is
    // drawn at once while the spectrum and the waterfall are shown; folded to its header, the scope shows
    // none of it.
    const bool lines = take_scope_lines(state);
    return shown || (lines && state.scope.shown) ? 1 : 0;
}

std::chrono::milliseconds until_next_minute(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const auto into_minute = duration_cast<milliseconds>(now.time_since_epoch()) % minutes(1);
    // A clock before 1970 reads as 00:00 and never turns.
    if (now.time_since_epoch() < system_clock::duration::zero()) return minutes(1);
    return milliseconds(minutes(1)) - into_minute;
}

} // namespace korvane
