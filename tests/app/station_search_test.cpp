/*
 * Tests the station helpers. is_on_air matches an HHMM-HHMM UTC span against an hour and minute,
 * including both ends and wrapping past midnight. encode_query percent-encodes the text byte by
 * byte for a search URL. nearby_memories keeps the memories close to a tuned frequency. open_url
 * starts an opener program on a URL and returns its process id, which the caller waits on through
 * sys/wait.h.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/wait.h>

#include "stations/station_search.hpp"

namespace korvane {
namespace {

// Text without exactly one dash is never on air. A half that is not wholly a number reads as 0, so
// 13a0-1400 runs from 00:00 to 14:00.
TEST(StationSearch, OnAirFollowsTheUtcSpan) {
    const struct {
        const char *time;
        int hour;
        int minute;
        bool on_air;
    } cases[] = {
        {"1300-1400", 13, 30, true},
        {"1300-1400", 14, 0, true},
        {"1300-1400", 14, 1, false},
        {"1300-1400", 12, 59, false},
        {"2300-0100", 23, 30, true},
        {"2300-0100", 0, 30, true},
        {"2300-0100", 12, 0, false},
        {"0000-2400", 0, 0, true},
        {"0000-2400", 23, 59, true},
        {"1300", 13, 0, false},
        {"1300-1400-1500", 13, 30, false},
        {"", 0, 0, false},
        {"13a0-1400", 0, 0, true},
        {"13a0-1400", 14, 0, true},
        {"13a0-1400", 14, 1, false},
        {"+1300-+1400", 13, 0, true},
        {"1300 -1400", 13, 0, true}, // "1300 " reads as 0: 0000-1400
        {"-", 0, 0, true},
        {"99999999999-1400", 0, 0, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(is_on_air(c.time, c.hour, c.minute), c.on_air) << c.time << " at " << c.hour << ":" << c.minute;
}

TEST(StationSearch, QueriesAreEncodedByteByByte) {
    const struct {
        const char *text;
        const char *encoded;
    } cases[] = {
        {"Radio Test 9390 kHz", "Radio+Test+9390+kHz"},
        {"R&B", "R%26B"},
        {"é", "%C3%A9"},
        {"a-b.c_d~e", "a-b.c_d~e"},
        {"\"; rm -rf ~ #", "%22%3B+rm+-rf+~+%23"},
        {"100%/?=+", "100%25%2F%3F%3D%2B"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(encode_query(c.text), c.encoded) << c.text;
    // 9,790,999 is cut down, not rounded, to 9790 in the query.
    EXPECT_EQ(station_search_url("RFI", 9'790'999), "https://www.google.com/search?q=RFI+9790+kHz");
}

// The window includes both ends: at 7,100,000, near and below are each exactly 2,000 away. At
// 7,099,999, near is 2,001 away and drops out. Results keep the input order.
TEST(StationSearch, NearbyMemoriesAreWithinTwoKilohertz) {
    const std::vector<MemoryRecord> memories{{1, "A", "near", 7'102'000, OperatingMode::Am, false, 1, 0},
                                             {2, "A", "far", 7'105'000, OperatingMode::Am, false, 1, 0},
                                             {3, "B", "below", 7'098'000, OperatingMode::Am, false, 1, 0}};
    const struct {
        std::uint64_t tuned;
        std::vector<std::string> names;
    } cases[] = {{7'100'000, {"near", "below"}}, {7'099'999, {"below"}}, {7'104'000, {"near", "far"}}, {0, {}}};
    for (const auto &c : cases) {
        std::vector<std::string> names;
        for (const auto &m : nearby_memories(memories, c.tuned))
            names.push_back(m.name);
        EXPECT_EQ(names, c.names) << c.tuned;
    }
}

TEST(StationSearch, TheOpenerIsStartedWithoutAShell) {
    // No such program: reported, nothing run in its place.
    EXPECT_FALSE(open_url("korvane-no-such-opener", "https://www.google.com/search?q=x"));
    // `true` takes any arguments and succeeds; a shell would have run the second command.
    const auto pid = open_url("true", "x; exit 3");
    ASSERT_TRUE(pid);
    int status = 0;
    // The returned pid is a child of this process, so waitpid reaps it. Exit status 0 shows the
    // semicolon text reached true as one argument.
    ASSERT_EQ(waitpid(*pid, &status, 0), *pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace korvane
