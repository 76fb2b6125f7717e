#pragma once
// The probable-stations panel's rules: which schedule entries are on the air, which memories are near,
// and the web search for a station.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "database/records.hpp"

namespace korvane {

inline constexpr std::string_view web_search_base = "https://www.google.com";
inline constexpr std::uint64_t nearby_memory_hz = 2000;

// True when the UTC time falls in the span "HHMM-HHMM" (both ends included; a span whose end is before
// its start runs across midnight). Anything but two parts around one "-" is never on the air; a part that
// is not a plain number reads as 0.
bool is_on_air(std::string_view time, int hour, int minute);

// The members of the list, in list order, at most 2 kHz from the frequency.
std::vector<MemoryRecord> nearby_memories(const std::vector<MemoryRecord> &memories, std::uint64_t frequency);

// The text encoded for a URL query: letters, digits and "-._~" kept, a blank as "+", every other byte as
// "%XX" in upper-case hexadecimal.
std::string encode_query(std::string_view text);

// The search page for a station: base + "/search?q=" + the encoded "name <kHz> kHz".
std::string station_search_url(std::string_view name, std::uint64_t hz);

// Starts the opener with the URL as its one argument, never through a shell, and returns at once with
// the child's id (nothing when it could not be started). Children that have ended are reaped on the
// next call.
std::optional<pid_t> open_url(const std::string &opener, const std::string &url);

// |a - b| for unsigned frequencies.
constexpr std::uint64_t frequency_distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

} // namespace korvane
