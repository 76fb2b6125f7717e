#pragma once
// The persisted settings: their keys, text forms, read rules and fallbacks.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/operator_state.hpp"
#include "app/scope_state.hpp"
#include "comm/civ_codec.hpp"

namespace korvane {
struct AppState;

using SettingsMap = std::unordered_map<std::string, std::string>;
using SettingsPairs = std::vector<std::pair<std::string, std::string>>;

// The panel's 35 keys, then the two of the sharing server, the eleven of the scope, the three of the audio and
// the 29 of the operator's controls (25 controls, three tables of filter widths and the call sign of the CW
// macros), then the one of reconnecting by itself, the transmit time limit, the five of the remote access, then
// the band buttons' use of the radio's registers.
inline constexpr std::size_t settings_key_count = 88;

// Read rules. Integers: one or more decimal digits, optionally after a single "+", within max.
std::optional<std::uint64_t> read_unsigned_setting(std::string_view text, std::uint64_t max);
// A switch is on only for exactly "1".
bool read_switch_setting(std::string_view text);
// Exact upper-case names; anything else reads as USB.
OperatingMode read_mode_setting(std::string_view text);

// The scope's stored texts: mode and speed by the names the radio shows ("CENTER", "FIX", "SCROLL-C",
// "SCROLL-F"; "FAST", "MID", "SLOW"), the colour map as "CLASSIC" or "GREY", the reference level in dB
// with one decimal ("-5.0", "10.5"). The readers give nothing for any other text.
std::string_view scope_mode_text(ScopeMode mode);
std::optional<ScopeMode> read_scope_mode_setting(std::string_view text);
std::string_view scope_speed_text(ScopeSpeed speed);
std::optional<ScopeSpeed> read_scope_speed_setting(std::string_view text);
std::string_view scope_colour_map_text(ScopeColourMap map);
std::optional<ScopeColourMap> read_scope_colour_map_setting(std::string_view text);
std::string scope_ref_text(int half_db);
// An optional sign, whole decibels, and optionally "." with 0 or 5; within -20.0 .. +20.0.
std::optional<int> read_scope_ref_setting(std::string_view text);

// The operator's controls' stored texts: switches "1" / "0", choices by the names the radio shows ("SHARP",
// "SOFT"; "WIDE", "MID", "NAR"; "OFF", "SEMI", "FULL"), the RIT offset in Hz with its sign ("-50"), the others as
// the radio's raw numbers. The reader gives nothing for a text off the control's scale.
std::string control_setting_text(Control control, std::int16_t value);
std::optional<std::int16_t> read_control_setting(Control control, std::string_view text);
// A filter group's widths of FIL1..FIL3 in Hz ("3000,2400,1800"); each must be one the radio offers.
std::string filter_widths_text(const std::array<std::uint16_t, 3> &widths);
std::optional<std::array<std::uint16_t, 3>> read_filter_widths_setting(FilterGroup group, std::string_view text);

// The (key, text) pairs of the running panel, in catalogue order.
SettingsPairs settings_pairs(const AppState &state);

// Applies the stored texts to the record: each present and accepted key replaces its field; the
// per-VFO keys fall back to the values just read for the general ones.
void apply_settings(AppState &state, const SettingsMap &settings);

// What the exit save writes: all 35 pairs, or, when start-up found the database unusable or locked, only
// those that changed during the run.
SettingsPairs settings_to_save(const AppState &state);

} // namespace korvane
