// What the receiver hears: the radio's filter widths, the twin PBT lattice, the passband they leave and where
// the manual notch sits.

#include <gtest/gtest.h>

#include "radio/passband.hpp"

namespace korvane {
namespace {

using M = OperatingMode;

TEST(FilterWidths, TheRadiosIndexTables) {
    struct Case {
        FilterGroup group;
        unsigned index;
        unsigned hz;
    };
    const Case cases[] = {
        {FilterGroup::Ssb, 0, 50},     {FilterGroup::Ssb, 9, 500},   {FilterGroup::Ssb, 10, 600},
        {FilterGroup::Ssb, 28, 2400},  {FilterGroup::Ssb, 40, 3600}, {FilterGroup::Cw, 4, 250},
        {FilterGroup::Cw, 16, 1200},   {FilterGroup::Am, 0, 200},    {FilterGroup::Am, 44, 9000},
        {FilterGroup::Am, 49, 10'000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hz);
        EXPECT_EQ(width_of_index(c.group, c.index), c.hz);
        EXPECT_EQ(index_of_width(c.group, c.hz), c.index);
    }
    // Widths between the steps, or beyond the tables, are no index.
    EXPECT_EQ(index_of_width(FilterGroup::Ssb, 550), std::nullopt);
    EXPECT_EQ(index_of_width(FilterGroup::Ssb, 3700), std::nullopt);
    EXPECT_EQ(index_of_width(FilterGroup::Am, 300), std::nullopt);
    EXPECT_EQ(filter_group(M::Fm), std::nullopt);
    // FM's fixed filters; the others from the widths read.
    FilterWidths widths = factory_filter_widths;
    widths[1][2] = 100;
    EXPECT_EQ(filter_width_in_use(M::Fm, 2, widths), 10'000u);
    EXPECT_EQ(filter_width_in_use(M::Cw, 3, widths), 100u);
    EXPECT_EQ(filter_width_in_use(M::Lsb, 7, widths), 3'000u); // another number reads as FIL1
}

TEST(TwinPbt, SnapsToTheLatticeOverHalfTheWidthEitherSide) {
    struct Case {
        std::uint8_t raw;
        std::uint32_t width;
        int step;
        int hz;
    };
    const Case cases[] = {
        {128, 3600, 50, 0},     {127, 3600, 50, 0},    {124, 3600, 50, -50}, {254, 3600, 50, 1800},
        {255, 3600, 50, 1800},  {0, 3600, 50, -1800},  {128, 2400, 50, 0},   {255, 2400, 50, 1200},
        {0, 2400, 50, -1200},   {192, 2400, 50, 600},  {255, 50, 50, 0},     {0, 50, 50, 0}, // one position only
        {255, 9000, 200, 4400}, {0, 9000, 200, -4400}, {128, 9000, 200, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << +c.raw << " at " << c.width);
        EXPECT_EQ(pbt_offset_hz(c.raw, c.width, c.step), c.hz);
    }
    // Every lattice point goes to its raw value and back; the centre is always 128.
    for (const std::uint32_t width : {50u, 250u, 500u, 2400u, 3600u}) {
        EXPECT_EQ(pbt_raw(0, width, 50), 128);
        const int n = static_cast<int>(width) / 100;
        for (int k = -n; k <= n; ++k)
            EXPECT_EQ(pbt_offset_hz(pbt_raw(k * 50, width, 50), width, 50), k * 50) << width << " " << k;
    }
    EXPECT_EQ(pbt_raw(1800, 3600, 50), 254);                     // the last position of a 3.6 kHz filter
    EXPECT_EQ(pbt_raw(5000, 2400, 50), pbt_raw(1200, 2400, 50)); // held at the end
    EXPECT_EQ(pbt_step_hz(M::Am), 200);
    EXPECT_EQ(pbt_step_hz(M::Usb), 50);
}

TEST(TwinPbt, ThePassbandIsWhereTheTwoFiltersOverlap) {
    struct Case {
        const char *name;
        OperatingMode mode;
        std::uint32_t width;
        int inner;
        int outer;
        Passband expected;
    };
    const Case cases[] = {
        {"USB centred", M::Usb, 2400, 0, 0, {14'074'000, 14'076'400}},
        {"LSB centred", M::Lsb, 2400, 0, 0, {14'071'600, 14'074'000}},
        {"USB, low tones cut", M::Usb, 2400, 300, 0, {14'074'300, 14'076'400}},
        {"USB, high tones cut", M::Usb, 2400, 0, -500, {14'074'000, 14'075'900}},
        {"USB, both shifted up", M::Usb, 2400, 200, 200, {14'074'200, 14'076'600}},
        {"LSB, low tones cut", M::Lsb, 2400, 300, 0, {14'071'600, 14'073'700}},
        {"CW narrowed", M::Cw, 500, 100, -100, {14'073'850, 14'074'150}},
        {"AM shifted", M::Am, 6000, 400, 400, {14'071'400, 14'077'400}},
        {"no overlap left", M::Usb, 2400, 1200, -1200, {14'075'200, 14'075'200}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(operating_passband(14'074'000, c.mode, c.width, c.inner, c.outer), c.expected);
    }
}

TEST(ManualNotch, PositionAndFrequencyRoundTrip) {
    // 128 is the middle of the passband: 1200 Hz into a 2.4 kHz SSB filter, the carrier in CW.
    EXPECT_EQ(notch_frequency(14'074'000, M::Usb, 2400, 128), 14'075'200);
    EXPECT_EQ(notch_frequency(14'074'000, M::Lsb, 2400, 128), 14'072'800);
    EXPECT_EQ(notch_frequency(14'074'000, M::Cw, 500, 128), 14'074'000);
    EXPECT_EQ(notch_frequency(14'074'000, M::Usb, 2400, 138), 14'075'400);
    EXPECT_EQ(notch_frequency(14'074'000, M::Lsb, 2400, 138), 14'072'600);
    for (const auto mode : {M::Usb, M::Lsb, M::Cw, M::Am})
        for (int raw = 0; raw <= 255; ++raw) {
            const auto hz = notch_frequency(7'100'000, mode, 2400, static_cast<std::uint8_t>(raw));
            EXPECT_EQ(notch_raw_at(7'100'000, mode, 2400, static_cast<double>(hz)), raw);
        }
    // Beyond either end, the end.
    EXPECT_EQ(notch_raw_at(14'074'000, M::Usb, 2400, 14'000'000.0), 0);
    EXPECT_EQ(notch_raw_at(14'074'000, M::Usb, 2400, 14'200'000.0), 255);
}

} // namespace
} // namespace korvane
