// The heard rule on synthetic sweeps: a carrier's peak over the local noise, held over the last sweeps.

#include <gtest/gtest.h>

#include "app/scope_state.hpp"
#include "radio/scope_geometry.hpp"
#include "stations/heard_rule.hpp"

namespace korvane::testing {
namespace {

constexpr std::int64_t kLow = 5'800'000;
constexpr std::int64_t kHigh = 6'300'000;
constexpr std::uint8_t kNoise = 40;

// A quiet sweep of the band: a flat floor, so the margins come out in round numbers.
ScopeLine quiet() {
    ScopeLine line{kLow, kHigh, ScopeMode::Centre, false, {}};
    line.points.fill(kNoise);
    return line;
}

// The point that holds the frequency.
std::size_t bin_of(double hz) { return *scope_bin_of({kLow, kHigh}, hz); }

TEST(HeardRule, OneTableOfSyntheticSweeps) {
    // 6 005 kHz: its point, and the frequency where that point ends (between two points).
    const double at = 6'005'000.0;
    const std::size_t bin = bin_of(at);
    const double boundary = scope_bin_frequency({kLow, kHigh}, bin + 1);
    struct Case {
        const char *name;
        double hz;
        // Raw units over the noise at the point, for each of ten sweeps (0.5 dB a unit); negative: no sweep
        // covers the frequency (out of range).
        std::vector<int> over;
        bool heard;
        double margin_db;
    };
    const std::vector<int> ten_db(10, 20);
    const Case cases[] = {
        {"a carrier 10 dB over the noise", at, ten_db, true, 10.0},
        {"a carrier at the threshold, 6 dB", at, std::vector<int>(10, 12), true, 6.0},
        {"a carrier just under it, 5.5 dB", at, std::vector<int>(10, 11), false, 5.5},
        {"a single-sweep spike of 30 dB", at, {60, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, 3.0},
        {"a carrier that fades for one sweep", at, {20, 20, 20, 20, 0, 20, 20, 20, 20, 20}, true, 9.0},
        {"nothing but noise", at, std::vector<int>(10, 0), false, 0.0},
        {"half the sweeps out of range", at, {20, 20, 20, 20, 20, -1, -1, -1, -1, -1}, true, 10.0},
        {"more than half out of range", at, {20, 20, 20, 20, -1, -1, -1, -1, -1, -1}, false, 10.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopeHistory history;
        for (const int over : c.over) {
            ScopeLine line = quiet();
            if (over < 0) {
                line.out_of_range = true;
                line.points.fill(0);
            } else {
                line.points[bin] = static_cast<std::uint8_t>(kNoise + over);
            }
            history.push(line);
        }
        const SignalMeasure m = measure_signal(history, c.hz, heard_sweeps);
        EXPECT_EQ(m.heard, c.heard);
        EXPECT_DOUBLE_EQ(m.margin_db, c.margin_db);
    }

    // A carrier between two points shares its energy between them, 3 dB down in each: the peak looks at the
    // point that holds the frequency and its neighbours.
    ScopeHistory between;
    for (int n = 0; n < heard_sweeps; ++n) {
        ScopeLine line = quiet();
        line.points[bin] = kNoise + 14;
        line.points[bin + 1] = kNoise + 14;
        between.push(line);
    }
    EXPECT_TRUE(measure_signal(between, boundary, heard_sweeps).heard);
    EXPECT_TRUE(measure_signal(between, boundary - 1.0, heard_sweeps).heard);
    // Two points away, the same carrier is someone else's.
    EXPECT_FALSE(measure_signal(between, scope_bin_frequency({kLow, kHigh}, bin + 3) + 1.0, heard_sweeps).heard);
}

TEST(HeardRule, TheLocalNoiseIgnoresNeighboursThatFillMostOfIt) {
    // Strong neighbours with their sidebands 4 to 14 points away on both sides (AM stations on the next
    // channels, 22 of the 32 points) leave the noise where it is: a weak carrier between them is still heard.
    ScopeLine line = quiet();
    const std::size_t bin = bin_of(6'050'000.0);
    for (std::size_t d = 4; d <= 14; ++d) {
        line.points[bin - d] = d % 5 == 0 ? 140 : 110;
        line.points[bin + d] = d % 5 == 0 ? 140 : 110;
    }
    line.points[bin] = kNoise + 16;
    const auto one = measure_sweep(line, 6'050'000.0);
    ASSERT_TRUE(one);
    EXPECT_DOUBLE_EQ(one->margin_db, 8.0);
    EXPECT_DOUBLE_EQ(one->level_db, point_db(kNoise + 16));
}

TEST(HeardRule, ACarrierStandsOutOfItsOwnSidebandsANeighboursSidebandDoesNot) {
    const std::size_t bin = bin_of(6'050'000.0);
    struct Case {
        const char *name;
        std::vector<std::pair<int, std::uint8_t>> points; // offset from the frequency's point, level
        double margin_db;
    };
    const Case cases[] = {
        // A broadcaster at 1 kHz a point: its carrier, and its sidebands 15 dB down for 4 points each side.
        {"a carrier with its sidebands",
         {{-4, 90}, {-3, 90}, {-2, 90}, {-1, 90}, {0, 120}, {1, 90}, {2, 90}, {3, 90}, {4, 90}},
         15.0},
        // A silent channel 5 kHz under a broadcaster: its lower sideband reaches the next point and beyond.
        {"a neighbour's sideband", {{1, 90}, {2, 90}, {3, 90}, {4, 90}, {5, 120}, {6, 90}}, 0.0},
        {"a plateau of noise", {{-2, 60}, {-1, 60}, {0, 60}, {1, 60}, {2, 60}}, 0.0},
    };
    for (const Case &c : cases) {
        ScopeLine line = quiet();
        for (const auto &[offset, level] : c.points)
            line.points[static_cast<std::size_t>(static_cast<int>(bin) + offset)] = level;
        const auto one = measure_sweep(line, 6'050'000.0);
        ASSERT_TRUE(one) << c.name;
        EXPECT_DOUBLE_EQ(one->margin_db, c.margin_db) << c.name;
    }
}

TEST(HeardRule, AFrequencyOutsideTheSweepOrTooNearItsEdgeIsNotMeasured) {
    const ScopeLine line = quiet();
    EXPECT_FALSE(measure_sweep(line, 5'700'000.0));
    EXPECT_FALSE(measure_sweep(line, 6'300'000.0)) << "the upper edge belongs to no point";
    // The lowest point: its noise on one side only, 16 points, enough.
    EXPECT_TRUE(measure_sweep(line, static_cast<double>(kLow)));
    ScopeLine narrow{kLow, kLow + 2'500, ScopeMode::Centre, false, {}};
    narrow.points.fill(kNoise);
    EXPECT_TRUE(measure_sweep(narrow, static_cast<double>(kLow) + 1'250.0));
    ScopeHistory empty;
    EXPECT_EQ(measure_signal(empty, 6'000'000.0, heard_sweeps), SignalMeasure{});
}

} // namespace
} // namespace korvane::testing
