// Storage costs on a realistic file: an eibi table of 100 000 rows spread over 0 - 30 MHz and the
// 23 seed memories, in a temporary working directory. Every operation opens and closes its own
// connection, as the program does; open_connection alone and a query on a kept connection show how
// the cost divides between the two.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_work_dir.hpp"
#include "database/database.hpp"
#include "database/memory_store.hpp"
#include "database/schedule_store.hpp"

namespace {

using namespace korvane;

constexpr std::size_t schedule_rows = 100'000;
constexpr std::uint64_t top_hz = 30'000'000;

// Tuned frequencies visited in turn, so that no lookup repeats the previous one.
const std::vector<std::uint64_t> &tuned_frequencies() {
    static const std::vector<std::uint64_t> frequencies = [] {
        std::mt19937_64 random(7);
        std::uniform_int_distribution<std::uint64_t> hz(0, top_hz);
        std::vector<std::uint64_t> result(4096);
        for (auto &f : result)
            f = hz(random);
        return result;
    }();
    return frequencies;
}

bool fill_schedule() {
    static const char *const names[] = {"Radio France Internationale",
                                        "BBC World Service",
                                        "Voice of America",
                                        "Radio Romania International",
                                        "China Radio International",
                                        "Radio Exterior de Espana",
                                        "Deutsche Welle",
                                        "Radio Taiwan International",
                                        "NHK World Radio Japan",
                                        "Trans World Radio",
                                        "Adventist World Radio",
                                        "Radio Marti",
                                        "KBS World Radio",
                                        "Radio Free Asia",
                                        "Voice of Korea",
                                        "Channel 292",
                                        "Radio Slovakia International",
                                        "WRMI",
                                        "Shortwave Radiogram",
                                        "Radio Mi Amigo"};
    static const char *const languages[] = {"E", "F", "S", "A", "R", "M", "D", "P"};
    static const char *const targets[] = {"Eu", "Af", "NAm", "SAm", "ME", "As", "Oc", "WAf"};

    auto connection = open_connection();
    if (!connection || !execute(*connection, "BEGIN")) return false;
    auto insert = Statement::prepare(
        *connection, "INSERT INTO eibi (frequency, station, time, language, target) VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!insert) return false;
    std::mt19937_64 random(1);
    // Whole kHz as in the schedule file, several transmissions sharing a channel at different hours.
    std::uniform_int_distribution<std::uint64_t> khz(0, top_hz / 1000);
    std::uniform_int_distribution<int> hour(0, 23);
    for (std::size_t i = 0; i < schedule_rows; ++i) {
        const int start = hour(random);
        char time[16];
        std::snprintf(time, sizeof time, "%02d00-%02d00", start, (start + 2) % 24);
        insert->reset();
        const bool written =
            insert->bind_frequency(1, khz(random) * 1000) &&
            insert->bind_text(2, std::string(names[i % std::size(names)]) + " " + std::to_string(i % 97)) &&
            insert->bind_text(3, time) && insert->bind_text(4, languages[i % std::size(languages)]) &&
            insert->bind_text(5, targets[(i / 8) % std::size(targets)]) && insert->run();
        if (!written) return false;
    }
    return static_cast<bool>(execute(*connection, "COMMIT"));
}

// With state.range(0) = 1 another connection stays open, idle, for the whole run: then no
// operation's connection is the last one, and SQLite keeps the write-ahead log and shared-memory
// files instead of removing them at every close and creating them again at the next open.
std::optional<StorageResult<Connection>> idle_connection(const benchmark::State &state) {
    if (state.range(0) == 0) return std::nullopt;
    return open_connection();
}

void BM_open_connection(benchmark::State &state) {
    const auto idle = idle_connection(state);
    for (auto _ : state) {
        auto connection = open_connection();
        benchmark::DoNotOptimize(connection);
    }
}

void BM_schedule_near(benchmark::State &state) {
    const auto &frequencies = tuned_frequencies();
    std::size_t i = 0, rows = 0;
    for (auto _ : state) {
        auto entries = schedule_near(frequencies[i++ % frequencies.size()]);
        rows += entries.size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["rows"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
}

// The statement of schedule_near alone, on a connection kept open: what the open costs by difference.
void BM_schedule_near_kept_connection(benchmark::State &state) {
    auto connection = open_connection();
    if (!connection) {
        state.SkipWithError(connection.error().message.c_str());
        return;
    }
    const auto &frequencies = tuned_frequencies();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto hz = frequencies[i++ % frequencies.size()];
        auto query =
            Statement::prepare(*connection, "SELECT frequency, station, time, language, target FROM eibi "
                                            "WHERE frequency >= ?1 AND frequency <= ?2 ORDER BY frequency ASC");
        if (!query || !query->bind_frequency(1, hz > 2000 ? hz - 2000 : 0) || !query->bind_frequency(2, hz + 2000)) {
            state.SkipWithError("query");
            return;
        }
        std::vector<EibiEntry> entries;
        for (auto row = query->step(); row && *row; row = query->step()) {
            entries.push_back(EibiEntry{query->column_uint64(0).value_or(0), query->column_text(1).value_or(""),
                                        query->column_text(2).value_or(""), query->column_text(3).value_or(""),
                                        query->column_text(4).value_or("")});
        }
        benchmark::DoNotOptimize(entries);
    }
}

void BM_search_schedule_blank(benchmark::State &state) {
    const auto &frequencies = tuned_frequencies();
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(search_schedule("", frequencies[i++ % frequencies.size()]));
}

void BM_search_schedule_number(benchmark::State &state) {
    const auto &frequencies = tuned_frequencies();
    std::vector<std::string> texts;
    for (auto hz : frequencies)
        texts.push_back(std::to_string(hz / 1000));
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(search_schedule(texts[i++ % texts.size()], 0));
}

// A name found all over the band: 50 matches come early.
void BM_search_schedule_name_common(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(search_schedule("radio", 7'000'000));
}

// A name found nowhere: every row is examined.
void BM_search_schedule_name_absent(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(search_schedule("zzqx", 7'000'000));
}

// What one frequency change costs: both station lists refreshed, search text blank.
void BM_frequency_change_pair(benchmark::State &state) {
    const auto idle = idle_connection(state);
    const auto &frequencies = tuned_frequencies();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto hz = frequencies[i++ % frequencies.size()];
        benchmark::DoNotOptimize(search_schedule("", hz));
        benchmark::DoNotOptimize(schedule_near(hz));
    }
}

// The same pair on the UI thread's kept connection, as refresh_station_lists runs it on every step.
void BM_frequency_change_kept_reader(benchmark::State &state) {
    ScheduleReader reader;
    const auto &frequencies = tuned_frequencies();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto hz = frequencies[i++ % frequencies.size()];
        benchmark::DoNotOptimize(reader.search("", hz));
        benchmark::DoNotOptimize(reader.near(hz));
    }
}

// Tuning with a name in the search box that is found nowhere: the name search is not run again.
void BM_frequency_change_kept_reader_absent_name(benchmark::State &state) {
    ScheduleReader reader;
    const auto &frequencies = tuned_frequencies();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto hz = frequencies[i++ % frequencies.size()];
        benchmark::DoNotOptimize(reader.search("zzqx", hz));
        benchmark::DoNotOptimize(reader.near(hz));
    }
}

