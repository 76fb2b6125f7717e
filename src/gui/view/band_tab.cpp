#include <algorithm>
#include <span>
#include <string>

#include "app/app_state.hpp"
#include "gui/view/fonts.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panel_button.hpp"
#include "gui/view/panels.hpp"
#include "imgui.h"
#include "radio/bands.hpp"
#include "radio/broadcast_bands.hpp"
#include "radio/tuning.hpp"

namespace korvane {

namespace {
constexpr float kButtonHeight = 22.0f;
constexpr ImU32 kActive = rgb(13, 71, 161);
constexpr ImU32 kBroadcast = rgb(160, 110, 10);

void heading(const char *text, ImU32 colour) {
    ScopedFont bold(FontFace::Bold, kDefaultFontSize);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

void gap(float height) { ImGui::Dummy(ImVec2(0, height)); }

// One row of band buttons; each sees the frequency as it is when drawn, so a click shows at once.
void band_row(AppState &state, std::span<const Band> bands, float width) {
    for (std::size_t i = 0; i < bands.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        const Band &band = bands[i];
        if (panel_button(band.label, band.contains(state.frequency), kActive, width, kButtonHeight))
            set_frequency_and_mode(state, band.tune_hz, band.mode);
    }
}
// The broadcast bands, each shown whole on the scope; lit while it is.
void broadcast_row(AppState &state, std::span<const BroadcastBand> bands, float width) {
    const auto shown = shown_broadcast_band(state);
    for (std::size_t i = 0; i < bands.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        const BroadcastBand &band = bands[i];
        const std::string label = std::string(band.label) + "##broadcast";
        if (panel_button(label.c_str(), shown && shown->label == band.label, kBroadcast, width, kButtonHeight))
            show_broadcast_band(state, band);
    }
}
} // namespace

BandWidths band_widths(float w) {
    return {std::max((w - 24.0f) / 5.0f - 1.0f, 10.0f), std::max((w - 12.0f) / 3.0f - 1.5f, 10.0f),
            std::max((w - 6.0f) / 2.0f - 1.5f, 10.0f)};
}

void draw_band_tab(AppState &state) {
    const BandWidths widths = band_widths(ImGui::GetContentRegionAvail().x);
    const std::span<const Band> bands(band_table);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 0));
    heading("Radioamateurs", rgb(100, 200, 255));
    gap(4);
    band_row(state, bands.subspan(0, 5), widths.five);
    gap(6);
    band_row(state, bands.subspan(5, 5), widths.five);
    gap(10);
    horizontal_separator(6);
    gap(6);
    heading("Cibi (11m) & Pirate", rgb(255, 200, 100));
    gap(4);
    band_row(state, bands.subspan(10, 3), widths.three);
    gap(6);
    band_row(state, bands.subspan(13, 2), widths.two);
    ImGui::PopStyleVar();
}

void draw_broadcast_bands(AppState &state) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 0));
    heading("Bandes de radiodiffusion au scope", rgb(255, 216, 112));
    gap(4);
    const std::span<const BroadcastBand> broadcast(broadcast_bands);
    const float six = std::max((ImGui::GetContentRegionAvail().x - 30.0f) / 6.0f - 1.0f, 10.0f);
    broadcast_row(state, broadcast.subspan(0, 6), six);
    gap(6);
    broadcast_row(state, broadcast.subspan(6), six);
    gap(8);
    ImGui::PopStyleVar();
}

} // namespace korvane
