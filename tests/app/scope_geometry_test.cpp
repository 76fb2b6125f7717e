// Where things sit on the scope: points and frequencies, clicks, the passband and the scale.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "radio/scope_geometry.hpp"

namespace korvane {
namespace {

// The span is 50,000 Hz over scope_points points. The checks below take scope_points as 475:
// 50,000 / 475 gives this width, and bin 474 is the last in range.
constexpr ScopeEdges kCentre{14'049'000, 14'099'000}; // 14.074 MHz ±25 kHz: 105.26 Hz a point
constexpr ScopeEdges kFixed{14'000'000, 14'350'000};  // 736.84 Hz a point
// Its lower edge is negative, so the arithmetic is also checked with frequencies below 0 Hz.
constexpr ScopeEdges kBelowZero{-150'000, 350'000};   // centre mode at 100 kHz, ±250 kHz

TEST(ScopeGeometry, PointsAndFrequencies) {
    struct Case {
        const char *name;
        ScopeEdges edges;
        double hz;
        std::optional<std::size_t> bin;
    };
    const Case cases[] = {
        {"centre: lower edge is point 0", kCentre, 14'049'000, 0},
        {"centre: the middle", kCentre, 14'074'000, 237},
        {"centre: just under the upper edge", kCentre, 14'098'999, 474},
        {"centre: the upper edge itself is outside", kCentre, 14'099'000, std::nullopt},
        {"centre: below the lower edge", kCentre, 14'048'999, std::nullopt},
        {"fixed: a signal at 14.060", kFixed, 14'060'000, 81},
        {"fixed: the last point", kFixed, 14'349'300, 474},
        {"below 0 Hz: 0 Hz itself", kBelowZero, 0, 142},
        {"below 0 Hz: the lower edge", kBelowZero, -150'000, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scope_bin_of(c.edges, c.hz), c.bin);
        if (!c.bin) continue;
        // The point found covers the frequency: its lower frequency at or below, the next one above.
        EXPECT_LE(scope_bin_frequency(c.edges, *c.bin), c.hz);
        // For the last bin this asks for scope_points itself, which scope_bin_frequency accepts
        // and maps to the upper edge.
        EXPECT_GT(scope_bin_frequency(c.edges, *c.bin + 1), c.hz);
    }
    EXPECT_DOUBLE_EQ(scope_bin_frequency(kCentre, scope_points), 14'099'000.0);
    EXPECT_NEAR(scope_bin_width_hz(kCentre), 105.263, 0.001);
    // 81 × 736.842 = 59,684.2 Hz above 14 MHz.
    EXPECT_NEAR(scope_bin_frequency(kFixed, 81), 14'059'684.2, 0.1);
}

// A click maps linearly across the width, then rounds to the nearest multiple of the step. At 950
// px a kCentre pixel is 52.63 Hz, so 100 px is 14,054,263.2 Hz. Step 10 gives 14,054,260, and step
// 100,000 gives 14,100,000, which lies past the upper edge, so the rounded value is not held to
// the scope.
TEST(ScopeGeometry, ClickTunesToTheStep) {
    struct Case {
        const char *name;
        ScopeEdges edges;
        double x;
        std::uint64_t step;
        std::uint64_t tuned;
    };
    constexpr double width = 950.0;
    const Case cases[] = {
        {"left edge", kCentre, 0.0, 10, 14'049'000},
        {"right edge", kCentre, width, 10, 14'099'000},
        {"centre", kCentre, width / 2, 10, 14'074'000},
        {"100 px in, 10 Hz step", kCentre, 100.0, 10, 14'054'260},
        {"100 px in, 1 kHz step", kCentre, 100.0, 1'000, 14'054'000},
        {"100 px in, 100 kHz step rounds to the nearest", kCentre, 100.0, 100'000, 14'100'000},
        {"step 0 reads as 1 Hz", kCentre, 100.0, 0, 14'054'263},
        {"left of the scope is its left edge", kCentre, -40.0, 10, 14'049'000},
        {"right of the scope is its right edge", kCentre, width + 40, 10, 14'099'000},
        {"fixed mode, left edge", kFixed, 0.0, 1'000, 14'000'000},
        {"fixed mode, right edge", kFixed, width, 1'000, 14'350'000},
        {"fixed mode, centre", kFixed, width / 2, 1'000, 14'175'000},
        {"below the radio's range", kBelowZero, 0.0, 10, 30'000},
        {"above the radio's range", ScopeEdges{74'500'000, 75'500'000}, width, 10, 74'800'000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Positions left or right of the widget count as its edges. Tuned values are expected
        // within 30,000 to 74,800,000 Hz, so kBelowZero's left edge at -150,000 Hz comes back as
        // 30,000.
        EXPECT_EQ(scope_click_frequency(c.edges, c.x, width, c.step), c.tuned);
    }
    // Frequency and position agree both ways.
    for (const double x : {0.0, 123.4, 475.0, 950.0})
        EXPECT_NEAR(scope_x_of(kFixed, scope_frequency_at(kFixed, x, width), width), x, 1e-6);
}

// USB lies above the carrier and LSB below it, over 3,000, 2,400 or 1,800 Hz for filters 1 to 3.
// CW, AM and FM are centred on the carrier, with total widths of 1,200/500/250, 9,000/6,000/3,000
// and 15,000/10,000/7,000 Hz. A filter number past 3, such as 7, is expected to give filter 1's
// band.
TEST(ScopeGeometry, PassbandByModeAndFilter) {
    struct Case {
        OperatingMode mode;
        std::uint8_t filter;
        Passband band;
    };
    constexpr std::uint64_t f = 7'100'000;
    const Case cases[] = {
        {OperatingMode::Usb, 1, {7'100'000, 7'103'000}}, {OperatingMode::Usb, 2, {7'100'000, 7'102'400}},
        {OperatingMode::Usb, 3, {7'100'000, 7'101'800}}, {OperatingMode::Lsb, 1, {7'097'000, 7'100'000}},
        {OperatingMode::Lsb, 2, {7'097'600, 7'100'000}}, {OperatingMode::Lsb, 3, {7'098'200, 7'100'000}},
        {OperatingMode::Cw, 1, {7'099'400, 7'100'600}},  {OperatingMode::Cw, 2, {7'099'750, 7'100'250}},
        {OperatingMode::Cw, 3, {7'099'875, 7'100'125}},  {OperatingMode::Am, 1, {7'095'500, 7'104'500}},
        {OperatingMode::Am, 2, {7'097'000, 7'103'000}},  {OperatingMode::Am, 3, {7'098'500, 7'101'500}},
        {OperatingMode::Fm, 1, {7'092'500, 7'107'500}},  {OperatingMode::Fm, 2, {7'095'000, 7'105'000}},
        {OperatingMode::Fm, 3, {7'096'500, 7'103'500}},  {OperatingMode::Usb, 7, {7'100'000, 7'103'000}},
    };
    // The unary plus prints the uint8_t filter as a number rather than as a character.
    for (const Case &c : cases)
        EXPECT_EQ(filter_passband(f, c.mode, c.filter), c.band) << mode_name(c.mode) << " FIL" << +c.filter;
}

// Collects the tick labels so that a whole scale can be compared in one expectation.
std::vector<std::string> labels(const std::vector<ScaleTick> &ticks) {
    std::vector<std::string> out;
    for (const auto &tick : ticks)
        out.push_back(tick.label);
    return out;
}

// The expected step is, in each case, the smallest 1, 2 or 5 multiple that keeps ticks 80 px
// apart. For example, 50,000 Hz over 950 px puts 5 kHz at 95 px, where 2 kHz would be 38 px. A 1
// MHz span on 500 px puts 200 kHz at 100 px, where 100 kHz would be 50 px. Labels use kHz for
// sub-kHz steps and MHz otherwise.
TEST(ScopeGeometry, ScaleAtRoundValues) {
    struct Case {
        const char *name;
        ScopeEdges edges;
        double width;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {"±25 kHz: every 5 kHz, in MHz",
         kCentre,
         950,
         {"14.050", "14.055", "14.060", "14.065", "14.070", "14.075", "14.080", "14.085", "14.090", "14.095"}},
        {"±2.5 kHz: every 500 Hz, in kHz",
         {14'071'500, 14'076'500},
         950,
         {"14071.5", "14072.0", "14072.5", "14073.0", "14073.5", "14074.0", "14074.5", "14075.0", "14075.5", "14076.0",
          "14076.5"}},
        {"±500 kHz on a narrow scope: every 200 kHz",
         {13'574'000, 14'574'000},
         500,
         {"13.6", "13.8", "14.0", "14.2", "14.4"}},
        {"nothing below 0 Hz", kBelowZero, 500, {"0.0", "0.1", "0.2", "0.3"}},
        {"±10 kHz: every 2 kHz",
         {7'090'000, 7'110'000},
         950,
         {"7.090", "7.092", "7.094", "7.096", "7.098", "7.100", "7.102", "7.104", "7.106", "7.108", "7.110"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto ticks = scope_scale(c.edges, c.width);
        EXPECT_EQ(labels(ticks), c.labels);
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            // Each tick's x must match scope_x_of its frequency and lie on the widget, ends
            // included: the ±10 kHz case has ticks at both edges.
            EXPECT_NEAR(ticks[i].x, scope_x_of(c.edges, static_cast<double>(ticks[i].hz), c.width), 1e-9);
            EXPECT_GE(ticks[i].x, 0.0);
            EXPECT_LE(ticks[i].x, c.width);
            if (i > 0) {
                EXPECT_GE(ticks[i].x - ticks[i - 1].x, 80.0);
            }
        }
    }
}

} // namespace
} // namespace korvane
