// The band under the scope on a schedule of 100 000 rows spread over 0 - 30 MHz (about 3 rows a kHz, each on
// the air two hours a day), in a temporary working directory:
//   - a span read from memories.db (±250 kHz and half a span on each side), as when the span leaves what was
//     read before;
//   - one sweep of a frame cycle when nothing needs reading: the marks of the span and the heard rule at each;
//   - tuning by 1 kHz a sweep, where the database is read once every half span;
//   - the minute turning: the on-air flags again, and the database's change counter;
//   - placing the labels of a span's marks.
// The counter "reads" is the database reads per iteration.

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "app/app_state.hpp"
#include "bench_work_dir.hpp"
#include "database/database.hpp"
#include "database/schedule_import.hpp"
#include "stations/band_labels.hpp"

namespace {

using namespace korvane;

constexpr std::size_t kRows = 100'000;
constexpr std::int64_t kHalfSpan = 250'000;

std::string synthetic_schedule() {
    std::mt19937_64 random(27);
    std::uniform_int_distribution<std::uint64_t> khz(100, 30'000);
    std::uniform_int_distribution<int> hour(0, 23);
    std::string body;
    body.reserve(kRows * 48);
    char line[96];
    for (std::size_t i = 0; i < kRows; ++i) {
        const int start = hour(random);
        std::snprintf(line, sizeof line, "%llu;%02d00-%02d00;;;Station %zu;E;Eu\n",
                      static_cast<unsigned long long>(khz(random)), start, (start + 2) % 24, i % 997);
        body += line;
    }
    return body;
}

// A sweep of the band around a centre, with a carrier every 20 kHz.
ScopeLine sweep(std::int64_t centre) {
    ScopeLine line{centre - kHalfSpan, centre + kHalfSpan, ScopeMode::Centre, false, {}};
    for (std::size_t i = 0; i < scope_points; ++i)
        line.points[i] = static_cast<std::uint8_t>(i % 19 == 0 ? 100 : 30 + i % 5);
    return line;
}

void reads_counter(benchmark::State &state, const AppState &app, std::uint64_t before) {
    state.counters["reads"] =
        benchmark::Counter(static_cast<double>(app.band.schedule.reads - before), benchmark::Counter::kAvgIterations);
    state.counters["marks"] = static_cast<double>(app.band.marks.size());
}

// The span left what was read: a new place in the band at every iteration.
void BM_read_new_span(benchmark::State &state) {
    AppState app;
    std::mt19937_64 random(3);
    std::uniform_int_distribution<std::int64_t> centre(1'000'000, 29'000'000);
    const auto before = app.band.schedule.reads;
    for (auto _ : state) {
        app.scope.history.push(sweep(centre(random)));
        follow_band(app, UtcTime{19, 0});
    }
    state.counters["rows"] = static_cast<double>(app.band.schedule.entries.size());
    reads_counter(state, app, before);
}

// A sweep comes in, the span and the minute as before: the frame cycle's whole share of the band.
void BM_sweep_nothing_to_read(benchmark::State &state) {
    AppState app;
    app.scope.history.push(sweep(9'650'000));
    follow_band(app, UtcTime{19, 0});
    const auto before = app.band.schedule.reads;
    for (auto _ : state) {
        app.scope.history.push(sweep(9'650'000));
        follow_band(app, UtcTime{19, 0});
    }
    reads_counter(state, app, before);
}

// The knob turning in centre mode: the span moves 1 kHz every sweep.
void BM_sweep_tuning_1khz(benchmark::State &state) {
    AppState app;
    std::int64_t centre = 2'000'000;
    const auto before = app.band.schedule.reads;
    for (auto _ : state) {
        centre = centre > 28'000'000 ? 2'000'000 : centre + 1'000;
        app.scope.history.push(sweep(centre));
        follow_band(app, UtcTime{19, 0});
    }
    reads_counter(state, app, before);
}

// The minute turns at every iteration: on-air flags for the entries read, and one look at the change counter.
void BM_minute_turns(benchmark::State &state) {
    AppState app;
    app.scope.history.push(sweep(9'650'000));
    follow_band(app, UtcTime{19, 0});
    const auto before = app.band.schedule.reads;
    int minute = 0;
    for (auto _ : state) {
        minute = (minute + 1) % 60;
        follow_band(app, UtcTime{19, minute});
    }
    reads_counter(state, app, before);
}

// The labels of a span's marks, 90 points wide each, across 1 120 points in three rows.
void BM_place_labels(benchmark::State &state) {
    AppState app;
    app.scope.history.push(sweep(9'650'000));
    follow_band(app, UtcTime{19, 0});
    std::vector<LabelGroup> groups;
    const ScopeEdges edges{9'650'000 - kHalfSpan, 9'650'000 + kHalfSpan};
    for (const BandMark &mark : app.band.marks) {
        const double x = scope_x_of(edges, static_cast<double>(mark.hz), 1120.0);
        if (!groups.empty() && groups.back().x == x)
            ++groups.back().marks;
        else
            groups.push_back({x, 90.0f, 1});
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(place_labels(groups, 1120.0f, 3, [](std::size_t) { return 60.0f; }));
    state.counters["groups"] = static_cast<double>(groups.size());
}

#define LABELS_BENCHMARK(name)                                                                                         \
    BENCHMARK(name)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true)

LABELS_BENCHMARK(BM_read_new_span);
LABELS_BENCHMARK(BM_sweep_nothing_to_read);
LABELS_BENCHMARK(BM_sweep_tuning_1khz);
LABELS_BENCHMARK(BM_minute_turns);
LABELS_BENCHMARK(BM_place_labels);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    int status = 0;
    {
        const korvane::tools::BenchWorkDir dir("bench-labels");
        if (!dir.ok()) {
            std::cerr << "bench_labels: cannot create a temporary directory\n";
            return 1;
        }
        (void)init_and_load_memories();
        const std::string imported = import_schedule_text(synthetic_schedule());
        if (imported != "Succès ! " + std::to_string(kRows) + " stations enregistrées.") {
            std::cerr << "bench_labels: " << imported << "\n";
            status = 1;
        } else {
            benchmark::RunSpecifiedBenchmarks();
        }
    }
    benchmark::Shutdown();
    return status;
}
