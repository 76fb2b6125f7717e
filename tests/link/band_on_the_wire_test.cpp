// The band over the real link: the virtual radio places AM broadcasters at a schedule's frequencies on the air,
// the panel shows 49 m whole through its button, and what it finds heard is exactly where carriers were placed.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "build_paths.hpp"
#include "database/database.hpp"
#include "database/schedule_import.hpp"
#include "link/link_harness.hpp"
#include "radio/broadcast_bands.hpp"
#include "radio/connection.hpp"
#include "radio/reports.hpp"
#include "radio/scope_control.hpp"
#include "stations/band_labels.hpp"
#include "support/temp_dir.hpp"
#include "virtual_radio/schedule_carriers.hpp"

namespace korvane::testing {
namespace {

TEST(AmCarriers, ReadFromTheCommandLineOrPlacedFromASchedule) {
    const auto carriers = tools::parse_am_carriers("5920,6005:95,6070.5");
    ASSERT_TRUE(carriers);
    ASSERT_EQ(carriers->size(), 3u);
    EXPECT_EQ((*carriers)[0].hz, 5'920'000u);
    EXPECT_EQ((*carriers)[0].peak, 115);
    EXPECT_EQ((*carriers)[1].peak, 95);
    EXPECT_EQ((*carriers)[2].hz, 6'070'500u);
    for (const char *bad : {"", "5920,", "59x0", "6005:0", "6005:200", "10", "5920;6005"})
        EXPECT_FALSE(tools::parse_am_carriers(bad)) << bad;

    // The published file (ISO-8859-1, kHz) and the panel's backup (Hz) read alike.
    const auto published = tools::read_schedule_file(std::string(KORVANE_SOURCE_DIR) + "/tests/fixtures/sked-b25.csv");
    ASSERT_TRUE(published) << published.error();
    EXPECT_EQ(published->size(), 10'060u);
    TempWorkDir dir;
    {
        std::FILE *backup = std::fopen("eibi_backup.csv", "w");
        std::fputs("frequency;station;time;language;target\n5950000;Radio Taiwan Int.;1900-1930;D;Eu\n", backup);
        std::fclose(backup);
    }
    const auto own = tools::read_schedule_file("eibi_backup.csv");
    ASSERT_TRUE(own);
    ASSERT_EQ(own->size(), 1u);
    EXPECT_EQ((*own)[0].frequency, 5'950'000u);
    EXPECT_FALSE(tools::read_schedule_file("absent.csv"));

    // On the air only, two frequencies in three, each once.
    const std::vector<EibiEntry> entries{{5'910'000, "A", "0000-2400", "E", "Eu"},
                                         {5'910'000, "B", "1900-2000", "E", "Eu"},
                                         {5'915'000, "C", "0000-2400", "E", "Eu"},
                                         {5'920'000, "D", "0000-2400", "E", "Eu"},
                                         {5'925'000, "E", "0600-0700", "E", "Eu"}};
    std::vector<std::uint64_t> placed;
    for (const auto &carrier : tools::schedule_carriers(entries, UtcTime{19, 30}))
        placed.push_back(carrier.hz);
    std::vector<std::uint64_t> expected;
    for (const std::uint64_t hz : {5'910'000u, 5'915'000u, 5'920'000u})
        if (tools::carries(hz)) expected.push_back(hz);
    EXPECT_EQ(placed, expected);
    EXPECT_EQ(expected.size(), 2u);
}

// 49 m over the wire: every entry on the air all day, 10 kHz apart, carriers at two in three of their frequencies.
TEST(BandOnTheWire, HeardIsWhereTheVirtualRadioPlacedItsCarriers) {
    TempWorkDir dir;
    (void)init_and_load_memories();
    std::string body;
    std::vector<EibiEntry> entries;
    for (std::uint64_t khz = 5'810; khz <= 6'040; khz += 10) {
        body += std::to_string(khz) + ";0000-2400;;;Station " + std::to_string(khz) + ";E;Eu\n";
        entries.push_back({khz * 1000, "Station " + std::to_string(khz), "0000-2400", "E", "Eu"});
    }
    ASSERT_EQ(import_schedule_text(body), "Succès ! " + std::to_string(entries.size()) + " stations enregistrées.");
    tools::VirtualRadioOptions options;
    options.extra_signals = tools::schedule_carriers(entries, UtcTime{12, 0});
    auto radio = start_radio(options);
    ASSERT_TRUE(radio);

    AppState state;
    state.port_name = radio->port_path();
    state.last_local_change = Clock::now() - std::chrono::seconds(10);
    connect_radio(state);
    ASSERT_TRUE(state.connected);
    show_broadcast_band(state, broadcast_bands[3]);
    ASSERT_EQ(broadcast_bands[3].label, "49m");
    // The report step and the band's step of each frame, until a dozen sweeps of the whole band came in.
    std::uint64_t band_lines = 0;
    ASSERT_TRUE(wait_until(
        [&] {
            if (state.report_receiver) apply_reports(state);
            const auto before = state.scope.history.total();
            take_scope_lines(state);
            for (auto n = before; n < state.scope.history.total(); ++n) {
                const ScopeLine *line = state.scope.history.line(n);
                if (line != nullptr && line->low_hz == 5'800'000 && line->high_hz == 6'300'000) ++band_lines;
            }
            follow_band(state, UtcTime{12, 0});
            return band_lines >= 12;
        },
        8000ms));
    std::size_t heard = 0;
    std::size_t marked = 0;
    for (const BandMark &mark : state.band.marks) {
        if (mark.memory) continue;
        ++marked;
        const auto measure = mark_measure(state, mark.hz);
        ASSERT_TRUE(measure) << mark.hz;
        EXPECT_EQ(measure->heard, tools::carries(mark.hz)) << mark.hz << " Hz, margin " << measure->margin_db << " dB";
        heard += measure->heard ? 1 : 0;
    }
    EXPECT_EQ(marked, entries.size());
    EXPECT_GE(heard, entries.size() / 2);
    end_link_and_wait(state, 2000ms);
}

} // namespace
} // namespace korvane::testing
