/*
 * Draws the band tab's button rows and the broadcast-band buttons. A band button is lit while the
 * current frequency is inside its band. A click passes the band's index in band_table to
 * press_band_button. A right click opens that band's three stacking registers, read as the menu
 * opens. The broadcast buttons light while show_broadcast_band's band is on the scope. band_widths
 * shares the width among five, three or two buttons with 6 px gaps.
 */
#include <algorithm>
#include <span>
#include <string>

#include "app/app_state.hpp"
#include "gui/view/fonts.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panel_button.hpp"
#include "gui/view/panels.hpp"
#include "imgui.h"
#include "memories/band_registers.hpp"
#include "memories/radio_channels.hpp"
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

// The radio's three stacking registers of a band, on a right click of its button: read as the menu opens, one
// click recalls one onto the VFO.
void register_menu(AppState &state, const Band &band) {
    // A band with radio_band 0 gets no right-click menu.
    if (band.radio_band == 0) return;
    // The label makes each band's popup ID distinct.
    const std::string id = std::string("##registers_") + band.label;
    // Attaches to the last item drawn, which in band_row is this band's button.
    if (!ImGui::BeginPopupContextItem(id.c_str())) return;
    // IsWindowAppearing is true only on the frame the popup opens, so the registers are read once
    // per opening, not on every frame.
    if (ImGui::IsWindowAppearing()) read_band_registers(state, band.radio_band);
    ImGui::TextColored(rgb_vec(100, 200, 255), "Registres de la radio — %s", band.label);
    if (!state.connected) ImGui::TextColored(rgb_vec(150, 150, 150), "Radio non connectée");
    const auto &registers = state.radio_memories.registers[band.radio_band];
    // Slots are numbered from 1 and stored from index 0.
    for (std::uint8_t slot = 1; slot <= band_register_count; ++slot) {
        const BandRegisterSlot &r = registers[slot - 1u];
        std::string text = std::to_string(slot) + (slot == 1 ? " (dernier) : " : " : ");
        switch (r.known) {
        case ChannelKnown::Held: text += channel_mhz_text(r.setting.hz) + " " + channel_mode_text(r.setting); break;
        // An unread slot shows "lecture…" while connected, since a read was asked as the menu
        // opened, and "non lu" otherwise; any other state is "illisible".
        case ChannelKnown::Unknown: text += state.connected ? "lecture…" : "non lu"; break;
        default: text += "illisible"; break;
        }
        // A fixed ID per slot keeps the entry's identity while its text changes from waiting to a
        // frequency.
        text += "##register" + std::to_string(slot);
        // Only a slot whose setting is held can be recalled.
        ImGui::BeginDisabled(r.known != ChannelKnown::Held);
        if (ImGui::Selectable(text.c_str())) recall_band_register(state, band.radio_band, slot);
        ImGui::EndDisabled();
    }
    // The band buttons' own setting lives here, beside the registers it recalls: the tab has no row to spare in
    // the smallest window.
    ImGui::Separator();
    // MenuItem flips this copy on click; the state changes only through
    // set_band_keys_recall_register.
    bool recall = state.radio_memories.band_keys_recall_register;
    if (ImGui::MenuItem("Rappeler le registre 1 de la radio", nullptr, &recall))
        set_band_keys_recall_register(state, recall);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Comme les touches de bande de l'IC-7300 : un clic sur un bouton de bande rappelle le "
                          "dernier réglage de la bande (registre 1) au lieu de la fréquence fixe du panneau.");
    ImGui::EndPopup();
}

// One row of band buttons (from `first` in band_table); each sees the frequency as it is when drawn, so a click
// shows at once.
void band_row(AppState &state, std::size_t first, std::size_t count, float width) {
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) ImGui::SameLine();
        // The band's index in band_table is first + i, and press_band_button receives that index.
        const Band &band = band_table[first + i];
        if (panel_button(band.label, band.contains(state.frequency), kActive, width, kButtonHeight))
            press_band_button(state, first + i);
        register_menu(state, band);
    }
}
// The broadcast bands, each shown whole on the scope; lit while it is.
void broadcast_row(AppState &state, std::span<const BroadcastBand> bands, float width) {
    const auto shown = shown_broadcast_band(state);
    for (std::size_t i = 0; i < bands.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        const BroadcastBand &band = bands[i];
        // The suffix keeps the ID apart from a band button with the same text.
        const std::string label = std::string(band.label) + "##broadcast";
        // Lit when a band is shown and its label matches.
        if (panel_button(label.c_str(), shown && shown->label == band.label, kBroadcast, width, kButtonHeight))
            show_broadcast_band(state, band);
    }
}
} // namespace

BandWidths band_widths(float w) {
    // Each row takes off its gaps, 4, 2 or 1 × 6 px, and a little more per button, with 10 px as
    // the floor; at 400 px: 74.2, 127.8 and 195.5 px.
    return {std::max((w - 24.0f) / 5.0f - 1.0f, 10.0f), std::max((w - 12.0f) / 3.0f - 1.5f, 10.0f),
            std::max((w - 6.0f) / 2.0f - 1.5f, 10.0f)};
}

void draw_band_tab(AppState &state) {
    const BandWidths widths = band_widths(ImGui::GetContentRegionAvail().x);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 0));
    heading("Radioamateurs", rgb(100, 200, 255));
    gap(4);
    // Uses band_table entries 0–14: two amateur rows of five, then rows of three and two.
    band_row(state, 0, 5, widths.five);
    gap(6);
    band_row(state, 5, 5, widths.five);
    // With zero vertical item spacing, the two gaps together leave 10 px above the separator.
    gap(4);
    gap(6);
    horizontal_separator(6);
    gap(6);
    heading("Cibi (11m) & Pirate", rgb(255, 200, 100));
    gap(4);
    band_row(state, 10, 3, widths.three);
    gap(6);
    band_row(state, 13, 2, widths.two);
    ImGui::PopStyleVar();
}

void draw_broadcast_bands(AppState &state) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 0));
    heading("Bandes de radiodiffusion au scope", rgb(255, 216, 112));
    gap(4);
    const std::span<const BroadcastBand> broadcast(broadcast_bands);
    // Six buttons and five 6 px gaps: 330 px available gives 300 / 6 − 1 = 49 px each.
    const float six = std::max((ImGui::GetContentRegionAvail().x - 30.0f) / 6.0f - 1.0f, 10.0f);
    broadcast_row(state, broadcast.subspan(0, 6), six);
    gap(6);
    // The rest of the list goes in the second row, at the width worked out for six.
    broadcast_row(state, broadcast.subspan(6), six);
    gap(8);
    ImGui::PopStyleVar();
}

} // namespace korvane
