#pragma once
// "Programmer" on a row of the schedule or of the memories: a right click offers it; the form opens once the
// list has been drawn.

#include <cstdint>
#include <optional>
#include <string>

#include "comm/civ_codec.hpp"

namespace korvane {
struct AppState;

struct ScheduleAsk {
    std::string station;
    std::uint64_t frequency = 0;
    OperatingMode mode = OperatingMode::Am;
    std::string time_span; // the schedule entry's, empty for a memory
};

// After a row's item: its right-click menu; `chosen` takes the row when "Programmer" is picked.
void schedule_menu(const ScheduleAsk &row, std::optional<ScheduleAsk> &chosen);
// Opens the form for the row chosen, if any.
void open_chosen_schedule(AppState &state, const std::optional<ScheduleAsk> &chosen);

} // namespace korvane
