#pragma once
// The virtual radio's spectrum scope: its settings as the 27 commands leave them, and the sweeps it
// streams: a noise floor with signals at known frequencies (CW carriers, SSB-wide blocks, AM carriers with
// their sidebands, narrow data signals), around the VFO in centre mode or between fixed edges.

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "comm/civ_codec.hpp"
#include "comm/scope_protocol.hpp"

namespace korvane::tools {

struct ScopeRadioState {
    bool on = true;                   // 27 10: the radio's own scope screen
    bool output = false;              // 27 11: the waveform stream
    std::uint8_t mode = 0x00;         // 27 14: centre, fixed, scroll-centre, scroll-fixed
    std::uint32_t half_span = 25'000; // 27 15, Hz
    std::uint8_t edge = 1;            // 27 16: which fixed edges, 1..4
    bool hold = false;                // 27 17
    int ref_centi_db = 0;             // 27 19: -2000 .. 2000
    std::uint8_t speed = 0;           // 27 1A: fast, mid, slow
    bool during_transmit = false;     // 27 1B
    std::uint8_t centre_type = 0;     // 27 1C: 00 filter centre, 01/02 carrier point
    std::uint8_t video_bandwidth = 0; // 27 1D
    bool operator==(const ScopeRadioState &) const = default;
};

// The answer to one 27 command (its payload from the sub-command on): the read data, FB for a setting
// taken, or nothing for one refused (FA). A radio whose USB port is linked to [REMOTE] refuses 27 11 01.
std::optional<Bytes> answer_scope_command(ScopeRadioState &scope, std::span<const std::uint8_t> payload,
                                          bool linked_usb_port);

// Sweeps a second at a speed: fast is the given rate, mid half of it, slow a quarter.
double sweep_rate(std::uint8_t speed, double fast_rate);

// What one sweep covers, as its header says.
struct SweepEdges {
    std::int64_t low_hz = 0;
    std::int64_t high_hz = 0;
    bool out_of_range = false; // fixed mode with the VFO outside the fixed edges
};
// Centre modes: around the filter's centre (centre type 00) or the carrier (01, 02); fixed modes: the
// fixed edges of the VFO's range (one pair per range, edge number aside).
SweepEdges sweep_edges(const ScopeRadioState &scope, std::uint64_t vfo_hz, std::uint8_t vfo_mode,
                       std::uint32_t filter_width_hz);

struct KnownSignal {
    enum class Kind : std::uint8_t { Cw, Ssb, Am, Data };
    std::uint64_t hz; // the carrier (suppressed for SSB)
    Kind kind;
    bool lower;        // SSB below the carrier
    std::uint8_t peak; // raw level 0..160 at a reference level of 0 dB
};
// The signals on the virtual bands, lowest first. The CW carrier at 14 060 000 Hz never fades.
const std::vector<KnownSignal> &known_signals();

// An AM broadcaster placed on request: a steady carrier with both sidebands, `peak` at a reference level of
// 0 dB (the noise floor stands near 28).
constexpr KnownSignal am_carrier(std::uint64_t hz, std::uint8_t peak = 115) {
    return KnownSignal{hz, KnownSignal::Kind::Am, false, peak};
}

// The points of a sweep at a moment (signals fade and data signals take turns), shifted by the
// reference level. `extra` signals are placed besides the known ones.
std::array<std::uint8_t, scope_points> sweep_points(const SweepEdges &edges, int ref_centi_db, double seconds,
                                                    std::mt19937 &random, std::span<const KnownSignal> extra = {});

// What the receiver's DSP does to the band as the scope shows it: signals outside the passband (the filter's
// width moved by the twin PBT) lose 10 dB over the noise, and the manual notch carves 40 dB out of what it
// covers, so the passband and the notch can be seen acting on the band.
struct ReceiverShape {
    std::int64_t low_hz = 0;
    std::int64_t high_hz = 0;
    std::optional<std::int64_t> notch_hz;
    unsigned notch_half_width = 0;
};
void shape_sweep(std::array<std::uint8_t, scope_points> &points, const SweepEdges &edges, const ReceiverShape &shape);

// The frames of one sweep as the radio puts them on the line: the header, then divisions 2..11; only
// the header when out of range.
std::vector<Bytes> sweep_frames(const SweepEdges &edges, std::uint8_t mode,
                                const std::array<std::uint8_t, scope_points> &points);

} // namespace korvane::tools
