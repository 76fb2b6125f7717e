#include "radio/scope_control.hpp"

#include <algorithm>
#include <array>

#include "radio/radio_control.hpp"
#include "radio/reports.hpp"
#include "radio/tuning.hpp"

namespace korvane {

namespace {

ScopeSettings &settings_of(AppState &state) { return state.scope.settings; }

// The control rule for the radio's own scope settings.
template <class Change> void scope_control(AppState &state, Change change, RadioCommand command) {
    mark_local_change(state);
    change(settings_of(state));
    send_command(state, std::move(command));
}

// Levels are followed per line: the noise floor with a time constant of a second or two at the
// stream's usual rates, a new peak at once and a fading one over a few seconds.
constexpr float kNoiseFollow = 0.05f;
constexpr float kPeakFade = 0.02f;
// The floor sits 3 dB under the noise, so a quiet band still shows its noise, and the ceiling at
// least 10 dB above the floor.
constexpr int kFloorBelowNoise = 6;
constexpr int kMinimumRange = 20;

void follow_levels(ScopeAutoLevels &levels, const ScopeLine &line) {
    std::array<std::uint8_t, scope_points> sorted = line.points;
    const auto quarter = sorted.begin() + static_cast<std::ptrdiff_t>(scope_points / 4);
    std::nth_element(sorted.begin(), quarter, sorted.end());
    const auto noise = static_cast<float>(*quarter);
    const auto peak = static_cast<float>(*std::max_element(line.points.begin(), line.points.end()));
    if (!levels.seeded) {
        levels.noise = noise;
        levels.peak = peak;
        levels.seeded = true;
        return;
    }
    levels.noise += (noise - levels.noise) * kNoiseFollow;
    levels.peak = peak >= levels.peak ? peak : levels.peak + (peak - levels.peak) * kPeakFade;
}

// The radio's own choice, as the line's header tells it. A broadcast band shown whole ends when the radio
// shows something else: what the user chose on the radio is theirs.
void follow_radio(ScopeState &scope, const ScopeLine &line) {
    ScopeSettings &settings = scope.settings;
    const ScopeSettings before = settings;
    settings.mode = line.mode;
    if (is_centre_mode(line.mode)) {
        const auto half_span = (line.high_hz - line.low_hz) / 2;
        if (half_span > 0 && half_span <= scope_half_spans.back() &&
            is_scope_half_span(static_cast<std::uint32_t>(half_span)))
            settings.half_span_hz = static_cast<std::uint32_t>(half_span);
    }
    if (settings != before) scope.band_view.reset();
}

} // namespace

std::vector<RadioCommand> scope_start_commands(const ScopeSettings &s) {
    std::vector<RadioCommand> commands{cmd::SetScopeMode{s.mode}};
    if (is_centre_mode(s.mode)) commands.emplace_back(cmd::SetScopeSpan{s.half_span_hz});
    commands.emplace_back(cmd::SetScopeRef{s.ref_half_db});
    commands.emplace_back(cmd::SetScopeSpeed{s.speed});
    commands.emplace_back(cmd::SetScopeHold{s.hold});
    commands.emplace_back(cmd::SetScopeOn{true});
    commands.emplace_back(cmd::SetScopeOutput{true});
    return commands;
}

void set_scope_enabled(AppState &state, bool on) {
    mark_local_change(state);
    settings_of(state).enabled = on;
    if (!on) {
        send_command(state, cmd::SetScopeOutput{false});
        return;
    }
    state.scope.stream_refused = false; // asked again: the radio answers again
    for (auto &command : scope_start_commands(settings_of(state)))
        send_command(state, std::move(command));
}

void set_scope_half_span(AppState &state, std::uint32_t half_span_hz) {
    if (!is_scope_half_span(half_span_hz)) return;
    state.scope.band_view.reset(); // set by hand: the user's own from now on
    scope_control(
        state, [&](ScopeSettings &s) { s.half_span_hz = half_span_hz; }, cmd::SetScopeSpan{half_span_hz});
}

void set_scope_mode(AppState &state, ScopeMode mode) {
    state.scope.band_view.reset();
    scope_control(
        state, [&](ScopeSettings &s) { s.mode = mode; }, cmd::SetScopeMode{mode});
    if (is_centre_mode(mode)) send_command(state, cmd::SetScopeSpan{settings_of(state).half_span_hz});
}

void set_scope_ref(AppState &state, int half_db) {
    const auto level = static_cast<std::int8_t>(std::clamp(half_db, scope_ref_min, scope_ref_max));
    scope_control(
        state, [&](ScopeSettings &s) { s.ref_half_db = level; }, cmd::SetScopeRef{level});
}

void set_scope_speed(AppState &state, ScopeSpeed speed) {
    scope_control(
        state, [&](ScopeSettings &s) { s.speed = speed; }, cmd::SetScopeSpeed{speed});
}

void set_scope_hold(AppState &state, bool on) {
    scope_control(
        state, [&](ScopeSettings &s) { s.hold = on; }, cmd::SetScopeHold{on});
}

void set_scope_colour_map(AppState &state, ScopeColourMap map) { settings_of(state).colour_map = map; }

void set_scope_auto_levels(AppState &state, bool on) { settings_of(state).auto_levels = on; }

void set_scope_floor(AppState &state, std::uint8_t floor) {
    auto &s = settings_of(state);
    s.floor = std::min<std::uint8_t>(floor, scope_point_max - 1);
    if (s.ceiling <= s.floor) s.ceiling = static_cast<std::uint8_t>(s.floor + 1);
}

void set_scope_ceiling(AppState &state, std::uint8_t ceiling) {
    auto &s = settings_of(state);
    s.ceiling = std::clamp<std::uint8_t>(ceiling, 1, scope_point_max);
    if (s.floor >= s.ceiling) s.floor = static_cast<std::uint8_t>(s.ceiling - 1);
}

void set_scope_labels(AppState &state, bool on) { settings_of(state).labels = on; }

void set_waterfall_sweeps_per_row(AppState &state, unsigned sweeps) {
    if (is_waterfall_sweeps_per_row(sweeps)) settings_of(state).sweeps_per_row = static_cast<std::uint8_t>(sweeps);
}

bool take_scope_lines(AppState &state) {
    if (!state.scope_line_receiver) return false;
    const bool held_off = Clock::now() - state.last_local_change < report_hold_off;
    bool taken = false;
    while (auto line = state.scope_line_receiver->try_receive()) {
        taken = true;
        state.scope.history.push(*line);
        if (line->out_of_range) continue; // no waveform, and the header may not say what the radio shows
        follow_levels(state.scope.auto_levels, *line);
        if (!held_off) follow_radio(state.scope, *line);
    }
    return taken;
}

ScopeLevels scope_levels(const ScopeState &scope) {
    const auto &s = scope.settings;
    if (!s.auto_levels) return {s.floor, s.ceiling};
    const int floor =
        std::clamp(static_cast<int>(scope.auto_levels.noise) - kFloorBelowNoise, 0, scope_point_max - kMinimumRange);
    const int ceiling =
        std::clamp(static_cast<int>(scope.auto_levels.peak + 0.5f), floor + kMinimumRange, int{scope_point_max});
    return {static_cast<std::uint8_t>(floor), static_cast<std::uint8_t>(ceiling)};
}

bool tune_to_scope_x(AppState &state, ScopeEdges edges, double x, double width) {
    if (edges.high_hz <= edges.low_hz || width <= 0.0) return false;
    set_frequency(state, static_cast<std::int64_t>(scope_click_frequency(edges, x, width, state.vfo_step)));
    return true;
}

bool tune_to_scope_x(AppState &state, double x, double width) {
    const ScopeLine *latest = state.scope.history.latest();
    if (latest == nullptr) return false;
    return tune_to_scope_x(state, edges_of(*latest), x, width);
}

} // namespace korvane
