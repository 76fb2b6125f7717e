/*
 * Draws the levels window as one slider per table row. A row binds a label, an AppState byte, a
 * command builder and a colour. A changed slider writes the state byte, marks a local change and
 * sends the row's radio command.
 */
#include <string>

#include "app/app_state.hpp"
#include "gui/view/level_widgets.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panel_button.hpp"
#include "gui/view/panels.hpp"
#include "imgui.h"
#include "radio/radio_control.hpp"

namespace korvane {

namespace {
constexpr ImU32 kBlue = rgb(13, 71, 161);
constexpr ImU32 kRed = rgb(183, 28, 28);

struct LevelRow {
    const char *label;
    std::uint8_t AppState::*field;
    RadioCommand (*command)(std::uint8_t);
    ImU32 colour;
};

// Wraps a level in the given command type, so every row holds the same plain function pointer
// type.
template <class Command> RadioCommand make(std::uint8_t level) { return Command{level}; }

// Rows are drawn in this order; the two red rows set transmit power and USB transmit modulation.
constexpr LevelRow kRows[] = {
    {"Volume / AF Gain", &AppState::af_gain, make<cmd::SetAfGain>, kBlue},
    {"Gain Réception RF", &AppState::rf_gain, make<cmd::SetRfGain>, kBlue},
    {"Squelch", &AppState::squelch, make<cmd::SetSquelch>, kBlue},
    {"Niveau Noise Blanker (NB)", &AppState::noise_blanker_level, make<cmd::SetNoiseBlankerLevel>, kBlue},
    {"Niveau Noise Reduction (NR)", &AppState::noise_reduction_level, make<cmd::SetNoiseReductionLevel>, kBlue},
    {"Gain Microphone", &AppState::mic_gain, make<cmd::SetMicGain>, kBlue},
    {"Niveau Compresseur", &AppState::comp_level, make<cmd::SetCompLevel>, kBlue},
    {"Niveau Moniteur", &AppState::monitor_level, make<cmd::SetMonitorLevel>, kBlue},
    {"Puissance Émission RF", &AppState::rf_power, make<cmd::SetRfPower>, kRed},
    {"Volume Carte Son USB (RX)", &AppState::usb_rx_level, make<cmd::SetUsbRxLevel>, kBlue},
    {"Modulation Carte Son USB (TX)", &AppState::usb_tx_level, make<cmd::SetUsbTxLevel>, kRed},
};

} // namespace

// Opens and closes the levels window.
void draw_levels_button(AppState &state) {
    if (panel_button("REGLAGES GAINS & PUISSANCE", state.show_levels, kBlue, ImGui::GetContentRegionAvail().x, 26.0f))
        state.show_levels = !state.show_levels;
}

bool draw_levels_window_contents(AppState &state) {
    // Vertical item spacing is zero, so the gaps between rows come only from the Dummies below.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    for (const LevelRow &row : kRows) {
        std::uint8_t &level = state.*row.field;
        if (level_slider(row.label, level, row.colour)) {
            // Both calls see the level that level_slider has just written into the state.
            mark_local_change(state);
            send_command(state, row.command(level));
        }
        ImGui::Dummy(ImVec2(0, 8));
    }
    ImGui::Dummy(ImVec2(0, 12));
    ImGui::PopStyleVar();
    // Returns true on the frame "Fermer" is clicked; closing the window is left to the caller.
    return ImGui::Button("Fermer", ImVec2(ImGui::GetContentRegionAvail().x, 0));
}

} // namespace korvane
