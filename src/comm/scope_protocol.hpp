#pragma once
// The IC-7300 spectrum scope's vocabulary on CI-V: its modes and speeds, the spans it offers, its
// reference level, the complete line its waveform stream carries, and its control commands (command 27).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace korvane {

// Values are the radio's own codes (27 14 00 XX, and the mode byte of a sweep's header).
enum class ScopeMode : std::uint8_t { Centre = 0x00, Fixed = 0x01, ScrollCentre = 0x02, ScrollFixed = 0x03 };
// 27 1A 00 XX.
enum class ScopeSpeed : std::uint8_t { Fast = 0x00, Mid = 0x01, Slow = 0x02 };

// Centre modes place a sweep around a centre frequency; fixed modes between two fixed edges.
constexpr bool is_centre_mode(ScopeMode mode) { return mode == ScopeMode::Centre || mode == ScopeMode::ScrollCentre; }

// The half spans (±) the radio offers in centre mode, in Hz.
inline constexpr std::array<std::uint32_t, 8> scope_half_spans{2'500,  5'000,   10'000,  25'000,
                                                               50'000, 100'000, 250'000, 500'000};
constexpr bool is_scope_half_span(std::uint32_t hz) {
    return std::find(scope_half_spans.begin(), scope_half_spans.end(), hz) != scope_half_spans.end();
}

// The reference level in steps of 0.5 dB: -40 .. +40 is -20.0 .. +20.0 dB.
inline constexpr int scope_ref_min = -40;
inline constexpr int scope_ref_max = 40;

// One sweep: 475 points, each a raw level 0..160 (0.5 dB per unit, about -80..0 dB shifted by the
// reference level).
inline constexpr std::size_t scope_points = 475;
inline constexpr std::uint8_t scope_point_max = 160;

// A complete line of the waveform stream. Point i covers low_hz + i x (high_hz - low_hz) / 475. The lower
// edge may be negative (centre mode near 0 Hz, or a fixed edge the radio marks negative). A line whose
// header said "out of range" has no waveform: its points are all zero.
struct ScopeLine {
    std::int64_t low_hz = 0;
    std::int64_t high_hz = 0;
    ScopeMode mode = ScopeMode::Centre;
    bool out_of_range = false;
    std::array<std::uint8_t, scope_points> points{};
    bool operator==(const ScopeLine &) const = default;
};

// What the radio refused that the user must hear about.
enum class ScopeRefusal : std::uint8_t {
    StreamOutput, // 27 11 01: the USB port is linked to [REMOTE], or not at 115 200 baud
    Span,         // 27 15: the span applies only in centre mode
};

namespace cmd {
// 27 10 XX: the radio's own scope on or off.
struct SetScopeOn {
    bool on;
    bool operator==(const SetScopeOn &) const = default;
};
// 27 11 XX: the waveform stream (27 00 frames) on or off.
struct SetScopeOutput {
    bool on;
    bool operator==(const SetScopeOutput &) const = default;
};
// 27 14 00 XX.
struct SetScopeMode {
    ScopeMode mode;
    bool operator==(const SetScopeMode &) const = default;
};
// 27 15 00 + the half span as a 5-byte frequency field; the radio refuses it in fixed mode.
struct SetScopeSpan {
    std::uint32_t half_span_hz;
    bool operator==(const SetScopeSpan &) const = default;
};
// 27 19 00 D1 D2 S: the level in 0.01 dB as 2-byte BCD, most significant first, then the sign.
struct SetScopeRef {
    std::int8_t half_db; // steps of 0.5 dB, scope_ref_min .. scope_ref_max
    bool operator==(const SetScopeRef &) const = default;
};
// 27 1A 00 XX.
struct SetScopeSpeed {
    ScopeSpeed speed;
    bool operator==(const SetScopeSpeed &) const = default;
};
// 27 17 00 XX.
struct SetScopeHold {
    bool on;
    bool operator==(const SetScopeHold &) const = default;
};
} // namespace cmd

// The data bytes of 27 19 after the selector: D1 D2 S. Out-of-range levels are clamped.
std::array<std::uint8_t, 3> encode_scope_ref(int half_db);

} // namespace korvane
