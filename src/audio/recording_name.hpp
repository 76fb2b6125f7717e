#pragma once
// Names of recordings: the UTC start, the frequency and the station, so a folder of them reads as a log
// ("2026-12-17T1900Z_9420kHz_Radio-Zorvalia.flac"). A station name comes from the schedule or a memory, that is
// from outside: it is reduced to a safe part of a file name, never a path.

#include <cstdint>
#include <string>
#include <string_view>

#include "audio/recording_file.hpp"

namespace korvane {

// The station as a part of a file name: letters (accented ones too), digits and - _ . ( ) +, other characters
// as "-", no control or invisible characters, no "/", never starting with "." nor longer than 60 bytes. Empty
// when nothing usable is left.
std::string file_name_part(std::string_view station);

// A text as a tag may carry it: valid UTF-8 (Vorbis comments must be), each invalid byte read as "�", control
// characters as spaces. A station name from a schedule file or a memory may be in another encoding.
std::string tag_text(std::string_view text);

// "9420kHz", "7025.3kHz".
std::string khz_text(std::uint64_t hz);

// "2026-12-17T1900Z" and "2026-12-17T19:00:00Z" for seconds since 1970 (UTC).
std::string compact_utc(std::int64_t seconds);
std::string iso_utc(std::int64_t seconds);

// "2026-12-17T1900Z_9420kHz_Radio-Zorvalia.flac"; without the station part when it is empty. `attempt` > 1
// adds "_2", "_3"… before the extension, for a name already taken.
std::string recording_file_name(std::int64_t start_utc, std::uint64_t hz, std::string_view station,
                                RecordingFormat format, int attempt = 1);

} // namespace korvane
