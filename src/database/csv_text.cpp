/*
 * Reads and writes the semicolon-separated text of the three backup files. Writers escape each
 * text field with escape_csv_field and write numbers in decimal. Readers cut the text into records
 * with split_csv_records, drop the first record as the header without checking it, cut each record
 * into fields with split_csv_line and convert numbers with the read_csv_* functions built on
 * read_digits. Each file type passes its own check to split_csv_records, which lets a record run
 * over several lines only when the check finds the field count, numbers and quoting its writer
 * produces.
 */
#include "database/csv_text.hpp"

#include <limits>

#include "database/mode_text.hpp"

namespace korvane {

namespace {

// Digits only, at most `limit`; nothing on any other character or past the limit.
std::optional<std::uint64_t> read_digits(std::string_view digits, std::uint64_t limit) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checked before multiplying, so the value never exceeds the limit. With limit 255, after
        // "25" a digit 5 gives (255-5)/10 = 25, not above 25, and 255 is accepted; a digit 6 gives
        // 249/10 = 24, and 256 is refused.
        if (value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::vector<std::string> records_after_header(std::string_view text, ContinuedRecordCheck reads_whole) {
    auto records = split_csv_records(text, reads_whole);
    // The first record goes whatever it holds, so a file without its header line loses its first
    // data row; empty text gives no records.
    if (!records.empty()) records.erase(records.begin());
    return records;
}

// Whether the field is quoted whole, as the writer quotes it: a quote at each end, and between them
// only doubled quotes.
bool quoted_whole(std::string_view field) {
    // Example: "a""b" is quoted whole; "a"b" is not, because its inner quote is followed by b
    // rather than by another quote. A lone quote is too short to count.
    if (field.size() < 2 || field.front() != '"' || field.back() != '"') return false;
    const std::string_view inside = field.substr(1, field.size() - 2);
    for (std::size_t i = 0; i < inside.size(); ++i) {
        if (inside[i] != '"') continue;
        if (i + 1 >= inside.size() || inside[i + 1] != '"') return false;
        ++i;
    }
    return true;
}

// Whether every field of the record that holds a line break is quoted whole. A line break inside a field
// that a stray quote opened mid-text is where two hand-edited lines were merged.
bool line_breaks_quoted_whole(std::string_view record) {
    bool quoted = false;
    std::size_t begin = 0;
    // Runs one past the end so the last field, which has no ';' after it, is checked as well.
    for (std::size_t i = 0; i <= record.size(); ++i) {
        if (i < record.size()) {
            if (record[i] == '"') quoted = !quoted;
            if (record[i] != ';' || quoted) continue;
        }
        const std::string_view field = record.substr(begin, i - begin);
        // Example: a field "a\nb" passes, while x"a\nb" fails because its opening quote sits
        // mid-field.
        if (field.find('\n') != std::string_view::npos && !quoted_whole(field)) return false;
        begin = i + 1;
    }
    return true;
}

bool memory_record_reads_whole(std::string_view record) {
    const auto fields = split_csv_line(record);
    // Only the numeric columns are checked (frequency, is_data, filter, preamp); category, name
    // and mode may hold anything, line breaks included, as long as those are quoted whole.
    return fields.size() == 7 && read_csv_uint64(fields[2]) && read_csv_int32(fields[4]) && read_csv_uint8(fields[5]) &&
           read_csv_uint8(fields[6]) && line_breaks_quoted_whole(record);
}

bool setting_record_reads_whole(std::string_view record) {
    return split_csv_line(record).size() == 2 && line_breaks_quoted_whole(record);
}

bool schedule_record_reads_whole(std::string_view record) {
    const auto fields = split_csv_line(record);
    // Only the frequency is numeric here; the four text fields are checked for quoting alone.
    return fields.size() == 5 && read_csv_uint64(fields[0]) && line_breaks_quoted_whole(record);
}

std::string_view without_cr(std::string_view line) {
    // One CR is dropped, so a CRLF file reads the same as an LF file.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

} // namespace

std::vector<std::string> split_csv_line(std::string_view line) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // A quote opens quoting wherever it stands, even mid-field, and is never kept itself:
        // a"b;c"d reads as one field ab;cd.
        if (c == '"') {
            if (!quoted) {
                quoted = true;
            } else if (i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == ';' && !quoted) {
            fields.push_back(std::move(field));
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field is pushed after the loop, so an empty line gives one empty field and "a;"
    // gives two.
    fields.push_back(std::move(field));
    return fields;
}

std::string escape_csv_field(std::string_view text) {
    // Bare text goes out unchanged; an empty text stays empty and reads back as an empty field.
    if (text.find_first_of(";\"\r\n") == std::string_view::npos) return std::string(text);
    std::string escaped;
    escaped.reserve(text.size() + 2);
    escaped += '"';
    for (const char c : text) {
        if (c == '"') escaped += '"';
        escaped += c;
    }
    escaped += '"';
    return escaped;
}

std::vector<std::string> split_csv_records(std::string_view text, ContinuedRecordCheck reads_whole) {
    std::vector<std::string> records;
    std::size_t start = 0;
    while (start < text.size()) {
        // The first LF is the fallback end when the quote-aware end is refused.
        const std::size_t line_end = text.find('\n', start);
        // Quotes toggle exactly as in split_csv_line: a doubled quote toggles twice.
        bool quoted = false;
        std::size_t end = std::string_view::npos;
        for (std::size_t i = start; i < text.size(); ++i) {
            if (text[i] == '"') {
                quoted = !quoted;
            } else if (text[i] == '\n' && !quoted) {
                end = i;
                break;
            }
        }
        auto up_to = [&](std::size_t stop) {
            return without_cr(text.substr(start, (stop == std::string_view::npos ? text.size() : stop) - start));
        };
        std::string_view record = up_to(end);
        // A stray quote must not swallow the rest of the file, nor the lines up to the next stray quote.
        if (end != line_end && (quoted || !reads_whole(record))) {
            end = line_end;
            record = up_to(end);
        }
        records.emplace_back(record);
        // npos means the record ran to the end of the text. A text ending in LF stops through
        // start reaching its size, so no empty last record is added.
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return records;
}

std::optional<std::uint64_t> read_csv_uint64(std::string_view field) {
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    return read_digits(field, std::numeric_limits<std::uint64_t>::max());
}

std::optional<std::uint8_t> read_csv_uint8(std::string_view field) {
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    // The limit of 255 makes the narrowing cast lossless.
    const auto value = read_digits(field, std::numeric_limits<std::uint8_t>::max());
    if (!value) return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

std::optional<std::int32_t> read_csv_int32(std::string_view field) {
    bool negative = false;
    if (!field.empty() && (field.front() == '+' || field.front() == '-')) {
        negative = field.front() == '-';
        field.remove_prefix(1);
    }
    // The negative limit is 2147483648, one above the int32 maximum, so -2147483648 reads. The
    // magnitude is negated as int64 because that value has no positive int32. A lone sign leaves
    // an empty field, which reads as nothing.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : std::numeric_limits<std::int32_t>::max();
    const auto magnitude = read_digits(field, limit);
    if (!magnitude) return std::nullopt;
    if (!negative) return static_cast<std::int32_t>(*magnitude);
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(*magnitude));
}

std::vector<CsvMemoryRow> parse_memories_csv(std::string_view text) {
    std::vector<CsvMemoryRow> rows;
    for (const auto &record : records_after_header(text, memory_record_reads_whole)) {
        auto fields = split_csv_line(record);
        // Four fields are the minimum; with four to six, the missing ones keep CsvMemoryRow's
        // defaults, the same values an unreadable number falls back to. Example: A;B;x;USB gives
        // frequency 0, filter 1. Fields past the seventh are ignored.
        if (fields.size() < 4) continue;
        CsvMemoryRow row;
        row.category = std::move(fields[0]);
        row.name = std::move(fields[1]);
        row.frequency = read_csv_uint64(fields[2]).value_or(0);
        row.mode = std::move(fields[3]);
        if (fields.size() > 4) row.is_data = read_csv_int32(fields[4]).value_or(0);
        if (fields.size() > 5) row.filter = read_csv_uint8(fields[5]).value_or(1);
        if (fields.size() > 6) row.preamp = read_csv_uint8(fields[6]).value_or(0);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::pair<std::string, std::string>> parse_settings_csv(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto &record : records_after_header(text, setting_record_reads_whole)) {
        auto fields = split_csv_line(record);
        // Fields past the second are ignored: k;v;w stores v under k.
        if (fields.size() < 2) continue;
        pairs.emplace_back(std::move(fields[0]), std::move(fields[1]));
    }
    return pairs;
}

std::vector<EibiEntry> parse_schedule_csv(std::string_view text) {
    std::vector<EibiEntry> entries;
    for (const auto &record : records_after_header(text, schedule_record_reads_whole)) {
        auto fields = split_csv_line(record);
        if (fields.size() < 5) continue;
        // An unreadable frequency becomes 0 instead of dropping the entry.
        entries.push_back(EibiEntry{read_csv_uint64(fields[0]).value_or(0), std::move(fields[1]), std::move(fields[2]),
                                    std::move(fields[3]), std::move(fields[4])});
    }
    return entries;
}

std::string memory_csv_line(const MemoryRecord &memory) {
    std::string line = escape_csv_field(memory.category);
    line += ';';
    line += escape_csv_field(memory.name);
    line += ';';
    line += std::to_string(memory.frequency);
    line += ';';
    line += mode_to_text(memory.mode);
    // is_data goes out as 1 or 0, whatever was read from the file it came from.
    line += memory.is_data ? ";1;" : ";0;";
    line += std::to_string(memory.filter);
    line += ';';
    line += std::to_string(memory.preamp);
    line += '\n';
    return line;
}

std::string setting_csv_line(std::string_view key, std::string_view value) {
    return escape_csv_field(key) + ';' + escape_csv_field(value) + '\n';
}

std::string schedule_csv_line(const EibiEntry &entry) {
    // The frequency is plain digits and needs no escaping; the four text fields may.
    return std::to_string(entry.frequency) + ';' + escape_csv_field(entry.station) + ';' +
           escape_csv_field(entry.time) + ';' + escape_csv_field(entry.language) + ';' +
           escape_csv_field(entry.target) + '\n';
}

} // namespace korvane
