/*
 * Reads the system clock, truncates it to whole seconds and hands it to utc_time_of.
 */
#include "app/utc_time.hpp"

#include <chrono>

namespace korvane {

UtcTime utc_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return utc_time_of(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

} // namespace korvane
