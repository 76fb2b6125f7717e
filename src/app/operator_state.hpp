#pragma once
// The operator's controls in the application record: passband tuning, filter widths and shape, notches,
// noise blanker settings, AGC time constant, RIT and delta TX, the CW keyer, the transmit audio switches;
// and the CW text line with its macros. Values are the radio's own (raw 0..255 levels, choice bytes, the
// RIT offset in Hz); texts and units exist only on screen. UI thread only, like the rest of the record.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "database/cw_macro_store.hpp"

namespace korvane {

// The modes whose three filters have widths of their own; FM's are fixed.
enum class FilterGroup : std::uint8_t { Ssb, Cw, Am };
inline constexpr std::size_t filter_group_count = 3;
using FilterWidths = std::array<std::array<std::uint16_t, 3>, filter_group_count>;
// The IC-7300's widths of FIL1..FIL3 as it leaves the factory, in Hz.
inline constexpr FilterWidths factory_filter_widths{{{3000, 2400, 1800}, {1200, 500, 250}, {9000, 6000, 3000}}};

struct OperatorControls {
    std::uint8_t pbt_inner = 128;
    std::uint8_t pbt_outer = 128;
    FilterWidths filter_widths = factory_filter_widths;
    std::uint8_t filter_shape = 0; // 0 SHARP, 1 SOFT
    bool auto_notch = false;
    bool manual_notch = false;
    std::uint8_t notch_position = 128;
    std::uint8_t notch_width = 0; // 0 WIDE, 1 MID, 2 NAR
    std::uint8_t nb_depth = 7;    // depth 8
    std::uint8_t nb_width = 127;  // shown as 50
    bool ip_plus = false;
    std::uint8_t agc_time = 8; // 2.0 s in SSB; 0 is AGC off
    bool rit = false;
    bool delta_tx = false;
    std::int16_t rit_offset = 0;       // Hz, -9999..9999, for both
    std::uint8_t cw_pitch = 128;       // 600 Hz
    std::uint8_t key_speed = 85;       // 20 WPM
    std::uint8_t break_in = 0;         // 0 OFF, 1 SEMI, 2 FULL
    std::uint8_t break_in_delay = 128; // 7.5 dots
    bool vox = false;
    std::uint8_t vox_gain = 128;
    std::uint8_t anti_vox = 128;
    std::uint8_t vox_delay = 2; // 0.2 s
    bool monitor = false;
    bool compressor = false;
    std::uint8_t tx_bandwidth = 1; // 0 WIDE, 1 MID, 2 NAR
    bool operator==(const OperatorControls &) const = default;
};

// The CW text line of the operator's window and its macros (F1..F8).
struct CwLine {
    std::string text;    // what is being typed
    std::string my_call; // replaces {MYCALL} in the macros; persisted with the settings
    CwMacros macros = default_cw_macros();
    std::string last_sent; // the last text handed to the radio, shown under the line
    std::string notice;    // why the last send did not go, or empty
    bool editing_macros = false;
    bool refocus = false; // keep the keyboard in the line after Enter, so a space types and never keys
};

} // namespace korvane
