#pragma once
// The eibi table: the broadcast schedule, looked up by name, by frequency and near the tuned frequency.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/records.hpp"

namespace korvane {

inline constexpr std::size_t schedule_search_limit = 50;

// Blank text: the rows within 100 kHz of the frequency. A text that reads whole as a decimal number
// is a frequency in kHz: the rows within 10 kHz of it. Any other text: station names containing it,
// with SQLite's LIKE (ASCII letters in any case, "%" and "_" as wildcards). At most 50 rows, by
// ascending frequency; empty on any failure.
std::vector<EibiEntry> search_schedule(std::string_view text, std::uint64_t frequency);

// Every row within 2 kHz of the frequency, by ascending frequency; empty on any failure.
std::vector<EibiEntry> schedule_near(std::uint64_t frequency);

// The same lookups on a connection kept open by its owner (the UI thread), so that tuning does not
// open and close a connection per step. Every lookup is a statement of its own outside any
// transaction, so it sees at once what other connections have committed. A name search is answered
// from its last result while the text is the same and no other connection has committed since.
class ScheduleReader {
  public:
    ScheduleReader();
    ~ScheduleReader();
    ScheduleReader(const ScheduleReader &) = delete;
    ScheduleReader &operator=(const ScheduleReader &) = delete;

    std::vector<EibiEntry> search(std::string_view text, std::uint64_t frequency);
    std::vector<EibiEntry> near(std::uint64_t frequency);
    // Every row from low to high (both included), by ascending frequency; empty on any failure.
    std::vector<EibiEntry> between(std::uint64_t low, std::uint64_t high);
    // SQLite's count of commits by other connections; nothing when the database cannot be read.
    std::optional<std::int64_t> data_version();

  private:
    struct Statements;
    struct NameResult {
        std::string text;
        std::int64_t version;
        std::vector<EibiEntry> entries;
    };
    Statements *statements();
    std::unique_ptr<Statements> statements_;
    std::optional<NameResult> last_name_;
};

// True when the search text looks stations up by name (neither blank nor a number).
bool is_name_search(std::string_view text);

// The text as a frequency in kHz, if the whole of it is a decimal number (optional sign, digits,
// optional fraction and exponent; no blanks, no "inf", "nan" or hexadecimal). Returned in Hz,
// truncated, saturated to 0 and to the unsigned 64-bit maximum.
std::optional<std::uint64_t> parse_khz_as_hz(std::string_view text);

// The text without leading and trailing white space (ASCII and Unicode blanks).
std::string_view trim_blanks(std::string_view text);

} // namespace korvane
