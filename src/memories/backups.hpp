#pragma once
// The CSV manager's actions: each backs up or restores one table with the path typed for it, writes
// the outcome to backup_status and, after a restore, brings the panel up to date.

#include <string_view>

#include "app/app_state.hpp"

namespace korvane {

void export_settings_backup(AppState &state);
// After the import: port, baud rate, frequency and transmit lock follow the restored table.
void import_settings_backup(AppState &state);
void export_memories_backup(AppState &state);
// After the import the list is reloaded (an empty table brings back the default memories).
void import_memories_backup(AppState &state);
void export_schedule_backup(AppState &state);
// After the import the schedule lists show the restored rows.
void import_schedule_backup(AppState &state);

} // namespace korvane
