/*
 * Loads the help text from info.txt in the working directory. read_wiki_file tells a missing file
 * apart from one that exists but cannot be opened, read, or is not valid UTF-8. reload_wiki keeps
 * the text already shown on either failure. load_wiki_at_startup falls back to the built-in text,
 * and writes that text to disk only when the file is missing.
 */
#include "wiki_text.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "app_state.hpp"
#include "database/utf8_text.hpp"

namespace korvane {

tl::expected<std::string, WikiReadError> read_wiki_file() {
    struct stat info {};
    // stat separates a missing file (ENOENT) from every other failure, such as a directory that
    // cannot be searched; errno is read straight after the call, before anything can change it.
    if (::stat(wiki_file_name, &info) != 0)
        return tl::unexpected(errno == ENOENT ? WikiReadError::Missing : WikiReadError::Unreadable);
    std::ifstream in(wiki_file_name, std::ios::binary);
    if (!in) return tl::unexpected(WikiReadError::Unreadable);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // bad() catches a read that failed partway. The UTF-8 check rejects a file saved in another
    // encoding, even if it was read in full.
    if (in.bad() || !is_valid_utf8(text)) return tl::unexpected(WikiReadError::Unreadable);
    return text;
}

void reload_wiki(AppState &state) {
    if (auto text = read_wiki_file()) state.wiki_text = std::move(*text);
}

void load_wiki_at_startup(AppState &state) {
    auto text = read_wiki_file();
    if (text) {
        state.wiki_text = std::move(*text);
        return;
    }
    state.wiki_text = std::string(default_wiki_text);
    // Only a missing file is created. An unreadable one is left on disk and reported, so the
    // user's file is never overwritten.
    if (text.error() == WikiReadError::Missing) {
        // Exclusive creation: never replaces a file that appeared meanwhile. A failed write is harmless.
        if (std::FILE *out = std::fopen(wiki_file_name, "wx")) {
            std::fwrite(default_wiki_text.data(), 1, default_wiki_text.size(), out);
            std::fclose(out);
        }
    } else {
        state.status_message = "info.txt n'a pas pu être lu (UTF-8 attendu) : texte d'aide par défaut affiché";
    }
}

} // namespace korvane
