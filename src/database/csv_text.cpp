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
        if (value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::vector<std::string> records_after_header(std::string_view text) {
    auto records = split_csv_records(text);
    if (!records.empty()) records.erase(records.begin());
    return records;
}

} // namespace

std::vector<std::string> split_csv_line(std::string_view line) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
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
    fields.push_back(std::move(field));
    return fields;
}

std::string escape_csv_field(std::string_view text) {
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

std::vector<std::string> split_csv_records(std::string_view text) {
    std::vector<std::string> records;
    std::size_t start = 0;
    while (start < text.size()) {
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
        // A stray quote must not swallow the rest of the file.
        if (quoted) end = text.find('\n', start);
        std::string_view record = text.substr(start, (end == std::string_view::npos ? text.size() : end) - start);
        if (!record.empty() && record.back() == '\r') record.remove_suffix(1);
        records.emplace_back(record);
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
    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : std::numeric_limits<std::int32_t>::max();
    const auto magnitude = read_digits(field, limit);
    if (!magnitude) return std::nullopt;
    if (!negative) return static_cast<std::int32_t>(*magnitude);
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(*magnitude));
}

std::vector<CsvMemoryRow> parse_memories_csv(std::string_view text) {
    std::vector<CsvMemoryRow> rows;
    for (const auto &record : records_after_header(text)) {
        auto fields = split_csv_line(record);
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
    for (const auto &record : records_after_header(text)) {
        auto fields = split_csv_line(record);
        if (fields.size() < 2) continue;
        pairs.emplace_back(std::move(fields[0]), std::move(fields[1]));
    }
    return pairs;
}

std::vector<EibiEntry> parse_schedule_csv(std::string_view text) {
    std::vector<EibiEntry> entries;
    for (const auto &record : records_after_header(text)) {
        auto fields = split_csv_line(record);
        if (fields.size() < 5) continue;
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
    return std::to_string(entry.frequency) + ';' + escape_csv_field(entry.station) + ';' +
           escape_csv_field(entry.time) + ';' + escape_csv_field(entry.language) + ';' +
           escape_csv_field(entry.target) + '\n';
}

} // namespace korvane
