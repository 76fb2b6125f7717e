// The band under the scope, without a window: where the labels go, which entries are on the air (by the
// probable-stations panel's own rule), when the schedule is read, who is near a frequency, and tuning to a mark.

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "database/database.hpp"
#include "database/schedule_import.hpp"
#include "radio/scope_control.hpp"
#include "stations/band_labels.hpp"
#include "stations/station_search.hpp"
#include "support/recording_radio.hpp"
#include "support/temp_dir.hpp"

namespace korvane::testing {
namespace {

using ::testing::ElementsAre;

// ---- Placement.

// Every label within the plot, and no two of one row closer than the gap.
void expect_apart(const std::vector<PlacedLabel> &placed, float width, float gap = 6.0f) {
    // Labels that were dropped are skipped, so only labels actually drawn must fit the plot and
    // keep apart.
    for (const PlacedLabel &a : placed) {
        if (!a.placed()) continue;
        EXPECT_GE(a.left, 0.0f);
        // The 0.01-point slack absorbs float rounding at the right edge. For example, a label at
        // 960 that is 40 wide ends exactly at 1000.
        EXPECT_LE(a.left + a.width, width + 0.01f);
        for (const PlacedLabel &b : placed) {
            if (&a == &b || !b.placed() || a.row != b.row) continue;
            // Two labels in one row pass only if one ends, plus the gap, at or before the other
            // begins. Each pair is visited in both orders.
            EXPECT_TRUE(a.left + a.width + gap <= b.left + 0.01f || b.left + b.width + gap <= a.left + 0.01f)
                << "labels at " << a.left << " and " << b.left << " overlap in row " << a.row;
        }
    }
}

// "n stations" is 60 points wide whatever n.
float count_width(std::size_t) { return 60.0f; }

// Only placed labels contribute. Comparing this sum with the marks of all groups therefore fails
// whenever a dropped label took marks with it.
std::size_t marks_of(const std::vector<PlacedLabel> &placed) {
    std::size_t marks = 0;
    for (const PlacedLabel &p : placed)
        marks += p.placed() ? p.marks : 0;
    return marks;
}

// Each LabelGroup here is {position, width, marks}, drawn on a 1 000-point plot with the 60-point
// count label.
TEST(PlaceLabels, OneTableOfBands) {
    struct Case {
        const char *name;
        std::vector<LabelGroup> groups;
        // The number of label rows place_labels may use.
        int rows;
        // What comes out: the labels' left edges and rows, and which are counted.
        std::vector<float> left;
        std::vector<int> row;
        std::vector<bool> counted;
    };
    // Traces of the expected values. A 40-wide label at 100 is centred at 80. At 0 and 1000 it is
    // clamped to 0 and 960. At 130 an 80-wide label would start at 90, inside the first label's
    // 60–140 plus the gap, so it drops to row 1. Three marks on one frequency give a 60-wide count
    // at 470. With one row, 100 and 140 merge into a count label at 90, which is 120 − 30, midway
    // between them. The group at 300 stays named at 260.
    const Case cases[] = {
        {"apart: each centred on its frequency", {{100, 40, 1}, {300, 40, 1}}, 2, {80, 280}, {0, 0}, {false, false}},
        {"at the edges: held within the plot", {{0, 40, 1}, {1000, 40, 1}}, 2, {0, 960}, {0, 0}, {false, false}},
        {"close: the second goes to the next row", {{100, 80, 1}, {130, 80, 1}}, 2, {60, 90}, {0, 1}, {false, false}},
        {"several on one frequency: one label counts them", {{500, 60, 3}}, 2, {470}, {0}, {true}},
        {"close in one row: the second joins its nearest neighbour, the third keeps its name",
         {{100, 80, 1}, {140, 80, 1}, {300, 80, 1}},
         1,
         {90, 260},
         {0, 0},
         {true, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // count_width supplies the width of any counted label, whatever the number of stations.
        const auto placed = place_labels(c.groups, 1000.0f, c.rows, count_width);
        ASSERT_EQ(placed.size(), c.left.size());
        for (std::size_t i = 0; i < placed.size(); ++i) {
            EXPECT_FLOAT_EQ(placed[i].left, c.left[i]) << i;
            EXPECT_EQ(placed[i].row, c.row[i]) << i;
            EXPECT_EQ(placed[i].counted(), c.counted[i]) << i;
        }
        expect_apart(placed, 1000.0f);
        std::size_t marks = 0;
        for (const LabelGroup &g : c.groups)
            marks += g.marks;
        // Summing the groups' own marks gives the total that the placed labels must still carry
        // between them.
        EXPECT_EQ(marks_of(placed), marks) << "every mark is on some label";
    }
}

// Stations 5 kHz apart lie 11.2 points apart at a 500 kHz span and 5.6 at 1 MHz, far closer than a
// 90-point label. At 100 kHz they lie 56 points apart.
TEST(PlaceLabels, ADenseNeighbourhoodIsCountedAndNothingOverlapsWhateverTheSpan) {
    // Sixty stations every 5 kHz across a 300 kHz band, drawn over 1 120 points at three spans.
    for (const double span_hz : {500'000.0, 1'000'000.0, 100'000.0}) {
        SCOPED_TRACE(span_hz);
        std::vector<LabelGroup> groups;
        for (int k = 0; k < 60; ++k) {
            const double hz = 5'900'000.0 + 5'000.0 * k;
            // The plot is centred on 6 050 kHz. At a 500 kHz span the left edge is 5 800 kHz, so a
            // station at 5 900 kHz lands at 100/500 × 1120 = 224 points.
            const double x = (hz - (6'050'000.0 - span_hz / 2.0)) / span_hz * 1120.0;
            // Stations off the plot get no group. At 100 kHz every station below 6 000 kHz is left
            // out.
            if (x < 0.0 || x > 1120.0) continue;
            // Every seventh station carries two marks, so some groups already count more than one
            // entry before any merging.
            groups.push_back({x, 90.0f, k % 7 == 0 ? 2u : 1u});
        }
        // One row forces merging. Two or three rows let more labels keep their names, but the mark
        // total must hold in every case.
        for (const int rows : {1, 2, 3}) {
            const auto placed = place_labels(groups, 1120.0f, rows, count_width);
            expect_apart(placed, 1120.0f);
            std::size_t marks = 0;
            for (const LabelGroup &g : groups)
                marks += g.marks;
            EXPECT_EQ(marks_of(placed), marks) << rows << " rows: every mark counted somewhere";
            // At the wider spans the stations stand closer than the labels are wide.
            if (span_hz >= 500'000.0) {
                EXPECT_TRUE(std::any_of(placed.begin(), placed.end(), [](const PlacedLabel &p) {
                    // A label spanning more than one group is a merged neighbourhood.
                    return p.groups > 1;
                })) << "a neighbourhood label";
            }
            // Each label counts consecutive groups, in order.
            std::size_t next = 0;
            for (const PlacedLabel &p : placed) {
                EXPECT_EQ(p.first_group, next);
                next += p.groups;
            }
        }
    }
}

TEST(PlaceLabels, LabelsPlacedFirstKeepTheirRoomAndALabelWithNoRoomLeftIsDropped) {
    // Two labels already occupy row 0, around 100 and around 400.
    const std::vector<PlacedLabel> taken{{0, 1, 1, 100, 60, 80, 0}, {0, 1, 1, 400, 360, 80, 0}};
    // Between and over the labels taken: the first fits beside them, the second only in the next row.
    const std::vector<LabelGroup> groups{{250, 60, 1}, {400, 60, 1}};
    // The gap is passed explicitly so that the taken labels can follow it.
    const auto placed = place_labels(groups, 1000.0f, 2, count_width, 6.0f, taken);
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0].row, 0);
    EXPECT_EQ(placed[1].row, 1);
    // The check runs on taken and new labels together, so a new label overlapping a taken one is
    // caught.
    std::vector<PlacedLabel> all = taken;
    all.insert(all.end(), placed.begin(), placed.end());
    expect_apart(all, 1000.0f);
    // One row, full where the group stands: nothing left to join, it is dropped.
    const std::vector<PlacedLabel> wall{{0, 1, 1, 500, 0, 1000, 0}};
    // The dropped label is still returned, one result per group, marked as not placed.
    const auto dropped = place_labels(std::vector<LabelGroup>{{500, 60, 1}}, 1000.0f, 1, count_width, 6.0f, wall);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_FALSE(dropped[0].placed());
    // Zero rows yield no results at all, not a list of dropped labels.
    EXPECT_TRUE(place_labels(groups, 1000.0f, 0, count_width).empty());
}

// ---- The band under the scope, on a real schedule in memories.db.

ScopeLine band_line(std::int64_t low, std::int64_t high) {
    // A flat trace of 40 in every point. The false is the in-range flag that the last test sets to
    // true.
    ScopeLine line{low, high, ScopeMode::Centre, false, {}};
    line.points.fill(40);
    return line;
}

class BandUnderTheScope : public ::testing::Test {
  protected:
    // The entry at 6 020 kHz has a start time but no end, so it can never be on the air.
    BandUnderTheScope() {
        (void)init_and_load_memories();
        // Around 6 MHz: on the air at 19:00 or not, two on one frequency, one whose time never reads.
        const std::string body = "5920;1800-2000;;EQA;HCJB Voice of Andes;D;CEu\n"
                                 "5950;0000-2400;;USA;WRMI Radio Miami Int.;E;NAm\n"
                                 "5950;1900-1930;;TWN;Radio Taiwan Int.;D;Eu\n"
                                 "6005;0600-0700;;SVK;Radio Slovakia Int.;F;Eu\n"
                                 "6010;2300-0100;;MEX;La Voz de tu Conciencia;S;CAm\n"
                                 "6020;1900;;HOL;Radio Delta;NL;Eu\n"
                                 "6070;0000-2400;;CAN;CFRX Toronto;E;NAm\n"
                                 "9650;1800-2000;;CHN;China Radio Int.;E;Eu\n";
        EXPECT_EQ(import_schedule_text(body), "Succès ! 8 stations enregistrées.");
        // Channel 292 falls in the 5 900–6 100 kHz span used below. Loin at 9 MHz falls outside
        // it.
        state.memory_list = {{1, "📻", "Channel 292", 6'070'000, OperatingMode::Am, false, 1, 0},
                             {2, "📻", "Loin", 9'000'000, OperatingMode::Am, false, 1, 0}};
    }
    // follow_band places marks by the newest line pushed into the scope history.
    void take(const ScopeLine &line) { state.scope.history.push(line); }
    std::vector<std::string> marked() const {
        std::vector<std::string> names;
        for (const BandMark &mark : state.band.marks)
            names.push_back(mark.memory ? mark_memory(state, mark)->name : mark_entry(state, mark)->station);
        return names;
    }

