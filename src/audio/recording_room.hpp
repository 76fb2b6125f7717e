#pragma once
// Whether a recording can be made in a folder before anything is done for it (a scheduled recording checks this
// before it retunes the radio): the folder there or makeable, writable, and room on its disk for the whole
// recording. Nothing is created by the check.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "audio/recording_file.hpp"

namespace korvane {

// What a recording of that length takes on the disk, with a margin: FLAC of shortwave noise runs to about
// 100 MB an hour (up to 345 for pure noise, rarely heard), Opus at 32 kbit/s to 15.
std::uint64_t recording_bytes(RecordingFormat format, std::int64_t seconds);

// Nothing when it can; else why not, in French.
std::optional<std::string> recording_room_problem(const std::filesystem::path &folder, RecordingFormat format,
                                                  std::int64_t seconds);

} // namespace korvane
