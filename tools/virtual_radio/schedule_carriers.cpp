/*
 * Builds AM carrier lists for the virtual radio, either from a typed list or from a schedule file.
 * For the schedule, it keeps the entries on the air at a given time and drops every third
 * frequency slot. read_schedule_file accepts the panel's CSV backup, recognised by its header, or
 * the published text, read line by line.
 */
#include "virtual_radio/schedule_carriers.hpp"

#include <algorithm>
#include <charconv>

#include "database/csv_text.hpp"
#include "database/schedule_import.hpp"
#include "database/text_file.hpp"
#include "stations/station_search.hpp"

namespace korvane::tools {

namespace {

std::optional<double> read_number(std::string_view text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing text such as "6005k" or an empty part is rejected, not partly read.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

std::optional<std::vector<KnownSignal>> parse_am_carriers(std::string_view text) {
    std::vector<KnownSignal> carriers;
    // Empty text skips the loop and ends as nothing. A trailing comma leaves an empty last part,
    // which read_number refuses.
    for (bool more = !text.empty(); more;) {
        const auto comma = text.find(',');
        const std::string_view part = text.substr(0, comma);
        more = comma != std::string_view::npos; // a comma at the end leaves an empty part, which is refused
        text = more ? text.substr(comma + 1) : std::string_view{};
        const auto colon = part.find(':');
        const auto khz = read_number(part.substr(0, colon));
        if (!khz || *khz < 30.0 || *khz > 74'800.0) return std::nullopt;
        std::uint8_t peak = 115;
        if (colon != std::string_view::npos) {
            const auto level = read_number(part.substr(colon + 1));
            if (!level || *level < 1.0 || *level > scope_point_max) return std::nullopt;
            peak = static_cast<std::uint8_t>(*level);
        }
        // Rounded to the nearest hertz: "6070.5" becomes 6,070,500. Without a ":level" the peak is
        // 115.
        carriers.push_back(am_carrier(static_cast<std::uint64_t>(*khz * 1000.0 + 0.5), peak));
    }
    if (carriers.empty()) return std::nullopt;
    return carriers;
}

tl::expected<std::vector<EibiEntry>, std::string> read_schedule_file(const std::string &path) {
    auto bytes = read_whole_file(path);
    if (!bytes) return tl::unexpected(path + ": " + bytes.error().message);
    if (bytes->starts_with(schedule_csv_header)) return parse_schedule_csv(*bytes);
    const std::string text = decode_schedule_body(*bytes);
    std::vector<EibiEntry> entries;
    for (std::size_t start = 0; start < text.size();) {
        const auto end = std::min(text.find('\n', start), text.size());
        // Lines that do not parse are skipped. The last line is read even without a final newline.
        if (auto entry = parse_schedule_line(std::string_view(text).substr(start, end - start)))
            entries.push_back(std::move(*entry));
        start = end + 1;
    }
    if (entries.empty()) return tl::unexpected(path + ": aucune ligne de grille");
    return entries;
}

// 5 kHz slots taken three at a time, one in three left silent. For 6005 kHz, 1201 % 3 = 1, so it
// carries. For 6070 kHz, 1214 % 3 = 2, so it does not.
bool carries(std::uint64_t hz) { return hz / 5'000 % 3 != 2; }

std::vector<KnownSignal> schedule_carriers(const std::vector<EibiEntry> &entries, UtcTime now) {
    std::vector<std::uint64_t> on_air;
    for (const EibiEntry &entry : entries)
        if (is_on_air(entry.time, now.hour, now.minute) && carries(entry.frequency)) on_air.push_back(entry.frequency);
    std::sort(on_air.begin(), on_air.end());
    // Several entries on one frequency give a single carrier.
    on_air.erase(std::unique(on_air.begin(), on_air.end()), on_air.end());
    std::vector<KnownSignal> carriers;
    for (const std::uint64_t hz : on_air)
        carriers.push_back(am_carrier(hz, static_cast<std::uint8_t>(75 + hz / 1'000 * 37 % 45)));
    return carriers;
}

} // namespace korvane::tools
