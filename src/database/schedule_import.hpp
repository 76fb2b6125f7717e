#pragma once
// The EiBi schedule file: fetched over HTTP, decoded, parsed and written into the eibi table in one
// transaction by a thread of its own, which reports its progress as status texts.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "comm/channel.hpp"
#include "comm/redraw.hpp"
#include "database/records.hpp"

namespace korvane {

inline constexpr std::string_view schedule_host = "www.eibispace.de";
inline constexpr std::string_view schedule_path = "/dx/sked-a26.csv";
// http:// + host + path.
std::string default_schedule_url();

namespace schedule_status {
inline constexpr std::string_view fetching = "Téléchargement de la base EiBi (A26)...";
inline constexpr std::string_view network_error = "Erreur réseau : ";
inline constexpr std::string_view read_error = "Erreur lors de la lecture des données réseau.";
inline constexpr std::string_view importing = "Importation dans SQLite (Transaction)...";
inline constexpr std::string_view open_error = "Erreur : memories.db verrouillé.";
inline constexpr std::string_view transaction_error = "Erreur de transaction SQLite.";
inline constexpr std::string_view commit_error = "Erreur lors du commit final.";
// "Succès ! " + count + " stations enregistrées."
std::string success(std::size_t rows);
// A login page, an error page served as a success, a redirect page: the table is left as it was.
std::string no_schedule_line(std::size_t body_bytes);
// A body past the size limit, refused as it arrives.
std::string too_large(std::size_t limit_bytes);
} // namespace schedule_status

// The body as UTF-8 text: a body that is valid UTF-8 is kept as it is, any other is read as ISO-8859-1
// (the encoding the schedule is published in), so accented names survive either way.
std::string decode_schedule_body(std::string_view body);

// One line of the file as a row, or nothing for the header, a blank line, fewer than seven fields or a
// frequency that does not read as a number. The line has no line break; a trailing CR is dropped.
std::optional<EibiEntry> parse_schedule_line(std::string_view line);

// Whether any line of the text reads as a row.
bool holds_schedule_line(std::string_view text);

// Replaces the eibi table with the rows of the text on a connection of its own, in one transaction, and
// returns the final status text (success with the row count, or the failure). Nothing is changed unless
// the commit succeeds, and a text with no row to store changes nothing either.
std::string import_schedule_text(std::string_view text);

// The limits of one fetch: the program uses these; tests shorten the time limits.
struct FetchLimits {
    std::chrono::milliseconds connect_timeout{15'000};
    // Less than one byte a second over this many whole seconds ends the transfer.
    std::chrono::seconds low_speed_window{30};
    // The published file is about 0.6 MB.
    std::size_t max_body_bytes = std::size_t{64} * 1024 * 1024;
};

// Why a fetch failed: the request itself (with the HTTP client's description), the reading of the body,
// or a body past the size limit.
struct FetchError {
    enum class Kind { Request, Reading, TooLarge };
    Kind kind = Kind::Request;
    std::string message;
};

// One GET, following up to five redirects over http and https only; an HTTP error status is a failure.
tl::expected<std::string, FetchError> fetch_url(const std::string &url, const FetchLimits &limits = {});

// The whole download: fetch, decode, import, with every status text sent on the channel followed by a
// redraw request. A body with no schedule line leaves the table as it was. Runs on the download thread;
// a send to a closed channel is ignored.
void download_schedule(const Sender<std::string> &status, const std::shared_ptr<Redraw> &redraw, const std::string &url,
                       const FetchLimits &limits = {});

} // namespace korvane
