/*
 * Draws the contents of the CSV backup window. A fixed table gives one card per backup, and each
 * card holds a heading, a file-path field bound to a string in AppState, and export and import
 * buttons that call the table's functions on the whole state. The cards scroll in a child region
 * that leaves room at the bottom for a separator and a wrapped italic status line showing
 * state.backup_status.
 */
#include <string>

#include "app/app_state.hpp"
#include "gui/view/fonts.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panels.hpp"
#include "imgui.h"
#include "imgui_stdlib.h"
#include "memories/backups.hpp"

namespace korvane {

namespace {

struct BackupSection {
    const char *heading;
    const char *id; // keeps the three "Exporter" / "Importer" rows apart
    // Pointer to the AppState member that this section's path field edits in place, through
    // state.*path.
    std::string AppState::*path;
    void (*export_action)(AppState &);
    void (*import_action)(AppState &);
};

constexpr BackupSection sections[] = {
    {"Réglages (settings)", "settings", &AppState::settings_csv_path, export_settings_backup, import_settings_backup},
    {"Mémoires (memories)", "memories", &AppState::memories_csv_path, export_memories_backup, import_memories_backup},
    {"Base mondiale EiBi (eibi)", "eibi", &AppState::schedule_csv_path, export_schedule_backup, import_schedule_backup},
};

// Tighter than the panel's cards, so the three sections and the status fit the window.
constexpr FrameStyle section_frame{rgb(28, 28, 33), rgb(50, 50, 55), 1.0f, 6.0f, 7.0f};

void draw_section(AppState &state, const BackupSection &section) {
    // Without this ID scope, the three cards' identical "##path", "Exporter" and "Importer" labels
    // would clash.
    ImGui::PushID(section.id);
    begin_card(ImGui::GetContentRegionAvail().x, section_frame);
    {
        ScopedFont bold(FontFace::Bold, kDefaultFontSize);
        ImGui::TextUnformatted(section.heading);
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Fichier :");
    ImGui::SameLine();
    // -FLT_MIN stretches the field to the card's right edge.
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText("##path", &(state.*section.path));
    if (ImGui::Button("Exporter")) section.export_action(state);
    ImGui::SameLine();
    if (ImGui::Button("Importer")) section.import_action(state);
    end_card();
    ImGui::PopID();
}

} // namespace

void draw_csv_manager_contents(AppState &state) {
    // The status stays in sight below the sections, however small the window.
    const float status_height = ImGui::GetTextLineHeightWithSpacing() * 2 + 10 + ImGui::GetStyle().ItemSpacing.y;
    // The negative height leaves status_height below the child: two status lines plus the 10-pixel
    // gap and the separator's spacing.
    ImGui::BeginChild("##backup_sections", ImVec2(0, -status_height));
    {
        ScopedFont bold(FontFace::Bold, kDefaultFontSize);
        ImGui::TextColored(rgb_vec(100, 200, 255), "Gestion des Backups CSV");
    }
    for (const BackupSection &section : sections) {
        ImGui::Dummy(ImVec2(0, 5));
        draw_section(state, section);
    }
    ImGui::EndChild();
    // Subtracting the item spacing already added after the child makes the gap exactly 10 pixels.
    ImGui::Dummy(ImVec2(0, 10 - ImGui::GetStyle().ItemSpacing.y));
    horizontal_separator(ImGui::GetStyle().ItemSpacing.y);
    // A wrap position of 0 wraps at the window's edge, so long paths or messages stay whole.
    ImGui::PushTextWrapPos(0.0f);
    {
        ScopedFont italic(FontFace::Italic, kDefaultFontSize);
        ImGui::TextColored(rgb_vec(255, 255, 0), "Statut : %s", state.backup_status.c_str());
    }
    ImGui::PopTextWrapPos();
}

} // namespace korvane
