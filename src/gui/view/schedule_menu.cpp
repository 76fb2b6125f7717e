#include "gui/view/schedule_menu.hpp"

#include <chrono>

#include "app/app_state.hpp"
#include "imgui.h"
#include "recordings/schedule_actions.hpp"

namespace korvane {

void schedule_menu(const ScheduleAsk &row, std::optional<ScheduleAsk> &chosen) {
    // The menu belongs to the row just drawn (its own identifier), not to a name all rows share.
    if (!ImGui::BeginPopupContextItem(nullptr)) return;
    if (ImGui::MenuItem("Programmer")) chosen = row;
    ImGui::EndPopup();
}

void open_chosen_schedule(AppState &state, const std::optional<ScheduleAsk> &chosen) {
    if (!chosen) return;
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    open_schedule_form(state, chosen->station, chosen->frequency, chosen->mode, chosen->time_span, now);
}

} // namespace korvane
