#include "database/schedule_store.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <system_error>

#include <sqlite3.h>

#include "database/database.hpp"
#include "database/utf8_text.hpp"

namespace korvane {

namespace {

constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t sqlite_integer_max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

constexpr std::uint64_t blank_search_half_width = 100'000;
constexpr std::uint64_t number_search_half_width = 10'000;
constexpr std::uint64_t near_half_width = 2'000;

constexpr std::string_view window_search_sql = "SELECT frequency, station, time, language, target FROM eibi WHERE "
                                               "frequency >= ?1 AND frequency <= ?2 ORDER BY frequency ASC LIMIT 50";
// A name matches anywhere in the band, so the rows are read in table order and sorted, not walked through
// the frequency index (a lookup per row: a name found nowhere cost a quarter of a second on 100 000
// rows). The id keeps rows of equal frequency in the order the index gives them.
constexpr std::string_view name_search_sql = "SELECT frequency, station, time, language, target FROM eibi NOT INDEXED "
                                             "WHERE station LIKE ?1 ORDER BY frequency ASC, id ASC LIMIT 50";
// The same rows through the frequency index: quick when the name is common (50 matches come early),
// so it is tried first with a small budget of work before the table is read.
constexpr std::string_view indexed_name_search_sql =
    "SELECT frequency, station, time, language, target FROM eibi INDEXED BY idx_eibi_freq "
    "WHERE station LIKE ?1 ORDER BY frequency ASC, id ASC LIMIT 50";
// Progress callbacks (one per 1000 virtual-machine steps) the index walk may take: some hundred rows.
constexpr int indexed_walk_budget = 8;
constexpr std::string_view near_sql = "SELECT frequency, station, time, language, target FROM eibi WHERE frequency >= "
                                      "?1 AND frequency <= ?2 ORDER BY frequency ASC";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Unicode White_Space.
bool is_blank(char32_t code) {
    return (code >= 0x09 && code <= 0x0D) || code == 0x20 || code == 0x85 || code == 0xA0 || code == 0x1680 ||
           (code >= 0x2000 && code <= 0x200A) || code == 0x2028 || code == 0x2029 || code == 0x202F || code == 0x205F ||
           code == 0x3000;
}

struct Window {
    std::uint64_t low;
    std::uint64_t high;
};

// Clamped to the unsigned range: a frequency near 0 or near the top never wraps around.
Window window_around(std::uint64_t frequency, std::uint64_t half_width) {
    return Window{frequency > half_width ? frequency - half_width : 0,
                  frequency > u64_max - half_width ? u64_max : frequency + half_width};
}

std::optional<EibiEntry> read_entry(const Statement &row) {
    auto frequency = row.column_uint64(0);
    auto station = row.column_text(1);
    auto time = row.column_text(2);
    auto language = row.column_text(3);
    auto target = row.column_text(4);
    if (!frequency || !station || !time || !language || !target) return std::nullopt;
    return EibiEntry{*frequency, std::move(*station), std::move(*time), std::move(*language), std::move(*target)};
}

// Rows that cannot be read are skipped; a step that fails part-way keeps the rows read so far.
std::vector<EibiEntry> collect(Statement &query) {
    std::vector<EibiEntry> entries;
    for (auto row = query.step(); row && *row; row = query.step()) {
        if (auto entry = read_entry(query)) entries.push_back(std::move(*entry));
    }
    return entries;
}

std::vector<EibiEntry> query_window(Statement &query, Window window) {
    // Stored frequencies are SQLite integers and never exceed INT64_MAX, so a window that starts above
    // it holds nothing and one that ends above it may end there: bounds SQLite can take, same rows.
    if (window.low > sqlite_integer_max) return {};
    const std::uint64_t high = std::min(window.high, sqlite_integer_max);
    query.reset();
    if (!query.bind_frequency(1, window.low) || !query.bind_frequency(2, high)) return {};
    auto entries = collect(query);
    // Reset at once: a statement left mid-way would hold a read snapshot and hide later commits.
    query.reset();
    return entries;
}

std::vector<EibiEntry> query_name(Statement &query, std::string_view text) {
    // Bound, never spliced into the SQL: the user's "%" and "_" stay LIKE wildcards and nothing else.
    std::string pattern;
    pattern.reserve(text.size() + 2);
    pattern.append("%").append(text).append("%");
    query.reset();
    if (!query.bind_text(1, pattern)) return {};
    auto entries = collect(query);
    query.reset();
    return entries;
}

enum class SearchKind { Blank, Number, Name };

SearchKind search_kind(std::string_view text, std::optional<std::uint64_t> &hz) {
    if (trim_blanks(text).empty()) return SearchKind::Blank;
    // The text as typed: " 7350" is a name search, not a number.
    hz = parse_khz_as_hz(text);
    return hz ? SearchKind::Number : SearchKind::Name;
}

} // namespace

std::string_view trim_blanks(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto code = decode_utf8_at(text, begin);
        if (!code || !is_blank(code->first)) break;
        begin += code->second;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        const auto code = decode_utf8_at(text, start);
        if (!code || start + code->second != end || !is_blank(code->first)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::optional<std::uint64_t> parse_khz_as_hz(std::string_view text) {
    std::size_t at = 0;
    const std::size_t size = text.size();
    bool negative = false;
    if (at < size && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    const std::size_t number_begin = at;

    // Decimal order of the leading significant digit, to tell an overflow from an underflow.
    std::int64_t order = 0;
    bool significant = false;
    std::size_t digits = 0;
    for (; at < size && is_digit(text[at]); ++at, ++digits) {
        if (significant) {
            ++order;
        } else if (text[at] != '0') {
            significant = true;
            order = 1;
        }
    }
    if (at < size && text[at] == '.') {
        for (++at; at < size && is_digit(text[at]); ++at, ++digits) {
            if (!significant) {
                if (text[at] != '0') {
                    significant = true;
                } else {
                    --order;
                }
            }
        }
    }
    if (digits == 0) return std::nullopt;
    if (at < size && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        bool exponent_negative = false;
        if (at < size && (text[at] == '+' || text[at] == '-')) exponent_negative = text[at++] == '-';
        std::int64_t exponent = 0;
        const std::size_t exponent_begin = at;
        for (; at < size && is_digit(text[at]); ++at) {
            exponent = std::min<std::int64_t>(exponent * 10 + (text[at] - '0'), 1'000'000'000);
        }
        if (at == exponent_begin) return std::nullopt;
        order += exponent_negative ? -exponent : exponent;
    }
    if (at != size) return std::nullopt;

    double khz = 0;
    const auto [end, error] =
        std::from_chars(text.data() + number_begin, text.data() + size, khz, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // Too large saturates; too small to represent is 0.
        return significant && order > 0 && !negative ? u64_max : 0;
    }
    if (error != std::errc() || end != text.data() + size) return std::nullopt;
    if (negative) return 0;

    const double hz = khz * 1000.0;
    if (!(hz > 0.0)) return 0;
    if (hz >= 18446744073709551616.0) return u64_max; // 2^64
    return static_cast<std::uint64_t>(hz);
}

std::vector<EibiEntry> search_schedule(std::string_view text, std::uint64_t frequency) {
    ScheduleReader reader;
    return reader.search(text, frequency);
}

std::vector<EibiEntry> schedule_near(std::uint64_t frequency) {
    ScheduleReader reader;
    return reader.near(frequency);
}

struct ScheduleReader::Statements {
    Connection connection;
    Statement window;
    Statement name;
    Statement near;
    Statement data_version;
    std::optional<Statement> indexed_name; // absent without the index
};

namespace {

int spend_budget(void *budget) { return --*static_cast<int *>(budget) < 0 ? 1 : 0; }

// The name search through the index, given up (nothing returned) once the budget is spent.
std::optional<std::vector<EibiEntry>> budgeted_name_walk(const Connection &connection, Statement &query,
                                                         std::string_view text) {
    std::string pattern;
    pattern.reserve(text.size() + 2);
    pattern.append("%").append(text).append("%");
    query.reset();
    if (!query.bind_text(1, pattern)) return std::nullopt;
    int budget = indexed_walk_budget;
    sqlite3_progress_handler(connection.handle(), 1000, spend_budget, &budget);
    std::vector<EibiEntry> entries;
    bool finished = false;
    for (;;) {
        const auto row = query.step();
        if (!row) break; // interrupted or failed: the table scan decides
        if (!*row) {
            finished = true;
            break;
        }
        if (auto entry = read_entry(query)) entries.push_back(std::move(*entry));
    }
    sqlite3_progress_handler(connection.handle(), 0, nullptr, nullptr);
    query.reset();
    if (!finished) return std::nullopt;
    return entries;
}

} // namespace

ScheduleReader::ScheduleReader() = default;
ScheduleReader::~ScheduleReader() = default;

ScheduleReader::Statements *ScheduleReader::statements() {
    if (statements_) return statements_.get();
    auto connection = open_connection();
    if (!connection) return nullptr;
    // Tuning visits the table all over the band: a cache that holds the whole schedule (a few MB for
    // 100 000 rows) spares a read from the file for most lookups. Emptied by SQLite when others commit.
    (void)execute(*connection, "PRAGMA cache_size = -32768");
    auto window = Statement::prepare(*connection, window_search_sql);
    auto name = Statement::prepare(*connection, name_search_sql);
    auto near = Statement::prepare(*connection, near_sql);
    auto version = Statement::prepare(*connection, "PRAGMA data_version");
    // Until the table exists nothing prepares; the next lookup tries again.
    if (!window || !name || !near || !version) return nullptr;
    auto indexed = Statement::prepare(*connection, indexed_name_search_sql);
    std::optional<Statement> indexed_name;
    if (indexed) indexed_name = std::move(*indexed);
    statements_ =
        std::make_unique<Statements>(Statements{std::move(*connection), std::move(*window), std::move(*name),
                                                std::move(*near), std::move(*version), std::move(indexed_name)});
    return statements_.get();
}

std::optional<std::int64_t> ScheduleReader::data_version() {
    Statements *s = statements();
    if (s == nullptr) return std::nullopt;
    s->data_version.reset();
    const auto row = s->data_version.step();
    std::optional<std::int64_t> version;
    if (row && *row) version = s->data_version.column_int64(0);
    s->data_version.reset();
    return version;
}

std::vector<EibiEntry> ScheduleReader::search(std::string_view text, std::uint64_t frequency) {
    Statements *s = statements();
    if (s == nullptr) return {};
    std::optional<std::uint64_t> hz;
    switch (search_kind(text, hz)) {
    case SearchKind::Blank: return query_window(s->window, window_around(frequency, blank_search_half_width));
    case SearchKind::Number: return query_window(s->window, window_around(*hz, number_search_half_width));
    case SearchKind::Name: break;
    }
    // A name search does not depend on the frequency: the last result stands until the text changes or
    // another connection commits (a download, an import, a memory write).
    const auto version = data_version();
    if (version && last_name_ && last_name_->text == text && last_name_->version == *version)
        return last_name_->entries;
    std::optional<std::vector<EibiEntry>> walked;
    if (s->indexed_name) walked = budgeted_name_walk(s->connection, *s->indexed_name, text);
    auto entries = walked ? std::move(*walked) : query_name(s->name, text);
    if (version) last_name_ = NameResult{std::string(text), *version, entries};
    return entries;
}

std::vector<EibiEntry> ScheduleReader::near(std::uint64_t frequency) {
    Statements *s = statements();
    if (s == nullptr) return {};
    return query_window(s->near, window_around(frequency, near_half_width));
}

std::vector<EibiEntry> ScheduleReader::between(std::uint64_t low, std::uint64_t high) {
    Statements *s = statements();
    if (s == nullptr || high < low) return {};
    return query_window(s->near, Window{low, high});
}

bool is_name_search(std::string_view text) {
    std::optional<std::uint64_t> hz;
    return search_kind(text, hz) == SearchKind::Name;
}

} // namespace korvane
