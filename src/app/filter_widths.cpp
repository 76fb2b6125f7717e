/*
 * Maps operating modes to filter groups and converts between a group's width index and its width
 * in Hz.
 */
#include "app/filter_widths.hpp"

#include <algorithm>

namespace korvane {

std::optional<FilterGroup> filter_group(OperatingMode mode) {
    switch (mode) {
    case OperatingMode::Lsb:
    case OperatingMode::Usb: return FilterGroup::Ssb;
    case OperatingMode::Cw: return FilterGroup::Cw;
    case OperatingMode::Am: return FilterGroup::Am;
    case OperatingMode::Fm: break;
    }
    return std::nullopt;
}

unsigned max_width_index(FilterGroup group) { return group == FilterGroup::Am ? 49 : 40; }

std::uint16_t width_of_index(FilterGroup group, unsigned index) {
    index = std::min(index, max_width_index(group));
    if (group == FilterGroup::Am) return static_cast<std::uint16_t>((index + 1) * 200);
    // SSB or CW index 9 is 500 Hz, 10 is 600 Hz and 40 is 3600 Hz; a larger index is clamped to
    // the maximum first.
    return static_cast<std::uint16_t>(index <= 9 ? (index + 1) * 50 : (index - 4) * 100);
}

std::optional<unsigned> index_of_width(FilterGroup group, unsigned hz) {
    // A linear search; a width between steps, such as 550 Hz, gives nothing.
    for (unsigned index = 0; index <= max_width_index(group); ++index)
        if (width_of_index(group, index) == hz) return index;
    return std::nullopt;
}

} // namespace korvane
