#pragma once
// The radio's band stacking registers for the band buttons: the three a band keeps (1 the latest), read for a
// button's menu and recalled from it onto the VFO with the panel's own commands; and, when the user asks for
// it, the band buttons recalling register 1 of their band, as the radio's own band keys do, instead of the
// panel's fixed frequency. Nothing here writes a register.

#include <cstddef>
#include <cstdint>

#include "app/app_state.hpp"
#include "radio/bands.hpp"

namespace korvane {

// Reads the band's three registers (each answer lands in radio_memories.registers).
void read_band_registers(AppState &state, std::uint8_t radio_band);
// Puts a register read before on the active VFO: frequency, mode (when the panel tunes it), filter, data.
// False when the register has not been read.
bool recall_band_register(AppState &state, std::uint8_t radio_band, std::uint8_t slot);
// A click on band button `index` of band_table: its fixed frequency and mode, or, with
// band_keys_recall_register on and the radio linked, its register 1 once read (the fixed frequency when the
// radio cannot give it).
void press_band_button(AppState &state, std::size_t index);
void set_band_keys_recall_register(AppState &state, bool on);
// The frame step: the outcomes of the registers' reads, and the band button waiting for its register.
void band_registers_step(AppState &state);

} // namespace korvane
