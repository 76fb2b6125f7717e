#pragma once
// The cw_macros table: the texts of the CW macros F1..F8. A slot without a row holds its default.

#include <array>
#include <cstddef>
#include <string_view>

#include "database/database.hpp"
#include "database/records.hpp"

namespace korvane {

inline constexpr std::size_t cw_macro_slots = 8;
using CwMacros = std::array<CwMacro, cw_macro_slots>;

// What F1..F8 hold until the user edits them.
CwMacros default_cw_macros();

// The eight macros: each slot's row where one reads, its default otherwise (also when the database cannot
// be read).
CwMacros load_cw_macros();

// Writes slot 0..7 (F1..F8); a slot outside that range is refused.
StorageResult<> save_cw_macro(std::size_t slot, std::string_view label, std::string_view text);

} // namespace korvane
