// One frame of the panel in a headless ImGui context, for a few states a user meets.

#include <benchmark/benchmark.h>

#include "app/app_state.hpp"
#include "gui/view/fonts.hpp"
#include "gui/view/frame_cycle.hpp"
#include "gui/view/frame_damage.hpp"
#include "imgui.h"

namespace {

class Headless {
  public:
    Headless() {
        context_ = ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1200, 800);
        io.DeltaTime = 1.0f / 60.0f;
        korvane::load_fonts(io);
        unsigned char *pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    }
    ~Headless() { ImGui::DestroyContext(context_); }
    Headless(const Headless &) = delete;
    Headless &operator=(const Headless &) = delete;

    void frame(korvane::AppState &state) {
        ImGui::NewFrame();
        korvane::run_frame(state);
        ImGui::Render();
    }

  private:
    ImGuiContext *context_;
};

void run(benchmark::State &bench, void (*setup)(korvane::AppState &)) {
    Headless ui;
    korvane::AppState state;
    setup(state);
    // The pointer rests on the VFO column: the case that redraws every 150 ms.
    ImGui::GetIO().MousePos = ImVec2(200, 300);
    for (int i = 0; i < 3; ++i)
        ui.frame(state);
    for (auto _ : bench)
        ui.frame(state);
}

void idle(benchmark::State &bench) {
    run(bench, [](korvane::AppState &) {});
}
void transmitting(benchmark::State &bench) {
    run(bench, [](korvane::AppState &s) {
        (void)s.transmitter.hold(korvane::operator_holder, korvane::Clock::now());
        s.po_meter = 100;
        s.swr_meter = 48;
    });
}
void levels_window(benchmark::State &bench) {
    run(bench, [](korvane::AppState &s) { s.show_levels = true; });
}

// What the window adds to a frame before it draws: finding what changed since the last frame.
void damage(benchmark::State &bench, void (*change)(korvane::AppState &)) {
    Headless ui;
    korvane::AppState state;
    state.connected = true;
    korvane::FrameDamage damage;
    for (int i = 0; i < 3; ++i) {
        ui.frame(state);
        damage.update(*ImGui::GetDrawData());
    }
    for (auto _ : bench) {
        bench.PauseTiming();
        change(state);
        ui.frame(state);
        bench.ResumeTiming();
        benchmark::DoNotOptimize(damage.update(*ImGui::GetDrawData()));
    }
}
void s_meter_damage(benchmark::State &bench) {
    damage(bench, [](korvane::AppState &s) { s.s_meter = static_cast<std::uint8_t>(s.s_meter + 37); });
}
// The space bar: the transmit block changes and three meters join the S-meter, pushing what follows down.
void transmit_damage(benchmark::State &bench) {
    damage(bench, [](korvane::AppState &s) {
        if (s.transmitter.commanded())
            (void)s.transmitter.release_all();
        else
            (void)s.transmitter.hold(korvane::operator_holder, korvane::Clock::now());
    });
}

} // namespace

BENCHMARK(s_meter_damage)->Unit(benchmark::kMicrosecond);
BENCHMARK(transmit_damage)->Unit(benchmark::kMicrosecond);
BENCHMARK(idle)->Unit(benchmark::kMicrosecond);
BENCHMARK(transmitting)->Unit(benchmark::kMicrosecond);
BENCHMARK(levels_window)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
