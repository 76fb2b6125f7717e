// bench_import: prints the median time of a schedule import (the real sample file, then 100 000
// synthetic lines) and how many frames per second the UI thread draws, with a headless ImGui context
// and a 10 Hz tuning step on every frame, with and without an import running on another thread.
// Runs in a temporary working directory.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.hpp"
#include "database/database.hpp"
#include "database/schedule_import.hpp"
#include "gui/view/fonts.hpp"
#include "gui/view/frame_cycle.hpp"
#include "imgui.h"
#include "radio/station_lists.hpp"
#include "radio/tuning.hpp"

namespace {

using namespace korvane;
using Seconds = std::chrono::duration<double>;

std::string synthetic_schedule(std::size_t lines) {
    std::string text =
        "kHz:75;Time(UTC):93;Days:59;ITU:49;Station:201;Lng:49;Target:62;Remarks:135;P:35;Start:60;Stop:60;\r\n";
    for (std::size_t i = 0; i < lines; ++i) {
        // The multiplier 7919 taken modulo 29000 scatters the frequencies over 1000 to 28999 kHz;
        // for example, i = 1 gives 1000 + 7919 = 8919, printed as "8919.5".
        const std::size_t khz = 1000 + (i * 7919) % 29000;
        // Each row runs two hours from its hour; the stop wraps at midnight, so i = 23 gives
        // "2300-0100".
        const std::size_t hour = i % 24;
        char line[160];
        std::snprintf(line, sizeof line, "%zu.5;%02zu00-%02zu00;;F;Radio Synthétique %zu;F;Eu;;1;;\r\n", khz, hour,
                      (hour + 2) % 24, i % 977);
        text += line;
    }
    return text;
}

// Times `runs` imports and returns the middle of the sorted times (index 2 of 5, index 1 of 3);
// `status` keeps the last run's result.
double median_seconds(int runs, const std::string &text, std::string &status) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        status = import_schedule_text(text);
        times.push_back(Seconds(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Frames drawn per second while `busy` holds, tuning one step per frame.
double frames_per_second(AppState &state, const std::atomic<bool> &busy, double at_most_seconds) {
    const auto start = std::chrono::steady_clock::now();
    long frames = 0;
    double elapsed = 0;
    while (busy.load() && elapsed < at_most_seconds) {
        ImGui::NewFrame();
        // The step is +1 for 100 frames and then -1 for the next 100, so the frequency swings back
        // and forth instead of drifting across the band.
        tune_steps(state, (frames % 200) < 100 ? 1 : -1);
        run_frame(state);
        ImGui::Render();
        ++frames;
        elapsed = Seconds(std::chrono::steady_clock::now() - start).count();
    }
    return static_cast<double>(frames) / elapsed;
}

} // namespace

int main() {
    std::ifstream in(std::string(KORVANE_SOURCE_DIR) + "/tests/fixtures/sked-b25.csv", std::ios::binary);
    const std::string sample = decode_schedule_body(std::string(std::istreambuf_iterator<char>(in), {}));
    const std::string synthetic = synthetic_schedule(100'000);

    const auto previous = std::filesystem::current_path();
    // mkdtemp rewrites the XXXXXX in place, so `pattern` afterwards names the directory that was
    // actually created and later removed.
    std::string pattern = (std::filesystem::temp_directory_path() / "korvane-bench-import-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    // Everything from here on runs in the temporary directory, and the previous working directory
    // is restored at the end.
    std::filesystem::current_path(pattern);

    AppState state;
    state.memory_list = init_and_load_memories();
    std::string status;
    const double sample_s = median_seconds(5, sample, status);
    std::printf("import of the sample file (%zu bytes): median %.3f s over 5 runs -> %s\n", sample.size(), sample_s,
                status.c_str());
    const double synthetic_s = median_seconds(3, synthetic, status);
    std::printf("import of 100 000 synthetic lines (%zu bytes): median %.3f s over 3 runs -> %s\n", synthetic.size(),
                synthetic_s, status.c_str());

    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1200, 800);
    io.DeltaTime = 1.0f / 60.0f;
    load_fonts(io);
    // Builds the font atlas up front; ImGui::NewFrame expects a built atlas, and with no renderer
    // backend nothing else builds it.
    unsigned char *pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    state.frequency = state.frequency_a = 9'650'000;
    refresh_station_lists(state);

    // Never cleared, so the idle measurement ends only at its 2 s limit.
    std::atomic<bool> always{true};
    const double idle_fps = frames_per_second(state, always, 2.0);
    std::atomic<bool> importing{true};
    // Three imports on another thread; the frame loop below ends when `importing` turns false, or
    // after 60 s at most.
    std::thread importer([&] {
        for (int i = 0; i < 3; ++i)
            (void)import_schedule_text(synthetic);
        importing = false;
    });
    const double import_fps = frames_per_second(state, importing, 60.0);
    importer.join();
    std::printf("frames per second, tuning every frame: %.0f without an import, %.0f during imports of 100 000 lines\n",
                idle_fps, import_fps);

    ImGui::DestroyContext();
    // The error_code overloads keep a failed restore or removal from throwing at exit.
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
    std::filesystem::remove_all(pattern, ignored);
    return 0;
}
