/*
 * Emulates the radio's spectrum scope. answer_scope_command reads and sets the 0x27 settings in a
 * ScopeRadioState, returning a reply or nothing when a command is refused. Drawing a sweep takes
 * four steps in order. sweep_edges turns the state and the VFO into the frequency range.
 * sweep_points fills the points with noise and with known_signals() plus any extra signals.
 * shape_sweep lowers what the receiver's filter or notch removes. sweep_frames splits the points
 * into the radio's streamed frames.
 */
#include "virtual_radio/scope_model.hpp"

#include <algorithm>
#include <cmath>

namespace korvane::tools {

namespace {

constexpr std::uint8_t kAck = 0xFB;

bool valid_bcd(std::uint8_t byte) { return (byte >> 4) <= 9 && (byte & 0x0F) <= 9; }
unsigned bcd_value(std::uint8_t byte) { return (byte >> 4) * 10u + (byte & 0x0Fu); }
// Two decimal digits packed one per nibble: 47 becomes 0x47. Values must be below 100.
std::uint8_t to_bcd(unsigned two_digits) { return static_cast<std::uint8_t>(two_digits / 10 << 4 | two_digits % 10); }

// A read reply echoes command 0x27 and the sub-command, then the setting bytes.
Bytes read_reply(std::uint8_t sub, std::initializer_list<std::uint8_t> data) {
    Bytes out;
    out.reserve(2 + data.size());
    out.push_back(0x27);
    out.push_back(sub);
    for (const auto byte : data)
        out.push_back(byte);
    return out;
}

// A one-byte setting without the selector byte (27 10, 11, 1B, 1C): read with the bare command.
std::optional<Bytes> plain_setting(std::uint8_t sub, std::uint8_t &field, std::uint8_t top,
                                   std::span<const std::uint8_t> p) {
    // p[0] is the sub-command itself, so a one-byte command is a read and a two-byte command is a
    // write.
    if (p.size() == 1) return read_reply(sub, {field});
    if (p.size() != 2 || p[1] > top) return std::nullopt; // a selector byte here is refused too
    field = p[1];
    return Bytes{kAck};
}

// A one-byte setting after the selector byte 00 (27 14, 16, 17, 1A, 1D): read with the selector alone.
std::optional<Bytes> selected_setting(std::uint8_t sub, std::uint8_t &field, std::uint8_t bottom, std::uint8_t top,
                                      std::span<const std::uint8_t> p) {
    // The 00 selector is required for both reading and writing.
    if (p.size() < 2 || p[1] != 0x00) return std::nullopt;
    if (p.size() == 2) return read_reply(sub, {0x00, field});
    if (p.size() != 3 || p[2] < bottom || p[2] > top) return std::nullopt;
    field = p[2];
    return Bytes{kAck};
}

struct FixedRange {
    // A VFO in [from_hz, to_hz) is drawn between low_hz and high_hz in fixed mode.
    std::uint64_t from_hz; // the VFO ranges of the radio's fixed edges
    std::uint64_t to_hz;
    std::int64_t low_hz; // this virtual radio's edges for the range
    std::int64_t high_hz;
};
constexpr FixedRange kFixedRanges[] = {
    {0, 1'600'000, 530'000, 1'530'000},
    {1'600'000, 2'000'000, 1'800'000, 2'000'000},
    {2'000'000, 6'000'000, 3'500'000, 3'800'000},
    {6'000'000, 8'000'000, 7'000'000, 7'200'000},
    {8'000'000, 11'000'000, 10'100'000, 10'150'000},
    {11'000'000, 15'000'000, 14'000'000, 14'350'000},
    {15'000'000, 20'000'000, 18'068'000, 18'168'000},
    {20'000'000, 22'000'000, 21'000'000, 21'450'000},
    {22'000'000, 26'000'000, 24'890'000, 24'990'000},
    {26'000'000, 30'000'000, 28'000'000, 28'500'000},
    {30'000'000, 45'000'000, 30'000'000, 30'500'000},
    {45'000'000, 60'000'000, 50'000'000, 50'500'000},
    {60'000'000, 74'800'001, 70'000'000, 70'500'000},
};

using Kind = KnownSignal::Kind;

// The level a signal puts into the point covering [from, to], in raw units, or nothing when it adds none.
double signal_level(const KnownSignal &s, double from, double to, double bin_width, double seconds) {
    const auto hz = static_cast<double>(s.hz);
    // Zero when [a, b] overlaps the point's [from, to]. Otherwise, the gap on either side.
    const auto distance_to = [&](double a, double b) { return std::max({0.0, a - to, from - b}); };
    // A carrier is one point wide at any span; its skirts fall 20 dB over the width of a point.
    const auto carrier = [&](double at, double peak) {
        // 40 raw units per point width, with the width floored at 20 Hz. Example: with 100 Hz
        // points, a carrier 250 Hz from a point shows there at peak − 100.
        return peak - 40.0 * distance_to(at, at) / std::max(bin_width, 20.0);
    };
    const auto block = [&](double a, double b, double level) {
        // Wider blocks fall off over at least 200 Hz, so their edges stay soft at narrow spans.
        return level - 40.0 * distance_to(a, b) / std::max(bin_width, 200.0);
    };
    const double peak = s.peak;
    switch (s.kind) {
    case Kind::Cw: {
        // Keyed: on most of the time, every carrier at its own pace; the 14.060 MHz beacon never stops.
        if (s.hz != 14'060'000 && std::fmod(seconds + hz / 1e3, 4.0) > 3.0) return 0.0;
        return carrier(hz, peak);
    }
    case Kind::Data: {
        // Turns of 15 s, half of the stations in each.
        const bool even = (s.hz / 100) % 2 == 0;
        if ((static_cast<long>(seconds / 15.0) % 2 == 0) != even) return 0.0;
        return carrier(hz, peak);
    }
    case Kind::Ssb: {
        // The voice band runs 300 to 2700 Hz from the carrier, below it when lower is set.
        const double a = s.lower ? hz - 2'700.0 : hz + 300.0;
        const double b = s.lower ? hz - 300.0 : hz + 2'700.0;
        // Speech: the level moves with the syllables.
        const double speech = 10.0 * std::sin(seconds * 7.0 + hz / 1e4) * std::sin(seconds * 2.3);
        return block(a, b, peak + speech);
    }
    case Kind::Am:
        // A carrier with two sidebands 30 units under it, each 100 to 4500 Hz away.
        return std::max(carrier(hz, peak), std::max(block(hz - 4'500.0, hz - 100.0, peak - 30.0),
                                                    block(hz + 100.0, hz + 4'500.0, peak - 30.0)));
    }
    return 0.0;
}

// A switch the radio keeps as 0 or 1, read and set through `setting` on its one-byte value.
template <class Setting> std::optional<Bytes> switch_setting(bool &on, Setting setting) {
    // The bool is passed as a 0/1 byte. A read leaves the byte unchanged, and a refused write does
    // not touch `on`.
    std::uint8_t value = on ? 1 : 0;
    auto reply = setting(value);
    if (reply) on = value == 1;
    return reply;
}

std::array<std::uint8_t, 5> edge_field(std::int64_t hz) {
    auto field = encode_frequency(static_cast<std::uint64_t>(hz < 0 ? -hz : hz));
    // A negative edge keeps the magnitude's digits and sets the high nibble of the last byte to F.
    if (hz < 0) field[4] = static_cast<std::uint8_t>(0xF0 | (field[4] & 0x0F)); // the radio's minus sign
    return field;
}

Bytes stream_frame(std::uint8_t division, std::span<const std::uint8_t> data) {
    const std::array<std::uint8_t, 9> head{kPreamble, kPreamble, kControllerAddress, kRadioAddress, 0x27,
                                           0x00,      0x00,      division,           0x11};
    // Filled with kEndOfFrame, so the byte left after the header and data is the terminator.
    Bytes frame(head.size() + data.size() + 1, kEndOfFrame);
    std::copy(head.begin(), head.end(), frame.begin());
    std::copy(data.begin(), data.end(), frame.begin() + static_cast<std::ptrdiff_t>(head.size()));
    return frame;
}

} // namespace

std::optional<Bytes> answer_scope_command(ScopeRadioState &scope, std::span<const std::uint8_t> p,
                                          bool linked_usb_port) {
    if (p.empty()) return std::nullopt;
    const std::uint8_t sub = p[0];
    switch (sub) {
    case 0x10: return switch_setting(scope.on, [&](std::uint8_t &v) { return plain_setting(sub, v, 1, p); });
    case 0x11:
        // A port linked to [REMOTE] carries no scope data.
        if (p.size() == 2 && p[1] == 0x01 && linked_usb_port) return std::nullopt;
        return switch_setting(scope.output, [&](std::uint8_t &v) { return plain_setting(sub, v, 1, p); });
    case 0x14: return selected_setting(sub, scope.mode, 0, 3, p);
    case 0x15: {
        if (p.size() < 2 || p[1] != 0x00) return std::nullopt;
        if (p.size() == 2) {
            const auto field = encode_frequency(scope.half_span);
            return read_reply(sub, {0x00, field[0], field[1], field[2], field[3], field[4]});
        }
        // A write carries five BCD bytes after the 00 selector.
        if (p.size() != 7 || !std::all_of(p.begin() + 2, p.end(), valid_bcd)) return std::nullopt;
        if (scope.mode == 0x01 || scope.mode == 0x03) return std::nullopt; // the span is a centre-mode setting
        const auto hz = decode_frequency(p.subspan<2, 5>());
        // The span must be one of scope_half_spans. Checking against the largest first keeps the
        // 32-bit cast from truncating a bigger value.
        if (hz > scope_half_spans.back() || !is_scope_half_span(static_cast<std::uint32_t>(hz))) return std::nullopt;
        scope.half_span = static_cast<std::uint32_t>(hz);
        return Bytes{kAck};
    }
    case 0x16: return selected_setting(sub, scope.edge, 1, 4, p);
    case 0x17: return switch_setting(scope.hold, [&](std::uint8_t &v) { return selected_setting(sub, v, 0, 1, p); });
    case 0x19: {
        if (p.size() < 2 || p[1] != 0x00) return std::nullopt;
        if (p.size() == 2) {
            const auto magnitude = static_cast<unsigned>(std::abs(scope.ref_centi_db));
            return read_reply(sub, {0x00, to_bcd(magnitude / 100), to_bcd(magnitude % 100),
                                    static_cast<std::uint8_t>(scope.ref_centi_db < 0 ? 1 : 0)});
        }
        // The sign byte is 0 or 1.
        if (p.size() != 5 || !valid_bcd(p[2]) || !valid_bcd(p[3]) || p[4] > 0x01) return std::nullopt;
        const auto magnitude = static_cast<int>(bcd_value(p[2]) * 100 + bcd_value(p[3]));
        // Up to 20.00 dB in steps of 0.50 dB. Example: 00 10 50 01 reads as 1050 and is stored as
        // −1050. Reading it back gives 10, 50 and a sign of 1.
        if (magnitude > 2000 || magnitude % 50 != 0) return std::nullopt;
        scope.ref_centi_db = p[4] == 0x01 ? -magnitude : magnitude;
        return Bytes{kAck};
    }
    case 0x1A: return selected_setting(sub, scope.speed, 0, 2, p);
    case 0x1B:
        return switch_setting(scope.during_transmit, [&](std::uint8_t &v) { return plain_setting(sub, v, 1, p); });
    case 0x1C: return plain_setting(sub, scope.centre_type, 2, p);
    case 0x1D: return selected_setting(sub, scope.video_bandwidth, 0, 1, p);
    default: return std::nullopt;
    }
}

// Speed 1 halves the rate and speed 2 quarters it. Any other value sweeps at full rate.
double sweep_rate(std::uint8_t speed, double fast_rate) {
    switch (speed) {
    case 0x01: return fast_rate / 2.0;
    case 0x02: return fast_rate / 4.0;
    default: return fast_rate;
    }
}

SweepEdges sweep_edges(const ScopeRadioState &scope, std::uint64_t vfo_hz, std::uint8_t vfo_mode,
                       std::uint32_t filter_width_hz) {
    SweepEdges edges;
    // Centre modes 0x00 and 0x02. Example: USB dial 14,200,000 with a 2400 Hz filter, centre type
    // 0 and a 25 kHz half span gives a centre of 14,201,200. The edges are then 14,176,200 to
    // 14,226,200.
    if (scope.mode == 0x00 || scope.mode == 0x02) {
        auto centre = static_cast<std::int64_t>(vfo_hz);
        if (scope.centre_type == 0x00) {
            // The middle of the passband: above the carrier in USB, below it in LSB.
            const auto offset = static_cast<std::int64_t>(filter_width_hz / 2);
            if (vfo_mode == 0x01) centre += offset;
            if (vfo_mode == 0x00) centre -= offset;
        }
        edges.low_hz = centre - scope.half_span;
        edges.high_hz = centre + scope.half_span;
        return edges;
    }
    // Fixed modes take the range containing the dial. Example: 9,410,000 falls in the 8 to 11 MHz
    // row, drawn as 10,100,000 to 10,150,000, so out_of_range is set.
    for (const auto &range : kFixedRanges)
        if (vfo_hz >= range.from_hz && vfo_hz < range.to_hz) {
            edges.low_hz = range.low_hz;
            edges.high_hz = range.high_hz;
        }
    const auto vfo = static_cast<std::int64_t>(vfo_hz);
    edges.out_of_range = vfo < edges.low_hz || vfo > edges.high_hz;
    return edges;
}

const std::vector<KnownSignal> &known_signals() {
    // Built on the first call and shared afterwards. Each entry holds frequency, kind,
    // lower-sideband flag and peak.
    static const std::vector<KnownSignal> signals{
        {909'000, Kind::Am, false, 120},      {3'535'000, Kind::Cw, false, 105},    {3'700'000, Kind::Ssb, true, 95},
        {6'070'000, Kind::Am, false, 125},    {7'012'000, Kind::Cw, false, 110},    {7'025'300, Kind::Cw, false, 100},
        {7'074'600, Kind::Data, false, 90},   {7'075'300, Kind::Data, false, 95},   {7'100'000, Kind::Ssb, true, 95},
        {7'140'000, Kind::Ssb, true, 100},    {7'300'000, Kind::Am, false, 120},    {9'410'000, Kind::Am, false, 135},
        {10'110'000, Kind::Cw, false, 110},   {14'025'000, Kind::Cw, false, 115},   {14'060'000, Kind::Cw, false, 125},
        {14'074'400, Kind::Data, false, 95},  {14'074'900, Kind::Data, false, 100}, {14'075'600, Kind::Data, false, 90},
        {14'076'100, Kind::Data, false, 105}, {14'076'800, Kind::Data, false, 92},  {14'085'300, Kind::Cw, false, 105},
        {14'095'000, Kind::Ssb, false, 100},  {14'200'000, Kind::Ssb, false, 105},  {14'250'000, Kind::Ssb, false, 95},
        {15'400'000, Kind::Am, false, 130},   {18'075'000, Kind::Cw, false, 100},   {21'200'000, Kind::Ssb, false, 100},
        {28'500'000, Kind::Ssb, false, 95},   {50'313'000, Kind::Data, false, 95},
    };
    return signals;
}

std::array<std::uint8_t, scope_points> sweep_points(const SweepEdges &edges, int ref_centi_db, double seconds,
                                                    std::mt19937 &random, std::span<const KnownSignal> extra) {
    std::array<std::uint8_t, scope_points> points{};
    // Out of range or an empty span gives all zero points.
    if (edges.out_of_range || edges.high_hz <= edges.low_hz) return points;
    std::uniform_real_distribution<double> noise(-5.0, 5.0);
    const double width = static_cast<double>(edges.high_hz - edges.low_hz) / static_cast<double>(scope_points);
    // Example: ref_centi_db of −1050 moves every point down 21 units.
    const double shift = ref_centi_db / 50.0; // 0.5 dB a unit
    // Only the signals near the sweep are worth looking at.
    const double margin = 10'000.0;
    std::vector<const KnownSignal *> near;
    const auto take_near = [&](std::span<const KnownSignal> signals) {
        for (const auto &s : signals)
            if (static_cast<double>(s.hz) > static_cast<double>(edges.low_hz) - margin &&
                static_cast<double>(s.hz) < static_cast<double>(edges.high_hz) + margin)
                near.push_back(&s);
    };
    take_near(known_signals());
    take_near(extra);
    for (std::size_t i = 0; i < scope_points; ++i) {
        const double from = static_cast<double>(edges.low_hz) + static_cast<double>(i) * width;
        // Noise floor of 28 ± 5. Each near signal draws one more random value, so the noise
        // sequence depends on how many are near.
        double level = 28.0 + noise(random);
        for (const KnownSignal *s : near)
            level = std::max(level, signal_level(*s, from, from + width, width, seconds) + noise(random) * 0.4);
        // Clamped to 0..scope_point_max before narrowing to a byte.
        points[i] = static_cast<std::uint8_t>(std::lround(std::clamp(level + shift, 0.0, double{scope_point_max})));
    }
    return points;
}

void shape_sweep(std::array<std::uint8_t, scope_points> &points, const SweepEdges &edges, const ReceiverShape &shape) {
    if (edges.out_of_range || edges.high_hz <= edges.low_hz) return;
    constexpr int floor = 28; // the noise floor of sweep_points
    const double width = static_cast<double>(edges.high_hz - edges.low_hz) / static_cast<double>(scope_points);
    for (std::size_t i = 0; i < scope_points; ++i) {
        const double from = static_cast<double>(edges.low_hz) + static_cast<double>(i) * width;
        const double to = from + width;
        int cut = 0;
        // A point wholly outside the receiver's passband loses 20 units. A point touching the
        // notch loses 80 instead.
        if (to <= static_cast<double>(shape.low_hz) || from >= static_cast<double>(shape.high_hz)) cut = 20;
        if (shape.notch_hz) {
            const auto notch = static_cast<double>(*shape.notch_hz);
            if (from <= notch + shape.notch_half_width && to >= notch - shape.notch_half_width) cut = 80;
        }
        const int above = points[i] - floor;
        // Only the part above the floor is reduced. Example: a point at 100 outside the passband
        // becomes 28 + (72 − 20) = 80.
        if (cut > 0 && above > 0) points[i] = static_cast<std::uint8_t>(floor + std::max(0, above - cut));
    }
}

std::vector<Bytes> sweep_frames(const SweepEdges &edges, std::uint8_t mode,
                                const std::array<std::uint8_t, scope_points> &points) {
    const bool centre = mode == 0x00 || mode == 0x02;
    // Centre modes send centre and half span. Fixed modes send the low and high edges.
    const std::int64_t a = centre ? (edges.low_hz + edges.high_hz) / 2 : edges.low_hz;
    const std::int64_t b = centre ? (edges.high_hz - edges.low_hz) / 2 : edges.high_hz;
    const auto fa = edge_field(a);
    const auto fb = edge_field(b);
    const std::array<std::uint8_t, 12> header{
        mode,  fa[0], fa[1], fa[2], fa[3], fa[4],
        fb[0], fb[1], fb[2], fb[3], fb[4], static_cast<std::uint8_t>(edges.out_of_range ? 1 : 0)};
    std::vector<Bytes> frames{stream_frame(0x01, header)};
    // When out of range, only the header frame is sent.
    if (edges.out_of_range) return frames;
    for (unsigned division = 2; division <= 11; ++division) {
        // Divisions 2 to 10 carry 50 points each, and division 11 carries the 25 points from index
        // 450. The division number is sent in BCD, so 10 goes as 0x10.
        const std::size_t first = (division - 2) * 50;
        const std::size_t count = division == 11 ? 25 : 50;
        frames.push_back(stream_frame(to_bcd(division), std::span(points).subspan(first, count)));
    }
    return frames;
}

} // namespace korvane::tools
