/*
 * Reads and recalls the radio's band stacking registers through awaited commands whose tickets are
 * kept in radio_memories and settled once per frame by band_registers_step. read_band_registers
 * sends one read per slot and marks each sent slot Unknown; the step marks refused ones
 * Unreadable. press_band_button either tunes the band's fixed frequency and mode at once or sends
 * a read of register 1 and leaves a pending BandKeyRecall, which the step later turns into a
 * recall or, failing that, the fixed tuning.
 */
#include "memories/band_registers.hpp"

#include <algorithm>
#include <string>

#include "memories/radio_channels.hpp"
#include "radio/radio_control.hpp"
#include "radio/tuning.hpp"

namespace korvane {

namespace {

// Slots are numbered 1 to band_register_count but stored from index 0; band 0, bands past the
// table and out-of-range slots give null, so callers may pass any numbers.
BandRegisterSlot *slot_of(AppState &state, std::uint8_t radio_band, std::uint8_t slot) {
    auto &registers = state.radio_memories.registers;
    if (radio_band < 1 || radio_band >= registers.size() || slot < 1 || slot > band_register_count) return nullptr;
    return &registers[radio_band][slot - 1u];
}

void tune_fixed(AppState &state, const Band &band) { set_frequency_and_mode(state, band.tune_hz, band.mode); }

} // namespace

void read_band_registers(AppState &state, std::uint8_t radio_band) {
    for (std::uint8_t slot = 1; slot <= band_register_count; ++slot) {
        BandRegisterSlot *target = slot_of(state, radio_band, slot);
        // An invalid band fails alike for every slot, so the loop stops at the first null; a slot
        // whose read could not be sent keeps its previous state.
        if (target == nullptr) return;
        if (const auto ticket = send_awaited(state, cmd::ReadBandRegister{radio_band, slot})) {
            target->known = ChannelKnown::Unknown;
            state.radio_memories.register_reads.push_back({*ticket, radio_band, slot});
        }
    }
}

bool recall_band_register(AppState &state, std::uint8_t radio_band, std::uint8_t slot) {
    const BandRegisterSlot *source = slot_of(state, radio_band, slot);
    // Only a slot whose contents are Held can be recalled; Unknown or Unreadable slots return
    // false and leave the VFO untouched.
    if (source == nullptr || source->known != ChannelKnown::Held) return false;
    const RadioSetting &s = source->setting;
    if (const auto mode = panel_mode(s.mode)) {
        recall_vfo_setting(state, s.hz, *mode, s.data, s.filter);
        state.status_message = "Registre " + std::to_string(slot) + " de la radio accordé : " + channel_mhz_text(s.hz) +
                               " MHz " + channel_mode_text(s);
    } else {
        // A mode the panel cannot set is skipped so the frequency still moves, and the message
        // says which mode was left out.
        set_frequency(state, static_cast<std::int64_t>(s.hz));
        state.status_message = "Registre de bande : mode " + std::string(radio_mode_name(s.mode)) +
                               " que le panneau ne règle pas, seule la fréquence est accordée";
    }
    return true;
}

void press_band_button(AppState &state, std::size_t index) {
    if (index >= band_table.size()) return;
    const Band &band = band_table[index];
    auto &m = state.radio_memories;
    if (!m.band_keys_recall_register || band.radio_band == 0 || !state.connected) {
        tune_fixed(state, band);
        return;
    }
    const auto ticket = send_awaited(state, cmd::ReadBandRegister{band.radio_band, 1});
    if (!ticket) {
        tune_fixed(state, band);
        return;
    }
    // A later press replaces the one still waiting.
    m.band_key = BandKeyRecall{band.radio_band, index, *ticket};
}

void set_band_keys_recall_register(AppState &state, bool on) {
    state.radio_memories.band_keys_recall_register = on;
    if (!on) state.radio_memories.band_key.reset();
}

void band_registers_step(AppState &state) {
    auto &m = state.radio_memories;
    // Refused or unanswered reads leave the register marked as not readable.
    std::erase_if(m.register_reads, [&](const RadioMemoryState::RegisterRead &read) {
        const auto outcome = take_outcome(state, read.ticket);
        // With no outcome yet the read keeps waiting while connected; a disconnect drops it and
        // leaves the slot as it was marked.
        if (!outcome) return !state.connected;
        BandRegisterSlot *target = slot_of(state, read.band, read.slot);
        // Any outcome other than Taken marks the slot Unreadable; a Taken read is just removed,
        // leaving the slot to its answer.
        if (target != nullptr && *outcome != report::CommandOutcome::Taken) target->known = ChannelKnown::Unreadable;
        return true;
    });
    if (!m.band_key) return;
    if (!state.connected) {
        m.band_key.reset();
        return;
    }
    const auto outcome = take_outcome(state, m.band_key->ticket);
    if (!outcome) return;
    const BandKeyRecall key = *m.band_key;
    // The pending press is copied and cleared before acting, so the recall or tuning below runs
    // with no press waiting.
    m.band_key.reset();
    const Band &band = band_table[key.button];
    // A Taken read whose slot is still not Held also falls back to the fixed frequency.
    if (*outcome == report::CommandOutcome::Taken && recall_band_register(state, key.band, 1)) return;
    tune_fixed(state, band);
    state.status_message = std::string("Registre 1 de la bande ") + band.label +
                           " illisible sur la radio : fréquence fixe du panneau accordée";
}

} // namespace korvane
