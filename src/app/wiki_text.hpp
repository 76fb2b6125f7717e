#pragma once
// The Mini-Wiki's text: reading info.txt, creating it at first start, and the reload button.

#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace korvane {
struct AppState;

inline constexpr const char *wiki_file_name = "info.txt";

// Why info.txt could not be shown: it is missing, the system refused to read it (a directory, no
// permission, an I/O error; `reason` holds the system's text), or its bytes are not UTF-8.
struct WikiReadError {
    enum class Kind { Missing, Unreadable, NotUtf8 };
    Kind kind = Kind::Missing;
    std::string reason;
};

// Reads info.txt from the working directory; it must be valid UTF-8.
tl::expected<std::string, WikiReadError> read_wiki_file();

// The "Recharger info.txt" button: shows the file's content, or keeps the text when it cannot be read.
// Never writes the file.
void reload_wiki(AppState &state);

// Start-up: shows info.txt, creates it with the built-in text when it is missing, and never rewrites an
// existing file. A file that cannot be read shows the built-in text and says so in the status line.
void load_wiki_at_startup(AppState &state);

} // namespace korvane
