/*
 * Converts the application record to key/text pairs and back, through one fixed catalogue that
 * tells, for each key, how its value is reached: a plain member pointer, a Custom write/read pair,
 * one of the operator's controls, or a filter group's widths. settings_pairs walks the catalogue
 * with the TextOf visitor; apply_settings walks it with ReadInto over a map of stored texts, seeds
 * the per-VFO fallbacks partway through and then checks the manual scope levels as a pair.
 * settings_to_save filters settings_pairs against the pairs held in settings_not_read. Most
 * readers leave a field alone for text they reject, so a field keeps the fallback it already
 * holds.
 */
#include "app/settings_catalogue.hpp"

#include <algorithm>
#include <iostream>
#include <limits>
#include <variant>

#include "app/app_state.hpp"
#include "app/control_values.hpp"
#include "app/filter_widths.hpp"
#include "database/settings_store.hpp"

namespace korvane {

// Takes at most one leading '+', then decimal digits only: no '-', no spaces, nothing empty.
// Before each digit it checks value against (max - digit) / 10 so the next step stays within max.
// With max 100: "100" gives 10 <= (100 - 0) / 10 = 10, so 100; "101" gives 10 > (100 - 1) / 10 =
// 9, so nullopt. Leading zeros are kept: "007" reads as 7.
std::optional<std::uint64_t> read_unsigned_setting(std::string_view text, std::uint64_t max) {
    // Only one plus is removed, so "++5" fails on the second '+' in the digit loop, and a lone "+"
    // becomes empty and is rejected.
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

// Only the exact text "1" is on. Any other text, including an empty one, reads as off rather than
// keeping the fallback.
bool read_switch_setting(std::string_view text) { return text == "1"; }

// Compared with mode_name's text for each of the five modes. Unknown text gives USB, never
// nullopt.
OperatingMode read_mode_setting(std::string_view text) {
    for (const auto mode :
         {OperatingMode::Lsb, OperatingMode::Usb, OperatingMode::Am, OperatingMode::Cw, OperatingMode::Fm})
        if (text == mode_name(mode)) return mode;
    return OperatingMode::Usb;
}

namespace {

// Pairs a value with its stored text, so each table below serves both directions of the
// conversion.
template <class Value> struct Named {
    Value value;
    std::string_view text;
};
constexpr Named<ScopeMode> kScopeModes[] = {{ScopeMode::Centre, "CENTER"},
                                            {ScopeMode::Fixed, "FIX"},
                                            {ScopeMode::ScrollCentre, "SCROLL-C"},
                                            {ScopeMode::ScrollFixed, "SCROLL-F"}};
constexpr Named<ScopeSpeed> kScopeSpeeds[] = {
    {ScopeSpeed::Fast, "FAST"}, {ScopeSpeed::Mid, "MID"}, {ScopeSpeed::Slow, "SLOW"}};
constexpr Named<ScopeColourMap> kScopeColourMaps[] = {{ScopeColourMap::Classic, "CLASSIC"},
                                                      {ScopeColourMap::Grey, "GREY"}};

// A value missing from the table writes the first entry's text, so writing never gives an empty
// string.
template <class Value, std::size_t N> std::string_view text_of(const Named<Value> (&names)[N], Value value) {
    for (const auto &name : names)
        if (name.value == value) return name.text;
    return names[0].text;
}

// An exact, case-sensitive match. nullopt lets the callers keep the value they already hold.
template <class Value, std::size_t N>
std::optional<Value> value_of(const Named<Value> (&names)[N], std::string_view text) {
    for (const auto &name : names)
        if (name.text == text) return name.value;
    return std::nullopt;
}

} // namespace

std::string_view scope_mode_text(ScopeMode mode) { return text_of(kScopeModes, mode); }
std::optional<ScopeMode> read_scope_mode_setting(std::string_view text) { return value_of(kScopeModes, text); }
std::string_view scope_speed_text(ScopeSpeed speed) { return text_of(kScopeSpeeds, speed); }
std::optional<ScopeSpeed> read_scope_speed_setting(std::string_view text) { return value_of(kScopeSpeeds, text); }
std::string_view scope_colour_map_text(ScopeColourMap map) { return text_of(kScopeColourMaps, map); }
std::optional<ScopeColourMap> read_scope_colour_map_setting(std::string_view text) {
    return value_of(kScopeColourMaps, text);
}

// Writes half-dB steps as dB with one decimal: -3 has magnitude 3, giving "-" + "1" + ".5" =
// "-1.5"; 4 gives "2.0"; 0 gives "0.0".
std::string scope_ref_text(int half_db) {
    const int magnitude = half_db < 0 ? -half_db : half_db;
    return (half_db < 0 ? "-" : "") + std::to_string(magnitude / 2) + (magnitude % 2 != 0 ? ".5" : ".0");
}

// The inverse of scope_ref_text. "-1.5" is traced as follows: the sign is taken, the whole part
// "1" gives 2, and the decimal "5" adds one, so the result is -3. A whole part above 20 is
// rejected, and so are ".5" (empty whole part) and "1." (empty decimal).
std::optional<int> read_scope_ref_setting(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const auto point = text.find('.');
    // With no point, substr(0, npos) passes the whole text.
    const auto whole = read_unsigned_setting(text.substr(0, point), 20);
    // read_unsigned_setting would itself strip a '+', so this test is what rejects a second sign
    // such as "-+1".
    if (!whole || (!text.empty() && text.front() == '+')) return std::nullopt;
    int half_db = static_cast<int>(*whole) * 2;
    if (point != std::string_view::npos) {
        const auto decimal = text.substr(point + 1);
        if (decimal != "0" && decimal != "5") return std::nullopt;
        if (decimal == "5") ++half_db;
    }
    // The limit is checked on the magnitude, before the sign is applied.
    if (half_db > scope_ref_max) return std::nullopt;
    return negative ? -half_db : half_db;
}

namespace {

// The text for value i is names[i]. An empty name marks a control with fewer than three choices,
// as FilterShape has.
struct ChoiceNames {
    Control control;
    std::array<std::string_view, 3> names; // by value; empty past the last
};
constexpr ChoiceNames kChoiceNames[] = {
    {Control::FilterShape, {"SHARP", "SOFT", ""}},
    {Control::NotchWidth, {"WIDE", "MID", "NAR"}},
    {Control::BreakIn, {"OFF", "SEMI", "FULL"}},
    {Control::TxBandwidth, {"WIDE", "MID", "NAR"}},
};

// Returns nullptr for controls stored as plain numbers or switches.
const ChoiceNames *choice_names(Control control) {
    for (const auto &choice : kChoiceNames)
        if (choice.control == control) return &choice;
    return nullptr;
}

// A control whose value is 0 or 1 and that is not a choice: a switch.
bool is_switch(Control control) {
    // A choice control whose wire value is 0..1, such as FilterShape, is left out, so it is
    // written as a name and not as "0"/"1".
    const ControlWire &wire = control_wire(control);
    return wire.field == ControlField::Byte && wire.max == 1 && choice_names(control) == nullptr;
}

} // namespace

// Choice controls write their name for values 0..2. Switches write "1" for any non-zero value.
// Everything else, including a choice value outside 0..2, is written as a signed decimal number.
std::string control_setting_text(Control control, std::int16_t value) {
    if (const auto *choice = choice_names(control); choice != nullptr && value >= 0 && value < 3)
        return std::string(choice->names[static_cast<std::size_t>(value)]);
    if (is_switch(control)) return value != 0 ? "1" : "0";
    return std::to_string(value);
}

// Tries the three forms in the same order control_setting_text writes them: choice names, then
// switches, then numbers checked against the control's wire range.
std::optional<std::int16_t> read_control_setting(Control control, std::string_view text) {
    const ControlWire &wire = control_wire(control);
    if (const auto *choice = choice_names(control)) {
        for (std::size_t i = 0; i < choice->names.size(); ++i)
            if (!choice->names[i].empty() && text == choice->names[i]) return static_cast<std::int16_t>(i);
        return std::nullopt;
    }
    if (is_switch(control)) {
        if (text == "1") return 1;
        if (text == "0") return 0;
        return std::nullopt;
    }
    bool negative = false;
    // A minus sign is accepted only when the control can go below zero; for any other control, "-"
    // fails later as a non-digit.
    if (wire.min < 0 && !text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
        // read_unsigned_setting would otherwise accept "-+5" by stripping the plus.
        if (!text.empty() && text.front() == '+') return std::nullopt;
    }
    const auto magnitude = read_unsigned_setting(text, static_cast<std::uint64_t>(std::max<int>(wire.max, -wire.min)));
    if (!magnitude) return std::nullopt;
    const auto value =
        static_cast<std::int16_t>(negative ? -static_cast<int>(*magnitude) : static_cast<int>(*magnitude));
    if (value < wire.min || value > wire.max) return std::nullopt;
    return value;
}

// Three widths in Hz, written as "w1,w2,w3" with no spaces.
std::string filter_widths_text(const std::array<std::uint16_t, 3> &widths) {
    return std::to_string(widths[0]) + "," + std::to_string(widths[1]) + "," + std::to_string(widths[2]);
}

// Needs exactly three comma-separated numbers, each at most 10000 and each a width the group knows
// (index_of_width). A single rejected value rejects the whole text, so the group keeps all three
// of its current widths.
std::optional<std::array<std::uint16_t, 3>> read_filter_widths_setting(FilterGroup group, std::string_view text) {
    std::array<std::uint16_t, 3> widths{};
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const auto comma = text.find(',');
        // The first two values must end in a comma and the last must not, so "1,2" and "1,2,3,4"
        // are both refused.
        if ((comma == std::string_view::npos) != (i == widths.size() - 1)) return std::nullopt;
        const auto hz = read_unsigned_setting(text.substr(0, comma), 10'000);
        if (!hz || !index_of_width(group, static_cast<unsigned>(*hz))) return std::nullopt;
        widths[i] = static_cast<std::uint16_t>(*hz);
        // Drops the value just read and its comma. The last value takes the rest of the text.
        text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
    }
    return widths;
}

namespace {

// A value that is not a plain field of the record (the scope's live in a record of their own), with its
// own text form and read rule. The reader leaves the field alone for a text it rejects.
struct Custom {
    // write gives the stored text. read parses the text and assigns only what it accepts.
    std::string (*write)(const AppState &);
    void (*read)(AppState &, std::string_view);
};

// One of the operator's controls, stored in its own text form (control_setting_text).
struct ControlKey {
    Control control;
};
// The widths of a filter group's FIL1..FIL3.
struct WidthsKey {
    FilterGroup group;
};

using Field = std::variant<std::string AppState::*, std::uint32_t AppState::*, std::uint16_t AppState::*,
                           std::uint64_t AppState::*, std::uint8_t AppState::*, bool AppState::*,
                           OperatingMode AppState::*, Custom, ControlKey, WidthsKey>;

// A short path to the scope's own settings record for the readers below.
ScopeSettings &scope_settings(AppState &state) { return state.scope.settings; }

// Switches whose default is on: "0" turns them off, "1" on, and any other text keeps the default.
void read_default_on(bool &field, std::string_view text) {
    // Unlike read_switch_setting, unreadable text keeps the field as it is, so these switches stay
    // on.
    if (text == "0" || text == "1") field = text == "1";
}

// The scope's switch reads as on unless the stored text is exactly "0".
const Custom kScopeEnabled{
    [](const AppState &s) { return std::string(s.scope.settings.enabled ? "1" : "0"); },
    [](AppState &s, std::string_view text) { read_default_on(scope_settings(s).enabled, text); }};
// While a broadcast band is shown whole, the user's own mode and span are the ones kept.
const Custom kScopeHalfSpan{[](const AppState &s) {
                                const auto &view = s.scope.band_view;
                                return std::to_string(view ? view->user_half_span_hz : s.scope.settings.half_span_hz);
                            },
                            [](AppState &s, std::string_view text) {
                                // Bounded by the largest known half span, and then required to be
                                // exactly one of scope_half_spans.
                                const auto hz = read_unsigned_setting(text, scope_half_spans.back());
                                if (hz && is_scope_half_span(static_cast<std::uint32_t>(*hz)))
                                    scope_settings(s).half_span_hz = static_cast<std::uint32_t>(*hz);
                            }};
const Custom kScopeMode{[](const AppState &s) {
                            const auto &view = s.scope.band_view;
                            return std::string(scope_mode_text(view ? view->user_mode : s.scope.settings.mode));
                        },
                        [](AppState &s, std::string_view text) {
                            if (const auto mode = read_scope_mode_setting(text)) scope_settings(s).mode = *mode;
                        }};
// Written from the settings' own value; a shown broadcast band does not change it.
const Custom kScopeRef{[](const AppState &s) { return scope_ref_text(s.scope.settings.ref_half_db); },
                       [](AppState &s, std::string_view text) {
                           if (const auto level = read_scope_ref_setting(text))
                               scope_settings(s).ref_half_db = static_cast<std::int8_t>(*level);
                       }};
const Custom kScopeSpeed{[](const AppState &s) { return std::string(scope_speed_text(s.scope.settings.speed)); },
                         [](AppState &s, std::string_view text) {
                             if (const auto speed = read_scope_speed_setting(text)) scope_settings(s).speed = *speed;
                         }};
const Custom kScopeColourMap{
    [](const AppState &s) { return std::string(scope_colour_map_text(s.scope.settings.colour_map)); },
    [](AppState &s, std::string_view text) {
        if (const auto map = read_scope_colour_map_setting(text)) scope_settings(s).colour_map = *map;
    }};
const Custom kScopeAutoLevels{
    [](const AppState &s) { return std::string(s.scope.settings.auto_levels ? "1" : "0"); },
    [](AppState &s, std::string_view text) { read_default_on(scope_settings(s).auto_levels, text); }};
// Whether floor and ceiling fit together is checked once both are read (apply_settings).
const Custom kScopeFloor{[](const AppState &s) { return std::to_string(s.scope.settings.floor); },
                         [](AppState &s, std::string_view text) {
                             // Checked only against scope_point_max here; the floor against the
                             // ceiling comes at the end of apply_settings.
                             if (const auto v = read_unsigned_setting(text, scope_point_max))
                                 scope_settings(s).floor = static_cast<std::uint8_t>(*v);
                         }};
const Custom kScopeCeiling{[](const AppState &s) { return std::to_string(s.scope.settings.ceiling); },
                           [](AppState &s, std::string_view text) {
                               if (const auto v = read_unsigned_setting(text, scope_point_max))
                                   scope_settings(s).ceiling = static_cast<std::uint8_t>(*v);
                           }};

const Custom kScopeLabels{[](const AppState &s) { return std::string(s.scope.settings.labels ? "1" : "0"); },
                          [](AppState &s, std::string_view text) { read_default_on(scope_settings(s).labels, text); }};
const Custom kScopeSweepsPerRow{[](const AppState &s) { return std::to_string(s.scope.settings.sweeps_per_row); },
                                [](AppState &s, std::string_view text) {
                                    // Read up to 255 so the uint8_t cast cannot wrap, then
                                    // required to be one of 1, 4 or 12.
                                    const auto n = read_unsigned_setting(text, 255);
                                    if (n && is_waterfall_sweeps_per_row(static_cast<unsigned>(*n)))
                                        scope_settings(s).sweeps_per_row = static_cast<std::uint8_t>(*n);
                                }};
const Custom kAudioSource{[](const AppState &s) { return s.audio.source; },
                          [](AppState &s, std::string_view text) {
                              // Text that is_source_setting refuses leaves the current source in
                              // place.
                              if (is_source_setting(text)) s.audio.source = std::string(text);
                          }};
const Custom kRecordingFormat{
    [](const AppState &s) { return std::string(s.audio.format == RecordingFormat::Opus ? "OPUS" : "FLAC"); },
    [](AppState &s, std::string_view text) {
        // Any text other than the two names leaves the format unchanged.
        if (text == "FLAC") s.audio.format = RecordingFormat::Flac;
        if (text == "OPUS") s.audio.format = RecordingFormat::Opus;
    }};
// The remote access: off unless "1"; its port as the sharing server's; the addresses and the user's own
// certificate as typed (checked when the access starts).
const Custom kRemoteEnabled{[](const AppState &s) { return std::string(s.remote.enabled ? "1" : "0"); },
                            [](AppState &s, std::string_view text) { s.remote.enabled = read_switch_setting(text); }};
// 0..65535 fits the uint16_t field, so the cast below keeps the value whole.
const Custom kRemotePort{[](const AppState &s) { return std::to_string(s.remote.port); },
                         [](AppState &s, std::string_view text) {
                             // 0: a free port, the one taken is shown (tests, a second panel).
                             if (const auto v = read_unsigned_setting(text, 65535))
                                 s.remote.port = static_cast<std::uint16_t>(*v);
                         }};
// Stored as typed, an empty text included.
const Custom kRemoteListen{[](const AppState &s) { return s.remote.listen; },
                           [](AppState &s, std::string_view text) { s.remote.listen = std::string(text); }};
const Custom kRemoteCertificate{[](const AppState &s) { return s.remote.certificate; },
                                [](AppState &s, std::string_view text) { s.remote.certificate = std::string(text); }};
const Custom kRemoteKey{[](const AppState &s) { return s.remote.key; },
                        [](AppState &s, std::string_view text) { s.remote.key = std::string(text); }};
// Reconnecting stays on unless the stored text is exactly "0".
const Custom kAutoReconnect{[](const AppState &s) { return std::string(s.reconnect.enabled ? "1" : "0"); },
                            [](AppState &s, std::string_view text) { read_default_on(s.reconnect.enabled, text); }};
const Custom kListenVolume{[](const AppState &s) { return std::to_string(s.audio.volume); },
                           [](AppState &s, std::string_view text) {
                               // A volume from 0 to 100; other text is ignored.
                               if (const auto v = read_unsigned_setting(text, 100))
                                   s.audio.volume = static_cast<std::uint8_t>(*v);
                           }};
// Minutes, 0 for no limit; a day at most.
const Custom kTxTimeLimit{[](const AppState &s) { return std::to_string(s.tx_time_limit_minutes); },
                          [](AppState &s, std::string_view text) {
                              // At most 1440 minutes, which fits the uint16_t field.
                              if (const auto v = read_unsigned_setting(text, 24 * 60))
                                  s.tx_time_limit_minutes = static_cast<std::uint16_t>(*v);
                          }};
// Kept as typed; what the radio cannot key is refused when a macro is sent.
const Custom kMyCall{[](const AppState &s) { return s.cw.my_call; },
                     [](AppState &s, std::string_view text) { s.cw.my_call = std::string(text); }};

// Read with read_switch_setting, so any text but "1" turns this off rather than keeping the
// fallback.
const Custom kBandKeysRegister{
    [](const AppState &s) { return std::string(s.radio_memories.band_keys_recall_register ? "1" : "0"); },
    [](AppState &s, std::string_view text) { s.radio_memories.band_keys_recall_register = read_switch_setting(text); }};

// The stored key and how its value is reached in AppState.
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
    {"scope_enabled", kScopeEnabled},
    {"scope_half_span", kScopeHalfSpan},
    {"scope_mode", kScopeMode},
    {"scope_ref", kScopeRef},
    {"scope_speed", kScopeSpeed},
    {"scope_colour_map", kScopeColourMap},
    {"scope_auto_levels", kScopeAutoLevels},
    {"scope_floor", kScopeFloor},
    {"scope_ceiling", kScopeCeiling},
    {"scope_labels", kScopeLabels},
    {"scope_sweeps_per_row", kScopeSweepsPerRow},
    {"audio_source", kAudioSource},
    {"recording_format", kRecordingFormat},
    {"listen_volume", kListenVolume},
    {"pbt_inner", ControlKey{Control::PbtInner}},
    {"pbt_outer", ControlKey{Control::PbtOuter}},
    {"filter_widths_ssb", WidthsKey{FilterGroup::Ssb}},
    {"filter_widths_cw", WidthsKey{FilterGroup::Cw}},
    {"filter_widths_am", WidthsKey{FilterGroup::Am}},
    {"filter_shape", ControlKey{Control::FilterShape}},
    {"auto_notch", ControlKey{Control::AutoNotch}},
    {"manual_notch", ControlKey{Control::ManualNotch}},
    {"notch_position", ControlKey{Control::NotchPosition}},
    {"notch_width", ControlKey{Control::NotchWidth}},
    {"nb_depth", ControlKey{Control::NbDepth}},
    {"nb_width", ControlKey{Control::NbWidth}},
    {"ip_plus", ControlKey{Control::IpPlus}},
    {"agc_time", ControlKey{Control::AgcTime}},
    {"rit_offset", ControlKey{Control::RitOffset}},
    {"rit", ControlKey{Control::Rit}},
    {"delta_tx", ControlKey{Control::DeltaTx}},
    {"cw_pitch", ControlKey{Control::CwPitch}},
    {"key_speed", ControlKey{Control::KeySpeed}},
    {"break_in", ControlKey{Control::BreakIn}},
    {"break_in_delay", ControlKey{Control::BreakInDelay}},
    {"vox", ControlKey{Control::Vox}},
    {"vox_gain", ControlKey{Control::VoxGain}},
    {"anti_vox", ControlKey{Control::AntiVox}},
    {"vox_delay", ControlKey{Control::VoxDelay}},
    {"monitor", ControlKey{Control::Monitor}},
    {"compressor", ControlKey{Control::Compressor}},
    {"tx_bandwidth", ControlKey{Control::TxBandwidth}},
    {"my_call", kMyCall},
    {"auto_reconnect", kAutoReconnect},
    {"tx_time_limit", kTxTimeLimit},
    {"remote_enabled", kRemoteEnabled},
    {"remote_port", kRemotePort},
    {"remote_listen", kRemoteListen},
    {"remote_certificate", kRemoteCertificate},
    {"remote_key", kRemoteKey},
    {"band_keys_radio_register", kBandKeysRegister},
};
// Ties the catalogue's length to settings_key_count, which also sizes the reserve in
// settings_pairs. A key added without raising the count stops the build.
static_assert(std::size(kCatalogue) == settings_key_count);

// The non-template overloads for string, bool and OperatingMode are exact matches, so they win
// over the template. The template covers the integer fields; std::to_string promotes a uint8_t to
// int and writes it as a number.
struct TextOf {
    const AppState &state;
    std::string operator()(std::string AppState::*f) const { return state.*f; }
    std::string operator()(bool AppState::*f) const { return state.*f ? "1" : "0"; }
    std::string operator()(OperatingMode AppState::*f) const { return std::string(mode_name(state.*f)); }
    std::string operator()(const Custom &c) const { return c.write(state); }
    std::string operator()(const ControlKey &k) const {
        return control_setting_text(k.control, control_value(state, k.control));
    }
    std::string operator()(const WidthsKey &k) const {
        return filter_widths_text(state.controls.filter_widths[static_cast<std::size_t>(k.group)]);
    }
    template <class T> std::string operator()(T AppState::*f) const { return std::to_string(state.*f); }
};

// Applies one stored text; a rejected text leaves the field at the fallback it already holds.
struct ReadInto {
    AppState &state;
    std::string_view text;
    // Strings are taken as stored, an empty one included.
    void operator()(std::string AppState::*f) const { state.*f = std::string(text); }
    void operator()(bool AppState::*f) const { state.*f = read_switch_setting(text); }
    void operator()(OperatingMode AppState::*f) const { state.*f = read_mode_setting(text); }
    void operator()(const Custom &c) const { c.read(state, text); }
    void operator()(const ControlKey &k) const {
        if (const auto value = read_control_setting(k.control, text)) store_control_value(state, k.control, *value);
    }
    void operator()(const WidthsKey &k) const {
        if (const auto widths = read_filter_widths_setting(k.group, text))
            state.controls.filter_widths[static_cast<std::size_t>(k.group)] = *widths;
    }
    template <class T> void operator()(T AppState::*f) const {
        // Bounded by the field type's maximum, so a uint8_t field rejects "300" (30 > 255 / 10 =
        // 25 at the last digit) instead of wrapping.
        if (const auto v = read_unsigned_setting(text, std::numeric_limits<T>::max())) state.*f = static_cast<T>(*v);
    }
};

} // namespace

// One pair for each catalogue entry, in catalogue order.
SettingsPairs settings_pairs(const AppState &state) {
    SettingsPairs pairs;
    pairs.reserve(settings_key_count);
    for (const Setting &s : kCatalogue)
        pairs.emplace_back(s.key, std::visit(TextOf{state}, s.field));
    return pairs;
}

// Keys missing from the map leave their fields at whatever the record already holds.
void apply_settings(AppState &state, const SettingsMap &settings) {
    // The per-VFO keys come after the general ones in the catalogue; before reading them, their
    // fallbacks become the values just read for frequency, mode, filter and data mode. A mode key that
    // is present but unusable reads as USB, not as the fallback.
    bool per_vfo_fallbacks_set = false;
    for (const Setting &s : kCatalogue) {
        const std::string_view key = s.key;
        // Runs once, just before the first per-VFO key. A stored "frequency" of 7100000 with no
        // "frequency_a" or "frequency_b" leaves both VFOs at 7100000.
        if (!per_vfo_fallbacks_set && key == "frequency_a") {
            state.frequency_a = state.frequency_b = state.frequency;
            state.mode_a = state.mode_b = state.mode;
            state.filter_a = state.filter_b = state.filter;
            state.is_data_mode_a = state.is_data_mode_b = state.is_data_mode;
            per_vfo_fallbacks_set = true;
        }
        const auto it = settings.find(s.key);
        // Reading happens in catalogue order, so the general keys above have already been applied
        // when the fallbacks are copied.
        if (it != settings.end()) std::visit(ReadInto{state, it->second}, s.field);
    }
    // Manual levels that do not fit together (a floor at or above the ceiling) both fall back.
    auto &scope = state.scope.settings;
    // Compared after both levels are read, whatever order they were stored in. A floor of 130 with
    // a ceiling of 120 gives back 20 and 120, the defaults.
    if (scope.floor >= scope.ceiling) {
        const ScopeSettings defaults;
        scope.floor = defaults.floor;
        scope.ceiling = defaults.ceiling;
    }
}

// When settings_not_read holds a list of pairs, every pair equal to one in that list is dropped
// from the result. When it is empty, all pairs are returned.
SettingsPairs settings_to_save(const AppState &state) {
    SettingsPairs pairs = settings_pairs(state);
    if (!state.settings_not_read) return pairs;
    const SettingsPairs &at_start = *state.settings_not_read;
    // The whole pair is compared, key and text together, so a key whose text differs from its
    // entry in that list is kept.
    std::erase_if(
        pairs, [&](const auto &pair) { return std::find(at_start.begin(), at_start.end(), pair) != at_start.end(); });
    return pairs;
}

} // namespace korvane
