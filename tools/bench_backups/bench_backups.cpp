// Backups on realistic tables, in a temporary working directory: a schedule of 100 000 rows and 1 000
// memories. Each export writes a temporary file, flushes it to the disk and renames it; each import
// replaces the table in one transaction.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include <benchmark/benchmark.h>

#include "database/csv_files.hpp"
#include "database/csv_text.hpp"
#include "database/database.hpp"

namespace {

using namespace korvane;

constexpr std::size_t schedule_rows = 100'000;
constexpr std::size_t memory_rows = 1'000;

// Fills both tables inside one BEGIN/COMMIT, reusing two prepared statements; any failed prepare,
// bind or run returns false, and main then stops with exit code 1.
bool fill_tables() {
    auto connection = open_connection();
    if (!connection || !execute(*connection, "BEGIN")) return false;
    auto eibi = Statement::prepare(
        *connection, "INSERT INTO eibi (frequency, station, time, language, target) VALUES (?1, ?2, ?3, ?4, ?5)");
    auto memories = Statement::prepare(*connection, "INSERT INTO memories (category, name, frequency, mode, is_data, "
                                                    "filter, preamp) VALUES (?1, ?2, ?3, 'USB', 0, 1, 0)");
    if (!eibi || !memories) return false;
    for (std::size_t i = 0; i < schedule_rows; ++i) {
        // Reset before each row so the prepared statement can be bound and run again.
        eibi->reset();
        // Frequencies scatter over 0 to 29 999 000 in steps of 1000, e.g. i = 2 gives 15 838 000;
        // station names carry double quotes and a semicolon, so the rows are not plain tokens.
        const bool written = eibi->bind_frequency(1, (i * 7919) % 30'000 * 1000) &&
                             eibi->bind_text(2, "Radio \"Internationale\"; service " + std::to_string(i % 97)) &&
                             eibi->bind_text(3, "0600-0800") && eibi->bind_text(4, "F") && eibi->bind_text(5, "Af") &&
                             eibi->run();
        if (!written) return false;
    }
    for (std::size_t i = 0; i < memory_rows; ++i) {
        memories->reset();
        // Categories cycle through 12 values, names carry non-ASCII text, and frequencies climb
        // from 1 000 000 to 1 999 000 for i = 999.
        const bool written = memories->bind_text(1, "📻 Catégorie " + std::to_string(i % 12)) &&
                             memories->bind_text(2, "Mémoire n° " + std::to_string(i) + " ; écoute du soir") &&
                             memories->bind_frequency(3, 1'000'000 + i * 1000) && memories->run();
        if (!written) return false;
    }
    return static_cast<bool>(execute(*connection, "COMMIT"));
}

// Each timed iteration runs the whole export or import on the file; the first failure ends the
// benchmark with its message, and the file's size after the loop is reported as "bytes".
template <StorageResult<> (*operation)(const std::string &)> void run(benchmark::State &state, const char *path) {
    for (auto _ : state) {
        if (auto result = operation(path); !result) {
            state.SkipWithError(result.error().message.c_str());
            return;
        }
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}

void BM_export_schedule(benchmark::State &state) { run<export_schedule_csv>(state, "eibi_backup.csv"); }
void BM_import_schedule(benchmark::State &state) { run<import_schedule_csv>(state, "eibi_backup.csv"); }
void BM_export_memories(benchmark::State &state) { run<export_memories_csv>(state, "memories_backup.csv"); }
void BM_import_memories(benchmark::State &state) { run<import_memories_csv>(state, "memories_backup.csv"); }

// The reader alone, without the database: splitting and parsing the exported schedule text.
void BM_parse_schedule_text(benchmark::State &state) {
    // The file is read whole in 64 KiB chunks before timing, so only parsing is measured;
    // throughput is iterations times the text's size.
    std::string text;
    {
        std::FILE *file = std::fopen("eibi_backup.csv", "rb");
        if (file == nullptr) {
            state.SkipWithError("no schedule backup");
            return;
        }
        char buffer[65536];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, got);
        std::fclose(file);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(parse_schedule_csv(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

// Five repetitions in milliseconds, reporting only the aggregates across them, not each run.
#define BACKUP_BENCHMARK(name)                                                                                         \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)

// Registration order matters: each import, and the parse, read the file that the export before it
// wrote.
BACKUP_BENCHMARK(BM_export_schedule);
BACKUP_BENCHMARK(BM_import_schedule);
BACKUP_BENCHMARK(BM_parse_schedule_text);
BACKUP_BENCHMARK(BM_export_memories);
BACKUP_BENCHMARK(BM_import_memories);

} // namespace

int main(int argc, char **argv) {
    // A fresh directory each run, so the relative file names used by the benchmarks land there.
    const auto work = std::filesystem::temp_directory_path() / "korvane-bench-backups";
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    std::filesystem::current_path(work);
    // Runs before fill_tables, which inserts into the eibi and memories tables.
    init_and_load_memories();
    if (!fill_tables()) {
        std::cerr << "bench_backups: cannot fill the tables\n";
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Leaves the directory before removing it.
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(work);
    return 0;
}
