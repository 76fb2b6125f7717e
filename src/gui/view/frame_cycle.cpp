#include "gui/view/frame_cycle.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panels.hpp"
#include "imgui_internal.h"
#include "memories/band_registers.hpp"
#include "memories/radio_channels.hpp"
#include "radio/broadcast_bands.hpp"
#include "radio/push_to_talk.hpp"
#include "radio/reconnection.hpp"
#include "radio/reports.hpp"
#include "radio/scope_control.hpp"
#include "radio/tuning.hpp"
#include "recordings/audio_actions.hpp"
#include "remote/remote_access.hpp"
#include "share/sharing.hpp"
#include "stations/band_labels.hpp"
#include "wiring/remote_wiring.hpp"

namespace korvane {

namespace {

constexpr float kStatusLineHeight = 24.0f;

// At most one waiting status text of the schedule download per frame.
void take_schedule_status(AppState &state) {
    if (!state.schedule_status_receiver) return;
    if (auto text = state.schedule_status_receiver->try_receive()) {
        state.status_message = std::move(*text);
        mark_schedule_changed(state); // the names on the band read the schedule again
    }
}

struct FloatingWindow {
    const char *title;
    bool AppState::*flag;
    ImVec2 size; // zero: fitted to the content
    ImGuiWindowFlags flags;
};

void draw_floating_windows(AppState &state) {
    static const std::string wiki_title = "Mini-Wiki - Guide d'Utilisation v" + std::string(app_version);
    constexpr ImGuiWindowFlags fixed = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse;
    const FloatingWindow windows[] = {
        {wiki_title.c_str(), &AppState::show_wiki, ImVec2(540, 420), ImGuiWindowFlags_None},
        {"Paramètres de Communication", &AppState::show_comm_settings, ImVec2(0, 0),
         fixed | ImGuiWindowFlags_AlwaysAutoResize},
        {"Gestionnaire des Mémoires SQL", &AppState::show_memory_manager, ImVec2(650, 500),
         ImGuiWindowFlags_NoCollapse},
        {"Importateur / Exportateur CSV", &AppState::show_csv_manager, ImVec2(420, 360), fixed},
        {"Réglages Gains & Niveaux", &AppState::show_levels, ImVec2(320, 0), fixed | ImGuiWindowFlags_AlwaysAutoResize},
        {"Réglages CW, VOX & DSP", &AppState::show_operator, ImVec2(360, 0), fixed | ImGuiWindowFlags_AlwaysAutoResize},
        {"Relevé de bande", &AppState::show_band_survey, ImVec2(700, 470), ImGuiWindowFlags_NoCollapse},
        {"Accès à distance", &AppState::show_remote, ImVec2(640, 560), ImGuiWindowFlags_NoCollapse},
        {"Mémoires de la radio", &AppState::show_radio_memories, ImVec2(780, 580), ImGuiWindowFlags_NoCollapse},
    };
    float cascade = 0.0f;
    for (const FloatingWindow &w : windows) {
        bool &open = state.*w.flag;
        cascade += 40.0f; // windows open in a cascade rather than on top of each other
        if (!open) continue;
        // The operator's window opens over the right column, clear of the passband and the VFO, and whole even
        // in the smallest window.
        // The remote access's window and the radio's memories are tall: they open near the top, whole in the
        // smallest window.
        const ImVec2 place = w.flag == &AppState::show_operator
                                 ? ImVec2(ImGui::GetMainViewport()->WorkSize.x - w.size.x - 16.0f, 44.0f)
                             : w.flag == &AppState::show_remote || w.flag == &AppState::show_radio_memories
                                 ? ImVec2(60.0f, 44.0f)
                                 : ImVec2(40.0f + cascade, 40.0f + cascade);
        ImGui::SetNextWindowPos(place, ImGuiCond_FirstUseEver);
        if (w.size.x > 0 && w.size.y > 0) ImGui::SetNextWindowSize(w.size, ImGuiCond_FirstUseEver);
        if (w.flag == &AppState::show_levels || w.flag == &AppState::show_operator)
            ImGui::SetNextWindowSizeConstraints(ImVec2(w.size.x, 0), ImVec2(w.size.x, FLT_MAX));
        bool close_request = false;
        if (ImGui::Begin(w.title, &open, w.flags | ImGuiWindowFlags_NoSavedSettings)) {
            if (w.flag == &AppState::show_wiki)
                draw_wiki_window_contents(state);
            else if (w.flag == &AppState::show_comm_settings)
                draw_comm_settings_contents(state);
            else if (w.flag == &AppState::show_memory_manager)
                draw_memory_manager_contents(state);
            else if (w.flag == &AppState::show_csv_manager)
                draw_csv_manager_contents(state);
            else if (w.flag == &AppState::show_band_survey)
                draw_band_survey_contents(state);
            else if (w.flag == &AppState::show_remote)
                draw_remote_window_contents(state);
            else if (w.flag == &AppState::show_radio_memories)
                draw_radio_memories_contents(state);
            else if (w.flag == &AppState::show_levels)
                close_request = draw_levels_window_contents(state);
            else
                close_request = draw_operator_window_contents(state);
        }
        ImGui::End();
        if (close_request) open = false;
    }
    // A closed operator's window has no CW line to give the keyboard back to.
    if (!state.show_operator) state.cw.refocus = false;
}

// The main window draws no background (a full-window quad); only the item spacing above a child shows
// it, so that strip is painted in the window's colour.
void paint_gap_above(float y) {
    const float gap = ImGui::GetStyle().ItemSpacing.y;
    const ImGuiViewport *viewport = ImGui::GetMainViewport();
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(viewport->WorkPos.x, y - gap),
                                              ImVec2(viewport->WorkPos.x + viewport->WorkSize.x, y),
                                              ImGui::GetColorU32(ImGuiCol_WindowBg));
}

void begin_main_window() {
    const ImGuiViewport *viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                       ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                       ImGuiWindowFlags_NoBackground; // covered by its three children
    ImGui::Begin("##main_window", nullptr, flags);
    ImGui::PopStyleVar(4);
}

// A text field being edited owns the keyboard: the space bar and arrows are its characters then.
bool widget_has_keyboard_focus() {
    const ImGuiContext &g = *GImGui;
    return g.IO.WantTextInput || (g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId);
}

bool pointer_in_window() {
    const ImGuiIO &io = ImGui::GetIO();
    return ImGui::IsMousePosValid() && io.MousePos.x >= 0 && io.MousePos.y >= 0 && io.MousePos.x < io.DisplaySize.x &&
           io.MousePos.y < io.DisplaySize.y;
}

bool pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true); }

