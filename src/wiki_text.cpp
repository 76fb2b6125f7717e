#include "wiki_text.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "app_state.hpp"

namespace korvane {

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1Fu;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0Fu;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07u;
        } else {
            return false;
        }
        if (i + extra >= bytes.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = cp << 6 | (next & 0x3Fu);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        constexpr std::uint32_t min_for_length[] = {0, 0x80, 0x800, 0x10000};
        if (cp < min_for_length[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

tl::expected<std::string, WikiReadError> read_wiki_file() {
    struct stat info {};
    if (::stat(wiki_file_name, &info) != 0)
        return tl::unexpected(errno == ENOENT ? WikiReadError::Missing : WikiReadError::Unreadable);
    std::ifstream in(wiki_file_name, std::ios::binary);
    if (!in) return tl::unexpected(WikiReadError::Unreadable);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
