#include "app_state.hpp"
#include "gui/view/panels.hpp"

namespace korvane {

// The memory list and editor come with the memory manager.
void draw_memory_manager_contents(AppState &) {}

} // namespace korvane
