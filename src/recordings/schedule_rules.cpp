/*
 * Turns the schedule form's texts into numbers, and numbers back into the labels shown, all in
 * UTC. The readers (time, duration, kHz, an entry's time span) trim spaces, take digits only
 * through digits, and give nothing for anything unreadable or out of range. The writers build
 * their day and time labels from gmtime_r. overlapping compares half-open time spans against the
 * rows still to come or running.
 */
#include "recordings/schedule_rules.hpp"

#include <cstdio>
#include <ctime>

#include "audio/recording_name.hpp"
#include "comm/civ_codec.hpp"

namespace korvane {

namespace {

// At most four ASCII digits, so the value stays within 0 to 9999 and cannot overflow; empty text,
// a sign or a space gives nothing.
std::optional<int> digits(std::string_view text) {
    if (text.empty() || text.size() > 4) return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Only plain spaces go, at both ends; a tab stays and makes the readers refuse the text.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

} // namespace

// Negative seconds show as 00:00. Example: 83 gives 01:23 and 3723 gives 1:02:03, the hours
// unpadded from one hour on.
std::string elapsed_text(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return text;
}

namespace {

// A negative time is read as the epoch; gmtime_r breaks it down in UTC, never local time.
std::tm parts(std::int64_t utc) {
    const std::time_t t = static_cast<std::time_t>(utc < 0 ? 0 : utc);
    std::tm out{};
    gmtime_r(&t, &out);
    return out;
}

} // namespace

std::optional<int> read_utc_time(std::string_view text) {
    text = trimmed(text);
    std::optional<int> hours;
    std::optional<int> minutes;
    // With a colon: one or two hour digits and exactly two minute digits, so "9:05" reads but
    // "9:5" and ":05" do not. Without one, exactly four digits ("0905"); any other length leaves
    // the hours empty and is refused. "19:00" gives 1140.
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        if (text.size() - colon - 1 != 2 || colon == 0 || colon > 2) return std::nullopt;
        hours = digits(text.substr(0, colon));
        minutes = digits(text.substr(colon + 1));
    } else if (text.size() == 4) {
        hours = digits(text.substr(0, 2));
        minutes = digits(text.substr(2));
    }
    if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    return *hours * 60 + *minutes;
}

std::optional<int> read_duration_minutes(std::string_view text) {
    const auto value = digits(trimmed(text));
    if (!value || *value < 1 || *value > 1440) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> read_khz(std::string_view text) {
    text = trimmed(text);
    const auto dot = text.find_first_of(".,");
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    // At most five whole digits and three decimals, the last one being single Hz; a dot or a comma
    // separates them, and a second separator fails as a non-digit of the fraction.
    if (whole.empty() || whole.size() > 5 || fraction.size() > 3) return std::nullopt;
    std::uint64_t hz = 0;
    for (const char c : whole) {
        if (c < '0' || c > '9') return std::nullopt;
        hz = hz * 10 + static_cast<std::uint64_t>(c - '0');
    }
    hz *= 1000;
    std::uint64_t scale = 100;
    // Each decimal weighs ten times less: "7074.6" gives 7074000 + 6 × 100 = 7074600 Hz,
    // "7074.625" gives 7074625.
    for (const char c : fraction) {
        if (c < '0' || c > '9') return std::nullopt;
        hz += static_cast<std::uint64_t>(c - '0') * scale;
        scale /= 10;
    }
    if (hz < kMinFrequency || hz > kMaxFrequency) return std::nullopt;
    return hz;
}

std::string khz_field(std::uint64_t hz) {
    std::string text = khz_text(hz);
    return text.substr(0, text.size() - 3); // without "kHz"
}

// Exactly four digits, a dash, four digits. An end hour of 24 passes only as 2400, since any
// minutes push it past 1440. An end at or before the start runs into the next day: "2300-0100"
// gives 1380 and 60 - 1380 + 1440 = 120 minutes, and "1900-1900" lasts 1440.
std::optional<TimeSpan> read_time_span(std::string_view text) {
    const auto dash = text.find('-');
    if (dash == std::string_view::npos || text.find('-', dash + 1) != std::string_view::npos) return std::nullopt;
    const auto start = digits(text.substr(0, dash));
    const auto end = digits(text.substr(dash + 1));
    if (!start || !end || dash != 4 || text.size() != 9) return std::nullopt;
    const int from = *start / 100 * 60 + *start % 100;
    const int to = *end / 100 * 60 + *end % 100;
    if (*start / 100 > 23 || *start % 100 > 59 || *end / 100 > 24 || *end % 100 > 59 || to > 1440) return std::nullopt;
    int length = to - from;
    if (length <= 0) length += 1440;
    return TimeSpan{from, length};
}

// The double modulo keeps the remainder positive before the epoch: -1 gives -1 - 86399 = -86400,
// the start of the day before.
std::int64_t day_start(std::int64_t utc) { return utc - ((utc % seconds_per_day) + seconds_per_day) % seconds_per_day; }

std::string day_label(std::int64_t day_utc) {
    // tm_wday counts from Sunday as 0, hence the order of the names.
    static constexpr const char *kDays[] = {"dim.", "lun.", "mar.", "mer.", "jeu.", "ven.", "sam."};
    const std::tm t = parts(day_utc);
    char text[32];
    std::snprintf(text, sizeof text, "%s %02d/%02d", kDays[t.tm_wday % 7], t.tm_mday, t.tm_mon + 1);
    return text;
}

// The end time is start plus duration, so a span over midnight reads 23:00–01:00 under the start's
// day only.
std::string when_text(std::int64_t start_utc, std::int64_t duration_s) {
    const std::tm from = parts(start_utc);
    const std::tm to = parts(start_utc + duration_s);
    char text[64];
    std::snprintf(text, sizeof text, " %02d:%02d–%02d:%02d UTC", from.tm_hour, from.tm_min, to.tm_hour, to.tm_min);
    return day_label(day_start(start_utc)) + text;
}

std::string row_when_text(const ScheduledRecording &row) {
    if (!row.manual) return when_text(row.start_utc, row.duration_s);
    const std::tm from = parts(row.start_utc);
    char text[48];
    std::snprintf(text, sizeof text, " %02d:%02d UTC", from.tm_hour, from.tm_min);
    return day_label(day_start(row.start_utc)) + text + ", " +
           (row.state == ScheduleState::Running ? std::string("en cours") : elapsed_text(row.duration_s));
}

std::optional<ScheduledRecording> overlapping(const std::vector<ScheduledRecording> &rows, std::int64_t start,
                                              std::int64_t duration_s) {
    // Rows neither upcoming nor running, missed or interrupted ones among them, hold no time; the
    // first match in the vector's order wins and comes back as a copy.
    for (const ScheduledRecording &row : rows) {
        // A recording by hand has no time span to keep: a scheduled one in its time ends it.
        if (row.manual || (row.state != ScheduleState::Upcoming && row.state != ScheduleState::Running)) continue;
        // Half-open spans: a row ending at 20:00 and a new one starting at 20:00 do not overlap.
        if (start < row.end_utc() && row.start_utc < start + duration_s) return row;
    }
    return std::nullopt;
}

} // namespace korvane
