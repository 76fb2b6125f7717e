/*
 * Drains the link worker's reports once a frame and writes them into AppState. Reports that carry
 * a radio setting are dropped, not delayed, while the hold-off after the user's last control
 * change runs. The rest go through apply_one, which sets fields directly and gathers in a Pass
 * what must wait until the drain ends: a lost link, the radio's presence, and whether the status
 * line or awaited outcomes changed. A snapshot of the shown values taken before and after the
 * drain tells the caller whether the frame must be drawn again.
 */
#include "radio/reports.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "radio/connection.hpp"
#include "radio/operator_controls.hpp"
#include "radio/push_to_talk.hpp"
#include "radio/radio_control.hpp"
#include "radio/reconnection.hpp"
#include "radio/scope_control.hpp"
#include "radio/station_lists.hpp"

namespace korvane {

namespace {

// Builds one visitor from several lambdas, for std::visit in apply_one.
template <class... F> struct Overloaded : F... { using F::operator()...; };
// The deduction guide lets Overloaded{...} take the lambdas' types.
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// Reports that carry a setting of the radio, as opposed to readings, refusals and the end of the link. A
// control's value read on the panel's own request comes after everything the panel set before it.
bool is_held(const RadioReport &report) {
    if (const auto *value = std::get_if<report::ControlValue>(&report)) return !value->asked;
    // Every alternative not listed here counts as a setting and is held off, so a new report type
    // is held unless it is added to this list.
    return !std::holds_alternative<report::Meter>(report) && !std::holds_alternative<report::Transmitting>(report) &&
           !std::holds_alternative<report::LinkLost>(report) && !std::holds_alternative<report::ScopeRefused>(report) &&
           !std::holds_alternative<report::ControlRefused>(report) &&
           !std::holds_alternative<report::CwRefused>(report) &&
           !std::holds_alternative<report::CommandsDone>(report) &&
           !std::holds_alternative<report::RadioPresence>(report) &&
           !std::holds_alternative<report::ChannelContent>(report) &&
           !std::holds_alternative<report::BandRegister>(report);
}

// A reading of the keyer's speed counts even when the hold-off drops its value: a sharing client's read
// then gets the speed the panel itself just set.
bool is_key_speed(const RadioReport &report) {
    const auto *value = std::get_if<report::ControlValue>(&report);
    return value != nullptr && value->control == Control::KeySpeed;
}

struct Pass {
    bool frequency_changed = false;
    bool status_changed = false;
    bool outcomes = false; // a request waiting for its commands may be answered in this frame
    // Several LinkLost reports in one drain leave only the last text; presence below works the
    // same way.
    std::optional<std::string> link_lost;
    std::optional<report::Presence> presence;
};

// taken is not const because the lost link's text and a channel reading are moved out of it.
void apply_one(AppState &s, RadioReport &taken, Pass &pass) {
    // Read once per report, so an ActiveVfo report changes the target slot only for the reports
    // after it.
    const bool vfo_b = s.active_vfo != 0;
    std::visit(Overloaded{
                   [&](const report::Frequency &r) {
                       // Sets both the shown frequency and the active VFO's own slot, so a later
                       // switch back shows it again.
                       s.frequency = r.hz;
                       (vfo_b ? s.frequency_b : s.frequency_a) = r.hz;
                       pass.frequency_changed = true;
                   },
                   [&](const report::Mode &r) {
                       (vfo_b ? s.mode_b : s.mode_a) = r.mode;
                       (vfo_b ? s.filter_b : s.filter_a) = r.filter;
                       (vfo_b ? s.is_data_mode_b : s.is_data_mode_a) = r.is_data;
                       // The shown mode follows too, as the shown frequency does above.
                       s.mode = r.mode;
                       s.filter = r.filter;
                       s.is_data_mode = r.is_data;
                   },
                   [&](const report::ActiveVfo &r) {
                       // The shown values are copied from the stored slots of the VFO now active;
                       // the slots themselves are not changed.
                       s.active_vfo = r.vfo_b ? 1 : 0;
                       s.frequency = r.vfo_b ? s.frequency_b : s.frequency_a;
                       s.mode = r.vfo_b ? s.mode_b : s.mode_a;
                       s.filter = r.vfo_b ? s.filter_b : s.filter_a;
                       s.is_data_mode = r.vfo_b ? s.is_data_mode_b : s.is_data_mode_a;
                   },
                   [&](const report::Split &r) { s.split_active = r.on; },
                   [&](const report::Meter &r) {
                       // Each sub code fills one meter; any other code is dropped.
                       switch (r.sub) {
                       case 0x02: s.s_meter = r.value; break;
                       case 0x11: s.po_meter = r.value; break;
                       case 0x12: s.swr_meter = r.value; break;
                       case 0x13: s.alc_meter = r.value; break;
                       case 0x14: s.comp_meter = r.value; break;
                       default: break;
                       }
                   },
                   // Counted only when its poll was written after the panel's last key or unkey.
                   [&](const report::Transmitting &r) {
                       // A report that is not counted leaves transmit_state_read as it was.
                       if (!s.transmitter.radio_says(r.on, r.after_order, r.polled_at)) return;
                       s.transmit_state_read = Clock::now();
                       // last_seen_transmitting moves only on a report that says the radio is on.
                       if (r.on) s.last_seen_transmitting = s.transmit_state_read;
                   },
                   [&](const report::AfGain &r) { s.af_gain = r.level; },
                   [&](const report::RfGain &r) { s.rf_gain = r.level; },
                   [&](const report::Squelch &r) { s.squelch = r.level; },
                   [&](const report::RfPower &r) { s.rf_power = r.level; },
                   [&](const report::MicGain &r) { s.mic_gain = r.level; },
                   [&](const report::CompLevel &r) { s.comp_level = r.level; },
                   [&](const report::MonitorLevel &r) { s.monitor_level = r.level; },
                   [&](const report::Preamp &r) { s.preamp = r.value; },
                   [&](const report::Attenuator &r) { s.attenuator = r.on; },
                   [&](const report::Agc &r) { s.agc = r.value; },
                   [&](const report::Tuner &r) { s.tuner = r.on; },
                   [&](const report::NoiseBlanker &r) { s.noise_blanker = r.on; },
                   [&](const report::NoiseReduction &r) { s.noise_reduction = r.on; },
                   [&](const report::NoiseBlankerLevel &r) { s.noise_blanker_level = r.level; },
                   [&](const report::NoiseReductionLevel &r) { s.noise_reduction_level = r.level; },
                   [&](const report::UsbRxLevel &r) { s.usb_rx_level = r.level; },
                   [&](const report::UsbTxLevel &r) { s.usb_tx_level = r.level; },
                   [&](report::LinkLost &r) { pass.link_lost = std::move(r.text); },
                   [&](const report::ScopeRefused &r) {
                       // stream_refused is only ever set in this file, never cleared.
                       if (r.what == ScopeRefusal::StreamOutput) s.scope.stream_refused = true;
                       s.status_message =
                           r.what == ScopeRefusal::StreamOutput ? scope_stream_refused_text : scope_span_refused_text;
                       pass.status_changed = true;
                   },
                   [&](const report::ControlValue &r) { store_control_value(s, r.control, r.value); },
                   [&](const report::ControlRefused &r) {
                       // The text depends on the current mode as well as on the control.
                       s.status_message = refusal_text(r.control, s.mode);
                       pass.status_changed = true;
                       // The panel shows what the radio kept, not what it refused.
                       send_command(s, cmd::ReadControl{r.control});
                   },
                   [&](const report::CwRefused &) {
                       s.status_message = std::string(cw_refused_text);
                       pass.status_changed = true;
                   },
                   [&](const report::CommandsDone &r) {
                       // Every ticket in the report gets the same outcome.
                       for (const CommandTicket ticket : r.tickets)
                           s.command_outcomes.emplace_back(ticket, r.outcome);
                       // Lets apply_reports answer true, so a waiting request is looked at this
                       // frame.
                       pass.outcomes = true;
                   },
                   [&](const report::RadioPresence &r) { pass.presence = r.presence; },
                   [&](report::ChannelContent &r) {
                       // The reading is moved into the radio's memories.
                       store_channel_reading(s.radio_memories, std::move(r.reading));
                       pass.status_changed = true;
                   },
                   [&](const report::BandRegister &r) {
                       store_band_register_reading(s.radio_memories, r.reading);
                       pass.status_changed = true;
                   },
               },
               taken);
}

// Everything the reports can change that the panel shows, for comparing before and after a pass; and a
// key speed reading, which a sharing client awaits.
auto shown_values(const AppState &s) {
    // Compared with != as one tuple, so a shown field left out of it changes nothing in
    // apply_reports' answer. key_speed_readings is included so that a dropped key speed reading
    // still makes the frame count.
    return std::make_tuple(s.frequency, s.frequency_a, s.frequency_b, s.mode, s.mode_a, s.mode_b, s.filter, s.filter_a,
                           s.filter_b, s.is_data_mode, s.is_data_mode_a, s.is_data_mode_b, s.active_vfo, s.split_active,
                           s.af_gain, s.rf_gain, s.rf_power, s.squelch, s.mic_gain, s.comp_level, s.monitor_level,
                           s.noise_blanker_level, s.noise_reduction_level, s.usb_rx_level, s.usb_tx_level, s.preamp,
                           s.agc, s.attenuator, s.tuner, s.noise_blanker, s.noise_reduction, s.transmitter.radio_on(),
                           s.transmitter.radio_on_now(), s.transmitter.radio_disagrees(), s.s_meter, s.po_meter,
                           s.swr_meter, s.alc_meter, s.comp_meter, s.key_speed_readings, s.controls);
}

} // namespace

bool apply_reports(AppState &state) {
    Pass pass;
    const auto before = shown_values(state);
    bool taken_any = false;
    // Stops when the queue is empty or there is no receiver.
    while (state.report_receiver) {
        auto taken = state.report_receiver->try_receive();
        if (!taken) break;
        taken_any = true;
        if (is_key_speed(*taken)) ++state.key_speed_readings;
        // Held reports that arrive within report_hold_off of last_local_change are thrown away,
        // not kept for later.
        if (is_held(*taken) && Clock::now() - state.last_local_change < report_hold_off) continue;
        apply_one(state, *taken, pass);
    }
    // Acted on after the drain, so every report that came before the loss is applied first. A loss
    // wins over a presence report from the same frame.
    if (pass.link_lost)
        link_lost(state, std::move(*pass.link_lost));
    else if (pass.presence)
        radio_presence(state, *pass.presence);
    // Refreshed once per pass, however many frequency reports came.
    if (pass.frequency_changed) refresh_station_lists(state);
    // With no report the answer is false, and the disagreement check waits for a frame that has
    // one.
    if (!taken_any) return false;
    transmit_disagreement_step(state);
    // True also when nothing shown changed but the link, the presence, the status line or the
    // outcomes did.
    return pass.link_lost.has_value() || pass.presence.has_value() || pass.status_changed || pass.outcomes ||
           shown_values(state) != before;
}

} // namespace korvane
