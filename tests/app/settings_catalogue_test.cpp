/*
 * Checks how the application's settings become stored text and how that text is read back.
 * apply_settings reads a map of keys and texts into an AppState and keeps a field's default
 * whenever its text is not accepted. settings_pairs writes every key in a fixed order.
 * save_all_settings, load_settings and build_app_state carry those pairs through the SQLite
 * settings table. The tests run from single-key reading rules, through the written order and text
 * forms, to a full save and restart and to a save that cannot get the write lock.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sqlite3.h>

#include "app/app_state.hpp"
#include "app/settings_catalogue.hpp"
#include "database/settings_store.hpp"
#include "support/temp_dir.hpp"
#include "wiring/shutdown.hpp"
#include "wiring/startup.hpp"

namespace korvane {
namespace {

using testing::TempWorkDir;

// Applies the stored texts to a record with its initial values, as the start-up loading does.
std::unique_ptr<AppState> read_back(const SettingsMap &settings) {
    // A fresh AppState supplies the defaults, so a rejected text shows up as the default value in
    // the expectations.
    auto state = std::make_unique<AppState>();
    apply_settings(*state, settings);
    return state;
}

// Numbers take at most one leading + and decimal digits only; leading zeros are allowed, and the
// value must fit the field. af_gain takes 0 to 255 and otherwise keeps 60. baud_rate and frequency
// reach the largest 32- and 64-bit unsigned values, and one past those keeps 115200 and 14074000.
// Names such as modes must match exactly, in upper case and with no spaces, or they read USB.
// Switches read on only for "1".
TEST(SettingsReadRules, OneTableOfStoredTexts) {
    struct Case {
        const char *key;
        const char *text;
        std::string expected; // the field read back, as text
        // Lambdas without captures convert to this plain function pointer, so one table can check
        // fields of different types by rendering each as text.
        std::string (*field)(const AppState &);
    };
    const auto af = [](const AppState &s) { return std::to_string(s.af_gain); };
    const auto baud = [](const AppState &s) { return std::to_string(s.baud_rate); };
    const auto freq = [](const AppState &s) { return std::to_string(s.frequency); };
    const auto filter = [](const AppState &s) { return std::to_string(s.filter); };
    const auto mode = [](const AppState &s) { return std::string(mode_name(s.mode)); };
    const auto data = [](const AppState &s) { return std::string(s.is_data_mode ? "on" : "off"); };
    const auto tuner = [](const AppState &s) { return std::string(s.tuner ? "on" : "off"); };
    const auto port = [](const AppState &s) { return s.port_name; };
    const auto scope_on = [](const AppState &s) { return std::string(s.scope.settings.enabled ? "on" : "off"); };
    const auto span = [](const AppState &s) { return std::to_string(s.scope.settings.half_span_hz); };
    const auto scope_mode = [](const AppState &s) { return std::string(scope_mode_text(s.scope.settings.mode)); };
    // The reference level is held in half decibels: a stored "10.5" reads as 21.
    const auto ref = [](const AppState &s) { return std::to_string(s.scope.settings.ref_half_db); };
    const auto speed = [](const AppState &s) { return std::string(scope_speed_text(s.scope.settings.speed)); };
    const auto colours = [](const AppState &s) {
        return std::string(scope_colour_map_text(s.scope.settings.colour_map));
    };
    const auto levels = [](const AppState &s) {
        // Floor and ceiling are rendered together, because a bad value for one can send both back
        // to their defaults.
        return std::to_string(s.scope.settings.floor) + "-" + std::to_string(s.scope.settings.ceiling);
    };
    const auto pbt = [](const AppState &s) { return std::to_string(s.controls.pbt_inner); };
    const auto rit = [](const AppState &s) { return std::to_string(s.controls.rit_offset); };
    const auto break_in = [](const AppState &s) { return std::to_string(s.controls.break_in); };
    const auto shape = [](const AppState &s) { return std::to_string(s.controls.filter_shape); };
    const auto vox = [](const AppState &s) { return std::string(s.controls.vox ? "on" : "off"); };
    const auto depth = [](const AppState &s) { return std::to_string(s.controls.nb_depth); };
    const auto agc_time = [](const AppState &s) { return std::to_string(s.controls.agc_time); };
    // Index 1 holds the CW widths and index 2 the AM widths, matching the keys filter_widths_cw
    // and filter_widths_am.
    const auto cw_widths = [](const AppState &s) { return filter_widths_text(s.controls.filter_widths[1]); };
    const auto am_widths = [](const AppState &s) { return filter_widths_text(s.controls.filter_widths[2]); };
    const auto call = [](const AppState &s) { return s.cw.my_call; };
    const auto labels = [](const AppState &s) { return std::string(s.scope.settings.labels ? "on" : "off"); };
    const auto per_row = [](const AppState &s) { return std::to_string(s.scope.settings.sweeps_per_row); };
    // The scope reference takes whole or .5 values from -20 to +20 dB, with digits on both sides
    // of the point, and otherwise reads 0. The floor must stay below the ceiling, which may reach
    // 160. Controls keep their default when out of range: pbt 128 above 255, rit_offset 0 beyond
    // ±9999 or with more than one sign, nb_depth 7 above 9, agc_time 8 above 13. break_in is read
    // by name only. Filter widths need exactly three accepted values.
    const Case cases[] = {
        {"af_gain", "+75", "75", af},
        {"af_gain", "-5", "60", af},
        {"af_gain", "256", "60", af},
        {"af_gain", "", "60", af},
        {"af_gain", "7 5", "60", af},
        {"af_gain", "+", "60", af},
        {"af_gain", "++7", "60", af},
        {"af_gain", "007", "7", af},
        {"af_gain", "255", "255", af},
        {"af_gain", "0x10", "60", af},
        {"baud_rate", "4294967295", "4294967295", baud},
        {"baud_rate", "4294967296", "115200", baud},
        {"frequency", "18446744073709551615", "18446744073709551615", freq},
        {"frequency", "18446744073709551616", "14074000", freq},
        {"frequency", "99", "99", freq}, // taken unclamped
        {"filter", "7", "7", filter},    // no range check beyond the type
        {"mode", "CW", "CW", mode},
        {"mode", "cw", "USB", mode},
        {"mode", "FM ", "USB", mode},
        {"mode", "", "USB", mode},
        {"is_data_mode", "1", "on", data},
        {"is_data_mode", "true", "off", data},
        {"is_data_mode", "1 ", "off", data},
        {"tuner", "", "off", tuner},
        {"port_name", "", "", port},
        {"port_name", " /dev/ttyUSB0 ", " /dev/ttyUSB0 ", port},
        // The scope: anything the rule does not take keeps the default, on for the scope itself.
        {"scope_enabled", "0", "off", scope_on},
        {"scope_enabled", "1", "on", scope_on},
        {"scope_enabled", "false", "on", scope_on},
        {"scope_enabled", "", "on", scope_on},
        {"scope_half_span", "5000", "5000", span},
        {"scope_half_span", "+500000", "500000", span},
        {"scope_half_span", "6000", "25000", span}, // not a span the radio offers
        {"scope_half_span", "-5000", "25000", span},
        {"scope_mode", "FIX", "FIX", scope_mode},
        {"scope_mode", "SCROLL-C", "SCROLL-C", scope_mode},
        {"scope_mode", "fix", "CENTER", scope_mode},
        {"scope_ref", "10.5", "21", ref},
        {"scope_ref", "-5.0", "-10", ref},
        {"scope_ref", "+20", "40", ref},
        {"scope_ref", "-20.0", "-40", ref},
        {"scope_ref", "-0.5", "-1", ref},
        {"scope_ref", "20.5", "0", ref},
        {"scope_ref", "10.3", "0", ref},
        {"scope_ref", "10,5", "0", ref},
        {"scope_ref", "-+5", "0", ref},
        {"scope_ref", ".5", "0", ref},
        {"scope_ref", "5.", "0", ref},
        {"scope_speed", "SLOW", "SLOW", speed},
        {"scope_speed", "slow", "FAST", speed},
        {"scope_colour_map", "GREY", "GREY", colours},
        {"scope_colour_map", "rainbow", "CLASSIC", colours},
        {"scope_floor", "60", "60-120", levels},
        {"scope_floor", "120", "20-120", levels}, // not below the ceiling: both fall back
        {"scope_ceiling", "160", "20-160", levels},
        {"scope_ceiling", "161", "20-120", levels},
        {"scope_ceiling", "10", "20-120", levels},
        // The operator's controls: their own scale, choices by name, the RIT offset signed; anything else
        // keeps the default.
        {"pbt_inner", "200", "200", pbt},
        {"pbt_inner", "256", "128", pbt},
        {"pbt_inner", "-1", "128", pbt},
        {"rit_offset", "-120", "-120", rit},
        {"rit_offset", "+9999", "9999", rit},
        {"rit_offset", "-9999", "-9999", rit},
        {"rit_offset", "10000", "0", rit},
        {"rit_offset", "-+5", "0", rit},
        {"rit_offset", "--5", "0", rit},
        {"rit_offset", "-", "0", rit},
        {"break_in", "FULL", "2", break_in},
        {"break_in", "SEMI", "1", break_in},
        {"break_in", "2", "0", break_in},
        {"break_in", "full", "0", break_in},
        {"filter_shape", "SOFT", "1", shape},
        {"filter_shape", "", "0", shape},
        {"vox", "1", "on", vox},
        {"vox", "true", "off", vox},
        {"nb_depth", "9", "9", depth},
        {"nb_depth", "10", "7", depth},
        {"agc_time", "0", "0", agc_time},
        {"agc_time", "14", "8", agc_time},
        {"filter_widths_cw", "500,250,50", "500,250,50", cw_widths},
        {"filter_widths_cw", "500,250,75", "1200,500,250", cw_widths}, // 75 Hz is no width the radio offers
        {"filter_widths_cw", "500,250", "1200,500,250", cw_widths},
        {"filter_widths_cw", "500,250,50,50", "1200,500,250", cw_widths},
        {"filter_widths_cw", "3700,250,50", "1200,500,250", cw_widths},
        {"filter_widths_am", "10000,200,4400", "10000,200,4400", am_widths},
        {"filter_widths_am", "10000,200,4500", "9000,6000,3000", am_widths},
        {"my_call", "F4ABC", "F4ABC", call},
        {"scope_labels", "0", "off", labels},
        {"scope_labels", "no", "on", labels},
        {"scope_sweeps_per_row", "12", "12", per_row},
        {"scope_sweeps_per_row", "4", "4", per_row},
        {"scope_sweeps_per_row", "3", "1", per_row}, // not a choice the panel offers
        {"scope_sweeps_per_row", "300", "1", per_row},
    };
    // Each case stores a single key, so every other field keeps its default and cannot hide the
    // rule being checked.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=\"" + c.text + "\"");
        const auto state = read_back({{c.key, c.text}});
        EXPECT_EQ(c.field(*state), c.expected);
    }
}

// Per-VFO keys are read after the general ones in the same call. A missing mode_a, mode_b,
// filter_b, is_data_mode_b, frequency_a or frequency_b therefore copies the value just read for
// mode, filter, is_data_mode or frequency.
TEST(SettingsReadRules, PerVfoKeysFallBackToTheValuesJustRead) {
    {
        // Missing per-VFO keys take the general ones.
        const auto s = read_back({{"mode", "CW"}, {"filter", "3"}, {"is_data_mode", "1"}, {"frequency", "7100000"}});
        EXPECT_EQ(s->mode_a, OperatingMode::Cw);
        EXPECT_EQ(s->mode_b, OperatingMode::Cw);
        EXPECT_EQ(s->filter_b, 3);
        EXPECT_TRUE(s->is_data_mode_b);
        EXPECT_EQ(s->frequency_a, 7'100'000u);
        EXPECT_EQ(s->frequency_b, 7'100'000u);
    }
    {
        // Present but unusable: numbers keep the general value, a mode reads USB, a switch reads off.
        const auto s = read_back({{"mode", "CW"},
                                  {"mode_a", "cw"},
                                  {"filter", "3"},
                                  {"filter_b", "x"},
                                  {"is_data_mode", "1"},
                                  {"is_data_mode_b", "true"}});
        EXPECT_EQ(s->mode_a, OperatingMode::Usb);
        EXPECT_EQ(s->mode_b, OperatingMode::Cw);
        EXPECT_EQ(s->filter_b, 3);
        EXPECT_FALSE(s->is_data_mode_b);
        // is_data_mode_a is absent here, so it still copies the general switch.
        EXPECT_TRUE(s->is_data_mode_a);
    }
}

// The written list is compared by position, so adding, dropping or moving a key shifts the slices
// below and fails the test. Only the fields set above leave their defaults. break_in is written by
// name (1 as SEMI), the same names the reading rules accept, and the scope reference is written in
// decibels with one decimal.
TEST(SettingsCatalogue, WritesAllKeysInOrderWithTheirTextForms) {
    AppState state;
    state.active_vfo = 2;
    state.mode_b = OperatingMode::Lsb;
    state.is_data_mode = true;
    state.controls.rit_offset = -50;
    state.controls.break_in = 1;
    state.controls.filter_widths[2] = {6000, 4000, 2000};
    state.cw.my_call = "F4ABC";
    const auto pairs = settings_pairs(state);
    ASSERT_EQ(pairs.size(), settings_key_count);
    // An untouched AppState writes COM3 as its port and 115200 as its baud rate.
    EXPECT_EQ(pairs.front(), (std::pair<std::string, std::string>{"port_name", "COM3"}));
    EXPECT_EQ(pairs[1].second, "115200");
    EXPECT_EQ(pairs[3], (std::pair<std::string, std::string>{"mode", "USB"}));
    EXPECT_EQ(pairs[5].second, "1");
    EXPECT_EQ(pairs[25], (std::pair<std::string, std::string>{"active_vfo", "2"}));
    EXPECT_EQ(pairs[30], (std::pair<std::string, std::string>{"mode_b", "LSB"}));
    EXPECT_EQ(pairs[34].first, "is_data_mode_b");
    EXPECT_EQ(pairs[35], (std::pair<std::string, std::string>{"rig_server_enabled", "0"}));
    EXPECT_EQ(pairs[36], (std::pair<std::string, std::string>{"rig_server_port", "4532"}));
    // Indexes 37 to 47 hold the eleven scope keys; the range constructor copies that block so it
    // can be compared as a whole.
    const SettingsPairs scope(pairs.begin() + 37, pairs.begin() + 48);
    EXPECT_EQ(scope, (SettingsPairs{{"scope_enabled", "1"},
                                    {"scope_half_span", "25000"},
                                    {"scope_mode", "CENTER"},
                                    {"scope_ref", "0.0"},
                                    {"scope_speed", "FAST"},
                                    {"scope_colour_map", "CLASSIC"},
                                    {"scope_auto_levels", "1"},
                                    {"scope_floor", "20"},
                                    {"scope_ceiling", "120"},
                                    {"scope_labels", "1"},
                                    {"scope_sweeps_per_row", "1"}}));
    const SettingsPairs audio(pairs.begin() + 48, pairs.begin() + 51);
    EXPECT_EQ(audio, (SettingsPairs{{"audio_source", ""}, {"recording_format", "FLAC"}, {"listen_volume", "60"}}));
    // Indexes 51 to 79 hold the twenty-nine control keys; rit_offset keeps its sign, and my_call
    // is written as set.
    const SettingsPairs controls(pairs.begin() + 51, pairs.begin() + 80);
    EXPECT_EQ(controls, (SettingsPairs{{"pbt_inner", "128"},
                                       {"pbt_outer", "128"},
                                       {"filter_widths_ssb", "3000,2400,1800"},
                                       {"filter_widths_cw", "1200,500,250"},
                                       {"filter_widths_am", "6000,4000,2000"},
                                       {"filter_shape", "SHARP"},
                                       {"auto_notch", "0"},
                                       {"manual_notch", "0"},
                                       {"notch_position", "128"},
                                       {"notch_width", "WIDE"},
                                       {"nb_depth", "7"},
                                       {"nb_width", "127"},
                                       {"ip_plus", "0"},
                                       {"agc_time", "8"},
                                       {"rit_offset", "-50"},
                                       {"rit", "0"},
                                       {"delta_tx", "0"},
                                       {"cw_pitch", "128"},
                                       {"key_speed", "85"},
                                       {"break_in", "SEMI"},
                                       {"break_in_delay", "128"},
                                       {"vox", "0"},
                                       {"vox_gain", "128"},
                                       {"anti_vox", "128"},
                                       {"vox_delay", "2"},
                                       {"monitor", "0"},
                                       {"compressor", "0"},
                                       {"tx_bandwidth", "MID"},
                                       {"my_call", "F4ABC"}}));
    // Written as "1" by default, which fits the reading rule that only "0" turns it off.
    EXPECT_EQ(pairs[80], (std::pair<std::string, std::string>{"auto_reconnect", "1"}));
    EXPECT_EQ(pairs[81], (std::pair<std::string, std::string>{"tx_time_limit", "10"}));
    // Indexes 82 to 86 hold the five remote keys, and 87 holds the band-key switch.
    const SettingsPairs remote(pairs.begin() + 82, pairs.begin() + 87);
    EXPECT_EQ(pairs[87], (std::pair<std::string, std::string>{"band_keys_radio_register", "0"}));
    EXPECT_EQ(remote, (SettingsPairs{{"remote_enabled", "0"},
                                     {"remote_port", "8443"},
                                     {"remote_listen", ""},
                                     {"remote_certificate", ""},
                                     {"remote_key", ""}}));
}

// The remote access is off unless the stored text says "1"; a port off the scale keeps 8443.
TEST(SettingsCatalogue, TheRemoteAccessIsOffUnlessSwitchedOnAndKeepsAUsablePort) {
    // Each key is read on its own: "1" switches access on even when the port beside it is
    // rejected. The port must be 0 to 65535 as written, so "0" stays 0, while 65536 and -1 keep
    // 8443. The listen address is kept as given.
    struct Case {
        const char *enabled;
        const char *port;
        bool on;
        std::uint16_t expected_port;
    };
    for (const Case c : {Case{"1", "9443", true, 9443}, Case{"0", "0", false, 0}, Case{"oui", "65536", false, 8443},
                         Case{"1", "-1", true, 8443}}) {
        SCOPED_TRACE(c.port);
        AppState state;
        apply_settings(state, {{"remote_enabled", c.enabled}, {"remote_port", c.port}, {"remote_listen", "10.0.0.2"}});
        EXPECT_EQ(state.remote.enabled, c.on);
        EXPECT_EQ(state.remote.port, c.expected_port);
        EXPECT_EQ(state.remote.listen, "10.0.0.2");
    }
}

// "Durée max. d'émission" in minutes, 0 for none; a text that cannot be read keeps ten minutes.
TEST(SettingsCatalogue, TheTransmitLimitIsReadInMinutes) {
    // Minutes from 0 to 1440 are accepted; 1441, an empty text, a signed value or a word keep 10.
    const std::pair<const char *, std::uint16_t> cases[] = {{"0", 0}, {"3", 3},   {"1440", 1440}, {"1441", 10},
                                                            {"", 10}, {"-5", 10}, {"dix", 10}};
    for (const auto &[text, minutes] : cases) {
        SCOPED_TRACE(text);
        AppState state;
        apply_settings(state, {{"tx_time_limit", text}});
        EXPECT_EQ(state.tx_time_limit_minutes, minutes);
    }
}

// The band buttons recall the radio's register 1 only when the stored text says exactly "1".
TEST(SettingsCatalogue, BandButtonsRecallTheRadiosRegisterOnlyWhenSwitchedOn) {
    const std::pair<const char *, bool> cases[] = {{"1", true}, {"0", false}, {"", false}, {"oui", false}};
    for (const auto &[text, on] : cases) {
        SCOPED_TRACE(text);
        AppState state;
        apply_settings(state, {{"band_keys_radio_register", text}});
        EXPECT_EQ(state.radio_memories.band_keys_recall_register, on);
    }
}

// Reconnecting by itself is on unless the stored text says "0"; a text that cannot be read keeps it on.
TEST(SettingsCatalogue, ReconnectingByItselfIsOnUnlessSwitchedOff) {
    // The text is compared as a whole, not as a number: "00" is not "0", so it leaves reconnecting
    // on.
    const std::pair<const char *, bool> cases[] = {{"0", false}, {"1", true}, {"", true}, {"non", true}, {"00", true}};
    for (const auto &[text, on] : cases) {
        SCOPED_TRACE(text);
        AppState state;
        apply_settings(state, {{"auto_reconnect", text}});
        EXPECT_EQ(state.reconnect.enabled, on);
    }
}

// A broadcast band shown whole puts its span on the radio for the while; what is saved is the user's own.
TEST(SettingsCatalogue, ABroadcastBandShownWholeSavesTheUsersOwnModeAndSpan) {
    // The scope settings here hold Centre and 250,000 Hz, while the band view carries Fixed and
    // 10,000 Hz. The expectations require the written scope_mode and scope_half_span to come from
    // the band view's fields.
    AppState state;
    state.scope.settings.mode = ScopeMode::Centre;
    state.scope.settings.half_span_hz = 250'000;
    state.scope.band_view = BroadcastBandView{5'900'000, 6'200'000, ScopeMode::Fixed, 10'000};
    const auto pairs = settings_pairs(state);
    // A key absent from the written list yields "?", so the comparison fails instead of throwing.
    const auto value = [&](const std::string &key) {
        for (const auto &[k, v] : pairs)
            if (k == key) return v;
        return std::string("?");
    };
    EXPECT_EQ(value("scope_mode"), "FIX");
    EXPECT_EQ(value("scope_half_span"), "10000");
}

// An audio source must be a "pulse:" or "alsa:" name with something after the colon, or it reads
// empty. The format name must match in upper case, or it reads FLAC. The volume runs 0 to 100, or
// it reads 60. Every case checks all three fields, which also shows that one key leaves the other
// two alone.
TEST(SettingsCatalogue, AudioChoicesReadOnlyWhatTheyCanUse) {
    struct Case {
        const char *key;
        const char *text;
        std::string source;
        RecordingFormat format;
        std::uint8_t volume;
    };
    const Case cases[] = {
        {"audio_source", "pulse:alsa_input.usb-Burr-Brown_USB_Audio_CODEC",
         "pulse:alsa_input.usb-Burr-Brown_USB_Audio_CODEC", RecordingFormat::Flac, 60},
        {"audio_source", "alsa:plughw:CARD=CODEC,DEV=0", "alsa:plughw:CARD=CODEC,DEV=0", RecordingFormat::Flac, 60},
        {"audio_source", "/dev/dsp", "", RecordingFormat::Flac, 60},
        {"audio_source", "pulse:", "", RecordingFormat::Flac, 60},
        {"recording_format", "OPUS", "", RecordingFormat::Opus, 60},
        {"recording_format", "opus", "", RecordingFormat::Flac, 60},
        {"listen_volume", "100", "", RecordingFormat::Flac, 100},
        {"listen_volume", "101", "", RecordingFormat::Flac, 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        AppState state;
        apply_settings(state, {{c.key, c.text}});
        EXPECT_EQ(state.audio.source, c.source);
        EXPECT_EQ(state.audio.format, c.format);
        EXPECT_EQ(state.audio.volume, c.volume);
    }
}

// Sets every saved field away from its default, writes them through save_all_settings and builds a
// second state from the database. Equal written lists on both sides show that nothing is lost or
// altered on the way.
TEST(SettingsCatalogue, CloseThenStartKeepsEveryValue) {
    TempWorkDir dir;
    auto first = build_app_state();
    AppState &s = *first;
    s.port_name = "/dev/ttyUSB3";
    s.baud_rate = 9600;
    s.reconnect.enabled = false;
    s.vfo_step = 1000;
    s.af_gain = 75;
    s.rf_gain = 1;
    s.squelch = 2;
    s.mic_gain = 3;
    s.rf_power = 4;
    s.comp_level = 5;
    s.monitor_level = 6;
    s.preamp = 2;
    s.attenuator = true;
    s.agc = 3;
    s.tuner = true;
    s.noise_blanker = true;
    s.noise_reduction = true;
    s.noise_blanker_level = 7;
    s.noise_reduction_level = 8;
    s.tx_lock = true;
    s.usb_rx_level = 9;
    s.usb_tx_level = 10;
    s.split_active = true;
    s.active_vfo = 1;
    s.frequency_a = 7'100'000;
    s.frequency_b = 14'200'000;
    s.frequency = 14'200'000;
    s.mode_a = OperatingMode::Lsb;
    s.mode_b = OperatingMode::Cw;
    s.mode = OperatingMode::Cw;
    s.filter_a = 2;
    s.filter_b = 3;
    s.filter = 3;
    s.is_data_mode_a = true;
    // These fields are positional; -39 is the reference in half decibels, which is stored as
    // "-19.5".
    s.scope.settings = ScopeSettings{
        false, 250'000, ScopeMode::Fixed, -39, ScopeSpeed::Mid, true, ScopeColourMap::Grey, false, 33, 99, false, 12};
    // Every operator's control off its default, the notches one at a time as the radio holds them.
    s.controls = OperatorControls{.pbt_inner = 1,
                                  .pbt_outer = 2,
                                  .filter_widths = {{{2400, 1800, 50}, {3600, 500, 100}, {10000, 200, 3000}}},
                                  .filter_shape = 1,
                                  .auto_notch = false,
                                  .manual_notch = true,
                                  .notch_position = 3,
                                  .notch_width = 2,
                                  .nb_depth = 9,
                                  .nb_width = 250,
                                  .ip_plus = true,
                                  .agc_time = 13,
                                  .rit = true,
                                  .delta_tx = true,
                                  .rit_offset = -9999,
                                  .cw_pitch = 4,
                                  .key_speed = 5,
                                  .break_in = 2,
                                  .break_in_delay = 6,
                                  .vox = true,
                                  .vox_gain = 7,
                                  .anti_vox = 8,
                                  .vox_delay = 20,
                                  .monitor = true,
                                  .compressor = true,
                                  .tx_bandwidth = 2};
    s.cw.my_call = "F4ABC/P";
    const auto saved = settings_pairs(s);
    save_all_settings(s);

    auto second = build_app_state();
    EXPECT_EQ(settings_pairs(*second), saved);
    EXPECT_EQ(second->frequency, 14'200'000u);
    EXPECT_EQ(second->mode, OperatingMode::Cw);
    // load_settings reads the table directly, so these lines check the stored texts and not only
    // what a new state gives back.
    EXPECT_EQ(load_settings().at("mode_b"), "CW");
    EXPECT_EQ(load_settings().at("scope_ref"), "-19.5");
    auto scope = second->scope.settings;
    EXPECT_FALSE(scope.hold) << "hold is not kept: a panel must not start frozen";
    // The hold field of s is true, so the copy is set to true before the whole structure is
    // compared.
    scope.hold = true;
    EXPECT_EQ(scope, s.scope.settings);
    EXPECT_EQ(second->controls, s.controls);
    EXPECT_EQ(second->cw.my_call, "F4ABC/P");
}

// After this call the table holds only af_gain = 11, which the size check at the end relies on.
TEST(SettingsCatalogue, FailedSaveLeavesTheTableAsItWas) {
    TempWorkDir dir;
    auto state = build_app_state();
    ASSERT_TRUE(save_settings({{"af_gain", "11"}}).has_value());
    // Another program holds the write lock past the busy time-out.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open("memories.db", &other), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO settings VALUES ('x', 'y');", nullptr, nullptr, nullptr),
        SQLITE_OK);
    state->af_gain = 99;
    // The save cannot get the lock. It is expected to return without throwing and without writing
    // any of its pairs, af_gain = 99 included.
    save_all_settings(*state);
    // The other connection rolls back and closes before the read, so its row x is discarded and
    // the read is not blocked.
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    const auto settings = load_settings();
    EXPECT_EQ(settings.at("af_gain"), "11");
    // A single row shows that neither the blocked save nor the other connection's insert reached
    // the table.
    EXPECT_EQ(settings.size(), 1u);
}

} // namespace
} // namespace korvane
