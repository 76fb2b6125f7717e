/*
 * Reads schedule time spans, picks nearby memories, builds web search URLs and launches an opener
 * process. open_url records each child it starts in a function-local list. The children that have
 * ended are reaped without blocking at the start of the next call, so finished openers do not
 * linger.
 */
#include "stations/station_search.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>

#include <spawn.h>
#include <sys/wait.h>

// Passed to posix_spawnp so that the child inherits this process's environment.
extern char **environ;

namespace korvane {

namespace {

// A plain unsigned decimal with an optional "+"; anything else, or a value past 32 bits, is 0.
std::uint32_t read_time_part(std::string_view part) {
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    if (part.empty()) return 0;
    std::uint64_t value = 0;
    for (const char c : part) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // The value is checked after each digit, so it never grows past one digit beyond 32 bits
        // and the 64-bit value cannot wrap.
        if (value > std::numeric_limits<std::uint32_t>::max()) return 0;
    }
    return static_cast<std::uint32_t>(value);
}

// The list lives for the whole process and is shared by every call.
std::vector<pid_t> &spawned_children() {
    static std::vector<pid_t> children;
    return children;
}

void reap_ended_children() {
    auto &children = spawned_children();
    std::erase_if(children, [](pid_t pid) {
        int status = 0;
        const pid_t result = waitpid(pid, &status, WNOHANG);
        // A pid that waitpid no longer knows (ECHILD) is dropped as well as one that has ended.
        return result == pid || (result < 0 && errno == ECHILD);
    });
}

} // namespace

bool is_on_air(std::string_view time, int hour, int minute) {
    const std::size_t dash = time.find('-');
    // A span with a second dash, such as "0600-0700-0800", is rejected.
    if (dash == std::string_view::npos || time.find('-', dash + 1) != std::string_view::npos) return false;
    const std::uint32_t start = read_time_part(time.substr(0, dash));
    const std::uint32_t end = read_time_part(time.substr(dash + 1));
    // 19:13 becomes 1913, in the same HHMM form as the span.
    const auto now = static_cast<std::uint32_t>(std::max(0, hour * 100 + minute));
    // With "2300-0100" at 00:30, now is 30, which is at most 100, so the entry is on the air.
    if (end < start) return now >= start || now <= end;
    return start <= now && now <= end;
}

std::vector<MemoryRecord> nearby_memories(const std::vector<MemoryRecord> &memories, std::uint64_t frequency) {
    std::vector<MemoryRecord> near;
    for (const MemoryRecord &memory : memories)
        if (frequency_distance(memory.frequency, frequency) <= nearby_memory_hz) near.push_back(memory);
    return near;
}

std::string encode_query(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size() * 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (plain) {
            encoded.push_back(c);
        } else if (byte == ' ') {
            encoded.push_back('+');
        } else {
            encoded.push_back('%');
            // The high nibble comes first: byte 0xC3 becomes "%C3".
            encoded.push_back(hex[byte >> 4]);
            encoded.push_back(hex[byte & 0x0F]);
        }
    }
    return encoded;
}

std::string station_search_url(std::string_view name, std::uint64_t hz) {
    // Integer division truncates, so 9420500 Hz reads "9420 kHz".
    const std::string query = std::string(name) + " " + std::to_string(hz / 1000) + " kHz";
    return std::string(web_search_base) + "/search?q=" + encode_query(query);
}

std::optional<pid_t> open_url(const std::string &opener, const std::string &url) {
    reap_ended_children();
    // The URL is one argument of the opener's own: no shell ever reads it.
    std::string program = opener;
    std::string argument = url;
    char *argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp looks up the opener in PATH. A nonzero result means no child was started and
    // nothing is recorded.
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return std::nullopt;
    spawned_children().push_back(pid);
    return pid;
}

} // namespace korvane
