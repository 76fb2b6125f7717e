#pragma once
// The UTC hour and minute the panels show, from the system clock.

#include <cstdint>

namespace korvane {

struct UtcTime {
    int hour = 0;
    int minute = 0;
    bool operator==(const UtcTime &) const = default;
};

// Hours and minutes of a clock reading in seconds since 1970; a reading before 1970 counts as 00:00.
constexpr UtcTime utc_time_of(std::int64_t seconds_since_epoch) {
    const std::uint64_t s = seconds_since_epoch < 0 ? 0 : static_cast<std::uint64_t>(seconds_since_epoch);
    return {static_cast<int>(s / 3600 % 24), static_cast<int>(s / 60 % 60)};
}

// The system clock now.
UtcTime utc_now();

} // namespace korvane
