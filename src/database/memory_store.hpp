#pragma once
// The memories table: the user's memory channels.

#include <cstdint>
#include <string_view>
#include <vector>

#include "database/database.hpp"
#include "database/records.hpp"

namespace korvane {

// Every memory readable, by category then frequency (byte order). Empty on any failure; rows that
// cannot be read are left out.
std::vector<MemoryRecord> load_memories();
// The same list, or the error that kept the table from being read whole (for backups, where a partial
// or empty list would pass for the user's memories).
StorageResult<std::vector<MemoryRecord>> read_memories();

StorageResult<> add_memory(std::string_view category, std::string_view name, std::uint64_t frequency,
                           OperatingMode mode, bool is_data, std::uint8_t filter, std::uint8_t preamp);

// An id that matches no row changes nothing and still succeeds.
StorageResult<> update_memory(std::int32_t id, std::string_view category, std::string_view name,
                              std::uint64_t frequency, OperatingMode mode, bool is_data, std::uint8_t filter,
                              std::uint8_t preamp);

// An id that matches no row is a success.
StorageResult<> delete_memory(std::int32_t id);

} // namespace korvane
