#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace korvane {
struct AppState;

inline constexpr const char *wiki_file_name = "info.txt";

enum class WikiReadError { Missing, Unreadable };

// Reads info.txt from the working directory; it must be valid UTF-8.
tl::expected<std::string, WikiReadError> read_wiki_file();

// The "Recharger info.txt" button: shows the file's content, or keeps the text when it cannot be read.
// Never writes the file.
void reload_wiki(AppState &state);

// Start-up: shows info.txt, creates it with the built-in text when it is missing, and never rewrites an
// existing file. A file that cannot be read shows the built-in text and says so in the status line.
void load_wiki_at_startup(AppState &state);

} // namespace korvane
