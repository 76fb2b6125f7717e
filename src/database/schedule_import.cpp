#include "database/schedule_import.hpp"

#include <vector>

#include <curl/curl.h>

#include "database/database.hpp"
#include "database/schedule_store.hpp"
#include "database/utf8_text.hpp"

namespace korvane {

namespace {

constexpr std::string_view insert_sql =
    "INSERT INTO eibi (frequency, station, time, language, target) VALUES (?1, ?2, ?3, ?4, ?5)";

std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = line.find(';', begin);
        if (end == std::string_view::npos) {
            fields.push_back(line.substr(begin));
            return fields;
        }
        fields.push_back(line.substr(begin, end - begin));
        begin = end + 1;
    }
}

// Calls the function with every line of the text, without its LF and the CR before it.
template <typename F> void for_each_line(std::string_view text, F &&f) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        f(text.substr(begin, end - begin));
        begin = end + 1;
    }
}

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

constexpr long max_redirects = 5;

// The body as it arrives, never past its limit.
struct BodySink {
    std::string body;
    std::size_t limit = 0;
    bool too_large = false;
};

size_t append_body(char *data, size_t size, size_t count, void *user) {
    auto *sink = static_cast<BodySink *>(user);
    const std::size_t bytes = size * count;
    // Refused as it arrives: an endless body must not grow until the system ends the program.
    if (bytes > sink->limit - sink->body.size()) {
        sink->too_large = true;
        return 0;
    }
    try {
        // Room for the largest body at once: the memory is only taken as the bytes arrive, and the body
        // is never copied while it grows (growth by doubling would peak at twice the limit).
        if (sink->body.capacity() < sink->limit) sink->body.reserve(sink->limit);
        sink->body.append(data, bytes);
    } catch (...) {
        return 0; // reported as a write error: the body could not be read
    }
    return bytes;
}

void send_status(const Sender<std::string> &status, const std::shared_ptr<Redraw> &redraw, std::string text) {
    if (status.send(std::move(text)) && redraw) redraw->request();
}

} // namespace

std::string default_schedule_url() { return "http://" + std::string(schedule_host) + std::string(schedule_path); }

std::string schedule_status::success(std::size_t rows) {
    return "Succès ! " + std::to_string(rows) + " stations enregistrées.";
}

std::string schedule_status::no_schedule_line(std::size_t body_bytes) {
    return "Erreur : aucune ligne de grille reconnue dans la réponse (" + std::to_string(body_bytes) + " octets)";
}

std::string schedule_status::too_large(std::size_t limit_bytes) {
    return "Erreur : réponse de plus de " + std::to_string(limit_bytes / (1024 * 1024)) + " Mo refusée";
}

std::string decode_schedule_body(std::string_view body) {
    if (is_valid_utf8(body)) return std::string(body);
    std::string text;
    text.reserve(body.size() + body.size() / 16);
    for (const char c : body) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text.push_back(c);
        } else {
            text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return text;
}

std::optional<EibiEntry> parse_schedule_line(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() >= 3 && line.substr(0, 3) == "kHz") return std::nullopt;
    if (trim_blanks(line).empty()) return std::nullopt;
    const auto fields = split_fields(line);
    if (fields.size() < 7) return std::nullopt;
    const auto hz = parse_khz_as_hz(trim_blanks(fields[0]));
    if (!hz) return std::nullopt;
    return EibiEntry{*hz, std::string(trim_blanks(fields[4])), std::string(trim_blanks(fields[1])),
                     std::string(trim_blanks(fields[5])), std::string(trim_blanks(fields[6]))};
}

bool holds_schedule_line(std::string_view text) {
    bool found = false;
    for_each_line(text, [&](std::string_view line) { found = found || parse_schedule_line(line).has_value(); });
    return found;
}

