#pragma once
// The persisted settings: their keys, text forms, read rules and fallbacks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "comm/civ_codec.hpp"

namespace korvane {
struct AppState;

using SettingsMap = std::unordered_map<std::string, std::string>;
using SettingsPairs = std::vector<std::pair<std::string, std::string>>;

// The panel's 35 keys, then the two of the sharing server.
inline constexpr std::size_t settings_key_count = 37;

// Read rules. Integers: one or more decimal digits, optionally after a single "+", within max.
std::optional<std::uint64_t> read_unsigned_setting(std::string_view text, std::uint64_t max);
// A switch is on only for exactly "1".
bool read_switch_setting(std::string_view text);
// Exact upper-case names; anything else reads as USB.
OperatingMode read_mode_setting(std::string_view text);

// The (key, text) pairs of the running panel, in catalogue order.
SettingsPairs settings_pairs(const AppState &state);

// Applies the stored texts to the record: each present and accepted key replaces its field; the
// per-VFO keys fall back to the values just read for the general ones.
void apply_settings(AppState &state, const SettingsMap &settings);

// What the exit save writes: all 35 pairs, or, when start-up found the database unusable or locked, only
// those that changed during the run.
SettingsPairs settings_to_save(const AppState &state);

// The exit hook: ends the link (releasing a keyed transmitter) and writes the settings in one transaction.
// A failed save leaves the table as it was and says why on the standard error stream, the window being gone.
void save_all_settings(AppState &state);

} // namespace korvane
