#pragma once
// The eibi table: the broadcast schedule, looked up by name, by frequency and near the tuned frequency.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "database/records.hpp"

namespace korvane {

inline constexpr std::size_t schedule_search_limit = 50;

// Blank text: the rows within 100 kHz of the frequency. A text that reads whole as a decimal number
// is a frequency in kHz: the rows within 10 kHz of it. Any other text: station names containing it,
// with SQLite's LIKE (ASCII letters in any case, "%" and "_" as wildcards). At most 50 rows, by
// ascending frequency; empty on any failure.
std::vector<EibiEntry> search_schedule(std::string_view text, std::uint64_t frequency);

// Every row within 2 kHz of the frequency, by ascending frequency; empty on any failure.
std::vector<EibiEntry> schedule_near(std::uint64_t frequency);

// The text as a frequency in kHz, if the whole of it is a decimal number (optional sign, digits,
// optional fraction and exponent; no blanks, no "inf", "nan" or hexadecimal). Returned in Hz,
// truncated, saturated to 0 and to the unsigned 64-bit maximum.
std::optional<std::uint64_t> parse_khz_as_hz(std::string_view text);

// The text without leading and trailing white space (ASCII and Unicode blanks).
std::string_view trim_blanks(std::string_view text);

} // namespace korvane
