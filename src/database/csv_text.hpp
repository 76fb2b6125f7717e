#pragma once
// The text of the backup files: semicolon-separated UTF-8 with a header line. Pure functions, no I/O.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/records.hpp"

namespace korvane {

inline constexpr std::string_view memories_csv_header = "category;name;frequency;mode;is_data;filter;preamp";
inline constexpr std::string_view settings_csv_header = "key;value";
inline constexpr std::string_view schedule_csv_header = "frequency;station;time;language;target";

// The fields of one record. Double quotes delimit a field that may hold ";" (a doubled quote inside
// stands for one quote); an unterminated quote runs to the end. Never returns an empty list.
std::vector<std::string> split_csv_line(std::string_view line);

// The text as written in a file: quoted, with quotes doubled, when it holds ";", a quote, CR or LF.
std::string escape_csv_field(std::string_view text);

// Whether a record that runs over several lines reads as a record of its file.
using ContinuedRecordCheck = bool (*)(std::string_view record);

// The records of a file. A record ends at a line feed outside quotes, so a quoted field written over
// several lines reads back whole when `reads_whole` accepts the record; a CR before that line feed is
// dropped. Otherwise two stray quotes would merge the lines between them into one made-up record: the
// first line is then a record of its own and the next line starts the next one. A quote that is never
// closed runs to the end of its own line only.
std::vector<std::string> split_csv_records(std::string_view text, ContinuedRecordCheck reads_whole);

// Whole-field decimal numbers: digits with an optional leading "+" (and "-" for the signed form), in
// the type's range. Anything else (empty, blanks, a decimal point, overflow) reads as nothing.
std::optional<std::uint64_t> read_csv_uint64(std::string_view field);
std::optional<std::uint8_t> read_csv_uint8(std::string_view field);
std::optional<std::int32_t> read_csv_int32(std::string_view field);

// One line of a memories file as it will be inserted; the mode is kept as it stands in the file.
struct CsvMemoryRow {
    std::string category;
    std::string name;
    std::uint64_t frequency = 0;
    std::string mode;
    std::int32_t is_data = 0;
    std::uint8_t filter = 1;
    std::uint8_t preamp = 0;
    bool operator==(const CsvMemoryRow &) const = default;
};

// The rows of each file after its header line; lines with too few fields are skipped and unreadable
// numbers take their defaults. A record continued over several lines is kept whole only when it reads
// as one the writer writes: the file's field count, every number readable, and each field that holds a
// line break quoted whole.
std::vector<CsvMemoryRow> parse_memories_csv(std::string_view text);
std::vector<std::pair<std::string, std::string>> parse_settings_csv(std::string_view text);
std::vector<EibiEntry> parse_schedule_csv(std::string_view text);

// The line of each file for one row, LF included.
std::string memory_csv_line(const MemoryRecord &memory);
std::string setting_csv_line(std::string_view key, std::string_view value);
std::string schedule_csv_line(const EibiEntry &entry);

} // namespace korvane
