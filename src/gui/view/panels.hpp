#pragma once
// Drawing entry points of the panels and windows, called by the frame cycle.

#include <cfloat>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/utc_time.hpp"
#include "database/records.hpp"

namespace korvane {
struct AppState;

void draw_top_bar(AppState &state);
void draw_link_status(AppState &state);
void draw_connect_button(AppState &state);
void draw_central_area(AppState &state, UtcTime now);
// The status text, and the audio strip at its right end.
void draw_status_line(AppState &state);

void draw_wiki_window_contents(AppState &state);
void draw_comm_settings_contents(AppState &state);
void draw_port_list_entries(AppState &state);
void draw_memory_manager_contents(AppState &state);
void draw_csv_manager_contents(AppState &state);
// "Mémoires de la radio": the radio's own channels read, tuned, copied, written, cleared, edited, backed up.
void draw_radio_memories_contents(AppState &state);
// "Relevé de bande": the survey taken, its table sorted by any column, storing and exporting, the past ones.
void draw_band_survey_contents(AppState &state);
// "Accès à distance": the switch, the addresses and the fingerprint, who is connected, the accounts, the audit.
void draw_remote_window_contents(AppState &state);
// Returns true when the content asks for the window to close.
bool draw_levels_window_contents(AppState &state);
void draw_levels_button(AppState &state);
// The VFO column in its card, of the given outer width; sets vfo_hovered.
void draw_vfo_column(AppState &state, float width);
// "FILTRES & RÉCEPTION" and the RX/TX and lock buttons.
void draw_reception_section(AppState &state);
void draw_transmit_block(AppState &state);
// "MÉTROLOGIE": the S-meter while receiving, the four transmit meters while transmitting.
void draw_meter_section(AppState &state);
// "BANDE PASSANTE": the filter's width, the twin PBT, the notches, RIT and ΔTX, and the button of the window
// of the other operator's controls (right column).
void draw_passband_card(AppState &state);
// RIT and ΔTX with their offset: one row of the passband card.
void draw_rit_row(AppState &state);
// "Réglages CW, VOX & DSP"; returns true when the content asks for the window to close.
bool draw_operator_window_contents(AppState &state);
// The button "CW, VOX & DSP" that opens and closes that window.
void draw_operator_button(AppState &state);
// The band buttons: the first tab of the side panel.
void draw_band_tab(AppState &state);
// The broadcast bands, each shown whole on the scope at a click: at the top of the schedule tab.
void draw_broadcast_bands(AppState &state);

// The right column's upper card: tabs for the bands, the memories and the schedule search.
void draw_side_panel(AppState &state);
// A memory row is highlighted while the tuned frequency is within 1 kHz of it.
bool memory_row_highlighted(std::uint64_t tuned, std::uint64_t memory);

// The right column's lower card: memories and schedule entries within 2 kHz, marked on the air at `now`.
// The list scrolls within its usual height, shrunk (to a few rows at least) so as to end above `list_bottom`.
void draw_probable_stations(AppState &state, UtcTime now, float list_bottom = FLT_MAX);
std::string probable_stations_heading(UtcTime now);

// Widths of the band buttons five, three and two to a row, for the width available to the tab.
struct BandWidths {
    float five;
    float three;
    float two;
};
BandWidths band_widths(float available);

// Widths of the reception buttons three and two to a row, for the width available to the section.
struct ReceptionWidths {
    float three;
    float two;
};
ReceptionWidths reception_widths(float available);

// The audio strip at the right end of the status line: the receiver's level, "Écouter" and its volume, the
// record button and the recordings window's button. Out of the columns, so nothing above it ever moves for it.
void draw_audio_strip(AppState &state);
float audio_strip_width();
std::string recording_button_label(const AppState &state, std::int64_t now_utc);
// The "Enregistrements" window and the "Programmer un enregistrement" form, while open.
void draw_recording_windows(AppState &state);
// The source of the audio and the format of recordings, in the communication settings window.
void draw_audio_source_rows(AppState &state);

// The spectrum scope under the three columns, `height` high at most: its header row of settings, and the
// spectrum and the waterfall when there is room for them (else the header alone, scope_folded_height()
// high; nothing when even that does not fit). Sets the scope's shown and hovered flags.
void draw_scope_panel(AppState &state, float height);
float scope_folded_height();
// The height the area should keep when the columns above it can give way: its header, a row of names and
// plots worth looking at.
float scope_wanted_height();

// Width of each of the three central columns for the width available inside the central frame.
float central_column_width(float available);

} // namespace korvane
