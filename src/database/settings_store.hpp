#pragma once
// The settings table: panel settings as key/value text. Keys compare byte for byte.

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "database/database.hpp"

namespace korvane {

// The whole table; empty when the database cannot be read. Rows that are not text are skipped.
std::unordered_map<std::string, std::string> load_settings();
// The same map, or the error that kept the table from being read whole.
StorageResult<std::unordered_map<std::string, std::string>> read_settings();

// Writes every pair, in order, in one transaction: either all are stored or none is. A key that
// comes twice keeps its last value.
StorageResult<> save_settings(const std::vector<std::pair<std::string, std::string>> &pairs);

} // namespace korvane
