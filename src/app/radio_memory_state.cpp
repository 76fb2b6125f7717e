/*
 * Records what a read of a memory channel or band stacking register returned, and ignores readings
 * whose numbers fall outside the record's tables.
 */
#include "app/radio_memory_state.hpp"

#include <utility>

namespace korvane {

void store_channel_reading(RadioMemoryState &memories, ChannelReading reading) {
    if (!is_channel_number(reading.channel)) return;
    ChannelSlot &slot = memories.slots[reading.channel];
    if (reading.record) {
        slot.known = ChannelKnown::Held;
        slot.record = std::move(*reading.record);
    } else {
        // An unreadable answer and an empty channel are told apart, and either clears the old
        // record.
        slot.known = reading.unreadable ? ChannelKnown::Unreadable : ChannelKnown::Empty;
        slot.record = {};
    }
}

void store_band_register_reading(RadioMemoryState &memories, const BandRegisterReading &reading) {
    // Band codes 1..11 and slots 1..band_register_count are kept, with the slot stored 0-based. A
    // failed read marks the slot Unreadable but leaves its old setting.
    if (reading.band < 1 || reading.band >= memories.registers.size() || reading.slot < 1 ||
        reading.slot > band_register_count)
        return;
    BandRegisterSlot &slot = memories.registers[reading.band][reading.slot - 1u];
    slot.known = reading.setting ? ChannelKnown::Held : ChannelKnown::Unreadable;
    if (reading.setting) slot.setting = *reading.setting;
}

} // namespace korvane
