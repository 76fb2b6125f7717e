/*
 * Applies the operator's radio controls within what the mode allows. control_offered decides what
 * the current mode takes, and set_control clamps, marks the local change, records and sends one
 * value. The PBT, filter-width and RIT helpers snap or bound their input before passing it to
 * set_control. The receive frequency, passband and notch position are derived from the record, and
 * the connect burst's command list is built from it. All state lives in AppState; the French texts
 * name controls and modes for the status line.
 */
#include "radio/operator_controls.hpp"

#include <algorithm>

#include "radio/radio_control.hpp"

namespace korvane {

namespace {

using C = Control;

// Every mode but CW counts as voice here, so VOX and the compressor follow it.
bool is_voice(OperatingMode mode) { return mode != OperatingMode::Cw; }
bool is_ssb(OperatingMode mode) { return mode == OperatingMode::Lsb || mode == OperatingMode::Usb; }

} // namespace

// Controls not named in the switch are offered in every mode. The first group, filter, AGC time
// and all notch settings but the auto notch, is refused only in FM.
bool control_offered(Control control, OperatingMode mode) {
    switch (control) {
    case C::PbtInner:
    case C::PbtOuter:
    case C::FilterWidth:
    case C::FilterShape:
    case C::AgcTime:
    case C::ManualNotch:
    case C::NotchPosition:
    case C::NotchWidth: return mode != OperatingMode::Fm;
    case C::AutoNotch: return mode != OperatingMode::Cw;
    case C::BreakIn: return mode == OperatingMode::Cw;
    case C::Vox:
    case C::Compressor: return is_voice(mode);
    case C::TxBandwidth: return is_ssb(mode);
    default: return true;
    }
}

bool set_control(AppState &state, Control control, std::int16_t value) {
    // A refusal leaves the record, the radio and the local-change mark untouched; only the status
    // line changes.
    if (!control_offered(control, state.mode)) {
        state.status_message = not_offered_text(control, state.mode);
        return false;
    }
    const ControlWire &wire = control_wire(control);
    // Out-of-range values are pulled to the wire's bounds rather than refused, so what is stored
    // and sent stays within what the command carries.
    value = std::clamp<std::int16_t>(value, wire.min, wire.max);
    mark_local_change(state);
    // One notch at a time: the other is switched off on the radio first, as its NOTCH key would.
    if (value != 0 && control == C::AutoNotch && state.controls.manual_notch)
        send_command(state, cmd::SetControl{C::ManualNotch, 0});
    if (value != 0 && control == C::ManualNotch && state.controls.auto_notch)
        send_command(state, cmd::SetControl{C::AutoNotch, 0});
    // Stored first, then sent; the other notch's off command, when there is one, reaches the radio
    // ahead of this value.
    store_control_value(state, control, value);
    send_command(state, cmd::SetControl{control, value});
    return true;
}

std::vector<RadioCommand> operator_controls_synchronisation(const AppState &state) {
    std::vector<RadioCommand> commands;
    // Only controls the current mode offers go out, each with the value the record holds, in the
    // order all_controls gives.
    for (const Control control : all_controls()) {
        if (!control_offered(control, state.mode)) continue;
        // A notch that is off needs no word when the other one is on: that one's switching on says it.
        if (control == C::AutoNotch && state.controls.manual_notch) continue;
        if (control == C::ManualNotch && state.controls.auto_notch) continue;
        commands.emplace_back(cmd::SetControl{control, control_value(state, control)});
    }
    return commands;
}

std::string_view control_label(Control control) {
    switch (control) {
    case C::PbtInner: return "PBT intérieur";
    case C::PbtOuter: return "PBT extérieur";
    case C::FilterWidth: return "largeur du filtre";
    case C::FilterShape: return "forme du filtre";
    case C::AutoNotch: return "notch automatique";
    case C::ManualNotch: return "notch manuel";
    case C::NotchPosition: return "position du notch";
    case C::NotchWidth: return "largeur du notch";
    case C::NbDepth: return "profondeur NB";
    case C::NbWidth: return "largeur NB";
    case C::IpPlus: return "IP+";
    case C::AgcTime: return "constante de temps AGC";
    case C::RitOffset: return "décalage RIT/ΔTX";
    case C::Rit: return "RIT";
    case C::DeltaTx: return "ΔTX";
    case C::CwPitch: return "tonalité CW";
    case C::KeySpeed: return "vitesse du manipulateur";
    case C::BreakIn: return "break-in";
    case C::BreakInDelay: return "délai du break-in";
    case C::Vox: return "VOX";
    case C::VoxGain: return "gain VOX";
    case C::AntiVox: return "anti-VOX";
    case C::VoxDelay: return "délai VOX";
    case C::Monitor: return "moniteur";
    case C::Compressor: return "compresseur";
    case C::TxBandwidth: return "bande passante TX SSB";
    }
    // Reached only for a value outside the listed enumerators, which then gets this generic name.
    return "réglage";
}

std::string refusal_text(Control control, OperatingMode mode) {
    return "Le transceiver refuse le réglage « " + std::string(control_label(control)) + " » en " +
           std::string(mode_name(mode)) + ".";
}

std::string not_offered_text(Control control, OperatingMode mode) {
    return "« " + std::string(control_label(control)) + " » n'existe pas en " + std::string(mode_name(mode)) +
           " sur l'IC-7300.";
}

std::uint32_t current_filter_width(const AppState &state) {
    return filter_width_in_use(state.mode, state.filter, state.controls.filter_widths);
}

int pbt_inner_hz(const AppState &state) {
    return pbt_offset_hz(state.controls.pbt_inner, current_filter_width(state), pbt_step_hz(state.mode));
}

int pbt_outer_hz(const AppState &state) {
    return pbt_offset_hz(state.controls.pbt_outer, current_filter_width(state), pbt_step_hz(state.mode));
}

std::uint64_t receive_frequency(const AppState &state) {
    // With RIT on, 7,000,000 Hz and an offset of -500 give 6,999,500 Hz; a result below zero is
    // held at 0 rather than wrapping.
    if (!state.controls.rit) return state.frequency;
    const auto moved = static_cast<std::int64_t>(state.frequency) + state.controls.rit_offset;
    return static_cast<std::uint64_t>(std::max<std::int64_t>(moved, 0));
}

Passband current_passband(const AppState &state) {
    // FM has no PBT: its passband is the fixed filter's.
    const bool pbt = control_offered(C::PbtInner, state.mode);
    // Built on the receive frequency, so the drawn passband moves with RIT.
    return operating_passband(receive_frequency(state), state.mode, current_filter_width(state),
                              pbt ? pbt_inner_hz(state) : 0, pbt ? pbt_outer_hz(state) : 0);
}

std::int64_t current_notch_frequency(const AppState &state) {
    return notch_frequency(receive_frequency(state), state.mode, current_filter_width(state),
                           state.controls.notch_position);
}

void set_pbt(AppState &state, std::uint8_t inner, std::uint8_t outer) {
    const std::uint32_t width = current_filter_width(state);
    const int step = pbt_step_hz(state.mode);
    // Raw values between lattice points are sent as the point the radio would snap them to.
    inner = pbt_raw(pbt_offset_hz(inner, width, step), width, step);
    outer = pbt_raw(pbt_offset_hz(outer, width, step), width, step);
    // For a 2400 Hz filter and a 50 Hz step there are 49 positions. Raw 130 falls at position 24,
    // offset 0, which snaps to raw 128; if the record already holds 128, nothing is sent.
    if (inner != state.controls.pbt_inner) set_control(state, C::PbtInner, inner);
    if (outer != state.controls.pbt_outer) set_control(state, C::PbtOuter, outer);
}

void clear_pbt(AppState &state) {
    // Both are sent even when already centred, since set_control does not compare with the record.
    set_control(state, C::PbtInner, 128);
    set_control(state, C::PbtOuter, 128);
}

void step_filter_width(AppState &state, int direction) {
    const auto group = filter_group(state.mode);
    // No group means fixed filters, as in FM, so there is nothing to step.
    if (!group) return;
    const unsigned index = static_cast<unsigned>(control_value(state, C::FilterWidth));
    const int next = static_cast<int>(index) + (direction > 0 ? 1 : -1);
    // At either end of the table the step is dropped rather than wrapping. Any positive direction
    // moves one up; zero or negative moves one down.
    if (next < 0 || next > static_cast<int>(max_width_index(*group))) return;
    set_control(state, C::FilterWidth, static_cast<std::int16_t>(next));
}

void set_agc_speed(AppState &state, std::uint8_t speed) {
    // Bypasses set_control, so the speed is neither checked against the mode nor clamped; it is
    // stored as given and sent.
    mark_local_change(state);
    state.agc = speed;
    send_command(state, cmd::SetAgc{speed});
}

void set_rit_offset(AppState &state, int hz) {
    const int clamped = std::clamp(hz, -9999, 9999);
    // An offset already in the record sends nothing; clear_rit_offset, by contrast, always sends
    // 0.
    if (clamped == state.controls.rit_offset) return;
    set_control(state, C::RitOffset, static_cast<std::int16_t>(clamped));
}

void clear_rit_offset(AppState &state) { set_control(state, C::RitOffset, 0); }

} // namespace korvane