    TempWorkDir dir;
    AppState state;
};

TEST_F(BandUnderTheScope, MarksTheEntriesOnTheAirByTheProbableStationsRuleAndTheMemoriesInTheSpan) {
    take(band_line(5'900'000, 6'100'000));
    follow_band(state, UtcTime{19, 10});
    // At 19:10 the marks are made as follows. Slovakia (06–07), La Voz (23–01), Radio Delta (no
    // end) and China (9 650 kHz) are left out. The memory follows the entry at its own frequency.
    EXPECT_THAT(marked(), ElementsAre("HCJB Voice of Andes", "WRMI Radio Miami Int.", "Radio Taiwan Int.",
                                      "CFRX Toronto", "Channel 292"));
    // The same rule as the probable-stations panel, entry by entry: one function decides.
    for (std::size_t i = 0; i < state.band.schedule.entries.size(); ++i) {
        const EibiEntry &entry = state.band.schedule.entries[i];
        const bool marked_here = std::any_of(state.band.marks.begin(), state.band.marks.end(),
                                             [&](const BandMark &m) { return !m.memory && m.index == i; });
        const bool in_span = entry.frequency >= 5'900'000 && entry.frequency <= 6'100'000;
        // is_on_air is the one rule both this band and the probable-stations panel rely on, so
        // their results must agree.
        EXPECT_EQ(marked_here, in_span && is_on_air(entry.time, 19, 10)) << entry.station;
    }
    // Past midnight the list follows the clock.
    follow_band(state, UtcTime{0, 30});
    // At 00:30, La Voz's 2300-0100 slot wraps past midnight and is on. HCJB and Taiwan are off.
    EXPECT_THAT(marked(),
                ElementsAre("WRMI Radio Miami Int.", "La Voz de tu Conciencia", "CFRX Toronto", "Channel 292"));
}

TEST_F(BandUnderTheScope, ReadsTheScheduleOnlyWhenTheSpanLeavesWhatWasReadOrTheScheduleChanges) {
    const auto reads = [&] { return state.band.schedule.reads; };
    // Suppose 50 kHz is read beyond each edge, so 5 900 to 6 100 kHz is held. Tuning 20 kHz up (5
    // 970–6 070) or 40 kHz down (5 910–6 010) stays inside; 6 200–6 300 does not.
    take(band_line(5'950'000, 6'050'000)); // ±50 kHz: 6 000 to 6 100 kHz read on each side as well
    follow_band(state, UtcTime{19, 10});
    EXPECT_EQ(reads(), 1u);
    struct Step {
        const char *name;
        std::int64_t low;
        std::int64_t high;
        UtcTime now;
        // The expected running total of reads after the step, not the reads made in that step.
        std::uint64_t reads;
    };
    // Only leaving the range already read, or widening past it, costs a read. A new minute alone
    // does not.
    const Step steps[] = {
        {"another frame", 5'950'000, 6'050'000, {19, 10}, 1},
        {"tuned 20 kHz up", 5'970'000, 6'070'000, {19, 10}, 1},
        {"tuned 40 kHz down", 5'910'000, 6'010'000, {19, 10}, 1},
        {"a narrower span", 5'990'000, 6'010'000, {19, 10}, 1},
        {"the minute turns, nothing changed", 5'990'000, 6'010'000, {19, 11}, 1},
        {"tuned past what was read", 6'200'000, 6'300'000, {19, 11}, 2},
        {"a wider span", 5'700'000, 6'700'000, {19, 11}, 3},
    };
    for (const Step &s : steps) {
        take(band_line(s.low, s.high));
        follow_band(state, s.now);
        EXPECT_EQ(reads(), s.reads) << s.name;
    }
    // Another connection replaces the schedule: seen when the minute turns.
    EXPECT_EQ(import_schedule_text("6100;0000-2400;;D;Neue Station;D;Eu\n"), "Succès ! 1 stations enregistrées.");
    // The import elsewhere is not noticed within the same minute. The next minute re-reads.
    follow_band(state, UtcTime{19, 11});
    EXPECT_EQ(reads(), 3u);
    follow_band(state, UtcTime{19, 12});
    EXPECT_EQ(reads(), 4u);
    // The old entries are gone with the replaced schedule. The marks are ordered by frequency: the
    // memory at 6 070 kHz, then the new entry at 6 100 kHz.
    EXPECT_THAT(marked(), ElementsAre("Channel 292", "Neue Station"));
    // An import of the panel's own says so at once.
    mark_schedule_changed(state);
    // After mark_schedule_changed the schedule is re-read even though the minute has not turned.
    follow_band(state, UtcTime{19, 12});
    EXPECT_EQ(reads(), 5u);
}

TEST_F(BandUnderTheScope, ListsWhoIsNearAFrequencyOnTheAirOrNot) {
    take(band_line(5'900'000, 6'100'000));
    follow_band(state, UtcTime{19, 10});
    // At 5 951 kHz both 5 950 kHz entries are within reach. The one at 5 920 kHz is 31 kHz off.
    const auto near = band_candidates(state, 5'951'000.0);
    ASSERT_EQ(near.size(), 2u);
    EXPECT_EQ(mark_entry(state, near[0].mark)->station, "WRMI Radio Miami Int.");
    EXPECT_EQ(mark_entry(state, near[1].mark)->station, "Radio Taiwan Int.");
    EXPECT_TRUE(near[0].on_air && near[1].on_air);
    // Slovakia is not among the marks at 19:10, yet it is a candidate. Candidates come from the
    // schedule read, whether on the air or not.
    const auto off_air = band_candidates(state, 6'007'000.0);
    ASSERT_EQ(off_air.size(), 1u) << "within 2.5 kHz: 6 005 kHz, not 6 010 kHz";
    EXPECT_FALSE(off_air[0].on_air);
    // The entry and the memory share 6 070 kHz, which is 1 kHz from 6 069 kHz.
    const auto memory = band_candidates(state, 6'069'000.0);
    ASSERT_EQ(memory.size(), 2u);
    EXPECT_FALSE(memory[0].mark.memory) << "the schedule's entry first, then the memory on its frequency";
    EXPECT_TRUE(memory[1].mark.memory);
    // The nearest frequency, 6 020 kHz, is 20 kHz away.
    EXPECT_TRUE(band_candidates(state, 6'040'000.0).empty());
    // On the air first, then the nearest: at 5 948.5 kHz, 5 949 then 5 950 kHz, and 5 947 kHz, off the air, last
    // however near.
    EXPECT_EQ(import_schedule_text("5947;0000-0100;;;Voisine;E;Eu\n5950;0000-2400;;;Loin;E;Eu\n"
                                   "5949;1900-2000;;;Proche;E;Eu\n"),
              "Succès ! 3 stations enregistrées.");
    mark_schedule_changed(state);
    follow_band(state, UtcTime{19, 10});
    std::vector<std::string> order;
    // Proche is 0.5 kHz off and Loin 1.5 kHz, both on the air. Voisine is 1.5 kHz off too, but is
    // off the air at 19:10 and comes last.
    for (const auto &c : band_candidates(state, 5'948'500.0))
        order.push_back(mark_entry(state, c.mark)->station);
    EXPECT_THAT(order, ElementsAre("Proche", "Loin", "Voisine"));
}

TEST_F(BandUnderTheScope, AMarkTunesItsEntryInAmOrRecallsItsMemoryWhole) {
    RecordingRadio radio{state};
    // The filter and data mode set here, and the memory's own mode and filter, differ so that the
    // two ways of tuning can be told apart.
    state.filter = 2;
    state.is_data_mode = true;
    state.memory_list[0].mode = OperatingMode::Usb;
    state.memory_list[0].filter = 3;
    take(band_line(5'900'000, 6'100'000));
    follow_band(state, UtcTime{19, 10});
    // This drains the frames sent so far, so the check below sees only what tune_to_mark sends.
    radio.frames();
    // At 19:10 the third mark is Radio Taiwan Int., following the order checked in the first test.
    const BandMark taiwan = state.band.marks[2];
    tune_to_mark(state, taiwan);
    EXPECT_EQ(state.frequency, 5'950'000u);
    EXPECT_EQ(state.mode, OperatingMode::Am);
    EXPECT_EQ(state.filter, 2);
    EXPECT_TRUE(state.is_data_mode);
    // Exactly these three frames and no others.
    EXPECT_THAT(radio.frames(), ElementsAre(frame("05 00 00 95 05 00"), frame("06 02 02"), frame("1A 06 01 02")));
    // The last mark is the memory Channel 292. Its mode and filter replace the current ones, and
    // data mode is turned off.
    tune_to_mark(state, state.band.marks.back());
    EXPECT_EQ(state.frequency, 6'070'000u);
    EXPECT_EQ(state.mode, OperatingMode::Usb);
    EXPECT_EQ(state.filter, 3);
    EXPECT_FALSE(state.is_data_mode);
}

TEST_F(BandUnderTheScope, NothingIsMarkedWithoutASweepToPlaceItBy) {
    // There is no line in the scope history yet, so nothing is marked and the schedule is not
    // read.
    follow_band(state, UtcTime{19, 10});
    EXPECT_TRUE(state.band.marks.empty());
    EXPECT_EQ(state.band.schedule.reads, 0u);
    ScopeLine gone = band_line(5'900'000, 6'100'000);
    gone.out_of_range = true;
    take(gone);
    // A line flagged out of range gives nothing to place marks by, even though its edges are
    // valid.
    follow_band(state, UtcTime{19, 10});
    EXPECT_TRUE(state.band.marks.empty());
}

} // namespace
} // namespace korvane::testing
