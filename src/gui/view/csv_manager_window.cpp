#include "app_state.hpp"
#include "gui/view/panels.hpp"

namespace korvane {

// The import and export rows come with the CSV backup files.
void draw_csv_manager_contents(AppState &) {}

} // namespace korvane