std::string import_schedule_text(std::string_view text) {
    auto connection = open_connection();
    if (!connection) return std::string(schedule_status::open_error);
    if (!execute(*connection, "BEGIN DEFERRED")) return std::string(schedule_status::transaction_error);
    // Without the delete the new rows would be added to the old ones, twice the schedule reported as a
    // success; it fails when another connection holds the write lock past the busy time-out.
    if (!execute(*connection, "DELETE FROM eibi")) {
        (void)execute(*connection, "ROLLBACK");
        return std::string(schedule_status::transaction_error);
    }
    auto insert = Statement::prepare(*connection, insert_sql);
    std::size_t count = 0;
    if (insert) {
        for_each_line(text, [&](std::string_view line) {
            const auto entry = parse_schedule_line(line);
            if (!entry) return;
            insert->reset();
            // A frequency beyond SQLite's integers fails to bind: the line is dropped like any failed insert.
            const bool written = insert->bind_frequency(1, entry->frequency) && insert->bind_text(2, entry->station) &&
                                 insert->bind_text(3, entry->time) && insert->bind_text(4, entry->language) &&
                                 insert->bind_text(5, entry->target) && insert->run();
            if (written) ++count;
        });
        insert->reset();
    }
    // Not one row stored: the old schedule is worth more than an empty table.
    if (count == 0) {
        (void)execute(*connection, "ROLLBACK");
        return schedule_status::no_schedule_line(text.size());
    }
    if (!execute(*connection, "COMMIT")) {
        if (!connection->autocommit()) (void)execute(*connection, "ROLLBACK");
        return std::string(schedule_status::commit_error);
    }
    return schedule_status::success(count);
}

tl::expected<std::string, FetchError> fetch_url(const std::string &url, const FetchLimits &limits) {
    static CurlGlobal global;
    CURL *curl = curl_easy_init();
    if (curl == nullptr)
        return tl::unexpected(FetchError{FetchError::Kind::Request, curl_easy_strerror(CURLE_FAILED_INIT)});
    BodySink sink;
    sink.limit = limits.max_body_bytes;
    char detail[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    // An HTTP error status is a failed request, not a body to import.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // Signals would reach the whole program; this thread must never touch them.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A moved file is followed, but never to another kind of address (file:, ftp:, ...).
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, max_redirects);
    // A server that accepts and never answers must not hold the download for ever.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.low_speed_window.count()));
    // A declared length past the limit is refused before the body comes; the sink refuses the others.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body_bytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (code == CURLE_OK) return std::move(sink.body);
    std::string message = detail[0] != '\0' ? std::string(detail) : curl_easy_strerror(code);
    if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED)
        return tl::unexpected(FetchError{FetchError::Kind::TooLarge, std::move(message)});
    const bool reading = code == CURLE_WRITE_ERROR || code == CURLE_RECV_ERROR || code == CURLE_PARTIAL_FILE ||
                         code == CURLE_OUT_OF_MEMORY;
    return tl::unexpected(
        FetchError{reading ? FetchError::Kind::Reading : FetchError::Kind::Request, std::move(message)});
}

void download_schedule(const Sender<std::string> &status, const std::shared_ptr<Redraw> &redraw, const std::string &url,
                       const FetchLimits &limits) {
    send_status(status, redraw, std::string(schedule_status::fetching));
    auto body = fetch_url(url, limits);
    if (!body) {
        switch (body.error().kind) {
        case FetchError::Kind::TooLarge:
            send_status(status, redraw, schedule_status::too_large(limits.max_body_bytes));
            break;
        case FetchError::Kind::Reading: send_status(status, redraw, std::string(schedule_status::read_error)); break;
        case FetchError::Kind::Request:
            send_status(status, redraw, std::string(schedule_status::network_error) + body.error().message);
            break;
        }
        return;
    }
    const std::string text = decode_schedule_body(*body);
    const std::size_t received = body->size();
    body->clear();
    body->shrink_to_fit();
    // A captive portal's login page or an error page served as a success is no schedule: the user's
    // schedule stays, and the import does not even take the write lock.
    if (!holds_schedule_line(text)) {
        send_status(status, redraw, schedule_status::no_schedule_line(received));
        return;
    }
    send_status(status, redraw, std::string(schedule_status::importing));
    send_status(status, redraw, import_schedule_text(text));
}

} // namespace korvane
