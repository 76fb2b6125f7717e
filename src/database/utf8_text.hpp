#pragma once
// UTF-8 checks for text read from files and from the database.

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace korvane {

// The code point that starts at `at` and its length in bytes; nothing when the bytes there are not
// well-formed UTF-8 (bad lead or continuation byte, cut short, overlong, surrogate, past U+10FFFF).
std::optional<std::pair<char32_t, std::size_t>> decode_utf8_at(std::string_view text, std::size_t at);

// True when the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

} // namespace korvane
