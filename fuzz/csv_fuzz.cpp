// Fuzzes the backup file readers: the field splitter, the record splitter and the three parsers, and
// checks that whatever texts the writer is given read back whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "database/csv_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);

    if (korvane::split_csv_line(text).empty()) std::abort();
    (void)korvane::split_csv_records(text);
    (void)korvane::parse_memories_csv(text);
    (void)korvane::parse_settings_csv(text);
    (void)korvane::parse_schedule_csv(text);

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
    return 0;
}
