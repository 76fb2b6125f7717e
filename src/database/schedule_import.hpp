#pragma once
// The EiBi schedule file: fetched over plain HTTP, decoded, parsed and written into the eibi table in one
// transaction by a thread of its own, which reports its progress as status texts.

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
} // namespace schedule_status

// The body as UTF-8 text: a body that is valid UTF-8 is kept as it is, any other is read as ISO-8859-1
// (the encoding the schedule is published in), so accented names survive either way.
std::string decode_schedule_body(std::string_view body);

// One line of the file as a row, or nothing for the header, a blank line, fewer than seven fields or a
// frequency that does not read as a number. The line has no line break; a trailing CR is dropped.
std::optional<EibiEntry> parse_schedule_line(std::string_view line);

// Replaces the eibi table with the rows of the text on a connection of its own, in one transaction, and
// returns the final status text (success with the row count, or the failure). Nothing is changed unless
// the commit succeeds.
std::string import_schedule_text(std::string_view text);

// Why a fetch failed: the request itself (with the HTTP client's description) or the reading of the body.
struct FetchError {
    bool reading = false;
    std::string message;
};

// One plain GET; an HTTP error status is a failure.
tl::expected<std::string, FetchError> fetch_url(const std::string &url);

// The whole download: fetch, decode, import, with every status text sent on the channel followed by a
// redraw request. Runs on the download thread; a send to a closed channel is ignored.
void download_schedule(const Sender<std::string> &status, const std::shared_ptr<Redraw> &redraw,
                       const std::string &url);

} // namespace korvane
