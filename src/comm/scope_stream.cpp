#include "comm/scope_stream.hpp"

#include <algorithm>
#include <cstddef>

#include "comm/civ_codec.hpp"

namespace korvane {

namespace {

// Byte offsets in a stream frame: FE FE E0 94 27 00 | selector | division | last division | data.
constexpr std::size_t kSelector = 6;
constexpr std::size_t kDivision = 7;
constexpr std::size_t kLastDivision = 8;
constexpr std::size_t kData = 9;

constexpr int kDivisions = 11;
constexpr std::size_t kHeaderLength = 22;
constexpr std::size_t kPointsPerDivision = 50;
constexpr std::size_t kLastPoints = scope_points - 9 * kPointsPerDivision; // 25

bool valid_bcd(std::uint8_t byte) { return (byte >> 4) <= 9 && (byte & 0x0F) <= 9; }

// A BCD division counter (0x01 .. 0x11), or 0 when it is none.
int division_of(std::uint8_t byte) {
    if (!valid_bcd(byte)) return 0;
    const int value = (byte >> 4) * 10 + (byte & 0x0F);
    return value >= 1 && value <= kDivisions ? value : 0;
}

// An edge field: 5 bytes of BCD, least significant pair first. The digits below 100 Hz carry no meaning,
// so the first byte is not read at all; a top ("1 GHz") nibble of F marks a negative value.
std::optional<std::int64_t> read_edge(std::span<const std::uint8_t> field) {
    std::int64_t value = 0;
    bool negative = false;
    for (std::size_t k = field.size(); k-- > 1;) {
        std::uint8_t byte = field[k];
        if (k == field.size() - 1 && (byte >> 4) == 0x0F) {
            negative = true;
            byte &= 0x0F;
        }
        if (!valid_bcd(byte)) return std::nullopt;
        value = value * 100 + (byte >> 4) * 10 + (byte & 0x0F);
    }
    value *= 100;
    return negative ? -value : value;
}

std::optional<ScopeLine> read_header(std::span<const std::uint8_t> frame) {
    if (frame.size() != kHeaderLength) return std::nullopt;
    const std::uint8_t mode_code = frame[kData];
    if (mode_code > static_cast<std::uint8_t>(ScopeMode::ScrollFixed)) return std::nullopt;
    const auto a = read_edge(frame.subspan(kData + 1, 5));
    const auto b = read_edge(frame.subspan(kData + 6, 5));
    const std::uint8_t out_of_range = frame[kData + 11];
    if (!a || !b || out_of_range > 0x01) return std::nullopt;
    ScopeLine line;
    line.mode = static_cast<ScopeMode>(mode_code);
    line.out_of_range = out_of_range == 0x01;
    if (is_centre_mode(line.mode)) {
        // Field A is the centre, field B the half span.
        line.low_hz = *a - *b;
        line.high_hz = *a + *b;
    } else {
        line.low_hz = *a;
        line.high_hz = *b;
    }
    // Points are placed between the edges; a line without width could place none of them.
    if (line.high_hz <= line.low_hz) return std::nullopt;
    return line;
}

} // namespace

bool is_scope_data(std::span<const std::uint8_t> frame) {
    return frame.size() >= 7 && (frame[2] == kControllerAddress || frame[2] == kBroadcastAddress) &&
           frame[3] == kRadioAddress && frame[4] == 0x27 && frame[5] == 0x00;
}

void ScopeAssembler::drop_line() {
    if (next_division_ != 0) ++dropped_;
    next_division_ = 0;
}

std::optional<ScopeLine> ScopeAssembler::take(std::span<const std::uint8_t> frame) {
    if (!is_scope_data(frame)) return std::nullopt;
    if (frame.size() <= kData) {
        drop_line();
        return std::nullopt;
    }
    if (frame[kSelector] != 0x00) return std::nullopt; // another scope's stream: not ours to follow
    const int division = division_of(frame[kDivision]);
    if (division == 0 || frame[kLastDivision] != 0x11) {
        drop_line();
        return std::nullopt;
    }

    if (division == 1) {
        drop_line(); // a header in the middle of a line: that line lost its tail
        auto header = read_header(frame);
        if (!header) {
            ++dropped_;
            return std::nullopt;
        }
        line_ = *header;
        if (line_.out_of_range) {
            ++completed_;
            return line_;
        }
        next_division_ = 2;
        return std::nullopt;
    }

    if (next_division_ == 0) return std::nullopt; // joined mid-sweep, or after a dropped line
    const bool last = division == kDivisions;
    const std::size_t count = last ? kLastPoints : kPointsPerDivision;
    if (division != next_division_ || frame.size() != kData + count + 1) {
        drop_line();
        return std::nullopt;
    }
    const auto points = frame.subspan(kData, count);
    const auto offset = static_cast<std::size_t>(division - 2) * kPointsPerDivision;
    std::transform(points.begin(), points.end(), line_.points.begin() + static_cast<std::ptrdiff_t>(offset),
                   [](std::uint8_t p) { return std::min(p, scope_point_max); });
    if (!last) {
        ++next_division_;
        return std::nullopt;
    }
    next_division_ = 0;
    ++completed_;
    return line_;
}

} // namespace korvane
