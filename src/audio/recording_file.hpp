#pragma once
// A recording on disk: FLAC (lossless, 16-bit mono at 48 kHz, the default) or Ogg Opus (about 32 kbit/s, the
// compact choice), with Vorbis comments that say what it holds. Both stay playable when the program is killed:
// FLAC frames are complete as written (the header's length is then unknown, which players accept), and Opus
// pages leave the encoder within 100 ms.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "audio/file_output.hpp"

namespace korvane {

enum class RecordingFormat : std::uint8_t { Flac, Opus };

// "flac" or "opus".
const char *recording_extension(RecordingFormat format);

struct RecordingTags {
    std::string station; // may be empty
    std::uint64_t frequency_hz = 0;
    std::string mode;            // "AM", "USB"…
    std::string utc_start;       // "2026-12-17T19:00:00Z"
    std::string rig = "IC-7300"; // with its serial number when known
    std::string encoder;         // "Korvane 14.53.0"
};

// The comments written, in order: TITLE, STATION (when known), FREQUENCY (Hz), MODE, DATE, UTC_START, RIG,
// ENCODER; every text made valid UTF-8 (tag_text), which the formats require.
std::vector<std::pair<std::string, std::string>> vorbis_comments(const RecordingTags &tags);

class RecordingFile {
  public:
    virtual ~RecordingFile() = default;
    // Errors are the system's error numbers (ENOSPC for a full disk).
    virtual tl::expected<void, int> write(std::span<const std::int16_t> mono) = 0;
    virtual tl::expected<void, int> sync() = 0;
    // Samples whose encoded bytes have been handed to the file: the encoder holds back up to a block (FLAC)
    // or a tenth of a second (Opus) of what was written.
    virtual std::uint64_t encoded_samples() const = 0;
    // Writes what the encoder still holds and completes the header.
    virtual tl::expected<void, int> finish() = 0;
};

tl::expected<std::unique_ptr<RecordingFile>, int>
create_recording_file(RecordingFormat format, std::unique_ptr<FileOutput> output, const RecordingTags &tags);

} // namespace korvane
