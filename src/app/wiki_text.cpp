/*
 * Reads info.txt whole and sorts failures: ENOENT is Missing, any other read error Unreadable with
 * the system's text, bytes that are not UTF-8 NotUtf8. The reload keeps the shown text on any
 * failure, while start-up shows the built-in text, writes it to a missing file, and otherwise
 * reports the cause in the status line.
 */
#include "app/wiki_text.hpp"

#include <cerrno>
#include <cstdio>

#include "app/app_state.hpp"
#include "database/text_file.hpp"
#include "database/utf8_text.hpp"

namespace korvane {

tl::expected<std::string, WikiReadError> read_wiki_file() {
    auto text = read_whole_file(wiki_file_name);
    if (!text) {
        const auto kind = text.error().code == ENOENT ? WikiReadError::Kind::Missing : WikiReadError::Kind::Unreadable;
        return tl::unexpected(WikiReadError{kind, std::move(text.error().message)});
    }
    if (!is_valid_utf8(*text)) return tl::unexpected(WikiReadError{WikiReadError::Kind::NotUtf8, {}});
    return std::move(*text);
}

void reload_wiki(AppState &state) {
    // On failure wiki_text and the status line are left as they were.
    if (auto text = read_wiki_file()) state.wiki_text = std::move(*text);
}

void load_wiki_at_startup(AppState &state) {
    auto text = read_wiki_file();
    if (text) {
        state.wiki_text = std::move(*text);
        return;
    }
    state.wiki_text = std::string(default_wiki_text);
    if (text.error().kind == WikiReadError::Kind::Missing) {
        // Exclusive creation: never replaces a file that appeared meanwhile. A failed write is harmless.
        if (std::FILE *out = std::fopen(wiki_file_name, "wx")) {
            std::fwrite(default_wiki_text.data(), 1, default_wiki_text.size(), out);
            std::fclose(out);
        }
    } else if (text.error().kind == WikiReadError::Kind::NotUtf8) {
        state.status_message = "info.txt n'a pas pu être lu (UTF-8 attendu) : texte d'aide par défaut affiché";
    } else {
        state.status_message =
            "info.txt n'a pas pu être lu (" + text.error().reason + ") : texte d'aide par défaut affiché";
    }
}

} // namespace korvane