// What the window delivered since the last frame; absent while no window delivers (headless frames).
std::optional<std::vector<KeyEdge>> &delivered_space_bar() {
    static std::optional<std::vector<KeyEdge>> edges;
    return edges;
}

void keyboard_push_to_talk(AppState &state) {
    const int space = ImGui::GetKeyIndex(ImGuiKey_Space);
    SpaceBar bar;
    if (auto &delivered = delivered_space_bar()) {
        bar.edges = std::exchange(*delivered, {});
    } else {
        if (ImGui::IsKeyPressed(space, true)) bar.edges.push_back(KeyEdge::Press);
        if (ImGui::IsKeyReleased(space)) bar.edges.push_back(KeyEdge::Release);
    }
    bar.down = ImGui::IsKeyDown(space);
    // The CW line about to take the keyboard back after Enter counts as having it.
    space_bar_step(state, bar, widget_has_keyboard_focus() || state.cw.refocus, pointer_in_window());
}

void vfo_pointer(AppState &state) {
    const VfoKeys keys{ImGui::GetIO().MouseWheel, pressed(ImGuiKey_LeftArrow), pressed(ImGuiKey_RightArrow),
                       pressed(ImGuiKey_UpArrow), pressed(ImGuiKey_DownArrow)};
    vfo_pointer_step(state, keys, widget_has_keyboard_focus());
}

} // namespace

void deliver_space_bar(KeyEdge edge) {
    auto &delivered = delivered_space_bar();
    if (!delivered) delivered.emplace();
    delivered->push_back(edge);
}

ImVec4 background_colour() { return rgb_vec(15, 15, 20); }

void run_frame(AppState &state) { run_frame(state, utc_now()); }

void run_frame(AppState &state, UtcTime now) {
    // 1-3: clock, background messages, radio reports.
    take_schedule_status(state);
    if (state.report_receiver) apply_reports(state);
    // Holds that outlasted "Durée max. d'émission" end here.
    transmit_limit_step(state);
    // The radio's channels and registers: what their reads and writes became, and the next command of a job.
    radio_memories_step(state);
    band_registers_step(state);
    // A radio or port that went: looked for again when due.
    reconnection_step(state);
    take_scope_lines(state);
    // The band under the scope: a broadcast band shown whole, the names and signals on it.
    follow_broadcast_band(state);
    follow_band(state, now);
    // Sets from other programs, through the panel's own actions, before anything is drawn.
    serve_rig_clients(state);
    // The pages of the remote access, under the same rule.
    serve_remote_clients(state);
    // The audio threads' news, the capture kept to the link, and the recordings due.
    audio_step(state);
    // 4: look.
    apply_look(ImGui::GetStyle());

    // 5: top bar, 6: floating windows, 7: central area with the status line along the bottom. The main
    // window is begun twice so the floating windows are drawn between its two halves, in that order.
    begin_main_window();
    draw_top_bar(state);
    ImGui::End();
    draw_floating_windows(state);
    draw_recording_windows(state);
    begin_main_window();
    paint_gap_above(ImGui::GetCursorScreenPos().y);
    const float central_height = ImGui::GetContentRegionAvail().y - kStatusLineHeight;
    // The central area's fill is the colour the renderer clears to (background_colour()), not a quad.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
    // Over the VFO column and the scope the wheel tunes, over the RIT offset it moves the offset: it must not
    // scroll them away from under the pointer.
    const ImGuiWindowFlags wheel = state.vfo_hovered || state.scope.hovered || state.rit_hovered
                                       ? ImGuiWindowFlags_NoScrollWithMouse
                                       : ImGuiWindowFlags_None;
    ImGui::BeginChild("##central_area", ImVec2(0, central_height), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoBackground | wheel);
    ImGui::PopStyleVar();
    draw_central_area(state, now);
    ImGui::EndChild();
    paint_gap_above(ImGui::GetCursorScreenPos().y);
    draw_status_line(state);
    ImGui::End();
    // 8: the space bar; 9: the wheel and arrow keys over the VFO column.
    keyboard_push_to_talk(state);
    vfo_pointer(state);
    publish_rig_snapshot(state); // what this frame changed, for the sharing server's clients
    publish_remote_snapshot(state);
}

} // namespace korvane
