#pragma once
// Backups of the three tables as CSV files. Exports replace the file only once the new one is complete;
// memory and schedule imports replace the table in one transaction; a settings import merges key by key.

#include <string>

#include "database/database.hpp"

namespace korvane {

StorageResult<> export_memories_csv(const std::string &path);
StorageResult<> import_memories_csv(const std::string &path);
StorageResult<> export_settings_csv(const std::string &path);
StorageResult<> import_settings_csv(const std::string &path);
StorageResult<> export_schedule_csv(const std::string &path);
StorageResult<> import_schedule_csv(const std::string &path);

} // namespace korvane
