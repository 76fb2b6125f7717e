#pragma once
// The radio's filter widths by mode: which group a mode's filters belong to, and the widths its 1A 03 index
// stands for. Tables, read by the settings as much as by the passband.

#include <cstdint>
#include <optional>

#include "app/operator_state.hpp"
#include "comm/civ_codec.hpp"

namespace korvane {

// The mode's filter group; none in FM, whose filters are fixed.
std::optional<FilterGroup> filter_group(OperatingMode mode);

// The widths a 1A 03 index stands for: SSB and CW 0..40 (50..500 Hz by 50, then 600..3600 Hz by 100), AM
// 0..49 (200..10 000 Hz by 200).
unsigned max_width_index(FilterGroup group);
std::uint16_t width_of_index(FilterGroup group, unsigned index);
// The index of a width the radio offers; nothing for any other width.
std::optional<unsigned> index_of_width(FilterGroup group, unsigned hz);

} // namespace korvane
