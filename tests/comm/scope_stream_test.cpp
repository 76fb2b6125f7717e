// The scope's waveform stream: sweeps of 11 frames in, complete lines out, whatever the line does.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comm/scope_stream.hpp"
#include "support/hex.hpp"
#include "support/scope_frames.hpp"

namespace korvane {
namespace {

using namespace testing;

// A short description of one line the assembler should emit. line_of expands it into a full
// ScopeLine, so the table cases need not spell out every point.
struct Expected {
    std::int64_t low_hz;
    std::int64_t high_hz;
    ScopeMode mode;
    bool out_of_range;
    unsigned seed; // the points made by test_point; unused when out of range
};

// Copies the edges, mode and flag as given. Points come from test_point with the case's seed only
// when the line is in range; an out-of-range expectation keeps the points as the {} in the
// initialiser left them.
ScopeLine line_of(const Expected &e) {
    ScopeLine line{e.low_hz, e.high_hz, e.mode, e.out_of_range, {}};
    if (!e.out_of_range)
        for (std::size_t i = 0; i < scope_points; ++i)
            line.points[i] = test_point(i, e.seed);
    return line;
}

// Frames put together from parts, so each case reads as what the line carried.
std::vector<Bytes> join(std::initializer_list<std::vector<Bytes>> parts) {
    // Parts are appended in the order given, so join({a, b}) is every frame of a followed by every
    // frame of b.
    std::vector<Bytes> frames;
    for (const auto &part : parts)
        frames.insert(frames.end(), part.begin(), part.end());
    return frames;
}

// Works on a copy taken by value and erases one frame from it. The index must name an existing
// frame, because erasing at end() is not allowed.
std::vector<Bytes> without(std::vector<Bytes> frames, std::size_t index) {
    frames.erase(frames.begin() + static_cast<std::ptrdiff_t>(index));
    return frames;
}

// Inserts frames before position index in a copy. For example, with_inserted(centre, 6,
// {centre[5]}) puts the division at index 5 at both index 5 and index 6, so it arrives twice in a
// row.
std::vector<Bytes> with_inserted(std::vector<Bytes> frames, std::size_t index, std::vector<Bytes> inserted) {
    frames.insert(frames.begin() + static_cast<std::ptrdiff_t>(index), inserted.begin(), inserted.end());
    return frames;
}

// These frames are not the scope stream. The table slips them between divisions to show that the
// assembler lets them pass without breaking the sweep in progress.
const Bytes kAcknowledgement{0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD};
const Bytes kSMeterReply{0xFE, 0xFE, 0xE0, 0x94, 0x15, 0x02, 0x01, 0x20, 0xFD};
const Bytes kTransceive{0xFE, 0xFE, 0x00, 0x94, 0x00, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD};
const Bytes kEchoedQuery{0xFE, 0xFE, 0x94, 0xE0, 0x15, 0x02, 0xFD};
const Bytes kEchoedStreamOn{0xFE, 0xFE, 0x94, 0xE0, 0x27, 0x11, 0x01, 0xFD};

// One-letter aliases keep each table row on a single line.
constexpr auto C = ScopeMode::Centre;
constexpr auto F = ScopeMode::Fixed;

// sweep(C, 14'074'000, 25'000, n) gives a centre of 14'074'000 Hz and 25'000 Hz either side of it.
// The expected edges are therefore 14'074'000 − 25'000 = 14'049'000 and 14'074'000 + 25'000 =
// 14'099'000. The seed n only changes the points, so the two sweeps can be told apart.
TEST(ScopeStream, ReassemblyTable) {
    const auto centre = sweep(C, 14'074'000, 25'000, 1);
    const auto next = sweep(C, 14'074'000, 25'000, 2);
    const Expected centre_line{14'049'000, 14'099'000, C, false, 1};
    const Expected next_line{14'049'000, 14'099'000, C, false, 2};
    struct Case {
        const char *name;
        std::vector<Bytes> frames;
        std::vector<Expected> lines;
        // The value lines_dropped must read afterwards. A sweep that began with a header and then
        // broke counts once. Divisions seen before any header count for nothing.
        std::uint64_t dropped;
    };
    // Worked case: near 0 Hz in centre mode, 100'000 − 250'000 = −150'000 and 100'000 + 250'000 =
    // 350'000, so the lower edge must survive as a negative signed value. In the mid-sweep case,
    // the stream starts at centre[5], so there is no header and those divisions vanish without
    // counting as dropped. In the out-of-range case, the header alone yields a line with no
    // points, and the rest of next, which lacks its header, produces nothing.
    const Case cases[] = {
        {"a whole sweep in centre mode", centre, {centre_line}, 0},
        {"two sweeps back to back", join({centre, next}), {centre_line, next_line}, 0},
        {"fixed mode: the fields are the edges",
         sweep(F, 14'000'000, 14'350'000, 3),
         {{14'000'000, 14'350'000, F, false, 3}},
         0},
        {"scroll modes read as their centre and fixed kin",
         join({sweep(ScopeMode::ScrollCentre, 7'100'000, 5'000, 4),
               sweep(ScopeMode::ScrollFixed, 7'000'000, 7'200'000, 5)}),
         {{7'095'000, 7'105'000, ScopeMode::ScrollCentre, false, 4},
          {7'000'000, 7'200'000, ScopeMode::ScrollFixed, false, 5}},
         0},
        {"joined mid-sweep: divisions before the first header are thrown away",
         join({std::vector<Bytes>(centre.begin() + 5, centre.end()), next}),
         {next_line},
         0},
        {"a lost division drops that line only", join({without(centre, 3), next}), {next_line}, 1},
        {"a repeated division drops that line only",
         join({with_inserted(centre, 6, {centre[5]}), next}),
         {next_line},
         1},
        {"an out-of-order division drops that line only",
         join({with_inserted(without(centre, 6), 7, {centre[6]}), next}),
         {next_line},
         1},
        {"a lost last division: the next header starts afresh", join({without(centre, 10), next}), {next_line}, 1},
        {"replies, transceive frames and echoes between divisions are ignored",
         with_inserted(with_inserted(centre, 1, {kAcknowledgement, kSMeterReply}), 7,
                       {kTransceive, kEchoedQuery, kEchoedStreamOn}),
         {centre_line},
         0},
        {"an out-of-range header gives an empty line at once, not the previous one",
         join({centre, {header_frame(C, 14'074'000, 25'000, true)}, std::vector<Bytes>(next.begin() + 1, next.end())}),
         {centre_line, {14'049'000, 14'099'000, C, true, 0}},
         0},
        {"a negative lower edge in fixed mode", sweep(F, -100'000, 400'000, 6), {{-100'000, 400'000, F, false, 6}}, 0},
        {"a negative lower edge in centre mode near 0 Hz",
         sweep(C, 100'000, 250'000, 7),
         {{-150'000, 350'000, C, false, 7}},
         0},
        {"the digits below 100 Hz carry no meaning",
         join({{header_frame(C, 14'074'000, 25'000, false, 0x37)},
               std::vector<Bytes>(centre.begin() + 1, centre.end())}),
         {centre_line},
         0},
        {"a division cut short drops the line",
         join({with_inserted(without(centre, 4), 4, {Bytes(centre[4].begin(), centre[4].end() - 2)}), next}),
         {next_line},
         1},
    };
    // Each case gets a fresh assembler, so both counters start at zero. Its frames are fed in
    // order, and every line that take returns is kept.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopeAssembler assembler;
        std::vector<ScopeLine> lines;
        for (const auto &frame : c.frames)
            if (auto line = assembler.take(frame)) lines.push_back(*line);
        // The counts are compared before indexing, so the loop below never reads past either
        // vector.
        ASSERT_EQ(lines.size(), c.lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const ScopeLine expected = line_of(c.lines[i]);
            EXPECT_EQ(lines[i].low_hz, expected.low_hz) << "line " << i;
            EXPECT_EQ(lines[i].high_hz, expected.high_hz) << "line " << i;
            EXPECT_EQ(lines[i].mode, expected.mode) << "line " << i;
            EXPECT_EQ(lines[i].out_of_range, expected.out_of_range) << "line " << i;
            EXPECT_EQ(lines[i].points, expected.points) << "line " << i;
        }
        EXPECT_EQ(assembler.lines_completed(), c.lines.size());
        EXPECT_EQ(assembler.lines_dropped(), c.dropped);
    }
}

// Each variant replaces only the header of an otherwise whole sweep. Without a valid header, the
// divisions after it are strays, so no frame yields a line and lines_completed stays at zero.
TEST(ScopeStream, MalformedHeadersStartNoLine) {
    const auto whole = sweep(C, 14'074'000, 25'000, 1);
    auto bad_digit = whole[0];
    bad_digit[12] = 0x4A; // a nibble above 9 in the centre
    auto bad_mode = whole[0];
    bad_mode[9] = 0x04;
    auto bad_flag = whole[0];
    bad_flag[20] = 0x02;
    // A fixed-mode header whose upper edge, 7'000'000, lies below its lower edge, 7'200'000,
    // leaving no width.
    auto no_width = header_frame(F, 7'200'000, 7'000'000);
    auto another_scope = whole[0];
    another_scope[6] = 0x01; // a sub scope's stream, which the IC-7300 does not have
    for (const auto &[name, header] :
         {std::pair{"bad digit", bad_digit}, std::pair{"bad mode", bad_mode},
          std::pair{"bad out-of-range flag", bad_flag}, std::pair{"upper edge below the lower", no_width},
          std::pair{"another scope", another_scope}}) {
        SCOPED_TRACE(name);
        ScopeAssembler assembler;
        auto frames = whole;
        frames[0] = header;
        for (const auto &frame : frames)
            EXPECT_FALSE(assembler.take(frame)) << to_hex(frame);
        EXPECT_EQ(assembler.lines_completed(), 0u);
    }
}

// An out-of-scale point is clamped to scope_point_max. The line is neither rejected nor dropped,
// because the sweep must still complete and give a line.
TEST(ScopeStream, PointsAboveTheScaleAreHeldAtItsTop) {
    auto frames = sweep(C, 14'074'000, 25'000, 0);
    frames[10][9] = 0xC8; // first point of division 11 (point 450)
    ScopeAssembler assembler;
    // Holds the last line taken. ASSERT_TRUE then proves that the sweep produced one.
    std::optional<ScopeLine> line;
    for (const auto &frame : frames)
        if (auto taken = assembler.take(frame)) line = taken;
    ASSERT_TRUE(line);
    EXPECT_EQ(line->points[450], scope_point_max);
}

// is_scope_data must accept only the stream frame addressed to the controller. The echo of the
// stream-on command, a reply to another subcommand, a plain acknowledgement and a frame cut short
// all return false.
TEST(ScopeStream, OnlyTheStreamIsTakenForIt) {
    struct Case {
        const char *name;
        Bytes frame;
        bool stream;
    };
    const Case cases[] = {
        {"to the controller", header_frame(C, 14'074'000, 25'000), true},
        {"echo of our own 27 11", kEchoedStreamOn, false},
        {"a reply to 27 14", {0xFE, 0xFE, 0xE0, 0x94, 0x27, 0x14, 0x00, 0x00, 0xFD}, false},
        {"acknowledgement", kAcknowledgement, false},
        {"too short", {0xFE, 0xFE, 0xE0, 0x94, 0x27, 0xFD}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(is_scope_data(c.frame), c.stream) << c.name;
}

} // namespace
} // namespace korvane
