// Fuzzes the backup file readers: the field splitter, the record splitter and the four parsers, and
// checks that whatever texts the writer is given read back whole, alone or beside another record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/channel_csv.hpp"
#include "database/csv_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);

    if (korvane::split_csv_line(text).empty()) std::abort();
    (void)korvane::split_csv_records(text, [](std::string_view) { return true; });
    (void)korvane::split_csv_records(text, [](std::string_view) { return false; });
    (void)korvane::parse_memories_csv(text);
    (void)korvane::parse_settings_csv(text);
    (void)korvane::parse_schedule_csv(text);
    (void)korvane::parse_channels_csv(text);

    // The input cut in two becomes a category and a name: written then read, they must come back.
    const std::size_t half = size / 2;
    korvane::MemoryRecord memory;
    memory.category = std::string(text.substr(0, half));
    memory.name = std::string(text.substr(half));
    memory.frequency = size * 1000;
    const std::string file = std::string(korvane::memories_csv_header) + "\n" + korvane::memory_csv_line(memory);
    const auto rows = korvane::parse_memories_csv(file);
    if (rows.size() != 1 || rows[0].category != memory.category || rows[0].name != memory.name ||
        rows[0].frequency != memory.frequency)
        std::abort();
    if (korvane::split_csv_line(korvane::escape_csv_field(text)) != std::vector<std::string>{std::string(text)})
        std::abort();

    // The input cut in four fills two records of each file, written one after the other: stray quotes
    // and line breaks in one record must not spill into the other.
    const std::size_t quarter = size / 4;
    const std::string parts[4] = {std::string(text.substr(0, quarter)), std::string(text.substr(quarter, quarter)),
                                  std::string(text.substr(2 * quarter, quarter)),
                                  std::string(text.substr(3 * quarter))};
    korvane::MemoryRecord second;
    second.category = parts[2];
    second.name = parts[3];
    second.frequency = 7;
    memory.category = parts[0];
    memory.name = parts[1];
    const auto memory_rows =
        korvane::parse_memories_csv(std::string(korvane::memories_csv_header) + "\n" +
                                    korvane::memory_csv_line(memory) + korvane::memory_csv_line(second));
    if (memory_rows.size() != 2 || memory_rows[0].category != parts[0] || memory_rows[0].name != parts[1] ||
        memory_rows[1].category != parts[2] || memory_rows[1].name != parts[3] || memory_rows[1].frequency != 7)
        std::abort();
    const auto pairs = korvane::parse_settings_csv(std::string(korvane::settings_csv_header) + "\n" +
                                                   korvane::setting_csv_line(parts[0], parts[1]) +
                                                   korvane::setting_csv_line(parts[2], parts[3]));
    if (pairs != std::vector<std::pair<std::string, std::string>>{{parts[0], parts[1]}, {parts[2], parts[3]}})
        std::abort();
    const std::vector<korvane::EibiEntry> entries{{size, parts[0], parts[1], parts[2], parts[3]},
                                                  {1, parts[3], parts[2], parts[1], parts[0]}};
    if (korvane::parse_schedule_csv(std::string(korvane::schedule_csv_header) + "\n" +
                                    korvane::schedule_csv_line(entries[0]) + korvane::schedule_csv_line(entries[1])) !=
        entries)
        std::abort();

    // A radio channel named after the input: the name made to fit, then written and read back unchanged.
    korvane::ChannelRecord channel;
    channel.rx.hz = 30'000 + size;
    channel.tx = channel.rx;
    channel.name = korvane::fit_channel_name(text);
    const auto backup = korvane::parse_channels_csv(std::string(korvane::channels_csv_header) + "\n" +
                                                    korvane::channel_csv_line(7, channel));
    if (!backup.problems.empty() || backup.rows.size() != 1 || backup.rows[0].record != channel) std::abort();
    return 0;
}
