/*
 * Draws the metering panel: a bold heading, then the four transmit meters (power, SWR, ALC,
 * compression) while shows_transmitting holds, else the single receive S-meter. Each bar gets its
 * reading from AppState, a colour, a full-scale constant and a value text formed from the same
 * reading.
 */
#include "app/app_state.hpp"
#include "gui/view/fonts.hpp"
#include "gui/view/level_widgets.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panels.hpp"
#include "imgui.h"
#include "radio/meters.hpp"
#include "radio/push_to_talk.hpp"

namespace korvane {

void draw_meter_section(AppState &state) {
    {
        ScopedFont bold(FontFace::Bold, kDefaultFontSize);
        ImGui::TextColored(rgb_vec(100, 200, 255), "%s", "MÉTROLOGIE");
    }
    // Vertical item spacing is zeroed so only the 6-pixel dummies set the gaps; PopStyleVar
    // restores it.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    ImGui::Dummy(ImVec2(0, 6));
    if (shows_transmitting(state)) {
        meter_bar("Puissance Émission (PO)", state.po_meter, rgb(255, 110, 64), kPoFullScale, po_text(state.po_meter));
        ImGui::Dummy(ImVec2(0, 6));
        meter_bar("Rapport d'Ondes Stationnaires (SWR)", state.swr_meter, rgb(245, 0, 87), kSwrFullScale,
                  swr_text(state.swr_meter));
        ImGui::Dummy(ImVec2(0, 6));
        meter_bar("Contrôle ALC", state.alc_meter, rgb(41, 182, 246), kAlcFullScale, alc_text(state.alc_meter));
        ImGui::Dummy(ImVec2(0, 6));
        meter_bar("Taux de Compression (COMP)", state.comp_meter, rgb(255, 235, 59), kCompFullScale,
                  comp_text(state.comp_meter));
    } else {
        const Rgb c = s_meter_colour(state.s_meter);
        meter_bar("Indicateur Signal (S-Meter / RX)", state.s_meter, rgb(c.r, c.g, c.b), kSMeterFullScale,
                  s_meter_text(state.s_meter));
    }
    ImGui::PopStyleVar();
}

} // namespace korvane
