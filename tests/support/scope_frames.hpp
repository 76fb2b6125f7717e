#pragma once
// Frames of the scope's waveform stream as the radio sends them, for the tests.

#include <cstdint>
#include <optional>
#include <vector>

#include "comm/civ_codec.hpp"
#include "comm/scope_protocol.hpp"

namespace korvane::testing {

// An edge field as the radio writes it: 5-byte BCD, least significant pair first; a negative value
// carries F in its top nibble. `below_100` fills the digits that carry no meaning.
inline std::array<std::uint8_t, 5> edge_field(std::int64_t hz, std::uint8_t below_100 = 0x00) {
    auto field = encode_frequency(static_cast<std::uint64_t>(hz < 0 ? -hz : hz));
    field[0] = below_100;
    if (hz < 0) field[4] = static_cast<std::uint8_t>(0xF0 | (field[4] & 0x0F));
    return field;
}

inline Bytes stream_frame(std::uint8_t division, std::initializer_list<std::vector<std::uint8_t>> parts) {
    Bytes frame{0xFE, 0xFE, 0xE0, 0x94, 0x27, 0x00, 0x00, division, 0x11};
    for (const auto &part : parts)
        frame.insert(frame.end(), part.begin(), part.end());
    frame.push_back(0xFD);
    return frame;
}

// Division 1. Centre modes: a = centre, b = half span; fixed modes: a = lower edge, b = upper edge.
inline Bytes header_frame(ScopeMode mode, std::int64_t a, std::int64_t b, bool out_of_range = false,
                          std::uint8_t below_100 = 0x00) {
    const auto fa = edge_field(a, below_100);
    const auto fb = edge_field(b, below_100);
    return stream_frame(0x01, {{static_cast<std::uint8_t>(mode)},
                               {fa.begin(), fa.end()},
                               {fb.begin(), fb.end()},
                               {static_cast<std::uint8_t>(out_of_range ? 0x01 : 0x00)}});
}

// The points a test line carries: point i is (i + seed) mod 161.
inline std::uint8_t test_point(std::size_t i, unsigned seed) { return static_cast<std::uint8_t>((i + seed) % 161); }

// Division 2..11 (given as 2..11, sent in BCD) with the points of a line made by test_point.
inline Bytes points_frame(int division, unsigned seed) {
    const std::size_t first = static_cast<std::size_t>(division - 2) * 50;
    const std::size_t count = division == 11 ? 25 : 50;
    std::vector<std::uint8_t> points;
    for (std::size_t i = first; i < first + count; ++i)
        points.push_back(test_point(i, seed));
    const auto bcd = static_cast<std::uint8_t>(division / 10 << 4 | division % 10);
    return stream_frame(bcd, {points});
}

// A whole sweep: the header, then divisions 2..11.
inline std::vector<Bytes> sweep(ScopeMode mode, std::int64_t a, std::int64_t b, unsigned seed) {
    std::vector<Bytes> frames{header_frame(mode, a, b)};
    for (int division = 2; division <= 11; ++division)
        frames.push_back(points_frame(division, seed));
    return frames;
}

} // namespace korvane::testing
