#include "app/settings_catalogue.hpp"

#include <algorithm>
#include <iostream>
#include <limits>
#include <variant>

#include "app/app_state.hpp"
#include "database/settings_store.hpp"
#include "radio/connection.hpp"

namespace korvane {

std::optional<std::uint64_t> read_unsigned_setting(std::string_view text, std::uint64_t max) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

bool read_switch_setting(std::string_view text) { return text == "1"; }

OperatingMode read_mode_setting(std::string_view text) {
    for (const auto mode :
         {OperatingMode::Lsb, OperatingMode::Usb, OperatingMode::Am, OperatingMode::Cw, OperatingMode::Fm})
        if (text == mode_name(mode)) return mode;
    return OperatingMode::Usb;
}

namespace {

using Field =
    std::variant<std::string AppState::*, std::uint32_t AppState::*, std::uint16_t AppState::*,
                 std::uint64_t AppState::*, std::uint8_t AppState::*, bool AppState::*, OperatingMode AppState::*>;

struct Setting {
    const char *key;
    Field field;
};

// Catalogue order is the order of writing.
const Setting kCatalogue[] = {
    {"port_name", &AppState::port_name},
    {"baud_rate", &AppState::baud_rate},
    {"frequency", &AppState::frequency},
    {"mode", &AppState::mode},
    {"filter", &AppState::filter},
    {"is_data_mode", &AppState::is_data_mode},
    {"vfo_step", &AppState::vfo_step},
    {"af_gain", &AppState::af_gain},
    {"rf_gain", &AppState::rf_gain},
    {"squelch", &AppState::squelch},
    {"mic_gain", &AppState::mic_gain},
    {"rf_power", &AppState::rf_power},
    {"comp_level", &AppState::comp_level},
    {"monitor_level", &AppState::monitor_level},
    {"preamp", &AppState::preamp},
    {"attenuator", &AppState::attenuator},
    {"agc", &AppState::agc},
    {"tuner", &AppState::tuner},
    {"noise_blanker", &AppState::noise_blanker},
    {"noise_reduction", &AppState::noise_reduction},
    {"noise_blanker_level", &AppState::noise_blanker_level},
    {"noise_reduction_level", &AppState::noise_reduction_level},
    {"tx_lock", &AppState::tx_lock},
    {"usb_rx_level", &AppState::usb_rx_level},
    {"usb_tx_level", &AppState::usb_tx_level},
    {"active_vfo", &AppState::active_vfo},
    {"split_active", &AppState::split_active},
    {"frequency_a", &AppState::frequency_a},
    {"frequency_b", &AppState::frequency_b},
    {"mode_a", &AppState::mode_a},
    {"mode_b", &AppState::mode_b},
    {"filter_a", &AppState::filter_a},
    {"filter_b", &AppState::filter_b},
    {"is_data_mode_a", &AppState::is_data_mode_a},
    {"is_data_mode_b", &AppState::is_data_mode_b},
    {"rig_server_enabled", &AppState::rig_server_enabled},
    {"rig_server_port", &AppState::rig_server_port},
};
static_assert(std::size(kCatalogue) == settings_key_count);

struct TextOf {
    const AppState &state;
    std::string operator()(std::string AppState::*f) const { return state.*f; }
    std::string operator()(bool AppState::*f) const { return state.*f ? "1" : "0"; }
    std::string operator()(OperatingMode AppState::*f) const { return std::string(mode_name(state.*f)); }
    template <class T> std::string operator()(T AppState::*f) const { return std::to_string(state.*f); }
};

// Applies one stored text; a rejected text leaves the field at the fallback it already holds.
struct ReadInto {
    AppState &state;
    std::string_view text;
    void operator()(std::string AppState::*f) const { state.*f = std::string(text); }
    void operator()(bool AppState::*f) const { state.*f = read_switch_setting(text); }
    void operator()(OperatingMode AppState::*f) const { state.*f = read_mode_setting(text); }
    template <class T> void operator()(T AppState::*f) const {
        if (const auto v = read_unsigned_setting(text, std::numeric_limits<T>::max())) state.*f = static_cast<T>(*v);
    }
};

} // namespace

SettingsPairs settings_pairs(const AppState &state) {
    SettingsPairs pairs;
    pairs.reserve(settings_key_count);
    for (const Setting &s : kCatalogue)
        pairs.emplace_back(s.key, std::visit(TextOf{state}, s.field));
    return pairs;
}

void apply_settings(AppState &state, const SettingsMap &settings) {
    // The per-VFO keys come after the general ones in the catalogue; before reading them, their
    // fallbacks become the values just read for frequency, mode, filter and data mode. A mode key that
    // is present but unusable reads as USB, not as the fallback.
    bool per_vfo_fallbacks_set = false;
    for (const Setting &s : kCatalogue) {
        const std::string_view key = s.key;
        if (!per_vfo_fallbacks_set && key == "frequency_a") {
            state.frequency_a = state.frequency_b = state.frequency;
            state.mode_a = state.mode_b = state.mode;
            state.filter_a = state.filter_b = state.filter;
            state.is_data_mode_a = state.is_data_mode_b = state.is_data_mode;
            per_vfo_fallbacks_set = true;
        }
        const auto it = settings.find(s.key);
        if (it != settings.end()) std::visit(ReadInto{state, it->second}, s.field);
    }
}

SettingsPairs settings_to_save(const AppState &state) {
    SettingsPairs pairs = settings_pairs(state);
    if (!state.settings_not_read) return pairs;
    const SettingsPairs &at_start = *state.settings_not_read;
    std::erase_if(
        pairs, [&](const auto &pair) { return std::find(at_start.begin(), at_start.end(), pair) != at_start.end(); });
    return pairs;
}

void save_all_settings(AppState &state) {
    end_link_and_wait(state, std::chrono::milliseconds(1000));
    // A failed save changes nothing in the table; the previous values stay.
    if (auto saved = save_settings(settings_to_save(state)); !saved)
        std::cerr << "Erreur : réglages non enregistrés à la fermeture (" << saved.error().message << ")\n"
                  << std::flush;
}

} // namespace korvane
