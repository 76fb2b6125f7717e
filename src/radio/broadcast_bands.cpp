#include "radio/broadcast_bands.hpp"

#include "radio/radio_control.hpp"
#include "radio/scope_control.hpp"
#include "radio/tuning.hpp"

namespace korvane {

namespace {

// Puts a mode and a span on the radio as the scope's settings, without making them the user's.
void put_on_scope(AppState &state, ScopeMode mode, std::uint32_t half_span_hz) {
    ScopeSettings &s = state.scope.settings;
    mark_local_change(state);
    const bool mode_changed = s.mode != mode;
    s.mode = mode;
    s.half_span_hz = half_span_hz;
    if (mode_changed) send_command(state, cmd::SetScopeMode{mode});
    // The span applies in centre mode only; the radio refuses it in fixed mode.
    if (is_centre_mode(mode)) send_command(state, cmd::SetScopeSpan{half_span_hz});
}

} // namespace

std::uint32_t band_half_span(const BroadcastBand &band) {
    const std::uint64_t half = (band.to_hz - band.from_hz + 1) / 2;
    for (const std::uint32_t span : scope_half_spans)
        if (span >= half) return span;
    return scope_half_spans.back();
}

void show_broadcast_band(AppState &state, const BroadcastBand &band) {
    ScopeState &scope = state.scope;
    // A band shown already holds the user's own values; they stay.
    const BroadcastBandView kept =
        scope.band_view.value_or(BroadcastBandView{0, 0, scope.settings.mode, scope.settings.half_span_hz});
    set_frequency_and_mode(state, band.centre_hz(), OperatingMode::Am);
    put_on_scope(state, ScopeMode::Centre, band_half_span(band));
    scope.band_view = BroadcastBandView{band.from_hz, band.to_hz, kept.user_mode, kept.user_half_span_hz};
}

std::optional<BroadcastBand> shown_broadcast_band(const AppState &state) {
    const auto &view = state.scope.band_view;
    if (!view) return std::nullopt;
    for (const BroadcastBand &band : broadcast_bands)
        if (band.from_hz == view->from_hz && band.to_hz == view->to_hz) return band;
    return std::nullopt;
}

void follow_broadcast_band(AppState &state) {
    const auto &view = state.scope.band_view;
    if (!view || (state.frequency >= view->from_hz && state.frequency <= view->to_hz)) return;
    const BroadcastBandView left = *view;
    state.scope.band_view.reset();
    put_on_scope(state, left.user_mode, left.user_half_span_hz);
}

} // namespace korvane
