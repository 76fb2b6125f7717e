#pragma once
// The spectrum scope's actions: one per setting (the radio's own settings follow the control rule: mark
// the user's action, change the record at once, send when connected), taking the stream's lines into the
// record, the levels the waterfall maps its colours between, and tuning by a click on the scope.

#include <cstdint>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "radio/scope_geometry.hpp"

namespace korvane {

inline constexpr std::string_view scope_stream_refused_text =
    "Flux du scope refusé : réglez MENU › SET › Connectors › CI-V : « CI-V USB Port » = « Unlink from [REMOTE] » "
    "et « CI-V USB Baud Rate » = « 115200 »";
inline constexpr std::string_view scope_span_refused_text =
    "Le transceiver refuse l'étendue du scope : elle ne s'applique qu'en mode centre (CENTER), pas en mode "
    "fixe (FIX)";

// What starts the stream with the panel's settings, in the order the radio takes them: mode, span (in
// centre modes only: the radio refuses it in fixed ones), reference level, speed, hold, then the scope on
// (27 10 01) and its data output on (27 11 01).
std::vector<RadioCommand> scope_start_commands(const ScopeSettings &settings);

// On: sends the start commands; off: stops the data output (27 11 00) and leaves the radio's own scope
// screen as it is.
void set_scope_enabled(AppState &state, bool on);
// One of scope_half_spans; any other value changes nothing. Set by hand, it ends a broadcast band shown
// whole (and becomes the user's own span).
void set_scope_half_span(AppState &state, std::uint32_t half_span_hz);
// Switching to a centre mode also sends the panel's span, so the radio shows the width the panel shows. Ends
// a broadcast band shown whole, as the span does.
void set_scope_mode(AppState &state, ScopeMode mode);
// Steps of 0.5 dB, held within scope_ref_min .. scope_ref_max.
void set_scope_ref(AppState &state, int half_db);
void set_scope_speed(AppState &state, ScopeSpeed speed);
void set_scope_hold(AppState &state, bool on);

// The panel's own display settings: nothing goes to the radio.
void set_scope_colour_map(AppState &state, ScopeColourMap map);
void set_scope_auto_levels(AppState &state, bool on);
// Manual levels in raw points; the floor stays below the ceiling (the other one moves if it must).
void set_scope_floor(AppState &state, std::uint8_t floor);
void set_scope_ceiling(AppState &state, std::uint8_t ceiling);
// The names of the stations and memories on the spectrum, shown or hidden.
void set_scope_labels(AppState &state, bool on);
// Sweeps a waterfall row combines: one of waterfall_sweeps_per_row; any other value changes nothing.
void set_waterfall_sweeps_per_row(AppState &state, unsigned sweeps);

// The report step's share for the scope: takes every waiting line into the history (each one becomes a
// waterfall row), follows the noise floor and peaks, and follows the radio's own mode and span as the
// lines' headers tell them (not within the hold-off after the user's last action). True when a line was
// taken.
bool take_scope_lines(AppState &state);

// The floor and ceiling the waterfall maps its colours between: the manual ones, or automatic ones a
// little below the noise floor and at the recent peaks, never closer than 10 dB.
ScopeLevels scope_levels(const ScopeState &scope);

// A click at x across a scope drawn `width` wide tunes the active VFO there, snapped to the tuning step,
// through set_frequency. The first form places the click by the newest line's edges and does nothing
// before the first line. True when it tuned.
bool tune_to_scope_x(AppState &state, double x, double width);
bool tune_to_scope_x(AppState &state, ScopeEdges edges, double x, double width);

} // namespace korvane
