#pragma once
// Reassembly of the scope's waveform stream: frames of 27 00 in, complete lines out. Pure, no I/O.
//
// One sweep is 11 frames ("divisions", counted in BCD 01..11). Division 1 is the header (mode, the two
// edge fields, the out-of-range flag); divisions 2..10 carry 50 points each and division 11 the last 25.
// A line starts only at a header; a missing, repeated or out-of-order division drops that line and
// nothing else, and the next header starts afresh. Frames that are not part of the stream (replies,
// transceive announcements, echoes of our own frames) are ignored and leave a line in progress intact.

#include <cstdint>
#include <optional>
#include <span>

#include "comm/scope_protocol.hpp"

namespace korvane {

// True for a frame of the waveform stream: FE FE E0 94 27 00 ... FD (or to the broadcast address).
bool is_scope_data(std::span<const std::uint8_t> frame);

class ScopeAssembler {
  public:
    // Takes one whole frame as next_frame cut it. Returns the line this frame completed: at division 11,
    // or at once for a header that says "out of range" (an empty line, never the previous waveform).
    std::optional<ScopeLine> take(std::span<const std::uint8_t> frame);

    // Counts since construction, for tests and measurements.
    std::uint64_t lines_completed() const { return completed_; }
    // Lines begun at a header and lost to a missing, repeated, out-of-order or malformed division.
    std::uint64_t lines_dropped() const { return dropped_; }

  private:
    void drop_line();

    ScopeLine line_;
    int next_division_ = 0; // 0: waiting for a header
    std::uint64_t completed_ = 0;
    std::uint64_t dropped_ = 0;
};

} // namespace korvane
