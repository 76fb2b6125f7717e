/*
 * Moves single control values between the radio's scale and the OperatorControls in the record.
 * store_control_value checks each value against the control's wire range before narrowing it into
 * its field, and control_value reads the field back on that same scale. The filter width is the
 * exception: the record keeps it in Hz, per filter group and filter number, and both directions go
 * through filter_widths' index tables for the current mode and filter.
 */
#include "app/control_values.hpp"

#include "app/filter_widths.hpp"

namespace korvane {

namespace {

using C = Control;

// Filter 1..3 of the mode (another number reads as FIL1), as an index into its group's widths.
std::size_t filter_slot(const AppState &state) {
    // Filter 2 gives slot 1; 0 or 4 give slot 0, so an unknown filter reads and writes FIL1's
    // width.
    return state.filter >= 1 && state.filter <= 3 ? state.filter - 1u : 0u;
}

// Returns a reference so the caller writes the width in place, in the mode group's row and the
// current filter's slot.
std::uint16_t &width_slot(AppState &state, FilterGroup group) {
    return state.controls.filter_widths[static_cast<std::size_t>(group)][filter_slot(state)];
}

// Keeps the low byte; store_control_value calls it only after the wire range check.
std::uint8_t byte_of(std::int16_t value) { return static_cast<std::uint8_t>(value); }

} // namespace

void store_control_value(AppState &state, Control control, std::int16_t value) {
    const ControlWire &wire = control_wire(control);
    // A value out of range changes nothing, so the record keeps its last value.
    if (value < wire.min || value > wire.max) return;
    OperatorControls &c = state.controls;
    // Any nonzero value turns a switch on.
    const bool on = value != 0;
    switch (control) {
    case C::PbtInner: c.pbt_inner = byte_of(value); break;
    case C::PbtOuter: c.pbt_outer = byte_of(value); break;
    case C::FilterWidth: {
        const auto group = filter_group(state.mode);
        // FM has no group. An index past the table is refused rather than clamped: 45 is ignored
        // in SSB, while in AM it stores 9200 Hz.
        if (!group || static_cast<unsigned>(value) > max_width_index(*group)) return;
        width_slot(state, *group) = width_of_index(*group, static_cast<unsigned>(value));
        break;
    }
    case C::FilterShape: c.filter_shape = byte_of(value); break;
    case C::AutoNotch:
        // Turning one notch on turns the other off; turning one off leaves the other as it was.
        c.auto_notch = on;
        if (on) c.manual_notch = false;
        break;
    case C::ManualNotch:
        c.manual_notch = on;
        if (on) c.auto_notch = false;
        break;
    case C::NotchPosition: c.notch_position = byte_of(value); break;
    case C::NotchWidth: c.notch_width = byte_of(value); break;
    case C::NbDepth: c.nb_depth = byte_of(value); break;
    case C::NbWidth: c.nb_width = byte_of(value); break;
    case C::IpPlus: c.ip_plus = on; break;
    case C::AgcTime: c.agc_time = byte_of(value); break;
    // The only signed value, kept whole in Hz rather than narrowed to a byte.
    case C::RitOffset: c.rit_offset = value; break;
    case C::Rit: c.rit = on; break;
    case C::DeltaTx: c.delta_tx = on; break;
    case C::CwPitch: c.cw_pitch = byte_of(value); break;
    case C::KeySpeed: c.key_speed = byte_of(value); break;
    case C::BreakIn: c.break_in = byte_of(value); break;
    case C::BreakInDelay: c.break_in_delay = byte_of(value); break;
    case C::Vox: c.vox = on; break;
    case C::VoxGain: c.vox_gain = byte_of(value); break;
    case C::AntiVox: c.anti_vox = byte_of(value); break;
    case C::VoxDelay: c.vox_delay = byte_of(value); break;
    case C::Monitor: c.monitor = on; break;
    case C::Compressor: c.compressor = on; break;
    case C::TxBandwidth: c.tx_bandwidth = byte_of(value); break;
    }
}

std::int16_t control_value(const AppState &state, Control control) {
    const OperatorControls &c = state.controls;
    switch (control) {
    case C::PbtInner: return c.pbt_inner;
    case C::PbtOuter: return c.pbt_outer;
    case C::FilterWidth: {
        const auto group = filter_group(state.mode);
        if (!group) return 0;
        // A stored width the radio does not offer reads as index 0, the group's narrowest width.
        const auto index =
            index_of_width(*group, state.controls.filter_widths[static_cast<std::size_t>(*group)][filter_slot(state)]);
        return static_cast<std::int16_t>(index.value_or(0));
    }
    case C::FilterShape: return c.filter_shape;
    case C::AutoNotch: return c.auto_notch ? 1 : 0;
    case C::ManualNotch: return c.manual_notch ? 1 : 0;
    case C::NotchPosition: return c.notch_position;
    case C::NotchWidth: return c.notch_width;
    case C::NbDepth: return c.nb_depth;
    case C::NbWidth: return c.nb_width;
    case C::IpPlus: return c.ip_plus ? 1 : 0;
    case C::AgcTime: return c.agc_time;
    case C::RitOffset: return c.rit_offset;
    case C::Rit: return c.rit ? 1 : 0;
    case C::DeltaTx: return c.delta_tx ? 1 : 0;
    case C::CwPitch: return c.cw_pitch;
    case C::KeySpeed: return c.key_speed;
    case C::BreakIn: return c.break_in;
    case C::BreakInDelay: return c.break_in_delay;
    case C::Vox: return c.vox ? 1 : 0;
    case C::VoxGain: return c.vox_gain;
    case C::AntiVox: return c.anti_vox;
    case C::VoxDelay: return c.vox_delay;
    case C::Monitor: return c.monitor ? 1 : 0;
    case C::Compressor: return c.compressor ? 1 : 0;
    case C::TxBandwidth: return c.tx_bandwidth;
    }
    // Reached only for a value outside the enum's named controls.
    return 0;
}

} // namespace korvane
