#pragma once
// Drawing entry points of the panels and windows, called by the frame cycle.

namespace korvane {
struct AppState;

void draw_top_bar(AppState &state);
void draw_link_status(AppState &state);
void draw_connect_button(AppState &state);
void draw_central_area(AppState &state);
void draw_status_line(const AppState &state);

void draw_wiki_window_contents(AppState &state);
void draw_comm_settings_contents(AppState &state);
void draw_port_list_entries(AppState &state);
void draw_memory_manager_contents(AppState &state);
void draw_csv_manager_contents(AppState &state);
// Returns true when the content asks for the window to close.
bool draw_levels_window_contents(AppState &state);
void draw_levels_button(AppState &state);
// The band buttons: the first tab of the side panel.
void draw_band_tab(AppState &state);

// Widths of the band buttons five, three and two to a row, for the width available to the tab.
struct BandWidths {
    float five;
    float three;
    float two;
};
BandWidths band_widths(float available);

// Width of each of the three central columns for the width available inside the central frame.
float central_column_width(float available);

} // namespace korvane
