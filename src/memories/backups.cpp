/*
 * Runs each CSV backup and restore against the path set for its table and writes either the
 * success text or the storage error's message to backup_status. Only after a successful restore is
 * the panel refreshed from the restored table: settings into the port, baud rate, frequency and
 * transmit lock, the memory list, or the station lists and schedule. A failed import changes
 * nothing in the state but the status.
 */
#include "memories/backups.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "database/csv_files.hpp"
#include "database/database.hpp"
#include "database/settings_store.hpp"
#include "radio/station_lists.hpp"
#include "radio/tuning.hpp"
#include "stations/band_labels.hpp"

namespace korvane {

namespace {

// Whole-text decimal with an optional "+" (and "-" when signed).
template <typename T> std::optional<T> read_whole_number(std::string_view text) {
    // A leading "+" is dropped first because from_chars does not take it; "+-5" is refused so the
    // sign appears at most once, while a bare "-5" is left to from_chars, which accepts it only
    // for a signed T.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be read: "12x" stops early and "" or "+" read nothing, so each is
    // refused rather than taken as 0 or as a prefix.
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Writes the outcome; true on success.
bool report_outcome(AppState &state, const StorageResult<> &result, std::string_view success) {
    state.backup_status = result ? std::string(success) : "Erreur : " + result.error().message;
    return result.has_value();
}

} // namespace

void export_settings_backup(AppState &state) {
    report_outcome(state, export_settings_csv(state.settings_csv_path), "Réglages exportés !");
}

void import_settings_backup(AppState &state) {
    // The settings are read back from the store only after the import succeeded; a key that is
    // missing or unreadable leaves its field as it was.
    if (!report_outcome(state, import_settings_csv(state.settings_csv_path), "Réglages importés !")) return;
    const auto settings = load_settings();
    if (const auto port = settings.find("port_name"); port != settings.end()) state.port_name = port->second;
    if (const auto baud = settings.find("baud_rate"); baud != settings.end()) {
        // "+9600" reads as 9600, while "-9600" or "9600.0" keeps the old rate.
        if (const auto value = read_whole_number<std::uint32_t>(baud->second)) state.baud_rate = *value;
    }
    if (const auto frequency = settings.find("frequency"); frequency != settings.end()) {
        if (const auto value = read_whole_number<std::int64_t>(frequency->second)) set_frequency(state, *value);
    }
    // Only the exact text "1" locks transmit; any other stored value unlocks it.
    if (const auto lock = settings.find("tx_lock"); lock != settings.end()) state.tx_lock = lock->second == "1";
}

void export_memories_backup(AppState &state) {
    report_outcome(state, export_memories_csv(state.memories_csv_path), "Mémoires exportées !");
}

void import_memories_backup(AppState &state) {
    if (report_outcome(state, import_memories_csv(state.memories_csv_path), "Mémoires restaurées !"))
        state.memory_list = init_and_load_memories();
}

void export_schedule_backup(AppState &state) {
    report_outcome(state, export_schedule_csv(state.schedule_csv_path), "EiBi exportée !");
}

void import_schedule_backup(AppState &state) {
    if (report_outcome(state, import_schedule_csv(state.schedule_csv_path), "EiBi importée !")) {
        refresh_station_lists(state);
        mark_schedule_changed(state);
    }
}

} // namespace korvane