// A new name each time on the kept connection, so every search runs: found nowhere, and found often.
void BM_reader_name_search(benchmark::State &state) {
    ScheduleReader reader;
    const char *const stem = state.range(0) == 0 ? "zzqx" : "radio";
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.search(std::string(stem) + std::string(i++ % 2, '%'), 7'000'000));
}

void BM_init_and_load_memories(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(init_and_load_memories());
}

#define STORAGE_BENCHMARK(name)                                                                                        \
    BENCHMARK(name)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true)

STORAGE_BENCHMARK(BM_open_connection)->ArgName("idle_connection")->Arg(0)->Arg(1);
STORAGE_BENCHMARK(BM_schedule_near);
STORAGE_BENCHMARK(BM_schedule_near_kept_connection);
STORAGE_BENCHMARK(BM_search_schedule_blank);
STORAGE_BENCHMARK(BM_search_schedule_number);
STORAGE_BENCHMARK(BM_search_schedule_name_common);
STORAGE_BENCHMARK(BM_search_schedule_name_absent);
STORAGE_BENCHMARK(BM_frequency_change_pair)->ArgName("idle_connection")->Arg(0)->Arg(1);
STORAGE_BENCHMARK(BM_frequency_change_kept_reader);
STORAGE_BENCHMARK(BM_frequency_change_kept_reader_absent_name);
STORAGE_BENCHMARK(BM_reader_name_search)->ArgName("common")->Arg(0)->Arg(1);
STORAGE_BENCHMARK(BM_init_and_load_memories);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    int status = 0;
    {
        const korvane::tools::BenchWorkDir dir("bench");
        if (!dir.ok()) {
            std::cerr << "bench_storage: cannot create a temporary directory\n";
            return 1;
        }
        if (init_and_load_memories().size() != 23 || !fill_schedule()) {
            std::cerr << "bench_storage: cannot prepare memories.db\n";
            status = 1;
        } else {
            benchmark::RunSpecifiedBenchmarks();
        }
    }
    benchmark::Shutdown();
    return status;
}
