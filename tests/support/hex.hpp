#pragma once
// Bytes as "FE FE 94 E0 ..." for readable test failures.

#include <cstdint>
#include <span>
#include <string>

namespace korvane::testing {

inline std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const auto byte : bytes) {
        if (!text.empty()) text += ' ';
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

} // namespace korvane::testing
