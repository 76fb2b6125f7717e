#pragma once
// The UI thread's side of the report channel: writes what the radio reported into the radio mirror.

#include <chrono>
#include <string_view>

#include "app/app_state.hpp"

namespace korvane {

// After the user acts on a radio control, reports of settings are dropped for this long, so a reply
// already on its way cannot undo the action. Meters and the transmit state always pass.
inline constexpr std::chrono::milliseconds report_hold_off{500};

inline constexpr std::string_view cw_refused_text =
    "Le transceiver refuse le texte CW : il n'émet du texte qu'en CW (ou son tampon est plein).";

// Takes every waiting report without waiting and applies it; reacts to the end of the link. True when a
// value the panel shows changed, or a sharing client's request may be answered: a frame is worth drawing. It asks for
// no redraw itself, since the frame that applies the reports already draws them, and reports that change nothing need
// no frame.
bool apply_reports(AppState &state);

} // namespace korvane
